// Validation of the rings a clip or mask region is built from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/is_valid.hpp>

#include "import/svg_region.h"

namespace velmora::svg::geometria {

bool corregirYValidar(PoligonoBg& anillo) {
  boost::geometry::correct(anillo);
  return boost::geometry::is_valid(anillo);
}

}  // namespace velmora::svg::geometria
