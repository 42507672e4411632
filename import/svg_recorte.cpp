// Clipping runs: to a convex viewport (the page, a nested viewport) by our
// own exact test, to clip paths and masks through Boost.Geometry; dashes.
// Boost.Geometry's envelope code trips GCC's uninitialised-use analysis.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/covered_by.hpp>

#include <algorithm>
#include <cmath>

#include "import/svg_interno.h"
#include "import/svg_region.h"

namespace velmora::svg {

namespace {

double cruz(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// A convex polygon's edge: a point on it and its unit normal pointing inside.
struct Lado {
  double qx, qy, nx, ny;
  double distancia(PuntoMm p) const { return (p.x - qx) * nx + (p.y - qy) * ny; }
};
constexpr double kHolgura = 1e-9;  // mm: points this near an edge count as on it

// Part of the segment a-b inside the polygon, as parameters t0..t1 of it;
// false when none. Points within kHolgura of an edge count as inside, but
// the cuts are made on the edges themselves.
bool dentroConvexo(PuntoMm a, PuntoMm b, const std::vector<Lado>& lados, double& t0, double& t1) {
  double h0 = 0, h1 = 1;  // with the allowance
  t0 = 0;
  t1 = 1;
  for (const Lado& l : lados) {
    // Signed distance from the edge, positive inside, along the segment.
    const double f0 = l.distancia(a);
    const double df = l.distancia(b) - f0;
    if (std::fabs(df) < 1e-300) {
      if (f0 + kHolgura < 0) return false;
      continue;
    }
    if (df > 0) {
      h0 = std::max(h0, -(f0 + kHolgura) / df);
      t0 = std::max(t0, -f0 / df);
    } else {
      h1 = std::min(h1, -(f0 + kHolgura) / df);
      t1 = std::min(t1, -f0 / df);
    }
    if (h0 > h1) return false;
  }
  if (t0 > t1) t0 = t1 = (std::max(t0, h0) + std::min(t1, h1)) / 2;
  // Ends within the allowance of the segment's own ends are those ends, so
  // that a run along or through a corner stays one piece.
  const double largo = std::hypot(b.x - a.x, b.y - a.y);
  if (largo > 0) {
    if (t0 * largo < kHolgura) t0 = 0;
    if ((1 - t1) * largo < kHolgura) t1 = 1;
  }
  return true;
}

PuntoMm entre(PuntoMm a, PuntoMm b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

std::vector<TrazoMm> recortarConvexo(const TrazoMm& t, const std::vector<PuntoMm>& p) {
  std::vector<TrazoMm> r;
  if (t.empty() || p.size() < 3) return r;
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const PuntoMm& q = p[i];
    const PuntoMm& s = p[(i + 1) % p.size()];
    area += cruz(q.x, q.y, s.x, s.y);
  }
  if (!(area != 0)) return r;
  const double sentido = area > 0 ? 1 : -1;
  std::vector<Lado> lados;
  for (size_t i = 0; i < p.size(); ++i) {
    const PuntoMm& q = p[i];
    const PuntoMm& s = p[(i + 1) % p.size()];
    const double largo = std::hypot(s.x - q.x, s.y - q.y);
    if (largo > 0) lados.push_back({q.x, q.y, -sentido * (s.y - q.y) / largo, sentido * (s.x - q.x) / largo});
  }
  // Most runs lie wholly inside: kept as they are.
  const bool todo = std::all_of(t.begin(), t.end(), [&](const PuntoMm& q) {
    return std::all_of(lados.begin(), lados.end(), [&](const Lado& l) { return l.distancia(q) >= -kHolgura; });
  });
  if (todo) {
    r.push_back(t);
    return r;
  }
  double t0 = 0, t1 = 0;
  if (t.size() == 1) return r;
  bool abierto = false;  // the last piece goes on at the current point
  for (size_t i = 1; i < t.size(); ++i) {
    if (!dentroConvexo(t[i - 1], t[i], lados, t0, t1)) {
      abierto = false;
      continue;
    }
    if (!abierto || t0 > 0) r.push_back({entre(t[i - 1], t[i], t0)});
    r.back().push_back(entre(t[i - 1], t[i], t1));
    abierto = t1 >= 1;
  }
  return r;
}

// --- regions through Boost.Geometry ---

namespace bg = boost::geometry;
using geometria::PoligonoBg;
using geometria::PoligonosBg;
using geometria::PuntoBg;

Region::Region() : datos_(new Datos) {}
Region::~Region() { delete datos_; }
Region::Region(Region&& o) noexcept : datos_(o.datos_) { o.datos_ = nullptr; }
Region& Region::operator=(Region&& o) noexcept {
  std::swap(datos_, o.datos_);
  return *this;
}

void Region::unir(const std::vector<Subtrazo>& forma) {
  // A fill closes every run; overlapping rings of one shape cancel (even-odd).
  PoligonosBg relleno;
  for (const Subtrazo& s : forma) {
    if (s.puntos.size() < 3) continue;
    PoligonoBg anillo;
    for (const PuntoMm& p : s.puntos) anillo.outer().push_back({p.x, p.y});
    if (!geometria::corregirYValidar(anillo)) continue;
    PoligonosBg suma;
    geometria::diferenciaSimetrica(relleno, PoligonosBg{std::move(anillo)}, suma);
    relleno = std::move(suma);
  }
  PoligonosBg suma;
  geometria::unir(datos_->area, relleno, suma);
  datos_->area = std::move(suma);
}

void Region::intersecar(const Region& otra) {
  PoligonosBg r;
  geometria::intersecar(datos_->area, otra.datos_->area, r);
  datos_->area = std::move(r);
}

bool Region::vacia() const { return datos_->area.empty(); }

// Each segment is cut where it crosses a ring, and each piece kept when its
// middle lies inside or on the region: exact at vertices and along edges,
// where a general overlay of a line with an area is fragile.
std::vector<TrazoMm> Region::recortar(const TrazoMm& t) const {
  std::vector<TrazoMm> r;
  if (t.empty() || datos_->area.empty()) return r;
  auto dentro = [&](PuntoMm p) { return bg::covered_by(PuntoBg{p.x, p.y}, datos_->area); };
  if (t.size() == 1) {
    if (dentro(t[0])) r.push_back(t);
    return r;
  }
  std::vector<std::pair<PuntoMm, PuntoMm>> lados;
  auto anillo = [&](const auto& a) {
    for (size_t i = 1; i < a.size(); ++i) lados.push_back({{a[i - 1].x(), a[i - 1].y()}, {a[i].x(), a[i].y()}});
  };
  for (const PoligonoBg& p : datos_->area) {
    anillo(p.outer());
    for (const auto& hueco : p.inners()) anillo(hueco);
  }
  bool abierto = false;
  std::vector<double> cortes;
  for (size_t i = 1; i < t.size(); ++i) {
    const PuntoMm a = t[i - 1], b = t[i];
    const double dx = b.x - a.x, dy = b.y - a.y;
    cortes.assign({0.0, 1.0});
    for (const auto& [q, s] : lados) {
      if (std::max(q.x, s.x) < std::min(a.x, b.x) || std::min(q.x, s.x) > std::max(a.x, b.x) ||
          std::max(q.y, s.y) < std::min(a.y, b.y) || std::min(q.y, s.y) > std::max(a.y, b.y))
        continue;
      const double ex = s.x - q.x, ey = s.y - q.y;
      const double den = cruz(dx, dy, ex, ey);
      if (den == 0) continue;  // parallel: the pieces' middles decide
      const double u = cruz(q.x - a.x, q.y - a.y, ex, ey) / den;
      const double v = cruz(q.x - a.x, q.y - a.y, dx, dy) / den;
      if (u > 0 && u < 1 && v >= 0 && v <= 1) cortes.push_back(u);
    }
    std::sort(cortes.begin(), cortes.end());
    for (size_t k = 1; k < cortes.size(); ++k) {
      const double u0 = cortes[k - 1], u1 = cortes[k];
      if (u1 <= u0) continue;
      if (!dentro(entre(a, b, (u0 + u1) / 2))) {
        abierto = false;
        continue;
      }
      if (!abierto) r.push_back({entre(a, b, u0)});
      r.back().push_back(entre(a, b, u1));
      abierto = true;
    }
  }
  return r;
}

int64_t Region::lados() const {
  int64_t n = 0;
  for (const PoligonoBg& p : datos_->area) {
    n += static_cast<int64_t>(p.outer().size());
    for (const auto& h : p.inners()) n += static_cast<int64_t>(h.size());
  }
  return n;
}

// --- dashes ---

std::vector<TrazoMm> discontinuo(const TrazoMm& t, const std::vector<double>& patron, double desfase) {
  double total = 0;
  for (double v : patron) total += v;
  if (patron.empty() || !(total > 0) || !std::isfinite(total)) return {t};
  // Where in the pattern the run starts.
  size_t k = 0;
  double resta = std::fmod(desfase, total);
  if (resta < 0) resta += total;
  // A dash of no length where the run starts stays: with round ends it is
  // a dot.
  while (resta > patron[k] || (resta == patron[k] && patron[k] > 0)) {
    resta -= patron[k];
    k = (k + 1) % patron.size();
  }
  double queda = patron[k] - resta;  // of the current dash or gap
  std::vector<TrazoMm> r;
  bool trazando = k % 2 == 0;
  if (trazando) r.push_back({t[0]});
  for (size_t i = 1; i < t.size(); ++i) {
    PuntoMm a = t[i - 1];
    const PuntoMm b = t[i];
    double largo = std::hypot(b.x - a.x, b.y - a.y);
    while (largo > queda) {
      const PuntoMm c = entre(a, b, queda / largo);
      if (trazando) r.back().push_back(c);
      largo -= queda;
      a = c;
      k = (k + 1) % patron.size();
      queda = patron[k];
      trazando = k % 2 == 0;
      if (trazando) r.push_back({c});
    }
    queda -= largo;
    if (trazando) r.back().push_back(b);
  }
  std::erase_if(r, [](const TrazoMm& d) { return d.size() < 2; });
  return r;
}

}  // namespace velmora::svg
