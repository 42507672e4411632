// Machine time counted from the program lines: the ticks, XY passes and Z
// half-steps a start would take, as the dry run (Ensayar) counts them, but
// without running the move routine pass by pass where the count is known.
// The converter estimates the time of the program it writes with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ensayo.h"
#include "engine/estado.h"
#include "engine/modelos.h"

namespace velmora {

// One move of a run, from where the move before it ended (its target) to the
// target its line left.
struct MovimientoXY {
  float x0, y0, x1, y1;
  // Both axes off target: the first pass refreshes both distances, so what
  // the move does depends on nothing before it but where it starts, and its
  // passes can be made apart from the others, ahead of them.
  bool aparte = false;
  bool hecho = false;  // made apart: the passes and the distances it leaves
  int64_t pasadas = 0;
  float distX = 0, distY = 0;
};

// Makes the moves marked `aparte` (positions and targets within [0, 2^24]),
// several at a time, as the move routine's passes would: their passes and the
// distances their last pass leaves. Stops once `maximo` passes are made in
// all; the moves not finished by then are left not made.
void HacerMovimientosAparte(std::vector<MovimientoXY>& movs, int64_t maximo);
// The same on plain floats, lane by lane: what a processor without SSE2
// runs, built on every one so that it is tested.
void HacerMovimientosAparteSinVectores(std::vector<MovimientoXY>& movs, int64_t maximo);

// The counts of a start with `lineas` in the list and line `indiceInicio`
// current (-1: none), from `estado`'s kept fields, with the settings' texts
// and speeds; the same as Ensayar's total for the same arguments. Empty where
// the count cannot be sure to be exact without the engine: a start from a
// chosen line (it travels there first), a setting text out of range, a line
// longer than the interpreter reads, a move that fails or goes below 0, a
// list longer than 16-bit indexes reach, or more than `pasosMaximos` steps.
std::optional<CuentasEnsayo> ContarLineas(const std::vector<std::string>& lineas, int16_t indiceInicio,
                                          const EstadoMaquina& estado, const AjustesOperador& ajustes,
                                          int64_t pasosMaximos = INT64_MAX);

// The counts from the lines where they are exact, else from the dry run
// (with its step budget; `completo` false when that ran out first).
CuentasEnsayo CuentasMaquina(const std::vector<std::string>& lineas, int16_t indiceInicio,
                             const EstadoMaquina& estado, const AjustesOperador& ajustes,
                             bool* completo = nullptr);

// XY passes an estimate makes one by one at most: a few tenths of a second of
// computing, about 19 hours of machine time at the start speeds, so that any
// real job is counted exactly and any program in bounded time.
inline constexpr int64_t kPasadasEstimacion = 100'000'000;

struct EstimacionCuentas {
  CuentasEnsayo cuentas;
  // False when some moves' passes were counted by their length, or the dry
  // run's step budget ran out first: the counts are then approximate.
  bool exacta = true;
  int64_t pasadasHechas = 0;  // passes made one by one, dry run included
  bool porEnsayo = false;     // the lines could not be counted: the dry run's counts
};

// The counts of a start with no line selected, as CuentasMaquina gives them,
// with at most `pasadasExactas` passes made one by one: past them the moves
// left are counted by their length (the larger distance rounded up, a pass
// at least; whole places whose passes are known at once stay exact), the
// ticks and tool strokes as always.
EstimacionCuentas EstimarCuentas(const std::vector<std::string>& lineas, const EstadoMaquina& estado,
                                 const AjustesOperador& ajustes, int64_t pasadasExactas = kPasadasEstimacion);

}  // namespace velmora
