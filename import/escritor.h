// Writing a placed drawing as program lines: "PU" to the first point, "PD"
// along each run, a raise and an "SP" pause between pens or tools, and
// "PU0,0;" and "SP" at the end; CR LF line ends, one pair per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ajustes_iniciales.h"
#include "import/colocacion.h"

namespace velmora {

// One load takes at most this many lines (its counter is 16-bit).
inline constexpr int64_t kLineasPorParte = kLineasMaximas;

struct ProgramaEscrito {
  std::vector<std::string> partes;  // each a whole program file, CR LF ended
  std::vector<int64_t> lineasParte;  // lines of each part
  std::vector<std::string> pausas;   // the pen or tool each pause waits for, in order
  int64_t lineas = 0;                // lines of all parts
};

// Before the first stroke of each part and before each pause, a comment line
// names the tool or pen the lines after it are made with ("CO T2 0.80 mm",
// "CO Pluma 2"): the interpreter skips it (no comma, four characters or
// more) and the runner and the window show it.
//
// `pausas` false leaves the pauses between groups out. A program longer than
// `maximoLineas` is cut into parts, each starting from the origin with a "PU"
// and ending there with "SP"; a run that does not fit is cut at a point and
// taken up again by the next part.
ProgramaEscrito EscribirPrograma(const DibujoU& d, bool pausas,
                                 int64_t maximoLineas = kLineasPorParte);

// The name a group's comment line gives after "CO ": the file's own name
// made plain ASCII without commas, else "Pluma K" or "Herramienta K" by its
// place among the groups that make something; "" for the one unnamed pen of
// a drawing that has only one.
std::string comentarioHerramienta(const DibujoU& d, size_t grupo);

}  // namespace velmora
