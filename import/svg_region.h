// The polygons behind a clip path or mask region, and the Boost.Geometry
// operations on them. The overlay operations live in a file of their own
// and validation in another: they are by far the costliest code of the
// importer to compile, and apart they compile side by side.
#pragma once

#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "import/svg_interno.h"

namespace velmora::svg {

namespace geometria {

using PuntoBg = boost::geometry::model::d2::point_xy<double>;
using PoligonoBg = boost::geometry::model::polygon<PuntoBg>;
using PoligonosBg = boost::geometry::model::multi_polygon<PoligonoBg>;

// Every operation takes two sets of polygons, so that all three share one
// instantiation of the overlay machinery. Each, validation included, throws
// RegionIncalculable for what the library refuses to compute.
void diferenciaSimetrica(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r);
void unir(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r);
void intersecar(const PoligonosBg& a, const PoligonosBg& b, PoligonosBg& r);

// Orients the ring as the library expects and says whether it is a valid
// polygon (no self-crossing, enough distinct corners).
bool corregirYValidar(PoligonoBg& anillo);

}  // namespace geometria

}  // namespace velmora::svg
