// The real-time figures: how much longer than its estimate a real-time job
// on the simulated machine takes while every core is kept busy by another
// process, with and without --rt-priority, and how much of that the steps'
// delays explain. It lasts a minute or more, so it runs only when named.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/corrida.h"
#include "bench/figuras.h"

namespace velmora {
namespace {

void razonRetrasoCargado() {
  const std::string ruta = escribirTrabajoTiempoReal();
  OpcionesCorrida op;
  op.programa = ruta;
  const double previsto = correr(op).tiempoMaquinaS;
  op.tiempoReal = true;
  CargaProcesadores carga;
  for (const bool prioridad : {true, false}) {
    op.prioridadTiempoReal = prioridad;
    const auto t0 = std::chrono::steady_clock::now();
    const ResultadoCorrida r = correr(op, nullptr, nullptr, nullptr, stderr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    std::fprintf(stderr, "  %s: %.3f s for %.3f s estimated, %lld of %lld steps late, worst %.1f ms, %.3f s of delays, %zu busy processes\n",
                 prioridad ? "--rt-priority" : "normal priority", s, previsto,
                 static_cast<long long>(r.retrasos.tarde), static_cast<long long>(r.retrasos.pasos),
                 static_cast<double>(r.retrasos.peorNs) * 1e-6, static_cast<double>(r.retrasos.totalNs) * 1e-9,
                 carga.procesos());
    imprimirFigura(prioridad ? "late_run_ratio_loaded" : "late_run_ratio_loaded_normal_priority",
                   s / previsto, "x");
    // How much of the time lost the steps' delays account for, on the run's
    // own clock against the same estimate.
    if (!prioridad)
      imprimirFigura("lateness_explained",
                     static_cast<double>(r.retrasos.totalNs) * 1e-9 / (r.tiempoRealS - previsto), "");
  }
  std::remove(ruta.c_str());
}

}  // namespace

CargaProcesadores::CargaProcesadores() {
  const unsigned nucleos = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < nucleos; ++i) {
    const pid_t p = fork();
    if (p == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) asm volatile("" ::: "memory");
    }
    if (p > 0) hijos_.push_back(p);
  }
}

CargaProcesadores::~CargaProcesadores() {
  for (pid_t p : hijos_) kill(p, SIGKILL);
  for (pid_t p : hijos_) waitpid(p, nullptr, 0);
}

std::string escribirTrabajoTiempoReal() {
  const std::string ruta = archivoTemporal("velmora-bench-tiempo-real.cnc");
  std::ofstream(ruta, std::ios::binary) << "PU0,0;\r\nPD7000,3000;\r\nPD14000,0;\r\nSP\r\n";
  return ruta;
}

void agregarFigurasTiempoReal(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.emplace_back("late_run_ratio_loaded", razonRetrasoCargado);
  figuras.emplace_back("lateness_explained", razonRetrasoCargado);
}

}  // namespace velmora
