// Coil drive: the half-step patterns of the three motors, how they are packed
// into the port bytes, and the pacing count of a step.
#pragma once

#include <array>
#include <cstdint>

#include "aritmetica.h"
#include "estado.h"

namespace velmora {

// Half-step sequence, coil k on bit k-1 (coil 1 is the LSB):
//   phase  0    1    2    3    4    5    6    7
//   coils  1   1+2   2   2+3   3   3+4   4   4+1
//   bits  0001 0011 0010 0110 0100 1100 1000 1001
inline constexpr std::array<uint8_t, 8> kPatronesMedioPaso{1, 3, 2, 6, 4, 12, 8, 9};

// The port inverts control bits 0, 1 and 3 (pins 1, 14 and 17) between the
// register and the connector; XOR 11 compensates, so the Z lines carry the
// same pattern as X. This is the only place that knows it.
inline constexpr uint8_t kInversionControl = 11;

// Fills slots 0..7 of the three tables; slot 8 stays as it is (0).
void llenarTablasFases(EstadoMaquina& e);

[[noreturn]] void fallarSubindice(int16_t indice);

// A table index is accepted when, taken as unsigned, it is below 9.
inline uint8_t leerTabla(const TablaBytes& tabla, int16_t indice) {
  if (static_cast<uint16_t>(indice) >= tabla.size()) [[unlikely]]
    fallarSubindice(indice);
  return tabla[static_cast<uint16_t>(indice)];
}

// The data byte of an XY pass: X index checked first, then Y; the byte sum
// equals the OR of the two halves and never exceeds 204.
inline uint8_t byteDatos(const EstadoMaquina& e) {
  const unsigned x = leerTabla(e.fasesX, e.faseX);
  const unsigned y = leerTabla(e.fasesY, e.faseY);
  const unsigned suma = y + x;
  if (suma > 255) [[unlikely]]
    fallarDesbordamiento("byte de datos");
  return static_cast<uint8_t>(suma);
}

// Pacing units after one step at speed v (1 slowest .. 15 fastest): (15-v)*10.
inline int16_t cuentaRetardo(int16_t velocidad) {
  return multiplicar16(restar16(15, velocidad, "cuenta de retardo"), 10,
                       "cuenta de retardo");
}

}  // namespace velmora
