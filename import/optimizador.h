// Optimisation of a placed drawing for machine time: a move takes as many
// passes as its larger axis distance, so pen-up travel is measured as
// max(|dx|, |dy|), and every lowering and raising of the tool costs a Z stroke.
//
// The work is counted in steps (a move weighed, a place of the walk
// rewritten, a node of a search tree visited), never read from a clock: the
// same drawing and options give the same order on any computer at any load.
// Running out of steps, or a stop asked for, is not a failure: the best
// order found so far is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "import/colocacion.h"
#include "import/presupuesto.h"

namespace velmora {

enum class Optimizacion { Ninguna, Rapida, Mejor };

struct OpcionesOptimizacion {
  Optimizacion modo = Optimizacion::Rapida;
  double tolerancia = 1;    // machine units a simplified path may leave the drawn one by;
                            // below 0, no simplification at all
  int64_t pasos = 0;        // step budget for the ordering; 0 picks the mode's own
  const Presupuesto* conversion = nullptr;  // its stop request ends the search too
};

struct ResultadoOptimizacion {
  int64_t recorridoAntes = 0;   // pen-up travel in the file's order (units, max-axis)
  int64_t recorridoDespues = 0;
  int64_t trazosAntes = 0;      // tool-down runs (each one a Z stroke down and up)
  int64_t trazosDespues = 0;
  int64_t pasos = 0;            // steps the ordering took
  bool agotado = false;         // the step budget ran out before the search ended
};

// The budgets of the two modes, in steps. `fast` stays well under a second
// on any drawing; `best` stops earlier on most, by its own rule (Optimizar).
inline constexpr int64_t kPasosRapida = 10'000'000;
inline constexpr int64_t kPasosMejor = 400'000'000;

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
//
// Each group is an open walk from where the one before it ended to near
// where the next one starts (the last one to near the origin). Rapida
// starts from the nearest-next walk and improves it with 2-opt reversals
// and moves of single runs (Or-opt) until none shortens it; Mejor then
// perturbs the walk (two neighbouring stretches swapped), repairs it with
// the same moves and keeps what is not longer, until many tries in a row,
// in proportion to the group's size, have not shortened it. A group of at
// most kRunsBarridoCompleto runs is left with no single reversal or run
// move anywhere that shortens it; a larger one, none among each run's
// nearest neighbours.
ResultadoOptimizacion Optimizar(DibujoU& d, const OpcionesOptimizacion& op);

inline constexpr size_t kRunsBarridoCompleto = 400;

// The plain nearest-next order from `inicio` (each run entered at its nearer
// end, ties to the lower run, its start before its end), as the yardstick
// for the optimiser's figures.
void ordenarVecinoMasCercano(std::vector<TrazoU>& trazos, PuntoU inicio);
// The pen-up travel of the drawing with every group in that order.
int64_t recorridoVecinoMasCercano(const DibujoU& d);

// Fewer points, every point left out within `tolerancia` units of the
// chord that replaces it; the ends stay.
TrazoU simplificar(const TrazoU& t, double tolerancia);

}  // namespace velmora
