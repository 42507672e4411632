// Line interpreter and run control: one program line per tick of the run
// clock, and the operator's start, pause and resume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ajustes_iniciales.h"
#include "falla.h"
#include "maquina.h"

namespace velmora {

// The leading number of a text: blanks and tabs skipped, an optional sign,
// digits with at most one '.', whatever the locale; 0 when there is none.
// Digits beyond the double range give an infinity.
double numeroInicial(std::string_view texto);

// Nearest 16-bit integer, ties to even; outside -32768..32767 (or NaN) fails
// with an overflow.
int16_t redondear16(double valor);

// The target of the line in e.linea (length in e.largoLinea, scale in
// e.escala), as a tick parses it: lines of three characters or fewer leave the
// target fields alone. Fails, with the fields written so far, when the line
// has no comma after its code or a scaled coordinate is out of reach. The
// tick calls it; so does the importer, which reads program files by the same
// rules.
void LeerDestino(EstadoMaquina& e);

// The target a line gives at the scale, if it has one: four characters or
// more, parsed as a tick parses them ("SP" included: callers that skip it
// say so).
std::optional<std::pair<float, float>> destinoDeLinea(const std::string& linea, int16_t escala);

// How a tick ended.
enum class FinTick {
  Movio,             // the line's move ran to its end; the clock is on again
  FueraDeLineas,     // the advance past the last line failed
  LineaSaltada,      // the line's target could not be parsed or scaled
  FallaMovimiento,   // the move failed; the clock stays off
  FallaPuerto,       // an idle write of the end command failed; clock off
  AjusteInvalido,    // the scale text is out of range; the run is stopped
  FallaModelo,       // a list, settings or clock operation refused
};

// Why a line was skipped (FinTick::LineaSaltada).
enum class MotivoSalto {
  Ninguno,
  LineaLarga,  // more than 32,767 characters
  SinComa,     // four characters or more and no comma at position 3 or later
  DestinoX,    // the X number, scaled, beyond single precision or 2^24 units
  DestinoY,    // likewise for Y
};

struct ResultadoTick {
  FinTick fin = FinTick::Movio;
  MotivoSalto motivoSalto = MotivoSalto::Ninguno;
  int16_t indiceLeido = -1;    // the current index when the tick began
  bool mensajeFinal = false;   // an "SP" line showed the end message
  bool llamoMover = false;
  std::optional<Falla> falla;  // what ended the tick, when something failed
};

// One tick of the run clock. Never throws: a failure ends the tick as the
// run rules say and is described in the result.
ResultadoTick EjecutarLinea(Maquina& m);
// The same tick in two halves, for a front end that runs the move elsewhere:
// everything up to the move (true when the move is to run next, the clock
// off), then the move itself. EjecutarLinea is the one after the other.
bool EjecutarLineaHastaMover(Maquina& m, ResultadoTick& res);
void MoverDeLinea(Maquina& m, ResultadoTick& res);

// Starts a run from the list's current line. Returns false, with the clock
// off and the operator warned, when the depth text is out of range.
bool Trazar(Maquina& m);
void Detener(Maquina& m);
void Continuar(Maquina& m);

}  // namespace velmora
