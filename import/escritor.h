// Writing a placed drawing as program lines: "PU" to the first point, "PD"
// along each run, a raise and an "SP" pause between pens or tools, and
// "PU0,0;" and "SP" at the end; CR LF line ends, one pair per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/colocacion.h"

namespace velmora {

// One load takes at most this many lines (its counter is 16-bit).
inline constexpr int64_t kLineasPorParte = 32768;

struct ProgramaEscrito {
  std::vector<std::string> partes;  // each a whole program file, CR LF ended
  std::vector<int64_t> lineasParte;  // lines of each part
  std::vector<std::string> pausas;   // the pen or tool each pause waits for, in order
  int64_t lineas = 0;                // lines of all parts
};

// `pausas` false leaves the pauses between groups out. A program longer than
// `maximoLineas` is cut into parts, each starting from the origin with a "PU"
// and ending there with "SP"; a run that does not fit is cut at a point and
// taken up again by the next part.
ProgramaEscrito EscribirPrograma(const DibujoU& d, bool pausas,
                                 int64_t maximoLineas = kLineasPorParte);

}  // namespace velmora
