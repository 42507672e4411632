// The k-d tree of run ends the optimiser asks for the nearest ends.
#include "import/arbol_extremos.h"

#include <algorithm>
#include <utility>

namespace velmora::ordenacion {
namespace {

// Max-axis distance from p to a box.
int64_t distanciaCaja(PuntoU p, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // An axis on which p lies between the two sides adds nothing. For a box from 10 to 20, an x of 4
  // gives 6, an x of 23 gives 3 and an x of 15 gives 0.
  const int64_t dx = p.x < x0 ? x0 - p.x : (p.x > x1 ? p.x - x1 : 0);
  const int64_t dy = p.y < y0 ? y0 - p.y : (p.y > y1 ? p.y - y1 : 0);
  return dx > dy ? dx : dy;
}

}  // namespace

ArbolExtremos::ArbolExtremos(const std::vector<PuntoU>& extremos) {
  const size_t n = extremos.size();
  orden_.resize(n);
  for (size_t e = 0; e < n; ++e) orden_[e] = static_cast<uint32_t>(e);
  // The end number breaks ties, so the ends of one place stand lowest first. The cursor of a place
  // and the early stop in juntar both rely on that.
  std::sort(orden_.begin(), orden_.end(), [&](uint32_t a, uint32_t b) {
    return extremos[a] == extremos[b] ? a < b : menorPunto(extremos[a], extremos[b]);
  });
  vivo_.assign(n, 1);
  for (size_t k = 0; k < n; ++k) {
    // A new place opens wherever the point changes, and each end pushes its limit on by one.
    // Sorted points A, A, B give A the range [0, 2) and B the range [2, 3). These ranges index
    // orden_, which construir leaves alone, so they stay true when the places are reordered.
    if (k == 0 || !(extremos[orden_[k]] == extremos[orden_[k - 1]]))
      lugares_.push_back({extremos[orden_[k]], static_cast<uint32_t>(k), static_cast<uint32_t>(k),
                          static_cast<uint32_t>(k)});
    lugares_.back().ultimo = static_cast<uint32_t>(k + 1);
  }
  nodos_.resize(lugares_.size());
  construir(0, lugares_.size());
  // Each end's place, now that the places stand in the tree's order.
  lugarDe_.resize(n);
  for (size_t i = 0; i < lugares_.size(); ++i)
    for (uint32_t k = lugares_[i].primero; k < lugares_[i].ultimo; ++k)
      lugarDe_[orden_[k]] = static_cast<uint32_t>(i);
}

uint32_t ArbolExtremos::masCercano(PuntoU p, PresupuestoPasos& pasos) const {
  // With the largest distance and kNada to beat, the first live end met is taken. If none is met,
  // kNada goes back to the caller.
  int64_t d = std::numeric_limits<int64_t>::max();
  uint32_t e = kNada;
  if (!lugares_.empty()) buscar(0, lugares_.size(), p, d, e, pasos);
  return e;
}

void ArbolExtremos::quitar(uint32_t e) {
  if (!vivo_[e]) return;
  vivo_[e] = 0;
  const size_t i = lugarDe_[e];
  // The cursor only moves forward. With ends 3, 5 and 9 at a place, taking 5 first leaves it on 3,
  // and taking 3 later carries it past 5 to 9.
  Lugar& l = lugares_[i];
  while (l.cursor < l.ultimo && !vivo_[orden_[l.cursor]]) ++l.cursor;
  // The nodes from the root down to the place, then their lowest ends
  // again from the bottom up.
  size_t camino[64][2];
  int largo = 0;
  size_t lo = 0, hi = lugares_.size();
  for (;;) {
    camino[largo][0] = lo;
    camino[largo][1] = hi;
    ++largo;
    // The descent halves ranges just as construir does. Among 20 places, place 3 is reached
    // through [0, 20), [0, 10) and [0, 5), which is a leaf. Each step at least halves the range,
    // so 64 entries are enough.
    if (hi - lo <= kHoja) break;
    const size_t medio = lo + (hi - lo) / 2;
    if (i == medio) break;
    if (i < medio) hi = medio;
    else lo = medio + 1;
  }
  for (int k = largo - 1; k >= 0; --k) recalcular(camino[k][0], camino[k][1]);
}

void ArbolExtremos::cercanos(PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& r,
                             PresupuestoPasos& pasos) const {
  r.clear();
  // A k of zero must stop here, because juntar would otherwise read the last element of an empty
  // list.
  if (k > 0 && !lugares_.empty()) juntar(0, lugares_.size(), p, k, r, pasos);
}

uint32_t ArbolExtremos::clave(size_t i) const {
  const Lugar& l = lugares_[i];
  // kNada is the largest uint32_t, so a place with no live end loses every std::min it enters.
  return l.cursor < l.ultimo ? orden_[l.cursor] : kNada;
}

// Reads the stored minima of both halves, so those must be up to date first. The box and
// minimoFijo are not touched: after removals the box may be wider than the live ends need, but it
// still encloses them.
void ArbolExtremos::recalcular(size_t lo, size_t hi) {
  Nodo& n = nodos_[lo + (hi - lo) / 2];
  uint32_t m = kNada;
  if (hi - lo <= kHoja) {
    for (size_t i = lo; i < hi; ++i) m = std::min(m, clave(i));
  } else {
    const size_t medio = lo + (hi - lo) / 2;
    m = clave(medio);
    m = std::min(m, nodos_[lo + (medio - lo) / 2].minimo);
    if (medio + 1 < hi) m = std::min(m, nodos_[medio + 1 + (hi - medio - 1) / 2].minimo);
  }
  n.minimo = m;
}

void ArbolExtremos::construir(size_t lo, size_t hi) {
  if (lo >= hi) return;
  Nodo& n = nodos_[lo + (hi - lo) / 2];
  // The box starts inside out, so the first place sets all four sides.
  n.x0 = n.y0 = std::numeric_limits<int64_t>::max();
  n.x1 = n.y1 = std::numeric_limits<int64_t>::min();
  uint32_t minimo = kNada;
  for (size_t k = lo; k < hi; ++k) {
    const Lugar& l = lugares_[k];
    n.x0 = std::min(n.x0, l.p.x), n.y0 = std::min(n.y0, l.p.y);
    n.x1 = std::max(n.x1, l.p.x), n.y1 = std::max(n.y1, l.p.y);
    minimo = std::min(minimo, orden_[l.primero]);
  }
  n.minimo = n.minimoFijo = minimo;
  if (hi - lo <= kHoja) return;
  // Splits across the longer side of the box, x when both are equal.
  const bool porX = n.x1 - n.x0 >= n.y1 - n.y0;
  const size_t medio = lo + (hi - lo) / 2;
  // Only the middle place lands in its final position; the recursive calls arrange each half. They
  // move places within their own range, so the box already stored for this node stays true.
  std::nth_element(lugares_.begin() + static_cast<std::ptrdiff_t>(lo),
                   lugares_.begin() + static_cast<std::ptrdiff_t>(medio),
                   lugares_.begin() + static_cast<std::ptrdiff_t>(hi), [porX](const Lugar& a, const Lugar& b) {
                     if (porX) return a.p.x != b.p.x ? a.p.x < b.p.x : a.p.y < b.p.y;
                     return a.p.y != b.p.y ? a.p.y < b.p.y : a.p.x < b.p.x;
                   });
  construir(lo, medio);
  construir(medio + 1, hi);
}

// Whether the subtree [lo, hi) may hold something better than (d, e).
bool ArbolExtremos::vale(size_t lo, size_t hi, PuntoU p, int64_t d, uint32_t e, bool vivos) const {
  if (lo >= hi) return false;
  const Nodo& n = nodos_[lo + (hi - lo) / 2];
  const uint32_t m = vivos ? n.minimo : n.minimoFijo;
  if (m == kNada) return false;
  const int64_t caja = distanciaCaja(p, n.x0, n.y0, n.x1, n.y1);
  // A box exactly as far as the best must still be opened if it holds a lower number. With the
  // best at distance 5 and end 12, a box at 5 whose lowest end is 7 is entered, and one whose
  // lowest is 20 is skipped.
  return caja < d || (caja == d && m < e);
}

// Walks the subtrees of [lo, hi) that `entrar` lets in, one step of the
// budget each, the nearer half first; `mirar` sees each place on the way.
template <class Entrar, class Mirar>
void ArbolExtremos::recorrer(size_t lo, size_t hi, PuntoU p, const Entrar& entrar, const Mirar& mirar,
                             PresupuestoPasos& pasos) const {
  // The question is put when the subtree's turn comes, so what the nearer half found can already
  // rule out the farther one. A refused subtree spends no step.
  if (!entrar(lo, hi)) return;
  pasos.gastar();
  if (hi - lo <= kHoja) {
    for (size_t i = lo; i < hi; ++i) mirar(i);
    return;
  }
  const size_t medio = lo + (hi - lo) / 2;
  mirar(medio);
  size_t a0 = lo, a1 = medio, b0 = medio + 1, b1 = hi;
  if (cercaPrimero(b0, b1, a0, a1, p)) std::swap(a0, b0), std::swap(a1, b1);
  recorrer(a0, a1, p, entrar, mirar, pasos);
  recorrer(b0, b1, p, entrar, mirar, pasos);
}

void ArbolExtremos::buscar(size_t lo, size_t hi, PuntoU p, int64_t& dMejor, uint32_t& eMejor,
                           PresupuestoPasos& pasos) const {
  auto entrar = [&](size_t a, size_t b) { return vale(a, b, p, dMejor, eMejor, true); };
  auto mirar = [&](size_t i) {
    // The lowest live end speaks for the whole place: the others are equally far and have higher
    // numbers.
    const uint32_t e = clave(i);
    if (e == kNada) return;
    const int64_t d = distanciaMaquina(p, lugares_[i].p);
    if (d < dMejor || (d == dMejor && e < eMejor)) dMejor = d, eMejor = e;
  };
  recorrer(lo, hi, p, entrar, mirar, pasos);
}

// Whether the subtree [a0, a1) is nearer to p than [b0, b1).
bool ArbolExtremos::cercaPrimero(size_t a0, size_t a1, size_t b0, size_t b1, PuntoU p) const {
  if (a0 >= a1) return false;
  if (b0 >= b1) return true;
  const Nodo &a = nodos_[a0 + (a1 - a0) / 2], &b = nodos_[b0 + (b1 - b0) / 2];
  return distanciaCaja(p, a.x0, a.y0, a.x1, a.y1) < distanciaCaja(p, b.x0, b.y0, b.x1, b.y1);
}

// `mejores` is kept sorted, nearest first: k is small.
void ArbolExtremos::juntar(size_t lo, size_t hi, PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& mejores,
                           PresupuestoPasos& pasos) const {
  auto entrar = [&](size_t a, size_t b) {
    // Until k ends are held every subtree is entered; from then on it has to beat the last one
    // kept, which is the worst. Taken ends count here, hence the fixed minimum.
    return a < b && (mejores.size() < k || vale(a, b, p, mejores.back().first, mejores.back().second, false));
  };
  auto mirar = [&](size_t i) {
    const Lugar& l = lugares_[i];
    const int64_t d = distanciaMaquina(p, l.p);
    for (uint32_t j = l.primero; j < l.ultimo; ++j) {
      const std::pair<int64_t, uint32_t> c{d, orden_[j]};
      if (mejores.size() < k) {
        mejores.push_back(c);
      } else if (c < mejores.back()) {
        mejores.back() = c;
      } else {
        break;  // the ends of a place come lowest first: the rest lose too
      }
      // Moves the new pair forward to its position. With k = 3 and (2,4), (5,1), (7,3) held, (5,0)
      // replaces (7,3) and passes (5,1), leaving (2,4), (5,0), (5,1).
      for (size_t m = mejores.size() - 1; m > 0 && mejores[m] < mejores[m - 1]; --m)
        std::swap(mejores[m], mejores[m - 1]);
    }
  };
  recorrer(lo, hi, p, entrar, mirar, pasos);
}

}  // namespace velmora::ordenacion
