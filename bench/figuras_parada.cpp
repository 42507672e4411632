// How soon a conversion stops once Ctrl+C or SIGTERM asks it to: a large
// drawing converted with the best optimisation on one thread, and hostile
// SVG files, the stop asked at moments spread over each whole conversion,
// the worst wait reported.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/figuras.h"
#include "import/conversion.h"
#include "import/prueba_comun.h"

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
// and the SVG files whose regions, font lists and markers once grew without
// a bound.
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

}  // namespace

void agregarFigurasParada(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"convert_stop_worst_ms", paradaConversion});
  figuras.push_back({"convert_100000_pens_ms", conversionPlumas});
}

}  // namespace velmora
