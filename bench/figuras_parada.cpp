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

// The large HPGL drawing with the best optimisation, and the SVG files whose
// regions, font lists and markers once grew without a bound.
void paradaConversion() {
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  op.optimizacion = Optimizacion::Mejor;
  double peor = peorParada(prueba::hpglLargo(), "grande.plt", op);
  for (const prueba::SvgAmplificador& a : prueba::svgAmplificadores()) {
    OpcionesImportacion svg;
    svg.formato = Formato::Svg;
    peor = std::max(peor, peorParada(a.bytes, a.archivo, svg));
  }
  imprimirFigura("convert_stop_worst_ms", peor, "ms");
}

}  // namespace

void agregarFigurasParada(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"convert_stop_worst_ms", paradaConversion});
}

}  // namespace velmora
