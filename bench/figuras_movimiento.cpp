// The motion figures without a window: how soon the immediate stop acts,
// and the move loop's passes through the session's whole chain beside the
// bare loop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/figuras.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "engine/retardo.h"
#include "engine/sesion.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

// Records when the stop's first stroke came.
struct PuertoReloj final : PuertoSalida {
  std::atomic<int64_t> primeraZ{0};  // ns on the steady clock, 0 for none yet
  std::atomic<bool> mirar{false};
  void PortOut(uint16_t p, uint8_t b) override {
    if (p == 890 && b != 11 && mirar.load() && primeraZ.load() == 0)
      primeraZ = std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now().time_since_epoch()).count();
  }
};

// The immediate stop asked at moments spread over a long tool-down stroke
// paced in real time (travel speed 8, 0.7 ms a pass): from the request to
// the stop's first tool stroke, which follows the last XY write; the worst
// of the stops.
void latenciaParada() {
  ListaMemoria lista;
  for (const char* l : {"PD0,0;", "PD20000,0;", "SP"}) lista.insertarLinea(l, lista.numeroLineas());
  AjustesMemoria ajustes;
  ajustes.profundidad = "4";
  ajustes.perforacion = 15;
  ajustes.desplazamiento = 8;
  RelojMemoria reloj;
  LienzoNulo lienzo;
  PuertoReloj puerto;
  RetardoCalibrado retardo;
  AvisosMemoria avisos;
  Sesion s(ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos});
  s.iniciar();
  s.ordenTrazar();
  std::thread marcha([&] {
    for (int i = 0; i < 10 && reloj.encendido; ++i) s.tick();
  });
  double peor = 0;
  std::vector<double> ms;
  for (int k = 0; k < 12; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * k));
    puerto.primeraZ = 0;
    puerto.mirar = true;
    const auto pedida = Reloj::now();
    s.pedirParadaInmediata();
    while (!s.enParadaInmediata()) std::this_thread::yield();
    const int64_t z = puerto.primeraZ.load();
    puerto.mirar = false;
    const double t =
        static_cast<double>(z - std::chrono::duration_cast<std::chrono::nanoseconds>(pedida.time_since_epoch()).count()) /
        1e6;
    ms.push_back(t);
    peor = std::max(peor, t);
    s.seguirTrasParada();
  }
  // End the stroke at once: the rest of the run is not measured.
  s.pedirParadaInmediata();
  while (!s.enParadaInmediata()) std::this_thread::yield();
  s.abortarParada();
  marcha.join();
  std::sort(ms.begin(), ms.end());
  imprimirFigura("stop_now_latency_ms", peor, "ms");
  imprimirFigura("stop_now_latency_median_ms", ms[ms.size() / 2], "ms");
}

// The long diagonal of xy_passes_per_s, through the session's own chain
// (counted port, phase offset, the stop's flag in every wait, the position
// published at every step), beside the bare move loop in the same run.
void pasadasSesion() {
  double sesion = 0, desnudo = 0;
  for (int intento = 0; intento < 3; ++intento) {
    {
      MaquinaMemoria b;
      b.ajustes.desplazamiento = 15;
      b.estado.plumaAbajo = -1;
      b.estado.comando = "XY";
      b.estado.destinoX = 4000000;
      b.estado.destinoY = 2800000;
      const auto t0 = Reloj::now();
      Mover(b.m);
      desnudo = std::max(desnudo, b.retardo.esperas() / std::chrono::duration<double>(Reloj::now() - t0).count());
    }
    ListaMemoria lista;
    for (const char* l : {"XY4000000,2800000;", "SP"}) lista.insertarLinea(l, lista.numeroLineas());
    lista.fijarIndice(0);
    AjustesMemoria ajustes;
    ajustes.desplazamiento = 15;
    RelojMemoria reloj;
    LienzoNulo lienzo;
    PuertoNulo puerto;
    RetardoVirtual retardo;
    AvisosMemoria avisos;
    Sesion s(ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                           kUnidadRetardoPorDefectoUs, {}, false});
    s.estadoMaquina().plumaAbajo = -1;
    s.ordenTrazar();
    const auto t0 = Reloj::now();
    s.tick();
    sesion = std::max(sesion, s.cuentas().pasadasXY / std::chrono::duration<double>(Reloj::now() - t0).count());
  }
  imprimirFigura("xy_passes_per_s_bare", desnudo, "passes/s");
  imprimirFigura("xy_passes_per_s_session", sesion, "passes/s");
  imprimirFigura("xy_passes_session_ratio", sesion / desnudo, "");
}

}  // namespace

void agregarFigurasMovimiento(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"stop_now_latency_ms", latenciaParada});
  figuras.push_back({"xy_passes_per_s_session", pasadasSesion});
}

}  // namespace velmora
