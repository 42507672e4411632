// Line interpreter and run control: one program line per tick of the run
// clock, and the operator's start, pause and resume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "falla.h"
#include "maquina.h"

namespace velmora {

inline constexpr const char* kMensajeFinal = "Grafico Finalizado";

// The leading number of a text: blanks and tabs skipped, an optional sign,
// digits with at most one '.', whatever the locale; 0 when there is none.
// Digits beyond the double range give an infinity.
double numeroInicial(std::string_view texto);

// Nearest 16-bit integer, ties to even; outside -32768..32767 (or NaN) fails
// with an overflow.
int16_t redondear16(double valor);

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

struct ResultadoTick {
  FinTick fin = FinTick::Movio;
  int16_t indiceLeido = -1;    // the current index when the tick began
  bool mensajeFinal = false;   // an "SP" line showed the end message
  bool llamoMover = false;
  std::optional<Falla> falla;  // what ended the tick, when something failed
};

// One tick of the run clock. Never throws: a failure ends the tick as the
// run rules say and is described in the result.
ResultadoTick EjecutarLinea(Maquina& m);

// Starts a run from the list's current line. Returns false, with the clock
// off and the operator warned, when the depth text is out of range.
bool Trazar(Maquina& m);
void Detener(Maquina& m);
void Continuar(Maquina& m);

}  // namespace velmora
