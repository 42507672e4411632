// How soon a conversion stops once Ctrl+C or SIGTERM asks it to: a large
// drawing converted with the best optimisation on one thread, the stop asked
// at moments spread over the whole conversion, the worst wait reported.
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

void paradaConversion() {
  const std::string hpgl = prueba::hpglLargo();
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  op.optimizacion = Optimizacion::Mejor;
  // The whole conversion first: the stops are asked over its length.
  const auto t0 = Reloj::now();
  Convertir(hpgl, "grande.plt", op);
  const double total = std::chrono::duration<double>(Reloj::now() - t0).count();
  double peor = 0;
  constexpr int kMomentos = 8;
  for (int k = 0; k < kMomentos; ++k) {
    olvidarInterrupcion();
    Reloj::time_point fin;
    std::thread hilo([&] {
      try {
        Convertir(hpgl, "grande.plt", op);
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
  imprimirFigura("convert_stop_worst_ms", peor, "ms");
}

}  // namespace

void agregarFigurasParada(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"convert_stop_worst_ms", paradaConversion});
}

}  // namespace velmora
