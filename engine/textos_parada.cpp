/*
 * Builds each message by concatenating fixed Spanish wording with the caller's values, keeping no
 * state between calls.
 */
#include "engine/textos_parada.h"

#include "engine/textos_sistema.h"

namespace velmora {

std::string textoParadaInmediata(int32_t linea) {
  return "Parada inmediata en la línea " + std::to_string(linea);
}

std::string textoFueraDelArea(int32_t linea, double x, double y) {
  // std::to_string would give a double six decimals, 12.5 as "12.500000"; the coordinates go
  // through numeroAcotado instead.
  return "Fuera del área: línea " + std::to_string(linea) + ", destino (" + numeroAcotado(x) + ", " + numeroAcotado(y) + ")";
}

std::string textoFallaBobinas(int32_t linea, int64_t paso) {
  return "Falla de bobinas: línea " + std::to_string(linea) + ", paso " + std::to_string(paso);
}

std::string textoHerramientaAbajo(int16_t z) { return "Herramienta abajo (Z " + std::to_string(z) + ")"; }

std::string textoCambioHerramienta(const std::string& herramienta) {
  // The tool text goes in verbatim, so an empty one leaves just the label.
  return "Cambio de herramienta: " + herramienta;
}

}  // namespace velmora
