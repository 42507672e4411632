// velmora-convert's work: read a drawing file, convert it, write the program
// (or its parts) safely, and tell the operator what was done.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/perfil.h"
#include "app/salidas.h"
#include "engine/tiempo_maquina.h"
#include "import/conversion.h"

namespace velmora {

struct OpcionesConvertir {
  std::string entrada;
  std::string salida;  // "" beside the input with ".cnc"; "-" the standard output
  OpcionesImportacion importacion;
  PerfilMaquina perfil;  // named in the summary; its scale and area are in `importacion`
};


// Machine time of program files' texts (the parts of one drawing, each run
// from the origin) at the start settings (scale 1, depth 100, speeds 6 and 8)
// and the default pacing unit, counted from their lines as they load, exactly
// as a dry run of them counts it as long as all of them take at most
// `pasadasExactas` passes made one by one; past that the rest is counted by
// the moves' lengths and the time is not exact.
struct TiempoEstimado {
  double segundos = 0;
  bool exacto = true;
  bool conRampa = false;  // the profile's ramp counted
};
// With the profile's ramp (`rampa`) its waits are counted too.
TiempoEstimado estimarTiempo(const std::vector<std::string>& programas,
                             int64_t pasadasExactas = kPasadasEstimacion,
                             const std::optional<Rampa>& rampa = std::nullopt);

// The one program's time of estimarTiempo.
double estimarTiempoS(const std::string& programa);

// The summary's lines on the time, with the tool changes beside it.
std::string textoTiempoEstimado(const TiempoEstimado& t, size_t cambios);

// The whole conversion; the summary and every message go to `errores`, the
// program to `salidaEstandar` with "-o -". Returns the exit status.
int ejecutarConversion(const OpcionesConvertir& op, std::FILE* errores, std::FILE* salidaEstandar);

// Reads the command line. False with `error` set on a bad one; `ayuda`
// receives the usage text.
struct LineaConvertir {
  OpcionesConvertir op;
  bool ayuda = false, version = false;
  std::string errorPerfil;  // the machine profile was refused
};
bool analizarOpcionesConvertir(const std::vector<std::string>& args, LineaConvertir& l,
                               std::string& error, std::string& ayuda);

}  // namespace velmora
