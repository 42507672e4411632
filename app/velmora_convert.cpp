// velmora-convert: a drawing, drill or CAM file in, a program file out.
#include <csignal>
#include <cstdio>

#include "app/convertir.h"
#include "app/opciones.h"

namespace {

// Ctrl+C and SIGTERM stop the conversion at its next step; what it had
// written so far is removed and the earlier program stays.
extern "C" void alPedirParada(int) { velmora::pedirInterrupcion(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  LineaConvertir l;
  std::string error, ayuda;
  const bool leida =
      analizarOpcionesConvertir(std::vector<std::string>(argv + 1, argv + argc), l, error, ayuda);
  if (const auto fin = finPorLineaOrdenes("velmora-convert", leida, error, ayuda, l.ayuda, l.version))
    return *fin;
  struct sigaction sa {};
  sa.sa_handler = alPedirParada;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return convertirArchivo(l.op, stderr, stdout);
}
