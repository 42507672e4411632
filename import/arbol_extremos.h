// The spatial index of the optimiser: the run ends by place, for the nearest
// end to a point and the few nearest, with ends taken away as runs are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "import/optimizador_interno.h"

namespace velmora::ordenacion {

constexpr uint32_t kNada = std::numeric_limits<uint32_t>::max();

// A k-d tree over the distinct places of numbered ends, for the max-axis
// distance, from which ends can be taken away. Between ends equally near the
// lowest number wins, so every answer is fixed by the geometry alone, not by
// the tree's shape. Any number of ends may share a place: each place is one
// node, and its ends are looked at only as far as an answer needs.
class ArbolExtremos {
 public:
  explicit ArbolExtremos(const std::vector<PuntoU>& extremos);

  // The nearest live end to p; kNada when none is left.
  uint32_t masCercano(PuntoU p, PresupuestoPasos& pasos) const;
  // Takes end e away; an end already taken stays so.
  void quitar(uint32_t e);
  // Up to k ends nearest to p, taken or not, nearest first (ties by number).
  void cercanos(PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& r, PresupuestoPasos& pasos) const;

 private:
  // A range of at most this many places is scanned whole.
  static constexpr size_t kHoja = 8;

  struct Lugar {
    PuntoU p;
    uint32_t primero, ultimo;  // its ends, orden_[primero, ultimo), lowest first
    uint32_t cursor;           // its first live end
  };
  // The subtree of places [lo, hi) is kept at nodos_[lo + (hi - lo) / 2]:
  // its middle place is the node's own, the places before and after it
  // its two subtrees; a range of kHoja places or fewer is a leaf.
  struct Nodo {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box of its places
    uint32_t minimo = kNada;                  // the lowest live end among them
    uint32_t minimoFijo = kNada;              // the lowest end among them, live or not
  };

  uint32_t clave(size_t i) const;
  void recalcular(size_t lo, size_t hi);
  void construir(size_t lo, size_t hi);
  bool vale(size_t lo, size_t hi, PuntoU p, int64_t d, uint32_t e, bool vivos) const;
  template <class Entrar, class Mirar>
  void recorrer(size_t lo, size_t hi, PuntoU p, const Entrar& entrar, const Mirar& mirar,
                PresupuestoPasos& pasos) const;
  void buscar(size_t lo, size_t hi, PuntoU p, int64_t& dMejor, uint32_t& eMejor, PresupuestoPasos& pasos) const;
  bool cercaPrimero(size_t a0, size_t a1, size_t b0, size_t b1, PuntoU p) const;
  void juntar(size_t lo, size_t hi, PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& mejores,
              PresupuestoPasos& pasos) const;

  std::vector<Lugar> lugares_;    // in the tree's order
  std::vector<Nodo> nodos_;
  std::vector<uint32_t> orden_;   // the ends by place, then by number
  std::vector<uint32_t> lugarDe_;  // end -> its place
  std::vector<uint8_t> vivo_;
};

}  // namespace velmora::ordenacion
