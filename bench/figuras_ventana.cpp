// The window's figures: loading into the real list box, one point on the
// canvas image, the window program's resident memory, and the run clock's
// delay from switching on to its tick. They run offscreen unless a platform
// is chosen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figuras.h"
#include "port/puerto.h"
#include "ui/imagen_lienzo.h"
#include "ui/reloj_preciso.h"
#include "ui/ventana.h"

namespace velmora {
namespace {

int gArgc = 0;
char** gArgv = nullptr;

// Made once and never destroyed: the figures leave windows and clocks behind
// that must not outlive it.
QApplication& aplicacion() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(gArgc, gArgv);
  }();
  return *app;
}

void cargaVentana() {
  aplicacion();
  const std::string ruta = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/velmora-bench-ventana-32768.cnc";
  escribirPrograma32768(ruta);
  double mejor = 1e30;
  for (int intento = 0; intento < 3; ++intento) {
    PuertoSimulado puerto;
    RetardoVirtual retardo;
    VentanaPrincipal ventana(EntornoVentana{puerto, retardo});
    ventana.iniciar();
    ventana.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    ventana.cargarArchivo(ruta);
    mejor = std::min(mejor, t.nsecsElapsed() / 1e6);
  }
  std::remove(ruta.c_str());
  imprimirFigura("gui_load_32768_ms", mejor, "ms");
}

void puntoLienzo() {
  // A walk of points over the whole canvas and a little beyond it, made
  // beforehand, handed through the sink interface as the move routine does.
  ImagenLienzo imagen;
  imagen.ajustarOrigen();
  Lienzo& lienzo = imagen;
  std::vector<std::pair<float, float>> puntos(1 << 16);
  float x = 0, y = 0;
  for (auto& p : puntos) {
    x = x > 9000 ? 0 : x + 0.7f;
    y = y < -8000 ? 0 : y - 0.3f;
    p = {x, y};
  }
  constexpr int kVueltas = 300;
  double mejor = 1e30;
  for (int intento = 0; intento < 3; ++intento) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int v = 0; v < kVueltas; ++v)
      for (const auto& [px, py] : puntos) lienzo.marcarPunto(px, py, kRojo);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    mejor = std::min(mejor, ns / (static_cast<double>(kVueltas) * puntos.size()));
  }
  imprimirFigura("plot_point_ns", mejor, "ns");
}

void memoriaVentana() {
  // The window program beside this one, on the simulated machine.
  char propio[4096];
  const ssize_t n = readlink("/proc/self/exe", propio, sizeof propio - 1);
  if (n <= 0) return;
  propio[n] = '\0';
  std::string programa(propio);
  programa = programa.substr(0, programa.rfind('/') + 1) + "velmora";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    execl(programa.c_str(), programa.c_str(), "--port", "sim", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  double mb = -1;
  std::ifstream estado("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(estado, linea);)
    if (linea.rfind("VmRSS:", 0) == 0) mb = std::atof(linea.c_str() + 6) / 1024.0;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (mb < 0) {
    std::fprintf(stderr, "velmora-bench: no se pudo medir %s\n", programa.c_str());
    return;
  }
  imprimirFigura("gui_idle_rss_mb", mb, "MB");
}

void periodoReloj() {
  aplicacion();
  RelojPreciso reloj;
  std::vector<double> demoras;
  std::chrono::steady_clock::time_point t0;
  bool llego = false;
  QObject::connect(&reloj, &RelojPreciso::tick, [&] {
    demoras.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    reloj.apagar();
    llego = true;
  });
  for (int i = 0; i < 2000; ++i) {
    llego = false;
    t0 = std::chrono::steady_clock::now();
    reloj.encender();
    while (!llego) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  std::sort(demoras.begin(), demoras.end());
  imprimirFigura("tick_period_median_us", demoras[demoras.size() / 2], "us");
}

}  // namespace

void agregarFigurasVentana(std::vector<std::pair<std::string, std::function<void()>>>& figuras,
                           int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  figuras.push_back({"gui_load_32768_ms", cargaVentana});
  figuras.push_back({"plot_point_ns", puntoLienzo});
  figuras.push_back({"gui_idle_rss_mb", memoriaVentana});
  figuras.push_back({"tick_period_median_us", periodoReloj});
}

}  // namespace velmora
