// The machine-time count's figures: how many program lines a second it
// counts.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/figuras.h"
#include "engine/modelos_memoria.h"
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

}  // namespace

void agregarFigurasTiempoMaquina(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.emplace_back("estimate_lines_per_s", lineasEstimacion);
}

}  // namespace velmora
