// How soon a conversion stops once Ctrl+C or SIGTERM asks it to: a large
// drawing converted with the best optimisation on one thread, and hostile
// SVG files, the stop asked at moments spread over each whole conversion,
// the worst wait reported; the window program sent Ctrl+C while it
// converts a drawing named at its start; and the time and memory the
// converter program takes over those files.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/figuras.h"
#include "import/conversion.h"
#include "import/prueba_comun.h"
#include "import/prueba_gzip.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

// 100,000 pen changes, each pen drawing one stroke: a file whose pen
// bookkeeping must cost in proportion to the pens.
std::string hpglPlumas() {
  std::string hpgl = "IN;";
  for (int i = 1; i <= 100000; ++i)
    hpgl += "SP" + std::to_string(i) + ";PU" + std::to_string(i % 1000) + ",0;PD" + std::to_string(i % 1000) + ",10;";
  return hpgl;
}

// The worst wait over one input, the stops asked at moments spread over a
// whole conversion of it.
double peorParada(const std::string& datos, const std::string& nombre, const OpcionesImportacion& op) {
  // The whole conversion first: the stops are asked over its length.
  const auto t0 = Reloj::now();
  try {
    Convertir(datos, nombre, op);
  } catch (const ErrorImportacion&) {
  }
  const double total = std::chrono::duration<double>(Reloj::now() - t0).count();
  double peor = 0;
  constexpr int kMomentos = 8;
  for (int k = 0; k < kMomentos; ++k) {
    olvidarInterrupcion();
    Reloj::time_point fin;
    std::thread hilo([&] {
      try {
        Convertir(datos, nombre, op);
      } catch (const ErrorImportacion&) {
      }
      fin = Reloj::now();
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(total * (k + 0.5) / kMomentos));
    const auto pedida = Reloj::now();
    pedirInterrupcion();
    hilo.join();
    if (fin > pedida) peor = std::max(peor, std::chrono::duration<double, std::milli>(fin - pedida).count());
  }
  olvidarInterrupcion();
  return peor;
}

// The large HPGL drawing and one of 100,000 pens with the best optimisation,
// the SVG files whose regions, font lists and markers once grew without a
// bound, and an SVGZ that unpacks past its bound.
void paradaConversion() {
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  op.optimizacion = Optimizacion::Mejor;
  double peor = std::max(peorParada(prueba::hpglLargo(), "grande.plt", op), peorParada(hpglPlumas(), "plumas.plt", op));
  for (const prueba::SvgAmplificador& a : prueba::svgAmplificadores()) {
    OpcionesImportacion svg;
    svg.formato = Formato::Svg;
    peor = std::max(peor, peorParada(a.bytes, a.archivo, svg));
  }
  OpcionesImportacion svgz;
  svgz.formato = Formato::Svgz;
  peor = std::max(peor, peorParada(prueba::svgzMasDe256Mb(), "z.svgz", svgz));
  imprimirFigura("convert_stop_worst_ms", peor, "ms");
}

// The whole conversion of the 100,000 pens.
void conversionPlumas() {
  const std::string hpgl = hpglPlumas();
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  const auto t0 = Reloj::now();
  Convertir(hpgl, "plumas.plt", op);
  imprimirFigura("convert_100000_pens_ms", std::chrono::duration<double, std::milli>(Reloj::now() - t0).count(), "ms");
}

// The large drawing, the 100,000 pens, the amplifying SVG files and the SVGZ
// past its bound, each with the name it is written under.
// In a forked child before its exec: a profile, state and work folder of
// its own (nothing of this machine's), offscreen, and no output.
void aislarHijo(const std::string& base) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  setenv("XDG_STATE_HOME", base.c_str(), 1);
  setenv("VELMORA_TRABAJO", base.c_str(), 1);
  unsetenv("VELMORA_MAQUINA");
  if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
    _exit(127);
}

std::vector<std::pair<std::string, std::string>> dibujosHostiles() {
  std::vector<std::pair<std::string, std::string>> dibujos = {{"grande.plt", prueba::hpglLargo()},
                                                              {"plumas.plt", hpglPlumas()}};
  for (const prueba::SvgAmplificador& a : prueba::svgAmplificadores()) dibujos.push_back({a.archivo, a.bytes});
  dibujos.push_back({"z.svgz", prueba::svgzMasDe256Mb()});
  return dibujos;
}

// velmora-convert on each of those files, from its start to its end with the
// program written or the drawing refused: the longest wall time and the
// largest peak resident memory of any.
void conversionesHostiles() {
  char carpeta[] = "/tmp/velmora-bench-hostil-XXXXXX";
  if (!mkdtemp(carpeta)) return;
  const std::string base = carpeta;
  double peorMs = 0;
  long picoKb = 0;
  for (const auto& [nombre, datos] : dibujosHostiles()) {
    const std::string ruta = base + "/" + nombre, salida = base + "/salida.cnc";
    std::ofstream(ruta, std::ios::binary) << datos;
    const auto t0 = Reloj::now();
    const pid_t pid = fork();
    if (pid == 0) {
      aislarHijo(base);
      execl(VELMORA_CONVERT, VELMORA_CONVERT, ruta.c_str(), "-o", salida.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int estado = 0;
    rusage uso{};
    wait4(pid, &estado, 0, &uso);
    peorMs = std::max(peorMs, std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
    picoKb = std::max(picoKb, uso.ru_maxrss);
    if (!WIFEXITED(estado) || (WEXITSTATUS(estado) != 0 && WEXITSTATUS(estado) != 8))
      std::fprintf(stderr, "velmora-bench: velmora-convert con %s: %s %d\n", nombre.c_str(),
                   WIFEXITED(estado) ? "estado" : "señal", WIFEXITED(estado) ? WEXITSTATUS(estado) : WTERMSIG(estado));
  }
  std::error_code e;
  std::filesystem::remove_all(base, e);
  imprimirFigura("convert_hostile_worst_ms", peorMs, "ms");
  imprimirFigura("convert_hostile_peak_mb", picoKb / 1024.0, "MB");
}

// Ctrl+C to the window program started with a drawing to convert (the best
// optimisation, on the simulated machine, offscreen), sent at moments from
// 50 ms to 1.6 s after the start: during its start-up, its conversion and
// after it. The worst wait from the signal to the program's end; an end by
// anything but status 130, or none within 5 s, is said.
void paradaVentana() {
  char carpeta[] = "/tmp/velmora-bench-parada-XXXXXX";
  if (!mkdtemp(carpeta)) return;
  const std::string base = carpeta;
  double peor = 0;
  bool bien = true;
  for (const auto& [nombre, datos] : dibujosHostiles()) {
    const std::string ruta = base + "/" + nombre;
    std::ofstream(ruta, std::ios::binary) << datos;
    for (const int ms : {50, 100, 200, 400, 800, 1600}) {
      const pid_t pid = fork();
      if (pid == 0) {
        aislarHijo(base);
        execl(VELMORA_VENTANA, VELMORA_VENTANA, "--port", "sim", "--optimize", "best", ruta.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      const auto pedida = Reloj::now();
      kill(pid, SIGINT);
      int estado = 0;
      while (waitpid(pid, &estado, WNOHANG) == 0) {
        if (Reloj::now() - pedida > std::chrono::seconds(5)) {
          kill(pid, SIGKILL);
          waitpid(pid, &estado, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      peor = std::max(peor, std::chrono::duration<double, std::milli>(Reloj::now() - pedida).count());
      if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 130) {
        std::fprintf(stderr, "velmora-bench: la ventana con %s, Ctrl+C a los %d ms: %s %d\n", nombre.c_str(), ms,
                     WIFEXITED(estado) ? "estado" : "señal", WIFEXITED(estado) ? WEXITSTATUS(estado) : WTERMSIG(estado));
        bien = false;
      }
    }
  }
  std::error_code e;
  std::filesystem::remove_all(base, e);
  if (bien) imprimirFigura("gui_stop_worst_ms", peor, "ms");
}

}  // namespace

void agregarFigurasParada(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"convert_stop_worst_ms", paradaConversion});
  figuras.push_back({"convert_100000_pens_ms", conversionPlumas});
  figuras.push_back({"gui_stop_worst_ms", paradaVentana});
  figuras.push_back({"convert_hostile_worst_ms", conversionesHostiles});
}

}  // namespace velmora
