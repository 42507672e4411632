// velmora-convert: a drawing, drill or CAM file in, a program file out.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "engine/conjunto_salida.h"
#include "app/convertir.h"
#include "app/opciones.h"
#include "engine/senales.h"

namespace {

// Ctrl+C, SIGTERM and every other signal that would end the program stop
// the conversion at its next step; the program ends with 128 + the signal. Once the
// program's files are being written, the handler removes their temporary
// files itself and ends at once, so that a write blocked on a slow disk
// cannot hold the stop; the earlier files stay as they were either way.
extern "C" void alPedirParada(int senal) {
  velmora::anotarSenal(senal);
  velmora::pedirInterrupcion();
  if (velmora::borrarTemporales()) {
    constexpr char kTexto[] = "velmora-convert: interrumpido\n";
    (void)!write(STDERR_FILENO, kTexto, sizeof kTexto - 1);
    _exit(velmora::estadoPorSenal());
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
  instalarSenalesDeFin(alPedirParada, false);
  // A file-size limit makes a write fail with EFBIG, reported as such,
  // instead of killing the program with its temporary files left.
  signal(SIGXFSZ, SIG_IGN);
  const int estado = ejecutarConversion(l.op, stderr, stdout);
  return estado == kSalidaInterrumpida ? estadoPorSenal() : estado;
}
