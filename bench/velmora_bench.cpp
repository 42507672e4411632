// velmora-bench: the speed figures of the engine, the runner, the loader and
// the window, one per line as "NAME: VALUE UNIT". Names on the command line
// pick figures; without any, all of them run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/corrida.h"
#include "app/opciones.h"
#include "bench/figuras.h"
#include "engine/comprobador_bobinas.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "program/programa.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

double segundosDesde(Reloj::time_point t0) {
  return std::chrono::duration<double>(Reloj::now() - t0).count();
}

void xyPasadas() {
  // A long diagonal at travel speed 15 with the tool down: 10 million passes,
  // every byte through the coil check as in the window and the runner.
  double mejor = 0;
  for (int intento = 0; intento < 3; ++intento) {
    MaquinaMemoria b;
    PuertoVigilado vigilado(b.puerto);
    Maquina m{b.estado, b.lista, b.ajustes, b.reloj, b.lienzo, vigilado, b.retardo, b.avisos};
    b.ajustes.desplazamiento = 15;
    b.estado.plumaAbajo = -1;
    b.estado.comando = "XY";
    b.estado.destinoX = 10000000;
    b.estado.destinoY = 7000000;
    const auto t0 = Reloj::now();
    Mover(m);
    const double s = segundosDesde(t0);
    mejor = std::max(mejor, static_cast<double>(b.retardo.esperas()) / s);
  }
  imprimirFigura("xy_passes_per_s", mejor, "passes/s");
}

void precisionRetardo() {
  // Retardo(70) at the default unit, 700 us, measured 2,000 times.
  RetardoCalibrado r;
  const double objetivoUs = 70 * kUnidadRetardoPorDefectoUs;
  std::vector<double> error, exceso;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Reloj::now();
    r.esperar(70);
    const double us = segundosDesde(t0) * 1e6;
    error.push_back(std::fabs(us - objetivoUs) / objetivoUs * 100.0);
    exceso.push_back(std::max(0.0, us - objetivoUs));
  }
  std::sort(error.begin(), error.end());
  std::sort(exceso.begin(), exceso.end());
  imprimirFigura("pacing_error_median_pct", error[error.size() / 2], "%");
  imprimirFigura("pacing_overshoot_p99_us", exceso[exceso.size() * 99 / 100], "us");
}

// The generated drawings' numbers: a fixed sequence, so every run measures
// the same drawing.
struct Azar {
  unsigned semilla = 12345;
  // A number from 0 to n - 1.
  int operator()(int n) {
    semilla = semilla * 1103515245u + 12345u;
    return static_cast<int>((semilla >> 16) % static_cast<unsigned>(n));
  }
};

// A generated 30,000-line drawing written to `ruta`: a walk of tool-down
// lines of some hundreds of units each, and the options of a run of it at
// depth 0 and travel speed 15, so that every step is an XY pass.
OpcionesCorrida recorrido30000(const std::string& ruta) {
  std::ofstream f(ruta, std::ios::binary);
  Azar azar;
  for (int i = 0; i < 29999; ++i)
    f << "PD" << 1000 + azar(6000) << "," << 1000 + azar(6000) << ";\r\n";
  f << "SP\r\n";
  OpcionesCorrida op;
  op.programa = ruta;
  op.profundidad = "0";
  op.desplazamiento = 15;
  return op;
}

void pasadasCorrida() {
  const std::string ruta = archivoTemporal("velmora-bench-30000.cnc");
  const OpcionesCorrida op = recorrido30000(ruta);
  PuertoNulo puerto;
  double mejor = 0;
  for (int intento = 0; intento < 2; ++intento) {
    const auto t0 = Reloj::now();
    const ResultadoCorrida r = correr(op, &puerto);
    const double s = segundosDesde(t0);
    mejor = std::max(mejor, static_cast<double>(r.pasadasXY) / s);
  }
  std::remove(ruta.c_str());
  imprimirFigura("runner_passes_per_s", mejor, "passes/s");
}

void costoDiario() {
  // The runner's drawing counted in machine time, with the job journal
  // kept (a moment before every tick and every move, each write counted)
  // against without it: passes per second, the better of five each, taken
  // in turn so that both meet the same machine.
  const std::string ruta = archivoTemporal("velmora-bench-diario.cnc");
  OpcionesCorrida op = recorrido30000(ruta);
  PuertoNulo puerto;
  double mejor[2] = {0, 0};
  for (int intento = 0; intento < 5; ++intento)
    for (const bool diario : {false, true}) {
      op.diarioEnVirtual = diario;
      op.trabajoNuevo = true;
      const auto t0 = Reloj::now();
      const ResultadoCorrida r = correr(op, &puerto);
      const double s = segundosDesde(t0);
      mejor[diario] = std::max(mejor[diario], static_cast<double>(r.pasadasXY) / s);
    }
  std::remove(ruta.c_str());
  std::fprintf(stderr, "  %.4g passes/s without the journal, %.4g with it\n", mejor[0], mejor[1]);
  imprimirFigura("journal_overhead", mejor[1] / mejor[0], "");
}

void previaPng() {
  // A generated 32,768-line drawing of short strokes all over the canvas (a
  // random walk of steps up to 40 units, the tool raised every 50th line),
  // previewed as velmora-run --png previews it: load, virtual run, picture.
  // The same drawing as HPGL (IN;SP1; then the same PU/PD lines) is what a
  // plain HPGL-to-PNG renderer is timed on for comparison.
  const std::string ruta = archivoTemporal("velmora-bench-previa.cnc");
  const std::string png = archivoTemporal("velmora-bench-previa.png");
  {
    std::ofstream f(ruta, std::ios::binary);
    Azar azar;
    int x = 4000, y = 3500;
    for (int i = 0; i < 32767; ++i) {
      x = std::clamp(x + azar(81) - 40, 100, 7900);
      y = std::clamp(y + azar(81) - 40, 100, 6900);
      f << (i % 50 == 0 ? "PU" : "PD") << x << "," << y << ";\r\n";
    }
    f << "SP\r\n";
  }
  OpcionesCorrida op;
  op.programa = ruta;
  op.profundidad = "0";
  op.png = png;
  double mejor = 1e9;
  for (int intento = 0; intento < 5; ++intento) {
    const auto t0 = Reloj::now();
    correr(op);
    mejor = std::min(mejor, segundosDesde(t0));
  }
  std::remove(ruta.c_str());
  std::remove(png.c_str());
  imprimirFigura("png_preview_32768_ms", mejor * 1e3, "ms");
}

void lineasCarga() {
  const std::string ruta = archivoTemporal("velmora-bench-32768.cnc");
  escribirPrograma32768(ruta);
  double mejor = 0;
  for (int intento = 0; intento < 5; ++intento) {
    MaquinaMemoria b;
    const auto t0 = Reloj::now();
    const ResultadoCarga c = CargarArchivo(b.m, ruta);
    const double s = segundosDesde(t0);
    mejor = std::max(mejor, c.lineas / s);
  }
  std::remove(ruta.c_str());
  imprimirFigura("load_lines_per_s", mejor, "lines/s");
}

}  // namespace

std::string archivoTemporal(const std::string& nombre) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + nombre;
}

void imprimirFigura(const char* nombre, double valor, const char* unidad) {
  std::printf("%s: %.6g %s\n", nombre, valor, unidad);
  std::fflush(stdout);
}

void escribirPrograma32768(const std::string& ruta) {
  std::ofstream f(ruta, std::ios::binary);
  for (int i = 0; i < 32767; ++i) f << "PD" << (i % 5000) << "," << (i % 3000) << ";\r\n";
  f << "SP\r\n";
}

}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::pair<std::string, std::function<void()>>> figuras = {
      {"xy_passes_per_s", xyPasadas},
      {"pacing", precisionRetardo},
      {"runner_passes_per_s", pasadasCorrida},
      {"journal_overhead", costoDiario},
      {"load_lines_per_s", lineasCarga},
      {"png_preview_32768_ms", previaPng},
  };
  agregarFigurasVentana(figuras, argc, argv);
  agregarFigurasImportar(figuras);
  agregarFigurasParada(figuras);
  agregarFigurasMovimiento(figuras);
  agregarFigurasTiempoMaquina(figuras);

  // Figures that take minutes run only when named.
  std::vector<std::pair<std::string, std::function<void()>>> aPeticion;
  agregarFigurasTiempoReal(aPeticion);
  agregarFigurasVentanaTiempoReal(aPeticion);

  std::string lista;
  for (const auto& f : figuras) lista += "  " + f.first + "\n";
  lista += "Solo cuando se nombran:\n";
  for (const auto& f : aPeticion) lista += "  " + f.first + "\n";
  bool ayuda = false, version = false;
  std::vector<std::string> pedidas;
  auto app = crearLineaOrdenes(
      "velmora-bench",
      "Uso: velmora-bench [OPCIONES] [FIGURA...]\n"
      "Mide las figuras de velocidad, una por línea como \"NOMBRE: VALOR UNIDAD\";\n"
      "sin FIGURA, todas.\n",
      "Figuras:\n" + lista);
  app->add_flag("--version", version, kDescripcionVersion);
  app->add_flag("-h,--help", ayuda, "esta ayuda");
  app->add_option("FIGURA", pedidas);
  std::string error;
  if (!analizarLineaOrdenes(*app, {argv + 1, argv + argc}, error)) {
    std::fprintf(stderr, "velmora-bench: %s (véase velmora-bench --help)\n", error.c_str());
    return kSalidaUso;
  }
  if (ayuda) {
    std::fputs(textoAyuda(*app).c_str(), stdout);
    return kSalidaBien;
  }
  if (version) {
    std::fputs(textoVersion("velmora-bench").c_str(), stdout);
    return kSalidaBien;
  }

  // The state folders (the job journal among them) in a folder of the
  // bench's own, never the machine's.
  std::string estado = archivoTemporal("velmora-bench-estado-XXXXXX");
  if (mkdtemp(estado.data()) == nullptr) {
    std::fprintf(stderr, "velmora-bench: no se puede crear %s\n", estado.c_str());
    return kSalidaEscritura;
  }
  setenv("XDG_STATE_HOME", estado.c_str(), 1);
  setenv("VELMORA_TRABAJO", (estado + "/velmora").c_str(), 1);
  struct BorrarAlSalir {
    std::string ruta;
    ~BorrarAlSalir() {
      std::error_code e;
      std::filesystem::remove_all(ruta, e);
    }
  } borrar{estado};

  bool alguna = false;
  for (const auto& [nombre, figura] : figuras) {
    const bool pedida =
        pedidas.empty() || std::find(pedidas.begin(), pedidas.end(), nombre) != pedidas.end();
    if (pedida) {
      figura();
      alguna = true;
    }
  }
  for (const auto& [nombre, figura] : aPeticion) {
    if (std::find(pedidas.begin(), pedidas.end(), nombre) != pedidas.end()) {
      figura();
      alguna = true;
    }
  }
  if (!alguna) {
    std::fprintf(stderr, "velmora-bench: ninguna figura se llama así; hay:");
    for (const auto& f : figuras) std::fprintf(stderr, " %s", f.first.c_str());
    for (const auto& f : aPeticion) std::fprintf(stderr, " %s", f.first.c_str());
    std::fprintf(stderr, "\n");
    return kSalidaUso;
  }
  return 0;
}
