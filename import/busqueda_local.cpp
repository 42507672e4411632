// The search over one group's walk: 2-opt reversals and moves of single
// runs until none gains, then perturbing and repairing.
#include <algorithm>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "import/arbol_extremos.h"
#include "import/optimizador_interno.h"

namespace velmora::ordenacion {
namespace {

constexpr int kVecinos = 8;  // candidate ends near each run end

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
            const std::vector<bool>& invertido, int vecinos, PresupuestoPasos& pasos)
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
    recolocar(pos_[u], pos_[x]);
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
  void recolocar(size_t de, size_t tras) {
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

  PresupuestoPasos& pasos_;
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

}  // namespace

void buscarRecorrido(const std::vector<TrazoU>& trazos, PuntoU inicio, PuntoU fin, Busqueda busqueda,
                     PresupuestoPasos& pasos, int64_t cuota, std::vector<size_t>& orden, std::vector<bool>& invertido) {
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
}

}  // namespace velmora::ordenacion
