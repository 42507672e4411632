// Hatch fills: a filled area drawn by the pen as parallel strokes a pen's
// width apart, so that filled artwork and bold text come out solid.
#pragma once

#include <vector>

#include "import/modelo.h"
#include "import/presupuesto.h"

namespace velmora {

// Which points a set of rings fills: those the rings wind round at all
// (non-zero), or those inside an odd number of them (even-odd).
enum class ReglaRelleno { NoCero, ParImpar };

// Strokes `espacioMm` apart at `anguloGrados` anticlockwise from the X
// axis; with `cruzado` a second set at right angles to the first.
struct Sombreado {
  double espacioMm = 0.5;
  double anguloGrados = 45;
  bool cruzado = false;
};

// The strokes that fill what `anillos` enclose by `regla`. Each ring is
// closed whether or not its last point repeats its first; rings may cross
// themselves and each other, and their sense counts for non-zero. Lines of
// the set lie on a fixed grid, (k + 1/2) spacings from the origin, so that
// neighbouring shapes line up. Consecutive lines are joined into one stroke
// only where the joining segment lies inside the area or on its edge; a
// stroke never leaves the area.
//
// Every crossing of a line with an edge is counted in `puntos` before any
// is made, and the work charged to `trabajo` as it goes, so that a tiny
// spacing over a huge shape is refused, and a stop request ends it.
std::vector<TrazoMm> sombrear(const std::vector<TrazoMm>& anillos, ReglaRelleno regla, const Sombreado& s,
                              ContadorPuntos& puntos, Presupuesto& trabajo);

}  // namespace velmora
