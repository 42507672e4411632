// The whole conversion of a drawing file into program lines: read, place,
// optimise, write; and the operator's summary of it. velmora-convert,
// velmora-run and the window all go through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "import/brocas.h"
#include "import/colocacion.h"
#include "import/escritor.h"
#include "import/lectores.h"
#include "import/optimizador.h"
#include "import/presupuesto.h"

namespace velmora {

struct OpcionesImportacion {
  std::optional<Formato> formato;  // --from; otherwise by content, then extension
  OpcionesColocacion colocacion;
  Optimizacion optimizacion = Optimizacion::Rapida;
  double tolerancia = 1;    // machine units: curve flattening and simplification
                            // (the machine's own resolution)
  double zAbajo = 0;        // G-code: tool down below this Z (file units)
  bool pausas = true;       // "SP" pauses between pens and tools
  bool recortarPagina = true;  // SVG: only what lies on the page (--no-clip keeps the rest)
  TextoSvg texto = TextoSvg::Contorno;  // SVG: --text
  // SVG: --fill, the hatch as the machine draws it: its millimetres, the
  // angle on its table.
  std::optional<Sombreado> relleno = std::nullopt;
  PlumasSvg plumas = PlumasSvg::Una;    // SVG: --pens
  bool confiarFormato = false;          // Excellon: --trust-format
  OpcionesCara cara;                    // --side, --mirror-x, --alignment-holes
  // Drill files: the operator's drills ([brocas] of the profile named by
  // origenBrocas); without them, the file's sizes.
  std::optional<std::vector<double>> brocas;
  std::string origenBrocas;
  // The caller's budget, to cancel the conversion or watch its progress from
  // another thread; without one the conversion makes its own.
  Presupuesto* presupuesto = nullptr;
};

struct GrupoResumen {
  std::string nombre;  // pen or tool, "" when the file names none
  int64_t trazos = 0, agujeros = 0;
};

struct Conversion {
  Formato formato = Formato::Programa;
  std::vector<std::string> notas, avisos;
  double unidadesPorMm = 0, unidadesPorMmY = 0;  // the X and Y scales used
  PuntoU minimo, maximo, desplazamiento;
  PuntosAlejados alejados;
  bool vacio = true;
  int64_t trazos = 0, agujeros = 0;
  std::vector<GrupoResumen> grupos;  // in the order they are made
  std::vector<FilaBroca> brocas;     // drill files: the drill table, finest first
  std::string origenBrocas;          // where the drills came from, for the table's title
  std::optional<OpcionesCara> cara;  // a two-sided board's side, as asked
  double ejeX = 0;                   // its mirror line (file mm)
  std::vector<PuntoU> alineacion;    // the alignment holes on the machine
  double alineacionMm = 0;
  ResultadoOptimizacion optimizacion;
  ProgramaEscrito programa;
};

// A program of more than one load is cut into parts of at most
// kLineasPorParte - 1 lines, leaving room for a first line naming the set.
// Refuses with ErrorImportacion; the message names no file (the caller does).
// Every step charges one budget (op.presupuesto or its own): a drawing that
// meets it is refused, and a stop request ends it as Interrumpida.
Conversion Convertir(std::string_view datos, const std::string& ruta, const OpcionesImportacion& op);

// The same for a file: read whole (FIFOs and devices refused, at most
// kMaximoEntrada bytes), then converted. A file that cannot be read is an
// ErrorImportacion of type Lectura, naming the file.
inline constexpr size_t kMaximoEntrada = 1024u * 1024 * 1024;
Conversion ConvertirArchivo(const std::string& ruta, const OpcionesImportacion& op);
bool leerArchivoEntero(const std::string& ruta, std::string& datos, std::string& error);

// For a file that loads as a program file: a warning when its content is
// plainly something else (line feeds without carriage returns, a drill file,
// HPGL or G-code), naming velmora-convert as the remedy; "" when none.
std::string avisoContenidoPrograma(std::string_view inicio);
// The first bytes of a file, enough for avisoContenidoPrograma.
std::string inicioArchivo(const std::string& ruta);

// The summary lines (Spanish) without the time estimate, which the caller
// adds from a virtual run.
std::string resumenConversion(const Conversion& c);

}  // namespace velmora
