// Move execution: one program line's tool stroke and XY interpolation.
#pragma once

#include <cstdint>
#include <optional>

#include "maquina.h"

namespace velmora {

// Carries out estado.comando towards (destinoX, destinoY). Called by the tick
// with the run clock off; switches it on as its last step. Any failure ends
// the move at once with the clock still off and reaches the caller.
void Mover(Maquina& m);

// The arithmetic of one XY pass of a move: the distances refreshed, the
// increments, the positions moved; no byte, point or wait. Mover runs it in
// every pass, and the count of machine time from the lines steps with it, so
// that both take the same passes.
void AvanzarPasadaXY(EstadoMaquina& e);

// The passes of the XY loop from the record's position to its target, made
// with AvanzarPasadaXY alone; empty past `maximo`. The caller makes sure no
// axis goes below 0 (a move would fail there).
std::optional<int64_t> PasadasXY(EstadoMaquina& e, int64_t maximo);

}  // namespace velmora
