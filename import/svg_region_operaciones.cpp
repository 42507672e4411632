// The overlay operations of clip and mask regions.
// Boost.Geometry's envelope code trips GCC's uninitialised-use analysis.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/intersection.hpp>
#include <boost/geometry/algorithms/sym_difference.hpp>
#include <boost/geometry/algorithms/union.hpp>

#include "import/svg_region.h"

namespace velmora::svg::geometria {

void diferenciaSimetrica(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) {
  boost::geometry::sym_difference(a, b, r);
}

void unir(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) { boost::geometry::union_(a, b, r); }

void intersecar(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) {
  boost::geometry::intersection(a, b, r);
}

}  // namespace velmora::svg::geometria
