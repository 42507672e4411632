// The importer's figures: SVG file to program lines in MB/s, and the pen-up
// travel of the fast optimiser against a plain nearest-next order, on random
// strokes and on random holes, with the optimiser's time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/figuras.h"
#include "import/conversion.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

double segundosDesde(Reloj::time_point t0) {
  return std::chrono::duration<double>(Reloj::now() - t0).count();
}

// 1,000 paths of 50 cubic segments each, on an A4 page in millimetres.
std::string svgGenerado() {
  std::mt19937 g(42);
  std::uniform_real_distribution<double> pos(10, 200), paso(-3, 3);
  std::string s =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" "
      "height=\"297mm\" viewBox=\"0 0 210 297\">\n";
  char b[160];
  for (int p = 0; p < 1000; ++p) {
    double x = pos(g), y = pos(g);
    std::snprintf(b, sizeof b, "<path d=\"M%.3f,%.3f", x, y);
    s += b;
    for (int k = 0; k < 50; ++k) {
      std::snprintf(b, sizeof b, " C%.3f,%.3f %.3f,%.3f %.3f,%.3f", x + paso(g), y + paso(g), x + paso(g),
                    y + paso(g), x + paso(g), y + paso(g));
      s += b;
    }
    s += "\" fill=\"none\" stroke=\"black\"/>\n";
  }
  return s + "</svg>\n";
}

void svgMbPorSegundo() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string ruta = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-bench-50000.svg";
  const std::string svg = svgGenerado();
  std::ofstream(ruta, std::ios::binary) << svg;
  double mejor = 0;
  for (int intento = 0; intento < 3; ++intento) {
    const auto t0 = Reloj::now();
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream datos;
    datos << f.rdbuf();
    const Conversion c = Convertir(datos.str(), ruta, {});
    const double s = segundosDesde(t0);
    if (c.programa.lineas < 50000) std::fprintf(stderr, "velmora-bench: el SVG dio pocas líneas\n");
    mejor = std::max(mejor, static_cast<double>(svg.size()) / 1e6 / s);
  }
  std::remove(ruta.c_str());
  imprimirFigura("import_svg_mb_per_s", mejor, "MB/s");
}

DibujoU azar(bool taladro, int cuantos, unsigned semilla) {
  std::mt19937 g(semilla);
  std::uniform_int_distribution<int64_t> pos(0, 20000), paso(-100, 100);
  DibujoU d;
  d.grupos.push_back({"", taladro, {}});
  for (int i = 0; i < cuantos; ++i) {
    const PuntoU a{pos(g), pos(g)};
    if (taladro) d.grupos[0].trazos.push_back({a});
    else d.grupos[0].trazos.push_back({a, {a.x + paso(g), a.y + paso(g)}});
  }
  return d;
}

// Pen-up travel of `fast` over a plain nearest-next order.
void frenteAlVecino(bool taladro, int cuantos, const char* figura) {
  DibujoU d = azar(taladro, cuantos, 7);
  const double vecino = static_cast<double>(recorridoVecinoMasCercano(d));
  OpcionesOptimizacion op;
  op.tolerancia = -1;
  const auto t0 = Reloj::now();
  Optimizar(d, op);
  const double ms = segundosDesde(t0) * 1e3;
  imprimirFigura(figura, static_cast<double>(recorridoEnVacio(d)) / vecino, "ratio");
  if (!taladro) imprimirFigura("optimize_fast_ms", ms, "ms");
}

}  // namespace

void agregarFigurasImportar(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"import_svg_mb_per_s", svgMbPorSegundo});
  figuras.push_back({"travel_vs_greedy_plot", [] { frenteAlVecino(false, 20000, "travel_vs_greedy_plot"); }});
  figuras.push_back({"travel_vs_greedy_drill", [] { frenteAlVecino(true, 5000, "travel_vs_greedy_drill"); }});
}

}  // namespace velmora
