// velmora-convert: a drawing, drill or CAM file in, a program file out.
#include <cstdio>

#include "app/convertir.h"
#include "app/opciones.h"

int main(int argc, char** argv) {
  using namespace velmora;
  LineaConvertir l;
  std::string error, ayuda;
  const bool leida =
      analizarOpcionesConvertir(std::vector<std::string>(argv + 1, argv + argc), l, error, ayuda);
  if (const auto fin = finPorLineaOrdenes("velmora-convert", leida, error, ayuda, l.ayuda, l.version))
    return *fin;
  return convertirArchivo(l.op, stderr, stdout);
}
