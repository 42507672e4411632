// Placement: from the model in millimetres to whole machine units (half-steps),
// rotated, mirrored, scaled or fitted, and moved so that nothing lies below 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/modelo.h"

namespace velmora {

struct PuntoU {
  int64_t x = 0;  // machine units
  int64_t y = 0;
  bool operator==(const PuntoU&) const = default;
};

using TrazoU = std::vector<PuntoU>;

struct GrupoU {
  std::string nombre;
  bool taladro = false;
  std::vector<TrazoU> trazos;
};

struct DibujoU {
  std::vector<GrupoU> grupos;
};

struct TamanoU {
  int64_t ancho = 0;  // machine units
  int64_t alto = 0;
};

struct OpcionesColocacion {
  double unidadesPorMm = 40;           // X scale when not fitting (and Y's, unless unidadesPorMmY)
  std::optional<double> unidadesPorMmY;  // Y scale when the machine's Y differs from its X
  bool ajustar = false;                // --fit: scale to fit `ajuste` (or the area)
  std::optional<TamanoU> ajuste;       // --fit WxH
  int rotacion = 0;                    // 0, 90, 180, 270, counter-clockwise
  char espejo = 0;                     // 'x' negates X, 'y' negates Y, 0 none
  std::optional<TamanoU> area;         // --area WxH: the machine's working area
  std::optional<PuntoU> lugar;         // --place X,Y: the bounding box's lower-left corner
  bool mantenerPagina = false;         // --keep-page: the page's position, moved up only out of
                                       // the negative; otherwise the corner goes to the origin
  std::optional<PuntoU> desplazamientoFijo;  // the shift another placement made (the other side of a
                                            // board), instead of one from this drawing's corner
};

// A few points far from all the others that set the drawing's extent: one
// bad point of a CAM file, as a rule.
struct PuntosAlejados {
  int64_t cuantos = 0;          // 0: the extent is the drawing's own
  std::vector<int32_t> lineas;  // their source lines, ascending, without repeats (0s left out)
  PuntoU minimo, maximo;        // the extent without them, after placement (machine units)
};

struct ResultadoColocacion {
  DibujoU dibujo;
  double unidadesPorMm = 0;   // the X scale used (the fitted one with --fit)
  double unidadesPorMmY = 0;  // the Y scale used
  PuntoU minimo, maximo;      // bounding box after placement (machine units)
  PuntoU desplazamiento;      // what placement added to every point
  bool vacio = true;          // no point at all
  PuntosAlejados alejados;
};

// Positions reach at most this far: beyond 2^24 a unit step no longer changes a
// single-precision machine position.
inline constexpr int64_t kLimiteUnidades = 16777216;

// Two-sided boards: the bottom side is the top mirrored in X about one
// vertical line, so that holes drilled from either side meet. Alignment
// holes on that line, outside the board, come out at the same places on
// both sides and take the pins the board is turned over on.
struct OpcionesCara {
  bool abajo = false;            // --side bottom
  bool dada = false;             // --side given (either side)
  std::optional<double> ejeX;    // --mirror-x: the line (file mm); else the extent's centre
  double alineacionMm = 0;       // --alignment-holes: their diameter; 0 none
  bool usada() const { return dada || ejeX || alineacionMm > 0; }
};

// The alignment holes stand this far beyond the outermost points (mm).
inline constexpr double kMargenAlineacionMm = 10;

struct ResultadoCara {
  double ejeX = 0;                // the mirror line used (file mm)
  std::vector<PuntoMm> alineacion;  // the alignment holes (file mm, unmirrored: on the line)
};

// Adds the alignment holes (a drill group of their own) and, for the bottom
// side, mirrors every point about the line. Nothing for an empty drawing.
ResultadoCara prepararCara(DibujoMm& d, const OpcionesCara& op);

// After the board is turned over onto its pins: the places the operator
// jogged the tool to, one over each alignment hole (machine units, in the
// machine's own coordinates), against the program's places of those holes
// (machine units from the program's origin). The pins' spacing must match
// the program's within kToleranciaAlineacionMm, and the far pin must stand
// within it of where the near one puts it: no turn is applied, so a board
// turned further is refused. The origin is where the program's origin then
// lies.
inline constexpr double kToleranciaAlineacionMm = 0.1;
struct ResultadoAlineacion {
  bool bien = false;
  PuntoU origen;      // machine units, when bien
  std::string causa;  // the operator's reason, when not
};
ResultadoAlineacion comprobarAlineacion(const std::array<PuntoU, 2>& programa, const std::array<PuntoU, 2>& medidos,
                                        double unidadesPorMmX, double unidadesPorMmY);

// Refuses (ErrorImportacion) a drawing that does not fit the area or the
// machine's reach.
ResultadoColocacion Colocar(const DibujoMm& d, const OpcionesColocacion& op);

// The X scale the placement will use: the fitted one needs the drawing's
// extent. The Y scale keeps its ratio to it.
double escalaColocacion(const DibujoMm& d, const OpcionesColocacion& op);
// Where a point of the drawing lands, as Colocar placed it.
PuntoU puntoColocado(PuntoMm p, const ResultadoColocacion& r, const OpcionesColocacion& op);
inline double razonY(const OpcionesColocacion& op) {
  return op.unidadesPorMmY ? *op.unidadesPorMmY / op.unidadesPorMm : 1.0;
}


}  // namespace velmora
