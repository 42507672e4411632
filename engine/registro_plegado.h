// The folded form of an event log, for the golden sessions kept beside the
// examples: a run of lines that repeats with every number moving by the same
// step is written once, between "repite N" and "fin", so that a reviewer can
// read a whole session and a one-step change shows as a one-line diff.
// Unfolding gives back the log byte for byte.
//
//   repite 500
//     out 888 17
//     point 1001~8 -1000
//     wait 70
//   fin
//
// Inside a block every line is indented by two blanks; a number written
// VALUE~STEP takes VALUE in the first repetition and adds STEP in each later
// one, in single precision as the machine's positions do, printed as the
// log prints them ("%.9g"); a list {A,B,C,...} gives one value for each
// repetition (the coil bytes of a diagonal, which follow no step). Lines
// outside a block stand as they are; one that could be read as a block's
// own line stands behind a backslash. The folder only folds what unfolds
// to the very same text.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The folded form of `registro` (an event log, lines ended by '\n').
// `periodoMaximo` is the longest run of lines tried as one repetition.
std::string plegarRegistro(std::string_view registro, int periodoMaximo = 128);

// The log that `plegado` stands for. False with `error` set (line and why)
// when the text is not a folded log.
bool desplegarRegistro(std::string_view plegado, std::string& registro, std::string& error);

}  // namespace velmora
