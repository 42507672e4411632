// velmora-convert: a drawing, drill or CAM file in, a program file out.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "app/conjunto_salida.h"
#include "app/convertir.h"
#include "app/opciones.h"

namespace {

// Ctrl+C and SIGTERM stop the conversion at its next step. Once the
// program's files are being written, the handler removes their temporary
// files itself and ends at once, so that a write blocked on a slow disk
// cannot hold the stop; the earlier files stay as they were either way.
extern "C" void alPedirParada(int) {
  velmora::pedirInterrupcion();
  if (velmora::borrarTemporales()) {
    constexpr char kTexto[] = "velmora-convert: interrumpido\n";
    (void)!write(STDERR_FILENO, kTexto, sizeof kTexto - 1);
    _exit(velmora::kSalidaInterrumpida);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  LineaConvertir l;
  std::string error, ayuda;
  const bool leida =
      analizarOpcionesConvertir(std::vector<std::string>(argv + 1, argv + argc), l, error, ayuda);
  if (const auto fin = finPorLineaOrdenes("velmora-convert", leida, error, ayuda, l.ayuda, l.version))
    return *fin;
  if (const auto fin = finPorPerfil("velmora-convert", l.errorPerfil)) return *fin;
  struct sigaction sa {};
  sa.sa_handler = alPedirParada;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  // A file-size limit makes a write fail with EFBIG, reported as such,
  // instead of killing the program with its temporary files left.
  signal(SIGXFSZ, SIG_IGN);
  return convertirArchivo(l.op, stderr, stdout);
}
