// Optimisation of a placed drawing for machine time: a move takes as many
// passes as its larger axis distance, so pen-up travel is measured as
// max(|dx|, |dy|), and every lowering and raising of the tool costs a Z stroke.
#pragma once

#include <cstdint>
#include <vector>

#include "import/colocacion.h"

namespace velmora {

enum class Optimizacion { Ninguna, Rapida, Mejor };

struct OpcionesOptimizacion {
  Optimizacion modo = Optimizacion::Rapida;
  double tolerancia = 0.5;  // machine units a simplified path may leave the drawn one by;
                            // below 0, no simplification at all
  double presupuestoS = 0;  // seconds for local improvement; 0 picks the mode's own
};

struct ResultadoOptimizacion {
  int64_t recorridoAntes = 0;   // pen-up travel in the file's order (units, max-axis)
  int64_t recorridoDespues = 0;
  int64_t trazosAntes = 0;      // tool-down runs (each one a Z stroke down and up)
  int64_t trazosDespues = 0;
};

// Machine distance of one pen-up move: the passes it takes.
inline int64_t distanciaMaquina(PuntoU a, PuntoU b) {
  const int64_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
  const int64_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
  return dx > dy ? dx : dy;
}

// Pen-up travel of the drawing as written: from the origin through every
// group's runs in order and back to the origin.
int64_t recorridoEnVacio(const DibujoU& d);

// Drops zero-length segments, then (except in Ninguna) joins runs whose ends
// meet, simplifies within the tolerance and orders every group's runs and
// their directions. Groups keep their order; drill groups are ordered but
// never joined or simplified.
ResultadoOptimizacion Optimizar(DibujoU& d, const OpcionesOptimizacion& op);

// The plain nearest-next order from `inicio` (each run entered at its nearer
// end), as the yardstick for the optimiser's figures.
void ordenarVecinoMasCercano(std::vector<TrazoU>& trazos, PuntoU inicio);
// The pen-up travel of the drawing with every group in that order.
int64_t recorridoVecinoMasCercano(const DibujoU& d);

// Fewer points, every point left out within `tolerancia` units of the
// chord that replaces it; the ends stay.
TrazoU simplificar(const TrazoU& t, double tolerancia);

}  // namespace velmora
