// Ordering, joining and simplifying the tool-down runs of a placed drawing.
#include "import/optimizador.h"
#include "import/presupuesto.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

void quitarRepetidos(TrazoU& t) {
  t.erase(std::unique(t.begin(), t.end()), t.end());
}

uint64_t clave(PuntoU p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) |
         static_cast<uint32_t>(p.y);
}

// Joins runs whose ends meet, reversing one where that makes them meet. A
// plunge (one point) is never joined: it marks a place of its own.
std::vector<TrazoU> unir(std::vector<TrazoU>& trazos) {
  const size_t n = trazos.size();
  std::unordered_multimap<uint64_t, size_t> extremos;
  extremos.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    if (trazos[i].size() < 2) continue;
    extremos.emplace(clave(trazos[i].front()), i);
    extremos.emplace(clave(trazos[i].back()), i);
  }
  std::vector<bool> usado(n, false);
  auto tomar = [&](PuntoU p) -> std::ptrdiff_t {
    auto [a, b] = extremos.equal_range(clave(p));
    for (auto it = a; it != b;) {
      const size_t j = it->second;
      if (usado[j]) {
        it = extremos.erase(it);
        continue;
      }
      return static_cast<std::ptrdiff_t>(j);
    }
    return -1;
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

// A grid of run ends for the nearest-next walk, with removal. Square rings of
// cells suit the max-axis distance: every end in ring r is at least
// (r - 1) cells away.
class Rejilla {
 public:
  Rejilla(const std::vector<PuntoU>& puntos, const std::vector<size_t>& ids) : puntos_(puntos) {
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (size_t i : ids) {
      const PuntoU& p = puntos[i];
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    if (ids.empty()) minX = minY = maxX = maxY = 0;
    origenX_ = minX;
    origenY_ = minY;
    // About two ends per cell, and never more cells than ends: on a thin
    // strip the side the area gives would cut the long axis into many more
    // rows than there are ends, so it is at least the long axis over the ends.
    const double n = static_cast<double>(std::max<size_t>(1, ids.size()));
    const double ancho = static_cast<double>(maxX - minX + 1), alto = static_cast<double>(maxY - minY + 1);
    lado_ = std::max<int64_t>(
        1, static_cast<int64_t>(std::ceil(std::max(std::sqrt(ancho * alto / n * 2), std::max(ancho, alto) / n))));
    columnas_ = (maxX - minX) / lado_ + 1;
    filas_ = (maxY - minY) / lado_ + 1;
    celdas_.assign(static_cast<size_t>(columnas_ * filas_), {});
    for (size_t i : ids) celdas_[celda(puntos[i])].push_back(i);
    vivos_ = ids.size();
    inicial_ = ids.size();
  }

  // Once most ends are gone the rings grow empty: time to rebuild on the live ones.
  bool rala() const { return inicial_ > 64 && vivos_ * 4 < inicial_; }
  std::vector<size_t> vivas() const {
    std::vector<size_t> r;
    for (const auto& c : celdas_) r.insert(r.end(), c.begin(), c.end());
    std::sort(r.begin(), r.end());
    return r;
  }

  void quitar(size_t i) {
    auto& c = celdas_[celda(puntos_[i])];
    c.erase(std::find(c.begin(), c.end(), i));
    --vivos_;
  }

  // The nearest live end; ties go to the lowest index, so the walk is the
  // same on every machine.
  size_t masCercano(PuntoU p) const {
    const int64_t cx = std::clamp<int64_t>((p.x - origenX_) / lado_, 0, columnas_ - 1);
    const int64_t cy = std::clamp<int64_t>((p.y - origenY_) / lado_, 0, filas_ - 1);
    size_t mejor = SIZE_MAX;
    int64_t dMejor = INT64_MAX;
    const int64_t maxAnillo = std::max(columnas_, filas_);
    auto mirar = [&](int64_t x, int64_t y) {
      for (size_t i : celdas_[static_cast<size_t>(y * columnas_ + x)]) {
        const int64_t d = distanciaMaquina(p, puntos_[i]);
        if (d < dMejor || (d == dMejor && i < mejor)) {
          dMejor = d;
          mejor = i;
        }
      }
    };
    // Ring r: its top and bottom rows whole, then its left and right columns
    // between them, each cut to the grid, so that a ring costs the cells it
    // has inside the grid and no more.
    for (int64_t r = 0; r <= maxAnillo; ++r) {
      if (mejor != SIZE_MAX && (r - 1) * lado_ > dMejor) break;
      const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min(columnas_ - 1, cx + r);
      for (int64_t y : {cy - r, cy + r}) {
        if (y >= 0 && y < filas_)
          for (int64_t x = x0; x <= x1; ++x) mirar(x, y);
        if (r == 0) break;
      }
      if (r == 0) continue;
      const int64_t y0 = std::max<int64_t>(0, cy - r + 1), y1 = std::min(filas_ - 1, cy + r - 1);
      for (int64_t x : {cx - r, cx + r})
        if (x >= 0 && x < columnas_)
          for (int64_t y = y0; y <= y1; ++y) mirar(x, y);
    }
    return mejor;
  }

  size_t vivos() const { return vivos_; }

 private:
  size_t celda(PuntoU p) const {
    return static_cast<size_t>(((p.y - origenY_) / lado_) * columnas_ + (p.x - origenX_) / lado_);
  }
  const std::vector<PuntoU>& puntos_;
  std::vector<std::vector<size_t>> celdas_;
  int64_t origenX_ = 0, origenY_ = 0, lado_ = 1, columnas_ = 1, filas_ = 1;
  size_t vivos_ = 0, inicial_ = 0;
};

// Order (indices into trazos) and reversal flags of the nearest-next walk.
void vecinoMasCercano(const std::vector<TrazoU>& trazos, PuntoU inicio,
                      std::vector<size_t>& orden, std::vector<bool>& invertido) {
  const size_t n = trazos.size();
  std::vector<PuntoU> extremos(2 * n);
  for (size_t i = 0; i < n; ++i) {
    extremos[2 * i] = trazos[i].front();
    extremos[2 * i + 1] = trazos[i].back();
  }
  std::vector<size_t> ids(2 * n);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  auto rejilla = std::make_unique<Rejilla>(extremos, ids);
  orden.clear();
  invertido.assign(n, false);
  PuntoU aqui = inicio;
  while (rejilla->vivos() > 0) {
    if (rejilla->rala()) rejilla = std::make_unique<Rejilla>(extremos, rejilla->vivas());
    const size_t e = rejilla->masCercano(aqui);
    const size_t t = e / 2;
    rejilla->quitar(2 * t);
    rejilla->quitar(2 * t + 1);
    invertido[t] = (e % 2) == 1;
    orden.push_back(t);
    aqui = invertido[t] ? trazos[t].front() : trazos[t].back();
  }
}

// Local improvement of a closed tour of runs (the walk from its start point
// back to it): 2-opt and single-run Or-opt moves, each tried only between
// runs whose ends are near (candidate lists from a k-d tree), until no move
// gains or the time is up. Node 0 is the start point itself.
class Mejora {
 public:
  Mejora(const std::vector<TrazoU>& trazos, PuntoU inicio, const std::vector<size_t>& orden,
         const std::vector<bool>& invertido, int vecinos, Reloj::time_point limite)
      : limite_(limite) {
    const size_t n = trazos.size() + 1;
    a_.resize(n);
    b_.resize(n);
    a_[0] = b_[0] = inicio;
    for (size_t i = 0; i < trazos.size(); ++i) {
      a_[i + 1] = trazos[i].front();
      b_[i + 1] = trazos[i].back();
    }
    inv_.assign(n, false);
    t_.reserve(n);
    t_.push_back(0);
    for (size_t k = 0; k < orden.size(); ++k) {
      t_.push_back(orden[k] + 1);
      inv_[orden[k] + 1] = invertido[orden[k]];
    }
    pos_.resize(n);
    for (size_t k = 0; k < n; ++k) pos_[t_[k]] = k;
    candidatos(vecinos);
  }

  void correr() {
    const size_t n = t_.size();
    if (n < 4) return;
    std::deque<size_t> cola;
    std::vector<bool> enCola(n, true);
    for (size_t k = 0; k < n; ++k) cola.push_back(t_[k]);
    size_t pasos = 0;
    while (!cola.empty()) {
      if ((++pasos & 255) == 0 && (Reloj::now() > limite_ || interrupcionPedida())) return;
      const size_t u = cola.front();
      cola.pop_front();
      enCola[u] = false;
      std::vector<size_t> tocados;
      if (dosOpt(u, tocados) || orOpt(u, tocados)) {
        for (size_t v : tocados) {
          for (size_t w : {v, t_[(pos_[v] + 1) % n], t_[(pos_[v] + n - 1) % n]}) {
            if (!enCola[w]) {
              enCola[w] = true;
              cola.push_back(w);
            }
          }
        }
      }
    }
  }

  // The improved order, starting after the start point.
  void resultado(std::vector<size_t>& orden, std::vector<bool>& invertido) const {
    const size_t n = t_.size();
    orden.clear();
    for (size_t k = 1; k < n; ++k) {
      const size_t nodo = t_[(pos_[0] + k) % n];
      orden.push_back(nodo - 1);
      invertido[nodo - 1] = inv_[nodo];
    }
  }

 private:
  PuntoU entrada(size_t v) const { return inv_[v] ? b_[v] : a_[v]; }
  PuntoU salida(size_t v) const { return inv_[v] ? a_[v] : b_[v]; }
  size_t en(size_t k) const { return t_[k % t_.size()]; }

  struct Nube {
    const std::vector<PuntoU>* a;
    const std::vector<PuntoU>* b;
    size_t kdtree_get_point_count() const { return 2 * a->size(); }
    double kdtree_get_pt(size_t i, size_t dim) const {
      const PuntoU& p = (i % 2 ? *b : *a)[i / 2];
      return static_cast<double>(dim == 0 ? p.x : p.y);
    }
    template <class C>
    bool kdtree_get_bbox(C&) const { return false; }
  };

  void candidatos(int vecinos) {
    const size_t n = a_.size();
    Nube nube{&a_, &b_};
    using Arbol = nanoflann::KDTreeSingleIndexAdaptor<
        nanoflann::L2_Simple_Adaptor<double, Nube>, Nube, 2, size_t>;
    Arbol arbol(2, nube, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    arbol.buildIndex();
    // Each run has two ends (the same point for a plunge): ask for twice as
    // many ends as runs wanted.
    const size_t k = 2 * static_cast<size_t>(vecinos) + 2;
    std::vector<size_t> indices(k);
    std::vector<double> distancias(k);
    cand_.assign(n, {});
    for (size_t v = 0; v < n; ++v) {
      if ((v & 1023) == 0 && interrupcionPedida()) return;  // the conversion is being dropped
      for (const PuntoU* p : {&a_[v], &b_[v]}) {
        const double q[2] = {static_cast<double>(p->x), static_cast<double>(p->y)};
        const size_t hallados = arbol.knnSearch(q, k, indices.data(), distancias.data());
        for (size_t i = 0; i < hallados; ++i) {
          const size_t w = indices[i] / 2;
          if (w != v && cand_[v].size() < 2 * static_cast<size_t>(vecinos) &&
              std::find(cand_[v].begin(), cand_[v].end(), w) == cand_[v].end())
            cand_[v].push_back(w);
        }
      }
    }
  }

  // Reverses the tour between positions i and j (cyclic, i to j forwards),
  // or the rest of the tour when that is shorter: the same tour either way.
  void invertirTramo(size_t i, size_t j) {
    const size_t n = t_.size();
    size_t largo = (j + n - i) % n + 1;
    if (2 * largo > n) {
      const size_t ni = (j + 1) % n;
      j = (i + n - 1) % n;
      i = ni;
      largo = n - largo;
    }
    for (size_t s = 0; s < largo / 2; ++s) {
      const size_t p = (i + s) % n, q = (j + n - s) % n;
      std::swap(t_[p], t_[q]);
      pos_[t_[p]] = p;
      pos_[t_[q]] = q;
    }
    for (size_t s = 0; s < largo; ++s) inv_[t_[(i + s) % n]] = !inv_[t_[(i + s) % n]];
  }

  bool dosOpt(size_t u, std::vector<size_t>& tocados) {
    const size_t n = t_.size();
    const size_t i = pos_[u];
    for (int lado = 0; lado < 2; ++lado) {
      // lado 0: u's outgoing edge; lado 1: its incoming one (the edge ending at u).
      const size_t pi = lado == 0 ? i : (i + n - 1) % n;
      const size_t x1 = en(pi), x2 = en(pi + 1);
      const int64_t d1 = distanciaMaquina(salida(x1), entrada(x2));
      for (size_t v : cand_[u]) {
        const size_t pj = lado == 0 ? pos_[v] : (pos_[v] + n - 1) % n;
        // Neighbouring edges make a one-run reversal, which is a move too.
        if (pj == pi) continue;
        const size_t y1 = en(pj), y2 = en(pj + 1);
        const int64_t ganancia = d1 + distanciaMaquina(salida(y1), entrada(y2)) -
                                 distanciaMaquina(salida(x1), salida(y1)) -
                                 distanciaMaquina(entrada(x2), entrada(y2));
        if (ganancia > 0) {
          invertirTramo((pi + 1) % n, pj);
          tocados = {x1, x2, y1, y2};
          return true;
        }
      }
    }
    return false;
  }

  // Moves u alone between two neighbouring runs, in the better direction.
  bool orOpt(size_t u, std::vector<size_t>& tocados) {
    const size_t n = t_.size();
    if (u == 0) return false;  // the start point stays where it is
    const size_t i = pos_[u];
    const size_t p = en(i + n - 1), s = en(i + 1);
    const int64_t quitar = distanciaMaquina(salida(p), entrada(u)) +
                           distanciaMaquina(salida(u), entrada(s)) -
                           distanciaMaquina(salida(p), entrada(s));
    if (quitar <= 0) return false;
    for (size_t v : cand_[u]) {
      for (int lado = 0; lado < 2; ++lado) {
        const size_t x = lado == 0 ? v : en(pos_[v] + n - 1);
        const size_t y = en(pos_[x] + 1);
        if (x == u || y == u) continue;
        const int64_t base = distanciaMaquina(salida(x), entrada(y));
        const int64_t derecho = distanciaMaquina(salida(x), a_[u]) + distanciaMaquina(b_[u], entrada(y));
        const int64_t reves = distanciaMaquina(salida(x), b_[u]) + distanciaMaquina(a_[u], entrada(y));
        const int64_t poner = std::min(derecho, reves) - base;
        if (poner < quitar) {
          inv_[u] = reves < derecho;
          mover(i, pos_[x]);
          tocados = {u, p, s, x, y};
          return true;
        }
      }
    }
    return false;
  }

  // Takes the node at position `de` out and puts it back right after the node
  // now at position `tras`, shifting the nodes between.
  void mover(size_t de, size_t tras) {
    const size_t n = t_.size();
    const size_t nodo = t_[de];
    size_t k = de;
    if ((tras + n - de) % n < (de + n - tras) % n) {
      // Forwards: shift the nodes after `de` up to `tras` back by one.
      while (k != tras) {
        const size_t sig = (k + 1) % n;
        t_[k] = t_[sig];
        pos_[t_[k]] = k;
        k = sig;
      }
    } else {
      // Backwards: shift the nodes after `tras` up to `de` on by one.
      const size_t destino = (tras + 1) % n;
      while (k != destino) {
        const size_t ant = (k + n - 1) % n;
        t_[k] = t_[ant];
        pos_[t_[k]] = k;
        k = ant;
      }
    }
    t_[k] = nodo;
    pos_[nodo] = k;
  }

  Reloj::time_point limite_;
  std::vector<PuntoU> a_, b_;
  std::vector<bool> inv_;
  std::vector<size_t> t_, pos_;
  std::vector<std::vector<size_t>> cand_;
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
  vecinoMasCercano(trazos, inicio, orden, invertido);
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

// Joins, simplifies and orders every group, the runs of each from the
// nearest-next start improved with `vecinos` candidates a run end until no
// move gains or `limite` is reached. Each group starts where the one before
// it ended.
void ordenarGrupos(DibujoU& d, int vecinos, double tolerancia, Reloj::time_point limite) {
  PuntoU aqui{0, 0};
  for (auto& g : d.grupos) {
    if (interrupcionPedida()) return;  // the conversion is being dropped
    if (!g.taladro) {
      g.trazos = unir(g.trazos);
      if (tolerancia >= 0)
        for (auto& t : g.trazos) t = simplificar(t, tolerancia);
    }
    if (g.trazos.empty()) continue;
    std::vector<size_t> orden;
    std::vector<bool> invertido;
    if (interrupcionPedida()) return;
    vecinoMasCercano(g.trazos, aqui, orden, invertido);
    if (interrupcionPedida()) return;
    Mejora mejora(g.trazos, aqui, orden, invertido, vecinos, limite);
    mejora.correr();
    mejora.resultado(orden, invertido);
    aplicarOrden(g.trazos, orden, invertido);
    if (!g.taladro) encadenar(g.trazos);
    aqui = g.trazos.back().back();
  }
}

Reloj::time_point dentroDe(double segundos) {
  return Reloj::now() +
         std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(segundos));
}

}  // namespace

ResultadoOptimizacion Optimizar(DibujoU& d, const OpcionesOptimizacion& op) {
  constexpr double kPresupuestoRapida = 0.6, kPresupuestoMejor = 20.0;  // seconds
  ResultadoOptimizacion r;
  for (auto& g : d.grupos) {
    for (auto& t : g.trazos) quitarRepetidos(t);
    std::erase_if(g.trazos, [](const TrazoU& t) { return t.empty(); });
    r.trazosAntes += static_cast<int64_t>(g.trazos.size());
  }
  r.recorridoAntes = recorridoEnVacio(d);
  if (op.modo == Optimizacion::Rapida) {
    ordenarGrupos(d, 8, op.tolerancia,
                  dentroDe(op.presupuestoS > 0 ? op.presupuestoS : kPresupuestoRapida));
  } else if (op.modo == Optimizacion::Mejor) {
    // More candidates reach another local optimum, not always a shorter
    // one: the fast order is made too and kept when it travels less.
    DibujoU rapido = d;
    ordenarGrupos(rapido, 8, op.tolerancia,
                  dentroDe(op.presupuestoS > 0 ? op.presupuestoS : kPresupuestoRapida));
    ordenarGrupos(d, 16, op.tolerancia,
                  dentroDe(op.presupuestoS > 0 ? op.presupuestoS : kPresupuestoMejor));
    if (recorridoEnVacio(rapido) < recorridoEnVacio(d)) d = std::move(rapido);
  }
  for (const auto& g : d.grupos) r.trazosDespues += static_cast<int64_t>(g.trazos.size());
  r.recorridoDespues = recorridoEnVacio(d);
  return r;
}

}  // namespace velmora
