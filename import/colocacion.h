// Placement: from the model in millimetres to whole machine units (half-steps),
// rotated, mirrored, scaled or fitted, and moved so that nothing lies below 0.
#pragma once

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
  double unidadesPorMm = 40;           // scale when not fitting
  bool ajustar = false;                // --fit: scale to fit `ajuste` (or the area)
  std::optional<TamanoU> ajuste;       // --fit WxH
  int rotacion = 0;                    // 0, 90, 180, 270, counter-clockwise
  char espejo = 0;                     // 'x' negates X, 'y' negates Y, 0 none
  std::optional<TamanoU> area;         // --area WxH: the machine's working area
  std::optional<PuntoU> lugar;         // --place X,Y: the bounding box's lower-left corner
};

struct ResultadoColocacion {
  DibujoU dibujo;
  double unidadesPorMm = 0;   // the scale used (the fitted one with --fit)
  PuntoU minimo, maximo;      // bounding box after placement (machine units)
  PuntoU desplazamiento;      // what placement added to every point
  bool vacio = true;          // no point at all
};

// Positions reach at most this far: beyond 2^24 a unit step no longer changes a
// single-precision machine position.
inline constexpr int64_t kLimiteUnidades = 16777216;

// Refuses (ErrorImportacion) a drawing that does not fit the area or the
// machine's reach.
ResultadoColocacion Colocar(const DibujoMm& d, const OpcionesColocacion& op);

// The scale the placement will use: the fitted one needs the drawing's extent.
double escalaColocacion(const DibujoMm& d, const OpcionesColocacion& op);

}  // namespace velmora
