/*
 * Builds the three motors' phase tables from the half-step patterns and raises the failure for an
 * index outside them.
 */
#include "bobinas.h"

namespace velmora {

void fallarSubindice(int16_t indice) {
  throw Falla(TipoFalla::Subindice, "índice de fase " + std::to_string(indice));
}

void llenarTablasFases(EstadoMaquina& e) {
  for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i) {
    const uint8_t patron = kPatronesMedioPaso[i];
    e.fasesX[i] = patron;
    // Y takes the high four bits: 3 becomes 48.
    e.fasesY[i] = static_cast<uint8_t>(patron << 4);
    e.fasesZ[i] = patron ^ kInversionControl;
  }
}

}  // namespace velmora
