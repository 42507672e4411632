// The tool's state kept in the state folder between uses of the program:
// where Z stood when the window ended, so the next start can say that the
// tool is still down. One file, herramienta.txt, of "clave = valor" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct HerramientaGuardada {
  int16_t z = 0;            // half-steps below the raised place; 0 raised
  int16_t profundidad = 0;  // the depth of the last stroke
};

// The file in `carpeta` (carpetaEstado()); none when it is missing or does
// not read as one.
std::optional<HerramientaGuardada> leerHerramienta(const std::string& carpeta);
// Written whole to a temporary file, then renamed over the old one; false
// when it cannot be written.
bool guardarHerramienta(const std::string& carpeta, const HerramientaGuardada& h);

}  // namespace velmora
