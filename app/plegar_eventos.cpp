// plegar-eventos: the folded form of an event log and back, for the golden
// sessions beside the examples (not installed).
//
//   plegar-eventos < NAME.log > NAME.eventos       fold
//   plegar-eventos -d < NAME.eventos > NAME.log    unfold
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/registro_plegado.h"

int main(int argc, char** argv) {
  const bool desplegar = argc == 2 && std::string(argv[1]) == "-d";
  if (argc > 2 || (argc == 2 && !desplegar)) {
    std::fputs("uso: plegar-eventos [-d] < ENTRADA > SALIDA\n", stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::string entrada((std::istreambuf_iterator<char>(std::cin)), {});
  std::string salida;
  if (desplegar) {
    std::string error;
    if (!velmora::desplegarRegistro(entrada, salida, error)) {
      std::fprintf(stderr, "plegar-eventos: %s\n", error.c_str());
      return 1;
    }
  } else {
    salida = velmora::plegarRegistro(entrada);
  }
  std::cout << salida;
  return std::cout.good() ? 0 : 1;
}
