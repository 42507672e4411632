// Comment lines and the tools they name. A comment line begins with "CO" and
// holds no comma; with four characters or more the interpreter skips it (its
// tick moves nothing and the clock stays on), so any program may carry them.
// The converter writes one naming the tool or pen before the first stroke
// and before each "SP" pause between tools: "CO T2 0.80 mm", "CO Pluma 2".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/modelos.h"

namespace velmora {

bool esLineaComentario(std::string_view linea);

// The tool a comment line names: its text after "CO", blanks trimmed; "" for
// any other line, for a blank comment and for the converter's part marks
// (marcaParte's lines).
std::string herramientaDeLinea(std::string_view linea);

// The first line of part k of n of a converted drawing whose output is
// named `nombre`: "CO velmora-convert NOMBRE parte K de N", without its line
// end. A comment, so every reader passes over it.
std::string marcaParte(std::string_view nombre, size_t k, size_t n);
// What every mark of a conversion to `nombre` begins with, whatever its part.
std::string prefijoMarcaParte(std::string_view nombre);

// A two-sided board's alignment pins, where the program drills their holes
// (program units; the one below the board first): the converter writes this line near
// the top of every part, "CO pasadores 860 0 860 1840", so that the window
// finds them whatever group or order the holes were drilled in. Not a tool.
struct LugarPasador {
  int64_t x = 0, y = 0;
  bool operator==(const LugarPasador&) const = default;
};
std::string marcaPasadores(const LugarPasador& primero, const LugarPasador& segundo);
// The two places such a line names; none for any other line.
std::optional<std::array<LugarPasador, 2>> pasadoresDeLinea(std::string_view linea);

struct HerramientasPrograma {
  std::string primera;  // the tool of the first stroke ("PD"); "" when none is named
  int32_t cambios = 0;  // "SP" pauses before the last line that name the next tool
  struct Cambio {
    int32_t indiceSP = 0;  // the pause's line, from 0
    std::string herramienta;
  };
  std::vector<Cambio> lista;  // in program order
};

// Reads the lines 0..n-1 through `linea`.
HerramientasPrograma leerHerramientas(int32_t n, const std::function<std::string(int32_t)>& linea);
HerramientasPrograma leerHerramientas(const ListaPrograma& lista);
HerramientasPrograma leerHerramientas(const std::vector<std::string>& lineas);

// The tool the "SP" at `indice` (from 0) waits for: the nearest comment line
// right before it that names one (other comment lines may sit between);
// "" when there is none.
std::string herramientaDeLaPausa(const ListaPrograma& lista, int32_t indice);

// "Herramienta: T1 0.60 mm; 12 cambios" ("1 cambio", "sin cambios"); "" when
// the program names no tool.
std::string textoHerramientas(const HerramientasPrograma& h);

}  // namespace velmora
