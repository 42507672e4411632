// Ordering, joining and simplifying the tool-down runs of a placed drawing.
#include "import/optimizador.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace velmora {
namespace {

constexpr uint32_t kNada = std::numeric_limits<uint32_t>::max();

// The work budget, in steps. A stop asked for the process (Ctrl+C,
// SIGTERM) or for the conversion (the window's cancel) ends it at once.
class Pasos {
 public:
  explicit Pasos(int64_t maximo, const Presupuesto* conversion = nullptr)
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

void quitarRepetidos(TrazoU& t) {
  t.erase(std::unique(t.begin(), t.end()), t.end());
}

bool menorPunto(PuntoU a, PuntoU b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// Joins runs whose ends meet, reversing one where that makes them meet; at a
// place where several runs end, the lowest-numbered free one is taken. A
// plunge (one point) is never joined: it marks a place of its own. Sorting
// the ends keeps this linear after the sort however many meet at one place.
std::vector<TrazoU> unir(std::vector<TrazoU>& trazos) {
  const size_t n = trazos.size();
  struct Extremo {
    PuntoU p;
    size_t trazo;
  };
  std::vector<Extremo> extremos;
  extremos.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    if (trazos[i].size() < 2) continue;
    extremos.push_back({trazos[i].front(), i});
    extremos.push_back({trazos[i].back(), i});
  }
  std::sort(extremos.begin(), extremos.end(), [](const Extremo& a, const Extremo& b) {
    return a.p == b.p ? a.trazo < b.trazo : menorPunto(a.p, b.p);
  });
  // The first entry of each place that may still be free.
  std::vector<size_t> cursor(extremos.size());
  for (size_t k = 0; k < extremos.size(); ++k)
    cursor[k] = k > 0 && extremos[k - 1].p == extremos[k].p ? cursor[k - 1] : k;
  std::vector<bool> usado(n, false);
  auto tomar = [&](PuntoU p) -> std::ptrdiff_t {
    auto it = std::lower_bound(extremos.begin(), extremos.end(), p,
                               [](const Extremo& e, PuntoU q) { return menorPunto(e.p, q); });
    if (it == extremos.end() || !(it->p == p)) return -1;
    const size_t primero = static_cast<size_t>(it - extremos.begin());
    size_t& k = cursor[primero];
    while (k < extremos.size() && extremos[k].p == p && usado[extremos[k].trazo]) ++k;
    if (k == extremos.size() || !(extremos[k].p == p)) return -1;
    return static_cast<std::ptrdiff_t>(extremos[k].trazo);
  };
  std::vector<TrazoU> unidos;
  unidos.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (usado[i]) continue;
    usado[i] = true;
    TrazoU t = std::move(trazos[i]);
    if (t.size() >= 2) {
      for (int lado = 0; lado < 2; ++lado) {
        for (;;) {
          const std::ptrdiff_t j = tomar(t.back());
          if (j < 0) break;
          usado[static_cast<size_t>(j)] = true;
          TrazoU& o = trazos[static_cast<size_t>(j)];
          if (!(o.front() == t.back())) std::reverse(o.begin(), o.end());
          t.insert(t.end(), o.begin() + 1, o.end());
          TrazoU().swap(o);
        }
        std::reverse(t.begin(), t.end());
      }
    }
    unidos.push_back(std::move(t));
  }
  return unidos;
}

// Max-axis distance from p to a box.
int64_t distanciaCaja(PuntoU p, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx = p.x < x0 ? x0 - p.x : (p.x > x1 ? p.x - x1 : 0);
  const int64_t dy = p.y < y0 ? y0 - p.y : (p.y > y1 ? p.y - y1 : 0);
  return dx > dy ? dx : dy;
}

// A k-d tree over the distinct places of numbered ends, for the max-axis
// distance, from which ends can be taken away. Between ends equally near the
// lowest number wins, so every answer is fixed by the geometry alone, not by
// the tree's shape. Any number of ends may share a place: each place is one
// node, and its ends are looked at only as far as an answer needs.
class ArbolExtremos {
 public:
  explicit ArbolExtremos(const std::vector<PuntoU>& extremos) {
    const size_t n = extremos.size();
    orden_.resize(n);
    for (size_t e = 0; e < n; ++e) orden_[e] = static_cast<uint32_t>(e);
    std::sort(orden_.begin(), orden_.end(), [&](uint32_t a, uint32_t b) {
      return extremos[a] == extremos[b] ? a < b : menorPunto(extremos[a], extremos[b]);
    });
    vivo_.assign(n, 1);
    for (size_t k = 0; k < n; ++k) {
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

  // The nearest live end to p; kNada when none is left.
  uint32_t masCercano(PuntoU p, Pasos& pasos) const {
    int64_t d = std::numeric_limits<int64_t>::max();
    uint32_t e = kNada;
    if (!lugares_.empty()) buscar(0, lugares_.size(), p, d, e, pasos);
    return e;
  }

  void quitar(uint32_t e) {
    if (!vivo_[e]) return;
    vivo_[e] = 0;
    const size_t i = lugarDe_[e];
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
      if (hi - lo <= kHoja) break;
      const size_t medio = lo + (hi - lo) / 2;
      if (i == medio) break;
      if (i < medio) hi = medio;
      else lo = medio + 1;
    }
    for (int k = largo - 1; k >= 0; --k) recalcular(camino[k][0], camino[k][1]);
  }

  // Up to k ends nearest to p, taken or not, nearest first (ties by number).
  void cercanos(PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& r, Pasos& pasos) const {
    r.clear();
    if (k > 0 && !lugares_.empty()) juntar(0, lugares_.size(), p, k, r, pasos);
  }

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

  uint32_t clave(size_t i) const {
    const Lugar& l = lugares_[i];
    return l.cursor < l.ultimo ? orden_[l.cursor] : kNada;
  }

  void recalcular(size_t lo, size_t hi) {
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

  void construir(size_t lo, size_t hi) {
    if (lo >= hi) return;
    Nodo& n = nodos_[lo + (hi - lo) / 2];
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
    const bool porX = n.x1 - n.x0 >= n.y1 - n.y0;
    const size_t medio = lo + (hi - lo) / 2;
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
  bool vale(size_t lo, size_t hi, PuntoU p, int64_t d, uint32_t e, bool vivos) const {
    if (lo >= hi) return false;
    const Nodo& n = nodos_[lo + (hi - lo) / 2];
    const uint32_t m = vivos ? n.minimo : n.minimoFijo;
    if (m == kNada) return false;
    const int64_t caja = distanciaCaja(p, n.x0, n.y0, n.x1, n.y1);
    return caja < d || (caja == d && m < e);
  }

  // Walks the subtrees of [lo, hi) that `entrar` lets in, one step of the
  // budget each, the nearer half first; `mirar` sees each place on the way.
  template <class Entrar, class Mirar>
  void recorrer(size_t lo, size_t hi, PuntoU p, const Entrar& entrar, const Mirar& mirar, Pasos& pasos) const {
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

  void buscar(size_t lo, size_t hi, PuntoU p, int64_t& dMejor, uint32_t& eMejor, Pasos& pasos) const {
    auto entrar = [&](size_t a, size_t b) { return vale(a, b, p, dMejor, eMejor, true); };
    auto mirar = [&](size_t i) {
      const uint32_t e = clave(i);
      if (e == kNada) return;
      const int64_t d = distanciaMaquina(p, lugares_[i].p);
      if (d < dMejor || (d == dMejor && e < eMejor)) dMejor = d, eMejor = e;
    };
    recorrer(lo, hi, p, entrar, mirar, pasos);
  }

  // Whether the subtree [a0, a1) is nearer to p than [b0, b1).
  bool cercaPrimero(size_t a0, size_t a1, size_t b0, size_t b1, PuntoU p) const {
    if (a0 >= a1) return false;
    if (b0 >= b1) return true;
    const Nodo &a = nodos_[a0 + (a1 - a0) / 2], &b = nodos_[b0 + (b1 - b0) / 2];
    return distanciaCaja(p, a.x0, a.y0, a.x1, a.y1) < distanciaCaja(p, b.x0, b.y0, b.x1, b.y1);
  }

  // `mejores` is kept sorted, nearest first: k is small.
  void juntar(size_t lo, size_t hi, PuntoU p, size_t k, std::vector<std::pair<int64_t, uint32_t>>& mejores,
              Pasos& pasos) const {
    auto entrar = [&](size_t a, size_t b) {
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
        for (size_t m = mejores.size() - 1; m > 0 && mejores[m] < mejores[m - 1]; --m)
          std::swap(mejores[m], mejores[m - 1]);
      }
    };
    recorrer(lo, hi, p, entrar, mirar, pasos);
  }

  std::vector<Lugar> lugares_;    // in the tree's order
  std::vector<Nodo> nodos_;
  std::vector<uint32_t> orden_;   // the ends by place, then by number
  std::vector<uint32_t> lugarDe_;  // end -> its place
  std::vector<uint8_t> vivo_;
};

// Order (indices into trazos) and reversal flags of the nearest-next walk.
// End 2i is run i's start, 2i + 1 its end.
void vecinoMasCercano(const std::vector<TrazoU>& trazos, PuntoU inicio, std::vector<size_t>& orden,
                      std::vector<bool>& invertido, Pasos& pasos) {
  const size_t n = trazos.size();
  orden.clear();
  orden.reserve(n);
  invertido.assign(n, false);
  if (pasos.detenido()) {
    for (size_t t = 0; t < n; ++t) orden.push_back(t);
    return;
  }
  std::vector<PuntoU> extremos(2 * n);
  for (size_t i = 0; i < n; ++i) {
    extremos[2 * i] = trazos[i].front();
    extremos[2 * i + 1] = trazos[i].back();
  }
  ArbolExtremos arbol(extremos);
  PuntoU aqui = inicio;
  for (size_t k = 0; k < n; ++k) {
    if ((k & 1023) == 0 && pasos.detenido()) {
      // Asked to stop: the runs not yet taken follow as they are.
      std::vector<bool> tomado(n, false);
      for (size_t t : orden) tomado[t] = true;
      for (size_t t = 0; t < n; ++t)
        if (!tomado[t]) orden.push_back(t);
      return;
    }
    const uint32_t e = arbol.masCercano(aqui, pasos);
    const size_t t = e / 2;
    arbol.quitar(static_cast<uint32_t>(2 * t));
    arbol.quitar(static_cast<uint32_t>(2 * t + 1));
    invertido[t] = (e % 2) == 1;
    orden.push_back(t);
    aqui = invertido[t] ? trazos[t].front() : trazos[t].back();
  }
}

// A small generator of our own: the standard library's distributions are
// not the same on every system.
class Azar {
 public:
  explicit Azar(uint64_t semilla) : s_(semilla) {}
  uint64_t operator()() {  // splitmix64
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t menorQue(size_t n) { return static_cast<size_t>((*this)() % n); }

 private:
  uint64_t s_;
};

// One group's walk as a closed tour of nodes: node 0 stands for the way in
// and out (entered at `fin`, where the walk should end, left at `inicio`,
// where it starts), nodes 1.. for the runs. The tour's length is then the
// open walk's pen-up travel from `inicio` through every run to `fin`. Each
// node is passed one way or the other (its reversal flag); reversing a
// stretch of the tour reverses every node in it, node 0 too, which reads the
// same walk backwards.
class Recorrido {
 public:
  Recorrido(const std::vector<TrazoU>& trazos, PuntoU inicio, PuntoU fin, const std::vector<size_t>& orden,
            const std::vector<bool>& invertido, int vecinos, Pasos& pasos)
      : pasos_(pasos) {
    const size_t n = trazos.size() + 1;
    a_.resize(n);
    b_.resize(n);
    a_[0] = fin;
    b_[0] = inicio;
    for (size_t i = 0; i < trazos.size(); ++i) {
      a_[i + 1] = trazos[i].front();
      b_[i + 1] = trazos[i].back();
    }
    inv_.assign(n, 0);
    t_.reserve(n);
    t_.push_back(0);
    for (size_t k = 0; k < orden.size(); ++k) {
      t_.push_back(static_cast<uint32_t>(orden[k] + 1));
      inv_[orden[k] + 1] = invertido[orden[k]] ? 1 : 0;
    }
    pos_.resize(n);
    for (size_t k = 0; k < n; ++k) pos_[t_[k]] = static_cast<uint32_t>(k);
    for (size_t k = 0; k < n; ++k) largo_ += arista(t_[k], t_[(k + 1) % n]);
    enCola_.assign(n, 0);
    if (n > kRunsBarridoCompleto + 1) tramoMaximo_ = kTramoMaximo;
    candidatos(vecinos);
  }

  size_t nodos() const { return t_.size(); }
  int64_t largo() const { return largo_; }

  // 2-opt and Or-opt from every node until no move among the candidates
  // gains (or the steps run out).
  void mejorar() {
    for (uint32_t v = 0; v < t_.size(); ++v) encolar(v);
    vaciarCola();
  }

  // Every 2-opt reversal and every move of one run anywhere, until none
  // gains: quadratic, for small groups only.
  void barridoCompleto() {
    const size_t n = t_.size();
    if (n < 3) return;
    for (bool mejoro = true; mejoro && pasos_.quedan();) {
      mejoro = false;
      for (size_t i = 0; i < n && pasos_.quedan(); ++i) {
        for (size_t j = i + 1; j < n; ++j) {
          pasos_.gastar();
          const uint32_t x1 = t_[i], x2 = t_[i + 1], y1 = t_[j], y2 = t_[(j + 1) % n];
          if (y2 == x1 && j == i + 1) continue;  // the same edge, on a tour of two
          const int64_t g = gananciaInversion(x1, x2, y1, y2);
          if (g > 0) {
            invertirTramo(i + 1, j);
            largo_ -= g;
            mejoro = true;
          }
        }
      }
      for (uint32_t u = 1; u < n && pasos_.quedan(); ++u) {
        const int64_t quitar = ahorroSinNodo(u);
        if (quitar <= 0) continue;
        for (size_t k = 0; k < n; ++k) {
          pasos_.gastar();
          const uint32_t x = t_[k], y = en(k + 1);
          if (x == u || y == u) continue;
          if (probarInsercion(u, x, y, quitar)) {
            mejoro = true;
            break;
          }
        }
      }
    }
  }

  // Perturbs and repairs the walk, keeping every result that is not longer,
  // until `sinMejora` tries in a row have not shortened it, `maximo` tries
  // are made or the steps run out.
  void perturbar(int64_t maximo, int64_t sinMejora, uint64_t semilla, int64_t hastaPasos) {
    const size_t n = t_.size();
    if (n < 8) return;
    Azar azar(semilla);
    const size_t tramoMaximo = std::min<size_t>(kTramoPerturbacion, (n - 2) / 2);
    int64_t seguidas = 0;
    for (int64_t intento = 0;
         intento < maximo && seguidas < sinMejora && pasos_.quedan() && pasos_.gastados() < hastaPasos; ++intento) {
      const int64_t antes = largo_;
      diario_.clear();
      volteos_.clear();
      anotando_ = true;
      dobleVuelta(azar.menorQue(n), 1 + azar.menorQue(tramoMaximo), 1 + azar.menorQue(tramoMaximo));
      vaciarCola();
      anotando_ = false;
      if (largo_ > antes) {
        deshacer();
        largo_ = antes;
      }
      seguidas = largo_ < antes ? 0 : seguidas + 1;
    }
    diario_.clear();
    volteos_.clear();
  }

  // The walk from the start: the runs in order, each with its flag.
  void resultado(std::vector<size_t>& orden, std::vector<bool>& invertido) const {
    const size_t n = t_.size();
    orden.clear();
    invertido.assign(n - 1, false);
    // Node 0 reversed reads the tour backwards: its way out is then the
    // tour's way back.
    const bool atras = inv_[0] != 0;
    for (size_t k = 1; k < n; ++k) {
      const uint32_t nodo = atras ? t_[(pos_[0] + n - k) % n] : t_[(pos_[0] + k) % n];
      orden.push_back(nodo - 1);
      invertido[nodo - 1] = (inv_[nodo] != 0) != atras;
    }
  }

 private:
  static constexpr size_t kTramoPerturbacion = 30;  // runs in each swapped stretch at most
  // On a large group a reversal or a shift of more places than this is not
  // tried: rewriting long stretches would take most of the steps.
  static constexpr size_t kTramoMaximo = 5000;

  PuntoU entrada(uint32_t v) const { return inv_[v] ? b_[v] : a_[v]; }
  PuntoU salida(uint32_t v) const { return inv_[v] ? a_[v] : b_[v]; }
  int64_t arista(uint32_t v, uint32_t w) const { return distanciaMaquina(salida(v), entrada(w)); }
  uint32_t en(size_t k) const { return t_[k % t_.size()]; }

  // What reversing the stretch from x2 to y1 saves: the edges x1-x2 and
  // y1-y2 give way to x1-y1 and x2-y2, every node between turned.
  int64_t gananciaInversion(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2) const {
    return arista(x1, x2) + arista(y1, y2) - distanciaMaquina(salida(x1), salida(y1)) -
           distanciaMaquina(entrada(x2), entrada(y2));
  }
  // What taking node u out of the tour saves, its neighbours joined.
  int64_t ahorroSinNodo(uint32_t u) const {
    const size_t i = pos_[u], n = t_.size();
    const uint32_t p = en(i + n - 1), s = en(i + 1);
    return arista(p, u) + arista(u, s) - distanciaMaquina(salida(p), entrada(s));
  }

  // Every change of the tour goes through these two, so that a try that
  // ends longer can be taken back.
  void poner(size_t k, uint32_t v) {
    if (anotando_) diario_.push_back({static_cast<uint32_t>(k), t_[k]});
    t_[k] = v;
    pos_[v] = static_cast<uint32_t>(k);
  }
  void voltear(uint32_t v) {
    if (anotando_) volteos_.push_back(v);
    inv_[v] ^= 1;
  }
  void deshacer() {
    for (auto it = volteos_.rbegin(); it != volteos_.rend(); ++it) inv_[*it] ^= 1;
    for (auto it = diario_.rbegin(); it != diario_.rend(); ++it) {
      t_[it->first] = it->second;
      pos_[it->second] = it->first;
    }
    diario_.clear();
    volteos_.clear();
  }

  void encolar(uint32_t v) {
    if (enCola_[v]) return;
    enCola_[v] = 1;
    cola_.push_back(v);
  }
  void vaciarCola() {
    const size_t n = t_.size();
    while (!cola_.empty()) {
      if (!pasos_.quedan()) {
        for (uint32_t v : cola_) enCola_[v] = 0;
        cola_.clear();
        return;
      }
      const uint32_t u = cola_.front();
      cola_.pop_front();
      enCola_[u] = 0;
      if (n < 4) continue;
      if (dosOpt(u) || orOpt(u)) {
        for (uint32_t v : tocados_) {
          encolar(v);
          encolar(en(pos_[v] + 1));
          encolar(en(pos_[v] + n - 1));
        }
      }
    }
  }

  void candidatos(int vecinos) {
    const size_t n = a_.size();
    std::vector<PuntoU> extremos(2 * n);
    for (size_t v = 0; v < n; ++v) {
      extremos[2 * v] = a_[v];
      extremos[2 * v + 1] = b_[v];
    }
    ArbolExtremos arbol(extremos);
    // The runs nearest to either end of each node: `vecinos` ends near each
    // (and two more for its own), up to twice as many runs in all.
    const size_t quiero = 2 * static_cast<size_t>(vecinos);
    std::vector<std::pair<int64_t, uint32_t>> hallados;
    cand_.assign(n, {});
    for (size_t v = 0; v < n; ++v) {
      if ((v & 1023) == 0 && pasos_.detenido()) return;  // nothing more will be searched
      for (int lado = 0; lado < 2; ++lado) {
        arbol.cercanos(lado == 0 ? a_[v] : b_[v], static_cast<size_t>(vecinos) + 2, hallados, pasos_);
        for (const auto& [d, e] : hallados) {
          const uint32_t w = e / 2;
          if (w != v && cand_[v].size() < quiero &&
              std::find(cand_[v].begin(), cand_[v].end(), w) == cand_[v].end())
            cand_[v].push_back(w);
        }
        // A run shorter than half the way to the farthest end found has
        // nearly the same neighbours at its other end: one search does.
        if (lado == 0 && !hallados.empty() && 2 * distanciaMaquina(a_[v], b_[v]) <= hallados.back().first) break;
      }
    }
  }

  // Reverses the tour between positions i and j (cyclic, i to j forwards),
  // or the rest of the tour when that is shorter: the same tour either way.
  void invertirTramo(size_t i, size_t j) {
    const size_t n = t_.size();
    i %= n;
    j %= n;
    size_t largo = (j + n - i) % n + 1;
    if (2 * largo > n) {
      const size_t ni = (j + 1) % n;
      j = (i + n - 1) % n;
      i = ni;
      largo = n - largo;
    }
    pasos_.gastar(static_cast<int64_t>(largo));
    for (size_t s = 0; s < largo / 2; ++s) {
      const size_t p = (i + s) % n, q = (j + n - s) % n;
      const uint32_t vp = t_[p], vq = t_[q];
      poner(p, vq);
      poner(q, vp);
    }
    for (size_t s = 0; s < largo; ++s) voltear(t_[(i + s) % n]);
  }

  bool dosOpt(uint32_t u) {
    const size_t n = t_.size();
    const size_t i = pos_[u];
    for (int lado = 0; lado < 2; ++lado) {
      // lado 0: u's outgoing edge; lado 1: its incoming one (the edge ending at u).
      const size_t pi = lado == 0 ? i : (i + n - 1) % n;
      const uint32_t x1 = en(pi), x2 = en(pi + 1);
      for (uint32_t v : cand_[u]) {
        pasos_.gastar();
        const size_t pj = lado == 0 ? pos_[v] : (pos_[v] + n - 1) % n;
        if (pj == pi) continue;
        // Neighbouring edges reverse one node alone, which is a move too.
        const size_t tramo = (pj + n - pi) % n;
        if (std::min(tramo, n - tramo) > tramoMaximo_) continue;
        const uint32_t y1 = en(pj), y2 = en(pj + 1);
        const int64_t ganancia = gananciaInversion(x1, x2, y1, y2);
        if (ganancia > 0) {
          invertirTramo(pi + 1, pj);
          largo_ -= ganancia;
          tocados_ = {x1, x2, y1, y2};
          return true;
        }
      }
    }
    return false;
  }

  // Puts u between x and y (x followed by y, neither u) when that costs less
  // than `quitar`, what taking u out saves; in the better direction.
  bool probarInsercion(uint32_t u, uint32_t x, uint32_t y, int64_t quitar) {
    const int64_t base = arista(x, y);
    const int64_t derecho = distanciaMaquina(salida(x), a_[u]) + distanciaMaquina(b_[u], entrada(y));
    const int64_t reves = distanciaMaquina(salida(x), b_[u]) + distanciaMaquina(a_[u], entrada(y));
    const int64_t poner = std::min(derecho, reves) - base;
    if (poner >= quitar) return false;
    const size_t n = t_.size();
    const size_t tramo = (pos_[x] + n - pos_[u]) % n;
    if (std::min(tramo, n - tramo) > tramoMaximo_) return false;
    const uint32_t p = en(pos_[u] + n - 1), s = en(pos_[u] + 1);
    if ((inv_[u] != 0) != (reves < derecho)) voltear(u);
    mover(pos_[u], pos_[x]);
    largo_ -= quitar - poner;
    tocados_ = {u, p, s, x, y};
    return true;
  }

  // Moves u alone between two neighbouring nodes near it.
  bool orOpt(uint32_t u) {
    const size_t n = t_.size();
    if (u == 0) return false;  // the way in and out stays where it is
    const int64_t quitar = ahorroSinNodo(u);
    if (quitar <= 0) return false;
    for (uint32_t v : cand_[u]) {
      for (int lado = 0; lado < 2; ++lado) {
        pasos_.gastar();
        const uint32_t x = lado == 0 ? v : en(pos_[v] + n - 1);
        const uint32_t y = en(pos_[x] + 1);
        if (x == u || y == u) continue;
        if (probarInsercion(u, x, y, quitar)) return true;
      }
    }
    return false;
  }

  // Takes the node at position `de` out and puts it back right after the node
  // now at position `tras`, shifting the nodes between.
  void mover(size_t de, size_t tras) {
    const size_t n = t_.size();
    const uint32_t nodo = t_[de];
    size_t k = de;
    if ((tras + n - de) % n < (de + n - tras) % n) {
      // Forwards: shift the nodes after `de` up to `tras` back by one.
      pasos_.gastar(static_cast<int64_t>((tras + n - de) % n));
      while (k != tras) {
        const size_t sig = (k + 1) % n;
        poner(k, t_[sig]);
        k = sig;
      }
    } else {
      // Backwards: shift the nodes after `tras` up to `de` on by one.
      const size_t destino = (tras + 1) % n;
      pasos_.gastar(static_cast<int64_t>((de + n - destino) % n));
      while (k != destino) {
        const size_t ant = (k + n - 1) % n;
        poner(k, t_[ant]);
        k = ant;
      }
    }
    poner(k, nodo);
  }

  // Swaps the stretch of l1 nodes after position k with the l2 nodes after
  // it (a double bridge kept local, so a repair can mend it).
  void dobleVuelta(size_t k, size_t l1, size_t l2) {
    const size_t n = t_.size();
    std::vector<uint32_t> tramo;
    tramo.reserve(l1 + l2);
    for (size_t s = 1; s <= l1 + l2; ++s) tramo.push_back(en(k + s));
    const uint32_t x = en(k), y = en(k + l1 + l2 + 1);
    const uint32_t b0 = tramo[0], b1 = tramo[l1 - 1], c0 = tramo[l1], c1 = tramo.back();
    const int64_t antes = arista(x, b0) + arista(b1, c0) + arista(c1, y);
    const int64_t despues = arista(x, c0) + arista(c1, b0) + arista(b1, y);
    pasos_.gastar(static_cast<int64_t>(l1 + l2));
    std::rotate(tramo.begin(), tramo.begin() + static_cast<std::ptrdiff_t>(l1), tramo.end());
    for (size_t s = 0; s < tramo.size(); ++s) poner((k + 1 + s) % n, tramo[s]);
    largo_ += despues - antes;
    for (uint32_t v : {x, b0, b1, c0, c1, y}) encolar(v);
  }

  Pasos& pasos_;
  std::vector<PuntoU> a_, b_;  // each node's two ends, unreversed
  std::vector<uint8_t> inv_;
  std::vector<uint32_t> t_, pos_;  // the tour, and each node's place in it
  std::vector<std::vector<uint32_t>> cand_;
  int64_t largo_ = 0;
  size_t tramoMaximo_ = std::numeric_limits<size_t>::max();
  std::deque<uint32_t> cola_;
  std::vector<uint8_t> enCola_;
  std::vector<uint32_t> tocados_;
  bool anotando_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> diario_;  // (place, node it held)
  std::vector<uint32_t> volteos_;
};

void aplicarOrden(std::vector<TrazoU>& trazos, const std::vector<size_t>& orden,
                  const std::vector<bool>& invertido) {
  std::vector<TrazoU> nuevos;
  nuevos.reserve(trazos.size());
  for (size_t i : orden) {
    TrazoU t = std::move(trazos[i]);
    if (invertido[i]) std::reverse(t.begin(), t.end());
    nuevos.push_back(std::move(t));
  }
  trazos = std::move(nuevos);
}

// A run that starts where the one before it ended continues it: one Z stroke
// pair less. Plunges stay apart.
void encadenar(std::vector<TrazoU>& trazos) {
  std::vector<TrazoU> r;
  r.reserve(trazos.size());
  for (TrazoU& t : trazos) {
    if (!r.empty() && r.back().size() >= 2 && t.size() >= 2 && r.back().back() == t.front())
      r.back().insert(r.back().end(), t.begin() + 1, t.end());
    else
      r.push_back(std::move(t));
  }
  trazos = std::move(r);
}

// Squared distance from p to the segment a-b (units squared).
double distancia2ASegmento(PuntoU p, PuntoU a, PuntoU b) {
  const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
  const double dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
  const double px = static_cast<double>(p.x) - ax, py = static_cast<double>(p.y) - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? (px * dx + py * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

}  // namespace

TrazoU simplificar(const TrazoU& t, double tolerancia) {
  // Greedy from each kept point: the farthest point ahead such that every
  // point skipped lies within the tolerance of the chord, looking at most
  // kVentana points ahead. Linear in the points for curves already
  // flattened (almost every point stays), bounded for long straight runs.
  constexpr size_t kVentana = 64;
  if (t.size() < 3) return t;
  const double tol2 = tolerancia * tolerancia;
  TrazoU r{t.front()};
  size_t i = 0;
  while (i + 1 < t.size()) {
    size_t mejor = i + 1;
    for (size_t c = i + 2; c < t.size() && c - i <= kVentana; ++c) {
      bool cabe = true;
      for (size_t m = i + 1; m < c && cabe; ++m) cabe = distancia2ASegmento(t[m], t[i], t[c]) <= tol2;
      if (!cabe) break;
      mejor = c;
    }
    r.push_back(t[mejor]);
    i = mejor;
  }
  return r;
}

int64_t recorridoEnVacio(const DibujoU& d) {
  int64_t total = 0;
  PuntoU aqui{0, 0};
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos) {
      if (t.empty()) continue;
      total += distanciaMaquina(aqui, t.front());
      aqui = t.back();
    }
  return total + distanciaMaquina(aqui, {0, 0});
}

void ordenarVecinoMasCercano(std::vector<TrazoU>& trazos, PuntoU inicio) {
  std::vector<size_t> orden;
  std::vector<bool> invertido;
  Pasos pasos(std::numeric_limits<int64_t>::max());
  vecinoMasCercano(trazos, inicio, orden, invertido, pasos);
  aplicarOrden(trazos, orden, invertido);
}

int64_t recorridoVecinoMasCercano(const DibujoU& d) {
  DibujoU copia = d;
  PuntoU aqui{0, 0};
  for (auto& g : copia.grupos) {
    if (g.trazos.empty()) continue;
    ordenarVecinoMasCercano(g.trazos, aqui);
    aqui = g.trazos.back().back();
  }
  return recorridoEnVacio(copia);
}

namespace {

constexpr int kVecinos = 8;  // candidate ends near each run end

// The end of `siguiente`'s runs nearest to any end of `grupo`'s: where the
// walk through `grupo` should end before `siguiente` is ordered.
PuntoU puntoDeEnlace(const std::vector<TrazoU>& grupo, const std::vector<TrazoU>& siguiente, Pasos& pasos) {
  std::vector<PuntoU> extremos;
  extremos.reserve(2 * grupo.size());
  for (const auto& t : grupo) {
    extremos.push_back(t.front());
    extremos.push_back(t.back());
  }
  ArbolExtremos arbol(extremos);
  PuntoU mejor = siguiente.front().front();
  int64_t dMejor = std::numeric_limits<int64_t>::max();
  for (const auto& t : siguiente)
    for (PuntoU p : {t.front(), t.back()}) {
      const uint32_t e = arbol.masCercano(p, pasos);
      const int64_t d = distanciaMaquina(p, extremos[e]);
      if (d < dMejor) dMejor = d, mejor = p;
    }
  return mejor;
}

// How the search went for one group, to know when looking again is useless.
struct EstadoGrupo {
  PuntoU inicio, fin;
  bool hecho = false;  // ordered with these ends, the search finished
};

// How hard a group is searched beyond its first local optimum.
enum class Busqueda {
  Local,    // until no move gains
  Breve,    // then a try of perturbing and repairing per run
  Extensa,  // then tries in proportion to the runs until many in a row gain nothing
};

// Orders one group's runs as a walk from `inicio` to near `fin`. The first
// time from the nearest-next walk, later from the order it has. Returns
// whether the order changed.
bool ordenarGrupo(std::vector<TrazoU>& trazos, PuntoU inicio, PuntoU fin, bool primeraVez, Busqueda busqueda,
                  Pasos& pasos, int64_t cuota = std::numeric_limits<int64_t>::max()) {
  std::vector<size_t> orden;
  std::vector<bool> invertido;
  if (primeraVez) {
    vecinoMasCercano(trazos, inicio, orden, invertido, pasos);
    if (pasos.detenido()) return false;  // the conversion is being dropped
    if (!pasos.quedan()) {
      aplicarOrden(trazos, orden, invertido);
      return true;
    }
  } else {
    orden.resize(trazos.size());
    for (size_t i = 0; i < orden.size(); ++i) orden[i] = i;
    invertido.assign(trazos.size(), false);
  }
  if (!pasos.quedan()) return false;
  Recorrido r(trazos, inicio, fin, orden, invertido, kVecinos, pasos);
  r.mejorar();
  const bool completo = trazos.size() <= kRunsBarridoCompleto;
  if (completo) r.barridoCompleto();
  if (busqueda != Busqueda::Local) {
    // The stopping rules: tries in proportion to the runs; a fixed number
    // more on small groups, where each try is cheap.
    const int64_t n = static_cast<int64_t>(trazos.size());
    const uint64_t semilla = 0x5EED + static_cast<uint64_t>(n);
    const int64_t hasta = pasos.gastados() > std::numeric_limits<int64_t>::max() - cuota
                              ? std::numeric_limits<int64_t>::max()
                              : pasos.gastados() + cuota;
    if (busqueda == Busqueda::Breve) r.perturbar(n, std::max<int64_t>(50, n / 4), semilla, hasta);
    else r.perturbar(2000 + 50 * n, 1000 + 10 * n, semilla, hasta);
    if (completo) r.barridoCompleto();
  }
  r.resultado(orden, invertido);
  bool cambio = false;
  for (size_t k = 0; k < orden.size() && !cambio; ++k) cambio = orden[k] != k || invertido[orden[k]];
  if (cambio || primeraVez) aplicarOrden(trazos, orden, invertido);
  return cambio;
}

// Joins, simplifies and orders every group. Each group's walk starts where
// the one before it ended and ends near where the next one starts; then the
// groups are looked at again with the ends their neighbours now have, until
// none changes. Every change shortens the whole travel.
int64_t ordenarGrupos(DibujoU& d, double tolerancia, bool mejor, int64_t maximo, const Presupuesto* conversion,
                      bool& agotado) {
  Pasos pasos(maximo, conversion);
  std::vector<std::vector<TrazoU>*> grupos;
  for (auto& g : d.grupos) {
    if (!g.taladro) {
      g.trazos = unir(g.trazos);
      if (tolerancia >= 0)
        for (auto& t : g.trazos) t = simplificar(t, tolerancia);
    }
    if (!g.trazos.empty()) grupos.push_back(&g.trazos);
  }
  const size_t n = grupos.size();
  std::vector<EstadoGrupo> estado(n);
  auto inicioDe = [&](size_t k) { return k == 0 ? PuntoU{0, 0} : grupos[k - 1]->back().back(); };
  auto finDe = [&](size_t k) { return k + 1 == n ? PuntoU{0, 0} : grupos[k + 1]->front().front(); };
  std::vector<int64_t> runsDesde(n + 1, 0);  // runs of group k and all after it
  for (size_t k = n; k-- > 0;) runsDesde[k] = runsDesde[k + 1] + static_cast<int64_t>(grupos[k]->size());
  for (size_t k = 0; k < n; ++k) {
    const PuntoU inicio = inicioDe(k);
    const PuntoU fin = k + 1 == n ? PuntoU{0, 0} : puntoDeEnlace(*grupos[k], *grupos[k + 1], pasos);
    // The short search of a group may take its share of half the steps
    // left, so that the groups after it are searched too.
    const int64_t runsQuedan = runsDesde[k];
    const double parte = static_cast<double>(grupos[k]->size()) / static_cast<double>(runsQuedan);
    const int64_t cuota = static_cast<int64_t>(0.5 * parte * static_cast<double>(pasos.restantes()));
    ordenarGrupo(*grupos[k], inicio, fin, true, Busqueda::Breve, pasos, cuota);
    estado[k] = {inicio, fin, pasos.quedan()};
  }
  auto repasar = [&] {
    for (bool otraVez = true; otraVez && pasos.quedan();) {
      otraVez = false;
      for (size_t k = 0; k < n && pasos.quedan(); ++k) {
        const PuntoU inicio = inicioDe(k), fin = finDe(k);
        if (estado[k].hecho && estado[k].inicio == inicio && estado[k].fin == fin) continue;
        if (ordenarGrupo(*grupos[k], inicio, fin, false, Busqueda::Local, pasos)) otraVez = true;
        estado[k] = {inicio, fin, pasos.quedan()};
      }
    }
  };
  repasar();
  if (mejor && pasos.quedan()) {
    // What `fast` gives is kept unless the longer search ends shorter: a
    // group's gain may cost its neighbours more.
    std::vector<std::vector<TrazoU>> rapido;
    for (auto* g : grupos) rapido.push_back(*g);
    const int64_t largoRapido = recorridoEnVacio(d);
    for (size_t k = 0; k < n && pasos.quedan(); ++k) {
      ordenarGrupo(*grupos[k], inicioDe(k), finDe(k), false, Busqueda::Extensa, pasos);
      estado[k] = {inicioDe(k), finDe(k), pasos.quedan()};
    }
    repasar();
    if (recorridoEnVacio(d) > largoRapido)
      for (size_t k = 0; k < n; ++k) *grupos[k] = std::move(rapido[k]);
  }
  agotado = !pasos.quedan();
  if (pasos.detenido()) return pasos.gastados();
  for (auto& g : d.grupos)
    if (!g.taladro) encadenar(g.trazos);
  return pasos.gastados();
}

}  // namespace

ResultadoOptimizacion Optimizar(DibujoU& d, const OpcionesOptimizacion& op) {
  ResultadoOptimizacion r;
  for (auto& g : d.grupos) {
    for (auto& t : g.trazos) quitarRepetidos(t);
    std::erase_if(g.trazos, [](const TrazoU& t) { return t.empty(); });
    r.trazosAntes += static_cast<int64_t>(g.trazos.size());
  }
  r.recorridoAntes = recorridoEnVacio(d);
  if (op.modo != Optimizacion::Ninguna) {
    const bool mejor = op.modo == Optimizacion::Mejor;
    const int64_t maximo = op.pasos > 0 ? op.pasos : (mejor ? kPasosMejor : kPasosRapida);
    r.pasos = ordenarGrupos(d, op.tolerancia, mejor, maximo, op.conversion, r.agotado);
  }
  for (const auto& g : d.grupos) r.trazosDespues += static_cast<int64_t>(g.trazos.size());
  r.recorridoDespues = recorridoEnVacio(d);
  return r;
}

}  // namespace velmora
