// Hatching by scan lines. The rings are turned so that the strokes run along
// X; each line is cut where it crosses an edge (an edge holds the lines from
// its lower end up to, not including, its upper end, so that a line through
// a corner counts it once, or twice at a peak); the pieces between cuts are
// kept by the fill rule; consecutive lines are joined where the joining
// segment stays in the area, and everything is turned back. The rule is the
// fill rule itself, so rings that cross themselves or one another need no
// repair first, and pieces and joins are decided exactly at corners and
// along edges.
#include "import/relleno.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace velmora {
namespace {

struct P {
  double x = 0, y = 0;
};

double orientacion(P a, P b, P c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

struct Lado {
  P a, b;            // as the ring runs, in the turned frame
  int32_t sentido;   // +1 upwards, -1 downwards, 0 level
};

// Where line `linea` crosses edge `lado`.
struct Cruce {
  int64_t linea;
  double x;
  int32_t lado;
};

// A piece of a line inside the area, from x0 to x1; l0 and l1 are the edges
// it ends on.
struct Tramo {
  double x0, x1;
  int32_t l0, l1;
  bool usado = false;
};

// The pieces of one line: tramos_[inicio, fin).
struct LineaBarrido {
  int64_t k;
  size_t inicio, fin;
};

// Lines further from the origin than this, in spacings, are refused: their
// numbers must stay exact in a double and an int64_t.
constexpr double kLineaMaxima = 1e15;
// Pieces shorter than this (mm) are what rounding leaves where edges meet
// or run back over themselves: none is made, and pieces this near are one.
constexpr double kLargoMinimo = 1e-9;

class Sombreador {
 public:
  Sombreador(ReglaRelleno regla, double espacio, ContadorPuntos& puntos, Presupuesto& trabajo)
      : regla_(regla), e_(espacio), puntos_(puntos), trabajo_(trabajo) {}

  void direccion(const std::vector<TrazoMm>& anillos, double angulo, std::vector<TrazoMm>& salida) {
    c_ = std::cos(angulo);
    s_ = std::sin(angulo);
    lados(anillos);
    if (lados_.empty()) return;
    cruces();
    tramos();
    bandas();
    cadenas(salida);
  }

 private:
  double y(int64_t k) const { return (static_cast<double>(k) + 0.5) * e_; }
  bool dentro(int64_t w) const { return regla_ == ReglaRelleno::NoCero ? w != 0 : (w & 1) != 0; }

  void lados(const std::vector<TrazoMm>& anillos) {
    lados_.clear();
    for (const TrazoMm& r : anillos) {
      std::vector<P> q;
      q.reserve(r.size());
      bool finito = true;
      for (const PuntoMm& p : r) {
        // Turned, a coordinate near the largest double can overflow.
        const P t{p.x * c_ + p.y * s_, -p.x * s_ + p.y * c_};
        finito = finito && std::isfinite(t.x) && std::isfinite(t.y);
        if (q.empty() || t.x != q.back().x || t.y != q.back().y) q.push_back(t);
      }
      while (q.size() > 1 && q.back().x == q.front().x && q.back().y == q.front().y) q.pop_back();
      if (!finito || q.size() < 3) continue;
      trabajo_.cobrar(static_cast<int64_t>(q.size()), "los rellenos");
      for (size_t i = 0; i < q.size(); ++i) {
        const P a = q[i], b = q[(i + 1) % q.size()];
        lados_.push_back({a, b, a.y < b.y ? 1 : a.y > b.y ? -1 : 0});
      }
    }
  }

  // Every crossing, counted before any is made.
  void cruces() {
    double total = 0;
    double yMin = INFINITY, yMax = -INFINITY;
    for (const Lado& l : lados_) {
      yMin = std::min({yMin, l.a.y, l.b.y});
      yMax = std::max({yMax, l.a.y, l.b.y});
    }
    if (!(std::fabs(yMin / e_) < kLineaMaxima) || !(std::fabs(yMax / e_) < kLineaMaxima))
      throw ErrorImportacion("un relleno queda a más de " + std::to_string(static_cast<int64_t>(kLineaMaxima)) +
                             " líneas del origen; use un espacio mayor");
    // The lines a shape spans are work even where few cross it.
    trabajo_.cobrar(static_cast<int64_t>((yMax - yMin) / e_) + 1, "los rellenos");
    rangos_.assign(lados_.size(), {0, -1});
    for (size_t i = 0; i < lados_.size(); ++i) {
      const Lado& l = lados_[i];
      if (l.sentido == 0) continue;
      const double ya = std::min(l.a.y, l.b.y), yb = std::max(l.a.y, l.b.y);
      const int64_t k0 = static_cast<int64_t>(std::ceil(ya / e_ - 0.5));
      const int64_t k1 = static_cast<int64_t>(std::ceil(yb / e_ - 0.5)) - 1;
      rangos_[i] = {k0, k1};
      if (k1 >= k0) total += static_cast<double>(k1 - k0 + 1);
    }
    puntos_.sumar(static_cast<int64_t>(std::min(total, 1e15)));
    trabajo_.cobrar(static_cast<int64_t>(total), "los rellenos");
    cruces_.clear();
    cruces_.reserve(static_cast<size_t>(total));
    for (size_t i = 0; i < lados_.size(); ++i) {
      const auto [k0, k1] = rangos_[i];
      const Lado& l = lados_[i];
      if (k1 < k0) continue;
      const P bajo = l.a.y < l.b.y ? l.a : l.b, alto = l.a.y < l.b.y ? l.b : l.a;
      const double pendiente = (alto.x - bajo.x) / (alto.y - bajo.y);
      for (int64_t k = k0; k <= k1; ++k)
        cruces_.push_back({k, bajo.x + (y(k) - bajo.y) * pendiente, static_cast<int32_t>(i)});
    }
    // Sorting is a few steps a crossing.
    trabajo_.cobrar(static_cast<int64_t>(total) * 4, "los rellenos");
    std::sort(cruces_.begin(), cruces_.end(), [](const Cruce& a, const Cruce& b) {
      return a.linea != b.linea ? a.linea < b.linea : a.x < b.x;
    });
  }

  // The pieces of each line the rule keeps; pieces that touch are one.
  void tramos() {
    tramos_.clear();
    lineas_.clear();
    size_t i = 0;
    while (i < cruces_.size()) {
      const int64_t k = cruces_[i].linea;
      const size_t inicio = tramos_.size();
      int64_t w = 0;
      double x0 = 0;
      int32_t l0 = 0;
      for (; i < cruces_.size() && cruces_[i].linea == k; ++i) {
        const Cruce& c = cruces_[i];
        const bool antes = dentro(w);
        w += regla_ == ReglaRelleno::NoCero ? lados_[static_cast<size_t>(c.lado)].sentido : 1;
        const bool ahora = dentro(w);
        if (!antes && ahora) {
          x0 = c.x;
          l0 = c.lado;
        } else if (antes && !ahora && c.x - x0 > kLargoMinimo) {
          if (tramos_.size() > inicio && x0 - tramos_.back().x1 <= kLargoMinimo) {
            tramos_.back().x1 = c.x;
            tramos_.back().l1 = c.lado;
          } else {
            tramos_.push_back({x0, c.x, l0, c.lado});
          }
        }
      }
      if (tramos_.size() > inicio) lineas_.push_back({k, inicio, tramos_.size()});
    }
  }

  // For each band between two lines, the edges that reach into it: all a
  // join across the band can meet.
  void bandas() {
    bandas_.clear();
    for (size_t i = 0; i < lados_.size(); ++i) {
      const Lado& l = lados_[i];
      const double ya = std::min(l.a.y, l.b.y), yb = std::max(l.a.y, l.b.y);
      const int64_t b0 = static_cast<int64_t>(std::floor(ya / e_ - 1.5));
      const int64_t b1 = static_cast<int64_t>(std::ceil(yb / e_ - 0.5));
      trabajo_.cobrar(b1 - b0 + 1, "los rellenos");
      for (int64_t b = b0; b <= b1; ++b) bandas_.push_back({b, static_cast<int32_t>(i)});
    }
    std::sort(bandas_.begin(), bandas_.end());
  }

  // Whether the segment from p (on line k, on edge lp) to q (on line k + 1,
  // on edge lq) lies in the area or on its edge.
  bool unionDentro(P p, int32_t lp, P q, int32_t lq, int64_t k) const {
    if (lp == lq) return true;  // along that edge
    const auto ini = std::lower_bound(bandas_.begin(), bandas_.end(), std::pair<int64_t, int32_t>{k, INT32_MIN});
    const auto fin = std::lower_bound(ini, bandas_.end(), std::pair<int64_t, int32_t>{k + 1, INT32_MIN});
    trabajo_.cobrar(1 + (fin - ini), "los rellenos");
    // No edge may cross or touch it between its ends.
    for (auto it = ini; it != fin; ++it) {
      const int32_t i = it->second;
      if (i == lp || i == lq) continue;
      const Lado& l = lados_[static_cast<size_t>(i)];
      const double d1 = orientacion(p, q, l.a), d2 = orientacion(p, q, l.b);
      if ((d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0)) continue;
      const double d3 = orientacion(l.a, l.b, p), d4 = orientacion(l.a, l.b, q);
      if ((d3 > 0 && d4 > 0) || (d3 < 0 && d4 < 0)) continue;
      if (d3 == d4) return false;  // on the segment's own line
      const double t = d3 / (d3 - d4);
      if (t > 1e-9 && t < 1 - 1e-9) return false;
    }
    // Along its own edges, its middle could lie on the edge: not taken.
    const double largo = std::hypot(q.x - p.x, q.y - p.y);
    for (const int32_t i : {lp, lq}) {
      const Lado& l = lados_[static_cast<size_t>(i)];
      const double lado = std::hypot(l.b.x - l.a.x, l.b.y - l.a.y);
      if (std::fabs(orientacion(l.a, l.b, p)) <= 1e-9 * lado * largo &&
          std::fabs(orientacion(l.a, l.b, q)) <= 1e-9 * lado * largo)
        return false;
    }
    // Nothing crosses it: all of it lies on the side its middle lies on.
    const P m{(p.x + q.x) / 2, (p.y + q.y) / 2};
    int64_t w = 0;
    for (auto it = ini; it != fin; ++it) {
      const Lado& l = lados_[static_cast<size_t>(it->second)];
      if ((l.a.y <= m.y) == (l.b.y <= m.y)) continue;
      const double x = l.a.x + (m.y - l.a.y) * (l.b.x - l.a.x) / (l.b.y - l.a.y);
      if (x > m.x) w += regla_ == ReglaRelleno::NoCero ? l.sentido : 1;
    }
    return dentro(w);
  }

  PuntoMm vuelta(double x, double yy) const { return {x * c_ - yy * s_, x * s_ + yy * c_}; }

  // Strokes up the lines, back and forth: each piece goes on to the piece of
  // the next line whose near end is nearest, when the join stays inside.
  void cadenas(std::vector<TrazoMm>& salida) {
    for (size_t r = 0; r < lineas_.size(); ++r)
      for (size_t t = lineas_[r].inicio; t < lineas_[r].fin; ++t) {
        if (tramos_[t].usado) continue;
        trabajo_.cobrar(1, "los rellenos");
        TrazoMm trazo;
        size_t linea = r, actual = t;
        bool derecha = true;  // the way along the current piece
        for (;;) {
          Tramo& a = tramos_[actual];
          a.usado = true;
          const double yy = y(lineas_[linea].k);
          trazo.push_back(vuelta(derecha ? a.x0 : a.x1, yy));
          trazo.push_back(vuelta(derecha ? a.x1 : a.x0, yy));
          if (linea + 1 >= lineas_.size() || lineas_[linea + 1].k != lineas_[linea].k + 1) break;
          const size_t siguiente = continuacion(linea, actual, derecha);
          if (siguiente == SIZE_MAX) break;
          ++linea;
          actual = siguiente;
          derecha = !derecha;
        }
        salida.push_back(std::move(trazo));
      }
  }

  // The unused piece of the next line that the stroke ending on piece
  // `actual` goes on to; SIZE_MAX when none may be joined.
  size_t continuacion(size_t linea, size_t actual, bool derecha) const {
    const Tramo& a = tramos_[actual];
    const P fin{derecha ? a.x1 : a.x0, y(lineas_[linea].k)};
    const int32_t ladoFin = derecha ? a.l1 : a.l0;
    const LineaBarrido& n = lineas_[linea + 1];
    const double yn = y(n.k);
    // The next stroke runs the other way: it starts at its right end after a
    // run to the right.
    auto xExtremo = [&](size_t i) { return derecha ? tramos_[i].x1 : tramos_[i].x0; };
    size_t corte = n.inicio, hasta = n.fin;
    while (corte < hasta) {
      const size_t medio = corte + (hasta - corte) / 2;
      if (xExtremo(medio) < fin.x) corte = medio + 1;
      else hasta = medio;
    }
    // The nearest unused piece on each side, the nearer tried first.
    size_t candidatos[2] = {SIZE_MAX, SIZE_MAX};
    for (size_t i = corte; i < n.fin && i < corte + 4; ++i)
      if (!tramos_[i].usado) {
        candidatos[0] = i;
        break;
      }
    for (size_t i = corte; i > n.inicio && i + 4 > corte; --i)
      if (!tramos_[i - 1].usado) {
        candidatos[1] = i - 1;
        break;
      }
    if (candidatos[0] != SIZE_MAX && candidatos[1] != SIZE_MAX &&
        std::fabs(xExtremo(candidatos[1]) - fin.x) < std::fabs(xExtremo(candidatos[0]) - fin.x))
      std::swap(candidatos[0], candidatos[1]);
    for (const size_t i : candidatos) {
      if (i == SIZE_MAX) continue;
      const P q{xExtremo(i), yn};
      if (unionDentro(fin, ladoFin, q, derecha ? tramos_[i].l1 : tramos_[i].l0, lineas_[linea].k)) return i;
    }
    return SIZE_MAX;
  }

  ReglaRelleno regla_;
  double e_;
  ContadorPuntos& puntos_;
  Presupuesto& trabajo_;
  double c_ = 1, s_ = 0;
  std::vector<Lado> lados_;
  std::vector<std::pair<int64_t, int64_t>> rangos_;  // lines each edge crosses, first to last
  std::vector<Cruce> cruces_;
  std::vector<Tramo> tramos_;
  std::vector<LineaBarrido> lineas_;
  std::vector<std::pair<int64_t, int32_t>> bandas_;  // band, edge; by band
};

}  // namespace

std::vector<TrazoMm> sombrear(const std::vector<TrazoMm>& anillos, ReglaRelleno regla, const Sombreado& s,
                              ContadorPuntos& puntos, Presupuesto& trabajo) {
  std::vector<TrazoMm> r;
  if (!(s.espacioMm > 0) || !std::isfinite(s.espacioMm) || !std::isfinite(s.anguloGrados)) return r;
  Sombreador h(regla, s.espacioMm, puntos, trabajo);
  const double angulo = std::fmod(s.anguloGrados, 180) * M_PI / 180;
  h.direccion(anillos, angulo, r);
  if (s.cruzado) h.direccion(anillos, angulo + M_PI / 2, r);
  return r;
}

}  // namespace velmora
