// Outputs never land on inputs: an event log, a picture or a converted
// program named like the file being run or converted (the same file by
// device and inode, through any path or link) is refused before anything is
// opened for writing. Every program checks its outputs here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The files a run of `programa` reads: the program itself and, when its
// first line marks it as part K of a converted set
// ("CO velmora-convert NAME parte K de N", in NAME-K.cnc), every part of
// that set.
std::vector<std::string> archivosDeEntrada(const std::string& programa);

// The first of `entradas` that `salida` would write over, if any. A name
// that does not exist yet, or "-" (the standard output), overwrites nothing.
std::optional<std::string> entradaPisada(const std::string& salida,
                                         const std::vector<std::string>& entradas);

// The operator's words for such a refusal: which option, which file.
std::string textoSalidaSobreEntrada(const std::string& opcion, const std::string& salida,
                                    const std::string& entrada);

}  // namespace velmora
