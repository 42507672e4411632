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
//
// Before any of that, the XY passes of each move stand in one line:
//
//   pasadas 1881 desde 1400,2560 hasta 789,679 distancias 0.546875,1 espera 70 puntos
//
// which unfolds by stepping the move routine's own pass arithmetic from that
// position and those kept distances to the target, writing each pass's data
// byte, its point when "puntos" ends the line, and its wait; the loop must
// end in exactly the count given. Where no guess at a move's start gives
// its passes back, they stay as they are (and fold as above).
//
// Unfolding measures every block and every folded move against a bound
// (256 MiB in all) before it builds any of it.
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
