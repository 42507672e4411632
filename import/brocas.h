// The operator's drills: a drill file's tools mapped onto the drills the
// operator owns, tools of one drill merged into one group, and the groups
// drilled from the finest to the thickest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/modelo.h"

namespace velmora {

// A hole may be this much larger than the drill that makes it (mm); a
// larger drill is warned about beyond kSobremedidaAviso and refused beyond
// kSobremedidaMaxima.
inline constexpr double kDefectoAdmitido = 0.05;
inline constexpr double kSobremedidaAviso = 0.1;
inline constexpr double kSobremedidaMaxima = 0.2;
// Without the operator's drills, tools closer than this are one drill (mm).
inline constexpr double kMismaBroca = 0.03;

// One line of the drill table: the file's tools, the drill that makes them,
// what it makes.
struct FilaBroca {
  std::vector<std::string> herramientas;  // the file's names ("T1 0.800 mm")
  double brocaMm = 0;                     // 0: the file does not give the size
  bool propia = false;                    // one of the operator's drills
  int64_t agujeros = 0, ranuras = 0;
};

// The drill groups of `d` (groups marked taladro) mapped and merged in
// place: with `propias` each tool takes the nearest owned drill among those
// at least its size less kDefectoAdmitido; without, tools closer than
// kMismaBroca are merged and drilled with the largest of them. Groups come
// out finest first, tools of unknown size after them in file order, other
// groups last. Refuses (ErrorImportacion) a tool with no owned drill within
// kSobremedidaMaxima, listing every drill that is needed. `avisos` gets one
// line for each oversize hole and each tool of unknown size.
std::vector<FilaBroca> asignarBrocas(DibujoMm& d, const std::optional<std::vector<double>>& propias,
                                     std::vector<std::string>& avisos);

// The summary's table: one line per drill, from the finest.
std::string textoTablaBrocas(const std::vector<FilaBroca>& filas, const std::string& origen);

}  // namespace velmora
