// The machine-time count's figures: how many program lines a second it
// counts, what the ramp costs the move routine, and how far the estimate
// with the ramp is from the dry run.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "bench/figuras.h"
#include "engine/ensayo.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "engine/rampa.h"
#include "engine/tiempo_maquina.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

// A full load of whole-number lines, as a converted drawing gives them: a
// random walk of tool-down strokes of up to 600 units each way, the tool
// raised every 40th line, "SP" at the end.
std::vector<std::string> programaEntero() {
  std::vector<std::string> lineas;
  unsigned semilla = 2027;
  auto azar = [&](int n) {
    semilla = semilla * 1103515245u + 12345u;
    return static_cast<int>((semilla >> 16) % static_cast<unsigned>(n));
  };
  int x = 20000, y = 15000;
  for (int i = 0; i < 32767; ++i) {
    x = std::clamp(x + azar(1201) - 600, 0, 40000);
    y = std::clamp(y + azar(1201) - 600, 0, 30000);
    lineas.push_back((i % 40 == 0 ? "PU" : "PD") + std::to_string(x) + "," + std::to_string(y) + ";");
  }
  lineas.push_back("SP");
  return lineas;
}

void lineasEstimacion() {
  const std::vector<std::string> lineas = programaEntero();
  AjustesMemoria ajustes;
  double mejor = 0;
  for (int intento = 0; intento < 50; ++intento) {
    const auto t0 = Reloj::now();
    const auto c = ContarLineas(lineas, -1, EstadoMaquina{}, ajustes);
    const double s = std::chrono::duration<double>(Reloj::now() - t0).count();
    if (c) mejor = std::max(mejor, static_cast<double>(lineas.size()) / s);
  }
  imprimirFigura("estimate_lines_per_s", mejor, "lines/s");
}

// The ramp a profile would give: a start at 800 half-steps/s, 5,000/s² up
// and down, at the default pacing unit.
constexpr Rampa kRampa{800, 5000, 10};

// Passes a second of the dry run over the drawing (the move routine itself
// on the null port, in virtual time), with the ramp or without, at the start
// travel speed.
double pasadasEnsayo(const std::vector<std::string>& lineas, bool conRampa) {
  AjustesMemoria ajustes;
  ajustes.profundidad = "0";
  if (conRampa) ajustes.conRampa = kRampa;
  const auto t0 = Reloj::now();
  const ResultadoEnsayo r = Ensayar(lineas, -1, EstadoMaquina{}, ajustes, INT64_MAX);
  const double s = std::chrono::duration<double>(Reloj::now() - t0).count();
  return static_cast<double>(r.total.pasadasXY) / s;
}

void costeRampa() {
  const std::vector<std::string> lineas = programaEntero();
  // Turn about, the best of each: a busy machine slows both alike.
  double sin = 0, con = 0;
  for (int intento = 0; intento < 7; ++intento) {
    sin = std::max(sin, pasadasEnsayo(lineas, false));
    con = std::max(con, pasadasEnsayo(lineas, true));
  }
  imprimirFigura("ramp_overhead", con / sin, "ratio");
}

// The estimate with the ramp against the dry run with it, over the same
// drawing: the machine time from the lines and from the move routine's own
// waits.
// Over the whole-number drawing and the same with every third X half a unit
// off, whose moves are stepped; the larger of the two relative errors.
void errorEstimacionRampa() {
  std::vector<std::string> fraccionario = programaEntero();
  for (size_t i = 0; i + 1 < fraccionario.size(); i += 3)
    fraccionario[i].insert(fraccionario[i].find(','), ".5");
  double peor = 0;
  for (const std::vector<std::string>& lineas : {programaEntero(), fraccionario}) {
    AjustesMemoria ajustes;
    ajustes.conRampa = kRampa;
    const auto cuenta = ContarLineas(lineas, -1, EstadoMaquina{}, ajustes);
    const ResultadoEnsayo ensayo = Ensayar(lineas, -1, EstadoMaquina{}, ajustes, INT64_MAX);
    const double estimado = cuenta ? tiempoCuentasS(*cuenta, ajustes.perforacion, ajustes.desplazamiento, 10) : 0;
    const double ensayado = tiempoCuentasS(ensayo.total, ajustes.perforacion, ajustes.desplazamiento, 10);
    peor = std::max(peor, std::fabs(estimado - ensayado) / ensayado);
  }
  imprimirFigura("estimate_with_ramp_error", peor, "ratio");
}

}  // namespace

void agregarFigurasTiempoMaquina(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.emplace_back("estimate_lines_per_s", lineasEstimacion);
  figuras.emplace_back("ramp_overhead", costeRampa);
  figuras.emplace_back("estimate_with_ramp_error", errorEstimacionRampa);
}

}  // namespace velmora
