// Move execution: one program line's tool stroke and XY interpolation.
#pragma once

#include "maquina.h"

namespace velmora {

// Carries out estado.comando towards (destinoX, destinoY). Called by the tick
// with the run clock off; switches it on as its last step. Any failure ends
// the move at once with the clock still off and reaches the caller.
void Mover(Maquina& m);

}  // namespace velmora
