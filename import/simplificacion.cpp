// Simplification of a run: fewer points, each one left out within the
// tolerance of the chord that replaces it.
#include <algorithm>

#include "import/optimizador.h"

namespace velmora {
namespace {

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

}  // namespace velmora
