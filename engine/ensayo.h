// The dry run: what a start would do with the program list as it stands, run
// by the engine's own tick and move in virtual time on a null port, recorded
// as the tool's path and the counts the machine-time estimate needs. The
// window's preview layer and its size and time line are drawn from it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/estado.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/modelos.h"

namespace velmora {

// One corner of the tool's path, in plotter units; the path runs from each
// vertex to the next. A move runs straight from where the last line left the
// tool to its target (only a fractional target can bend its last passes), so
// one vertex per move shows it.
struct VerticeEnsayo {
  enum class Tipo : uint8_t {
    Inicio,   // where the run starts: the origin Trazar takes
    Trazo,    // reached with the tool down: the machine draws the way here
    Viaje,    // reached with the tool up
    Taladro,  // a plunge without any X or Y travel: a drill hole here
  };
  float x = 0, y = 0;
  Tipo tipo = Tipo::Inicio;
  // The list's line (from 0) whose move reached here, -1 for where the run
  // starts: the preview gives each drill hole the tool named before it.
  // Where it came from, not what the path is: equality leaves it out.
  int16_t linea = -1;
  friend bool operator==(const VerticeEnsayo& a, const VerticeEnsayo& b) {
    return a.x == b.x && a.y == b.y && a.tipo == b.tipo;
  }
};

// What the machine would have done up to the start of one line.
struct CuentasEnsayo {
  int64_t ticks = 0;
  int64_t pasadasXY = 0;
  int64_t mediosPasosZ = 0;
  // Pacing units the acceleration ramp adds to the steps' own waits, at the
  // speeds the count was made with; 0 without a ramp.
  int64_t unidadesRampa = 0;
  friend CuentasEnsayo operator-(const CuentasEnsayo& a, const CuentasEnsayo& b) {
    return {a.ticks - b.ticks, a.pasadasXY - b.pasadasXY, a.mediosPasosZ - b.mediosPasosZ,
            a.unidadesRampa - b.unidadesRampa};
  }
};

enum class FinEnsayo {
  Finalizado,      // an "SP" line ended the run
  SinLineas,       // the run went past the last line without "SP"
  FallaMovimiento, // a move failed (below 0, or beyond what the engine takes)
  EscalaInvalida,  // the scale text is out of the 16-bit range at a tick
  ProfundidadInvalida,  // the depth text is out of range: the run would not start
  Incompleto,      // the step budget ran out first: the rest is not known
};

struct ResultadoEnsayo {
  FinEnsayo fin = FinEnsayo::SinLineas;
  std::vector<VerticeEnsayo> vertices;
  CuentasEnsayo total;
  // Counts when the tick that reads line i began (index i of the list);
  // lines the run never reached hold the total.
  std::vector<CuentasEnsayo> alEmpezarLinea;
  int32_t lineas = 0;
  // Bounds of every tool-down position, in plotter units; empty when the
  // run draws nothing.
  bool hayTrazo = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Where the run stopped, for the failures: the line read (from 1; 0 for
  // the blank tick of a start with no line selected), the axis that would go
  // below 0 ('X', 'Y', or 0 for any other failure), and the failure itself.
  int32_t lineaFalla = 0;
  char ejeBajoCero = 0;
  std::optional<Falla> falla;
  // The setting text that is out of range, for the two setting failures.
  std::string textoAjuste;
};

// Steps (XY passes and Z half-steps) a dry run takes at most: about 0.2 s of
// computing, and over an hour of machine time at the start speeds.
inline constexpr int64_t kPasosMaximosEnsayo = 8'000'000;

// How the dry run starts: as Trazar starts a run (the present place the
// origin, the depth read, the travel to a selected line), or as Continuar
// resumes one (the record as it stands).
enum class ModoEnsayo : uint8_t { Trazar, Continuar };

// Where a start from line `indice` (from 0) first travels, tool up: to the
// target of the last line before it that has one (the origin when none has),
// when that line has a target of its own and is not "SP". `desdeOrigen`: a
// start that has just taken the origin, where line 0 needs no travel. The
// session's start and the dry run both follow it.
struct ViajeInicio {
  bool conDestino = false;  // the line has a target: the start goes through the travel
  bool bajoCero = false;    // where it begins is below 0: no travel is made
  float x = 0, y = 0;       // where it begins, in plotter units
};
ViajeInicio DestinoViajeInicio(const ListaPrograma& lista, int16_t indice, const AjustesOperador& ajustes,
                               bool desdeOrigen);

// Runs a copy of `estado` (its kept fields: targets, tool state, distances)
// through Trazar and the ticks over a copy of `lineas`, starting with line
// `indiceInicio` current (-1: none, as after a load into an empty list),
// with the given texts and speeds. Nothing of the caller's is touched, so it
// may run on any thread.
// The run drives the engine's own start, tick and move routine, as the
// session does, on a null port in virtual time.
ResultadoEnsayo Ensayar(const std::vector<std::string>& lineas, int16_t indiceInicio,
                        const EstadoMaquina& estado, const AjustesOperador& ajustes,
                        int64_t pasosMaximos = kPasosMaximosEnsayo,
                        ModoEnsayo modo = ModoEnsayo::Trazar);

// Machine time in seconds of counts at the given speeds and pacing unit, by
// the one machine-time formula. Each Z half-step waits the tool speed's
// count, each XY pass the travel speed's, plus what the ramp adds.
double tiempoCuentasS(const CuentasEnsayo& c, int16_t velocidadPerforacion,
                      int16_t velocidadDesplazamiento, double unidadUs);

}  // namespace velmora
