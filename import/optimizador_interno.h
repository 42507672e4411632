// The optimiser's inner pieces, shared by its files: the work budget, the
// order of places, and the search over one group's walk.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "import/optimizador.h"
#include "import/presupuesto.h"

namespace velmora::ordenacion {

// The work budget, in steps. A stop asked for the process (Ctrl+C,
// SIGTERM) or for the conversion (the window's cancel) ends it at once.
class PresupuestoPasos {
 public:
  explicit PresupuestoPasos(int64_t maximo, const Presupuesto* conversion = nullptr)
      : maximo_(maximo), conversion_(conversion) {}
  bool quedan() const { return gastados_ < maximo_ && !detenido(); }
  bool detenido() const {
    return interrupcionPedida() || (conversion_ != nullptr && conversion_->detenido());
  }
  void gastar(int64_t n = 1) { gastados_ += n; }
  int64_t gastados() const { return gastados_; }
  int64_t restantes() const { return gastados_ < maximo_ ? maximo_ - gastados_ : 0; }

 private:
  int64_t maximo_;
  const Presupuesto* conversion_;
  int64_t gastados_ = 0;
};

inline bool menorPunto(PuntoU a, PuntoU b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// How hard a group is searched beyond its first local optimum.
enum class Busqueda {
  Local,    // until no move gains
  Breve,    // then a try of perturbing and repairing per run
  Extensa,  // then tries in proportion to the runs until many in a row gain nothing
};

// Orders one group's runs, given as the walk `orden` with its reversal flags
// from `inicio` to near `fin`, by 2-opt and Or-opt until no move gains, then
// as hard as `busqueda` says, spending at most `cuota` steps on perturbing;
// the walk found is written back into `orden` and `invertido`.
void buscarRecorrido(const std::vector<TrazoU>& trazos, PuntoU inicio, PuntoU fin, Busqueda busqueda,
                     PresupuestoPasos& pasos, int64_t cuota, std::vector<size_t>& orden, std::vector<bool>& invertido);

}  // namespace velmora::ordenacion
