// The overlay operations of clip and mask regions.
// Boost.Geometry's envelope code trips GCC's uninitialised-use analysis.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/intersection.hpp>
#include <boost/geometry/algorithms/sym_difference.hpp>
#include <boost/geometry/algorithms/union.hpp>
#include <boost/geometry/core/exception.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include "import/svg_region.h"

namespace velmora::svg::geometria {

namespace {

// The library's own errors, among them the overflow of its integer
// rescaling, as ours.
template <class F>
void operar(F f) {
  try {
    f();
  } catch (const boost::numeric::bad_numeric_cast& e) {
    throw RegionIncalculable(e.what());
  } catch (const boost::geometry::exception& e) {
    throw RegionIncalculable(e.what());
  }
}

}  // namespace

void diferenciaSimetrica(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) {
  operar([&] { boost::geometry::sym_difference(a, b, r); });
}

void unir(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) {
  operar([&] { boost::geometry::union_(a, b, r); });
}

void intersecar(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r) {
  operar([&] { boost::geometry::intersection(a, b, r); });
}

}  // namespace velmora::svg::geometria
