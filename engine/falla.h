// The one failure type of the engine: what ends the running operation at once
// and travels up to the nearest handler (the tick's guard, the loader's guard).
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

enum class TipoFalla {
  Subindice,       // a table index outside 0..8
  Desbordamiento,  // a 16-bit (or byte, or 32-bit) result out of range
  Flotante,        // a stored single-precision result that is not finite
  Modelo,          // a list, settings, clock or canvas operation refused
  Puerto,          // a port write that could not be made
  Interrupcion,    // the operator stopped the machine (runner's Ctrl+C)
  Bobinas,         // a coil pattern the motors cannot follow, refused unwritten
};

const char* nombreTipoFalla(TipoFalla tipo);

class Falla : public std::runtime_error {
 public:
  Falla(TipoFalla tipo, const std::string& que)
      : std::runtime_error(que), tipo_(tipo) {}
  TipoFalla tipo() const { return tipo_; }

 private:
  TipoFalla tipo_;
};

}  // namespace velmora
