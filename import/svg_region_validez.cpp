// Validation of the rings a clip or mask region is built from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/is_valid.hpp>
#include <boost/geometry/core/exception.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include "import/svg_region.h"

namespace velmora::svg::geometria {

bool corregirYValidar(PoligonoBg& anillo) {
  try {
    boost::geometry::correct(anillo);
    return boost::geometry::is_valid(anillo);
  } catch (const boost::numeric::bad_numeric_cast& e) {
    throw RegionIncalculable(e.what());
  } catch (const boost::geometry::exception& e) {
    throw RegionIncalculable(e.what());
  }
}

}  // namespace velmora::svg::geometria
