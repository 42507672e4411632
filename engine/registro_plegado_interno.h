// The folded event log's inner pieces, shared by its files: how a number
// stands in the log, and the folded line of one move's passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plegado {

// The start of a folded move's line.
inline constexpr std::string_view kInicioPasadas = "pasadas ";

// How the log prints a number (see RegistroEventos::point).
std::string textoNumero(float v);

// The number a token stands for, when printing it gives the token back.
bool leerNumero(std::string_view t, float& v);

// What a pass works on: where the axes stand, where they go, and the
// distances they keep.
struct NumerosPasada {
  float posX, posY, destinoX, destinoY, distX, distY;
};

// A folded move: how many passes, from where to where, with which kept
// distances and wait, and whether each pass draws its point.
struct RectaPlegada {
  int64_t pasadas = 0;
  float x0 = 0, y0 = 0, destinoX = 0, destinoY = 0, distX = 0, distY = 0;
  std::string_view espera;  // the wait's number as the log prints it
  bool puntos = false;
  // The numbers after the last pass.
  NumerosPasada fin{};
};

// Where the folder believes the axes stand, and the distances they keep.
struct EstadoXY {
  bool conocido = true;  // a log starts where the program does: all 0
  float posX = 0, posY = 0, distX = 0, distY = 0;
};

// The line that stands for `r`.
std::string textoRecta(const RectaPlegada& r);

// A folded move's line, as textoRecta writes it.
bool leerRecta(std::string_view l, RectaPlegada& r);

// The least a pass's lines take: "out 888 B", "point X Y" and "wait N".
uint64_t bytesMinimosPasada(const RectaPlegada& r);

// Appends the lines of `r`'s passes to `registro`, each with its line end.
// False when the loop cannot be made as written.
bool desplegarRecta(RectaPlegada& r, std::string& registro);

// Folds the run of passes at line i of `ls` (n lines may be folded) into
// `recta`, moving `estado` on; `lineas` is the run's length either way.
bool plegarPasadas(const std::vector<std::string_view>& ls, std::size_t i, std::size_t n,
                   EstadoXY& estado, RectaPlegada& recta, std::size_t& lineas);

}  // namespace velmora::plegado
