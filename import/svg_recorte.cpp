// Clipping runs: to a convex viewport (the page, a nested viewport) by an
// exact test of its edges, to clip paths and masks by the winding of their
// rings; dashes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "import/svg_interno.h"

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

// --- regions ---

namespace {

// Beyond this many millimetres from the origin a region's coordinates could
// not tell the page's features apart, nor its grid the edges near them.
constexpr double kMaximoRegion = 1e18;

// Distance from p to the segment a-b.
double distanciaSegmento(PuntoMm p, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy));
}

}  // namespace

struct Region::Datos {
  struct Lado {
    double ax, ay, bx, by;
    int32_t forma;
  };
  std::vector<Lado> lados;
  std::vector<char> parNones;     // each shape's rule
  std::vector<Region> dentroDe;   // the regions this one is cut down by
  // The grid: nx columns between the bounds bx (bx[0] -inf, bx[nx] +inf),
  // ny rows between by, each bound a quantile of the edges' middles, so
  // that a far cluster or a stray edge gets cells of its own instead of
  // crowding everything else into one; the edges of cell k (row r, column
  // c, k = r nx + c) are indice[inicio[k] .. inicio[k + 1]).
  std::vector<double> bx{-INFINITY, INFINITY}, by{-INFINITY, INFINITY};
  int32_t nx = 1, ny = 1;
  std::vector<uint32_t> inicio, indice;
  // Scratch of the queries: which edges one query has seen, and the
  // winding of each shape about the point.
  mutable std::vector<uint32_t> sello;
  mutable uint32_t selloActual = 0;
  mutable std::vector<int32_t> vueltas;
  mutable std::vector<int32_t> tocadas;
  mutable std::vector<int8_t> estadoCelda;  // of an empty cell: -1 unknown, 0 outside, 1 inside

  static int32_t entre(const std::vector<double>& b, double v) {
    return static_cast<int32_t>(std::upper_bound(b.begin() + 1, b.end() - 1, v) - (b.begin() + 1));
  }
  int32_t columna(double x) const { return entre(bx, x); }
  int32_t fila(double y) const { return entre(by, y); }
  // A hair beyond rounding at these magnitudes.
  static double holgura(double a, double b) { return 1e-9 * (std::fabs(a) + std::fabs(b)) + 1e-12; }

  // Every cell the segment a-b may touch, column by column, each widened by
  // a hair so that rounding never leaves out a cell a point of it lies in.
  template <class F>
  void celdas(double ax, double ay, double bx_, double by_, F f) const {
    const double minx = std::min(ax, bx_), maxx = std::max(ax, bx_);
    const double ex = holgura(minx, maxx);
    const int32_t c0 = columna(minx - ex), c1 = columna(maxx + ex);
    for (int32_t c = c0; c <= c1; ++c) {
      const double xa = std::clamp(bx[c], minx, maxx), xb = std::clamp(bx[c + 1], minx, maxx);
      double ya = ay, yb = by_;
      if (bx_ != ax) {
        ya = ay + (xa - ax) * (by_ - ay) / (bx_ - ax);
        yb = ay + (xb - ax) * (by_ - ay) / (bx_ - ax);
      }
      const double ey = holgura(ya, yb);
      const int32_t r0 = fila(std::min(ya, yb) - ey), r1 = fila(std::max(ya, yb) + ey);
      for (int32_t r = r0; r <= r1; ++r) f(static_cast<size_t>(r) * static_cast<size_t>(nx) + static_cast<size_t>(c));
    }
  }
  // Cells celdas visits, without visiting them: an upper bound.
  int64_t cuantasCeldas(const Lado& l) const {
    const double x0 = std::min(l.ax, l.bx), x1 = std::max(l.ax, l.bx), y0 = std::min(l.ay, l.by), y1 = std::max(l.ay, l.by);
    const int64_t c = columna(x1 + holgura(x0, x1)) - columna(x0 - holgura(x0, x1)) + 1;
    const int64_t r = fila(y1 + holgura(y0, y1)) - fila(y0 - holgura(y0, y1)) + 1;
    return 2 * (c + r);
  }

  // The edges of a cell not yet seen by the query of sello `s`, its work
  // counted.
  template <class F>
  void cadaLadoNuevo(size_t celda, uint32_t s, int64_t& trabajo, F f) const {
    trabajo += 1 + inicio[celda + 1] - inicio[celda];
    for (uint32_t k = inicio[celda]; k < inicio[celda + 1]; ++k) {
      const uint32_t i = indice[k];
      if (sello[i] == s) continue;
      sello[i] = s;
      f(lados[i]);
    }
  }

  uint32_t nuevoSello() const {
    if (++selloActual == 0) {
      std::fill(sello.begin(), sello.end(), 0);
      selloActual = 1;
    }
    return selloActual;
  }

  // Inside or on the boundary: the winding of each shape about p, counted
  // on the edges that cross the ray from p to the right.
  bool dentro(PuntoMm p, int64_t& trabajo) const {
    if (lados.empty()) return false;
    const int32_t fp = fila(p.y), cp = columna(p.x);
    bool si = false;
    const size_t propia = static_cast<size_t>(fp) * static_cast<size_t>(nx) + static_cast<size_t>(cp);
    for (uint32_t k = inicio[propia]; k < inicio[propia + 1] && !si; ++k) {
      const Lado& l = lados[indice[k]];
      si = distanciaSegmento(p, l.ax, l.ay, l.bx, l.by) <= kHolgura;
    }
    // No edge touches an empty cell: all of it is inside or all outside,
    // known after its first query.
    const bool vacia = inicio[propia] == inicio[propia + 1];
    if (vacia && estadoCelda[propia] >= 0) {
      si = estadoCelda[propia] == 1;
    } else if (!si) {
      const uint32_t s = nuevoSello();
      // The ray leaves by the nearest side of the grid: right, left, up or
      // down. Each is the rightward ray of the plane turned, which keeps
      // every winding number.
      const int32_t lejos[4] = {nx - 1 - cp, cp, ny - 1 - fp, fp};
      const int rayo = static_cast<int>(std::min_element(lejos, lejos + 4) - lejos);
      auto cruce = [&](const Lado& l) {
        int sentido = 0;
        if (rayo < 2) {
          if ((l.ay <= p.y) == (l.by <= p.y)) return;
          const double xc = l.ax + (p.y - l.ay) * (l.bx - l.ax) / (l.by - l.ay);
          if (rayo == 0 ? !(xc > p.x) : !(xc < p.x)) return;
          sentido = (l.by > l.ay) == (rayo == 0) ? 1 : -1;
        } else {
          if ((l.ax <= p.x) == (l.bx <= p.x)) return;
          const double yc = l.ay + (p.x - l.ax) * (l.by - l.ay) / (l.bx - l.ax);
          if (rayo == 2 ? !(yc > p.y) : !(yc < p.y)) return;
          sentido = (l.bx < l.ax) == (rayo == 2) ? 1 : -1;
        }
        if (vueltas[l.forma] == 0) tocadas.push_back(l.forma);
        vueltas[l.forma] += sentido;
      };
      const int32_t paso = rayo == 0 || rayo == 2 ? 1 : -1;
      for (int32_t k = rayo < 2 ? cp : fp; k >= 0 && k < (rayo < 2 ? nx : ny); k += paso) {
        const int32_t c = rayo < 2 ? k : cp, r = rayo < 2 ? fp : k;
        cadaLadoNuevo(static_cast<size_t>(r) * static_cast<size_t>(nx) + static_cast<size_t>(c), s, trabajo, cruce);
      }
      for (int32_t f : tocadas) {
        si = si || (parNones[f] ? (vueltas[f] & 1) != 0 : vueltas[f] != 0);
        vueltas[f] = 0;
      }
      tocadas.clear();
      if (vacia) estadoCelda[propia] = si ? 1 : 0;
    }
    if (!si) return false;
    for (const Region& r : dentroDe)
      if (!r.datos_->dentro(p, trabajo)) return false;
    return true;
  }

  // Where the segment a-b crosses an edge, as parameters of it.
  void cortes(PuntoMm a, PuntoMm b, std::vector<double>& u, int64_t& trabajo) const {
    if (!lados.empty()) {
      const uint32_t s = nuevoSello();
      const double dx = b.x - a.x, dy = b.y - a.y;
      celdas(a.x, a.y, b.x, b.y, [&](size_t celda) {
        cadaLadoNuevo(celda, s, trabajo, [&](const Lado& l) {
          if (std::max(l.ax, l.bx) < std::min(a.x, b.x) || std::min(l.ax, l.bx) > std::max(a.x, b.x) ||
              std::max(l.ay, l.by) < std::min(a.y, b.y) || std::min(l.ay, l.by) > std::max(a.y, b.y))
            return;
          const double ex = l.bx - l.ax, ey = l.by - l.ay;
          const double den = cruz(dx, dy, ex, ey);
          if (den == 0) return;  // parallel: the pieces' middles decide
          const double t = cruz(l.ax - a.x, l.ay - a.y, ex, ey) / den;
          const double v = cruz(l.ax - a.x, l.ay - a.y, dx, dy) / den;
          if (t > 0 && t < 1 && v >= 0 && v <= 1) u.push_back(t);
        });
      });
    }
    for (const Region& r : dentroDe) r.datos_->cortes(a, b, u, trabajo);
  }
};

Region::Region() : datos_(new Datos) {}
Region::~Region() { delete datos_; }
Region::Region(Region&& o) noexcept : datos_(o.datos_) { o.datos_ = nullptr; }
Region& Region::operator=(Region&& o) noexcept {
  std::swap(datos_, o.datos_);
  return *this;
}

void Region::unir(const std::vector<Subtrazo>& forma, bool parNones) {
  // A fill closes every run.
  const auto f = static_cast<int32_t>(datos_->parNones.size());
  datos_->parNones.push_back(parNones ? 1 : 0);
  datos_->vueltas.push_back(0);
  for (const Subtrazo& s : forma) {
    if (s.puntos.size() < 3) continue;
    for (const PuntoMm& p : s.puntos)
      if (!(std::fabs(p.x) <= kMaximoRegion) || !(std::fabs(p.y) <= kMaximoRegion))
        throw RegionIncalculable("coordenadas fuera de alcance");
    for (size_t i = 0; i < s.puntos.size(); ++i) {
      const PuntoMm& a = s.puntos[i];
      const PuntoMm& b = s.puntos[(i + 1) % s.puntos.size()];
      if (a.x != b.x || a.y != b.y) datos_->lados.push_back({a.x, a.y, b.x, b.y, f});
    }
  }
  if (datos_->lados.size() >= UINT32_MAX / 2) throw RegionIncalculable("demasiados lados");
}

void Region::intersecar(Region&& otra) { datos_->dentroDe.push_back(std::move(otra)); }

void Region::preparar(Presupuesto& trabajo) {
  for (Region& r : datos_->dentroDe) r.preparar(trabajo);
  Datos& d = *datos_;
  const auto n = static_cast<int64_t>(d.lados.size());
  trabajo.cobrar(n / 8 + 1, "los recortes");
  // About one cell an edge: as many columns as rows, each holding about
  // as many edges' middles as the next; when the middles of one axis take
  // few distinct values (edges that all span the region), the other axis
  // takes the cells that one cannot.
  const double celdas = static_cast<double>(std::max<int64_t>(n, 1));
  // The quantiles of an even sample of at most 2^16 middles: near enough,
  // and quick to sort however many edges there are.
  auto cotas = [&](size_t lado, auto medio) {
    std::vector<double> m;
    const size_t cada = d.lados.size() / 65536 + 1;
    m.reserve(d.lados.size() / cada + 1);
    for (size_t i = 0; i < d.lados.size(); i += cada) m.push_back(medio(d.lados[i]));
    std::sort(m.begin(), m.end());
    std::vector<double> b{-INFINITY};
    for (size_t k = 1; k < lado && !m.empty(); ++k) {
      const double v = m[k * m.size() / lado];
      if (v > b.back()) b.push_back(v);
    }
    b.push_back(INFINITY);
    return b;
  };
  auto enX = [](const Datos::Lado& l) { return (l.ax + l.bx) / 2; };
  auto enY = [](const Datos::Lado& l) { return (l.ay + l.by) / 2; };
  constexpr double kLado = 1 << 15;
  auto cuantas = [&](size_t otras) {
    return static_cast<size_t>(std::min(kLado, std::ceil(celdas / static_cast<double>(otras))));
  };
  const auto lado = static_cast<size_t>(std::ceil(std::sqrt(celdas)));
  d.bx = cotas(lado, enX);
  d.by = cotas(cuantas(d.bx.size() - 1), enY);
  if (d.by.size() - 1 < lado) d.bx = cotas(cuantas(d.by.size() - 1), enX);
  d.nx = static_cast<int32_t>(d.bx.size() - 1);
  d.ny = static_cast<int32_t>(d.by.size() - 1);
  // The bucketing's work is known before it is done: refused at once when
  // it would pass the budget.
  int64_t visitas = 0;
  for (const Datos::Lado& l : d.lados) visitas += d.cuantasCeldas(l);
  trabajo.cobrar(visitas / 4 + 1, "los recortes");
  const size_t total = static_cast<size_t>(d.nx) * static_cast<size_t>(d.ny);
  d.inicio.assign(total + 1, 0);
  for (size_t i = 0; i < d.lados.size(); ++i) {
    const Datos::Lado& l = d.lados[i];
    d.celdas(l.ax, l.ay, l.bx, l.by, [&](size_t c) { ++d.inicio[c + 1]; });
    if ((i & 4095) == 4095) trabajo.comprobar();
  }
  for (size_t c = 0; c < total; ++c) d.inicio[c + 1] += d.inicio[c];
  d.indice.assign(d.inicio[total], 0);
  std::vector<uint32_t> lleno(d.inicio.begin(), d.inicio.end() - 1);
  for (size_t i = 0; i < d.lados.size(); ++i) {
    const Datos::Lado& l = d.lados[i];
    d.celdas(l.ax, l.ay, l.bx, l.by, [&](size_t c) { d.indice[lleno[c]++] = static_cast<uint32_t>(i); });
    if ((i & 4095) == 4095) trabajo.comprobar();
  }
  d.sello.assign(d.lados.size(), 0);
  d.estadoCelda.assign(total, -1);
}

bool Region::vacia() const {
  if (datos_->lados.empty()) return true;
  return std::any_of(datos_->dentroDe.begin(), datos_->dentroDe.end(), [](const Region& r) { return r.vacia(); });
}

int64_t Region::lados() const {
  int64_t n = static_cast<int64_t>(datos_->lados.size());
  for (const Region& r : datos_->dentroDe) n += r.lados();
  return n;
}

// Each segment is cut where it crosses an edge, and each piece kept when its
// middle lies inside or on the region: exact at vertices and along edges.
std::vector<TrazoMm> Region::recortar(const TrazoMm& t, Presupuesto& trabajo) const {
  std::vector<TrazoMm> r;
  if (t.empty() || vacia()) return r;
  int64_t w = 0;
  if (t.size() == 1) {
    if (datos_->dentro(t[0], w)) r.push_back(t);
    trabajo.cobrar(w / 4 + 1, "los recortes");
    return r;
  }
  bool abierto = false;
  std::vector<double> cortes;
  for (size_t i = 1; i < t.size(); ++i) {
    const PuntoMm a = t[i - 1], b = t[i];
    cortes.assign({0.0, 1.0});
    datos_->cortes(a, b, cortes, w);
    std::sort(cortes.begin(), cortes.end());
    for (size_t k = 1; k < cortes.size(); ++k) {
      const double u0 = cortes[k - 1], u1 = cortes[k];
      if (u1 <= u0) continue;
      if (!datos_->dentro(entre(a, b, (u0 + u1) / 2), w)) {
        abierto = false;
        continue;
      }
      if (!abierto) r.push_back({entre(a, b, u0)});
      r.back().push_back(entre(a, b, u1));
      abierto = true;
    }
    trabajo.cobrar(w / 4 + 1, "los recortes");
    w = 0;
  }
  return r;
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
