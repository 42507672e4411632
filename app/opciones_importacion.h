// The import options, one definition for every program that takes drawings:
// velmora-convert, velmora-run and velmora.
#pragma once

#include <string>

#include "app/opciones.h"
#include "app/perfil.h"
#include "import/conversion.h"

namespace velmora {

// --from, --units-per-mm, --fit, --rotate, --mirror, --area, --place, --keep-page,
// --optimize, --tolerance, --z-down, --no-pause, --no-clip, --text, --fill into `op`. A value that does
// not read stops the parse with the operator's wording (OpcionInvalida).
// Without `conArea` --area is left to the program, which has its own and
// hands its value on (velmora-run).
void agregarOpcionesImportacion(CLI::App& app, OpcionesImportacion& op, bool conArea = true);

// The profile's units per mm and work area as the defaults of --units-per-mm
// and --area. Call before the command line is read.
void aplicarPerfil(const PerfilMaquina& p, OpcionesImportacion& op);

// What the options cannot mean together, once all are read: --fit with no
// size and no area. False with `error` set.
bool comprobarOpcionesImportacion(const OpcionesImportacion& op, std::string& error);

// --fill's value: hatch or hatch-cross, then optionally ":SPACING_MM" and
// ",ANGLE". Throws OpcionInvalida for a mode it does not know and for a
// spacing of 0 or below.
Sombreado leerRelleno(const std::string& v);

// "WxH" in whole units, both above 0.
bool leerTamano(const std::string& texto, TamanoU& t);

}  // namespace velmora
