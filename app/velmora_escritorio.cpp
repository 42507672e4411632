// Writes the desktop entry from its template at build time, with the media
// types of every format the window opens taken from the one formats table.
//   velmora_escritorio PLANTILLA SALIDA
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "import/formatos.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: velmora_escritorio PLANTILLA SALIDA\n";
    return 2;
  }
  std::ifstream entrada(argv[1], std::ios::binary);
  std::string texto((std::istreambuf_iterator<char>(entrada)), {});
  const std::string marca = "@TIPOS_MIME@";
  const std::size_t donde = texto.find(marca);
  if (!entrada || donde == std::string::npos) {
    std::cerr << "velmora_escritorio: " << argv[1] << " no tiene " << marca << "\n";
    return 1;
  }
  texto.replace(donde, marca.size(), velmora::tiposMime());
  std::ofstream salida(argv[2], std::ios::binary);
  salida << texto;
  return salida.good() ? 0 : 1;
}
