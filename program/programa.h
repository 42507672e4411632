// Program files: loading a file's lines into the program list, and clearing
// the list together with the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/ajustes_iniciales.h"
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

// Drawings (SVG, HPGL, drill files, G-code) converted into program lines
// before they load; the window's importer fills it in, the loader only asks.
// Which files are drawings is decided by the name alone.
class ConvertidorDibujos {
 public:
  virtual ~ConvertidorDibujos() = default;
  // The open-file dialog's entry for drawings: "description|patterns", the
  // patterns separated by ';'.
  virtual std::string entradaDialogo() const = 0;
  virtual bool esDibujo(const std::string& ruta) const = 0;
  // The drawing's program lines, or false with the cause in `error`.
  virtual bool convertirRuta(const std::string& ruta, std::string& texto, std::string& error) = 0;
};

enum class FinCarga {
  Completa,         // the whole file is in the list
  Cancelada,        // no file chosen: nothing loaded
  NoSeAbre,         // the file cannot be opened for reading
  ErrorLectura,     // a line could not be read; the lines before it stay
  ListaLlena,       // the list took no further line; the lines before it stay
  LimiteLineas,     // 32,768 lines inserted and more behind them: the rest was not read
  FallaModelo,      // the clock, the dialog or the list's repaint refused
  NoSeConvierte,    // a drawing that cannot be converted: nothing loaded
};

struct ResultadoCarga {
  FinCarga fin = FinCarga::Completa;
  int32_t lineas = 0;   // lines inserted by this load
  std::string detalle;  // the cause (operator's wording) when the load failed
  std::string ruta;     // the file named, once there is one
};

// The most lines one load inserts: its counter is 16-bit and stops after the
// line at index 32,767.
inline constexpr int32_t kMaximoLineasCarga = kLineasMaximas;

// Cargar: clock off, ask the dialog, insert the file's lines ahead of the old
// ones. Never throws; a failure ends the load as the result says. A load that
// stops at the line limit tells the operator through m.avisos.
// With a converter the dialog has a third entry for drawings, and a drawing
// chosen loads its converted lines by the same rules.
ResultadoCarga Cargar(Maquina& m, DialogoAbrir& dialogo, ConvertidorDibujos* convertidor = nullptr);

// The same load for a file already named (the command line, the runner);
// it switches the clock off too. The file is read in binary, untranslated.
ResultadoCarga CargarArchivo(Maquina& m, const std::string& ruta,
                             ConvertidorDibujos* convertidor = nullptr);

class FuenteBytes;  // program/lector_lineas.h

// The load proper over a source already open (the file of CargarArchivo, or a
// test's source); it leaves the clock alone.
ResultadoCarga CargarDesde(Maquina& m, FuenteBytes& fuente);

// One Spanish sentence for the operator on how a load ended.
std::string describirCarga(const ResultadoCarga& r);

// Limpiar: every line out of the list, the canvas black and erased; the clock
// is left as it is. On an empty list no line is made current (there is none)
// and the list is still repainted and the canvas blackened. A model that
// refuses ends it with its Falla.
void Limpiar(Maquina& m);

}  // namespace velmora
