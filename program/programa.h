// Program files: loading a file's lines into the program list, and clearing
// the list together with the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/maquina.h"

namespace velmora {

inline constexpr const char* kFiltroArchivos =
    "All Files (*.*)|*.*|Ploter (*.cnc)|*.cnc";
inline constexpr int kEntradaPreseleccionada = 2;  // entries count from 1

// The open-file dialog: a file name, or nothing when the operator cancels.
class DialogoAbrir {
 public:
  virtual ~DialogoAbrir() = default;
  virtual std::optional<std::string> pedirArchivo(const std::string& filtro,
                                                  int entradaPreseleccionada) = 0;
};

enum class FinCarga {
  Completa,         // the whole file is in the list
  Cancelada,        // no file chosen: nothing loaded
  NoSeAbre,         // the file cannot be opened for reading
  ErrorLectura,     // a line could not be read; the lines before it stay
  ListaLlena,       // the list took no further line; the lines before it stay
  LimiteLineas,     // 32,768 lines inserted: the rest of the file was not read
};

struct ResultadoCarga {
  FinCarga fin = FinCarga::Completa;
  int32_t lineas = 0;   // lines inserted by this load
  std::string detalle;  // the cause, for NoSeAbre and ErrorLectura
};

// Cargar: clock off, ask the dialog, insert the file's lines ahead of the old
// ones. Never throws; a failure ends the load as the result says. A load that
// stops at the line limit tells the operator through m.avisos.
ResultadoCarga Cargar(Maquina& m, DialogoAbrir& dialogo);

// The same load for a file already named (the command line, the runner).
ResultadoCarga CargarArchivo(Maquina& m, const std::string& ruta);

// Limpiar: every line out of the list, the canvas black and erased.
void Limpiar(Maquina& m);

}  // namespace velmora
