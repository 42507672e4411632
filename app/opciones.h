// The options both programs take: the port, the pacing unit and the event
// log, with their defaults from the environment.
#pragma once

#include <string>

#include "engine/retardo.h"

namespace velmora {

struct OpcionesComunes {
  std::string puerto;   // the port backend's name
  double unidadUs = kUnidadRetardoPorDefectoUs;  // microseconds per pacing unit
  std::string eventos;  // event log file: "" none, "-" standard output
};

// Takes VELMORA_PORT and VELMORA_PACING_US as defaults where they are set.
bool leerEntorno(OpcionesComunes& op, std::string& error);

enum class LecturaOpcion { Leida, Ajena, Invalida };

// Reads argv[i] if it is --port, --pacing-us or --events, with its value from
// argv[i + 1]; i is left on the last argument taken.
LecturaOpcion leerOpcionComun(int argc, char** argv, int& i, OpcionesComunes& op,
                              std::string& error);

// Checks what cannot be checked option by option: the port's name.
bool comprobarOpcionesComunes(const OpcionesComunes& op, std::string& error);

}  // namespace velmora
