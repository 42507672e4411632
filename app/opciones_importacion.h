// The import options, one definition for every program that takes drawings:
// velmora-convert, velmora-run and velmora.
#pragma once

#include <string>

#include "app/opciones.h"
#include "import/conversion.h"

namespace velmora {

// --from, --units-per-mm, --fit, --rotate, --mirror, --area, --place,
// --optimize, --tolerance, --z-down, --no-pause into `op`. A value that does
// not read stops the parse with the operator's wording (OpcionInvalida).
// Without `conArea` --area is left to the program, which has its own and
// hands its value on (velmora-run).
void agregarOpcionesImportacion(CLI::App& app, OpcionesImportacion& op, bool conArea = true);

// "WxH" in whole units, both above 0.
bool leerTamano(const std::string& texto, TamanoU& t);

}  // namespace velmora
