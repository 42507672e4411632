// A stand-in for an adapter's driver library, loaded by the lib backend's
// tests: it records every (port, byte) it is handed and which of its two
// routines took it.
#include <cstddef>

namespace {

struct Anotacion {
  unsigned short puerto;
  unsigned char valor;
  int rutina;  // 1 PortOut, 2 EscribirPuerto
};

constexpr int kCapacidad = 256;
Anotacion anotaciones[kCapacidad];
int cuenta = 0;  // may pass kCapacidad; later records are then dropped

void anotar(unsigned short puerto, unsigned char valor, int rutina) {
  if (cuenta < kCapacidad) anotaciones[cuenta] = {puerto, valor, rutina};
  ++cuenta;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void PortOut(unsigned short puerto,
                                                     unsigned char valor) {
  anotar(puerto, valor, 1);
}

__attribute__((visibility("default"))) void EscribirPuerto(unsigned short puerto,
                                                           unsigned char valor) {
  anotar(puerto, valor, 2);
}

// Number of calls so far; with i in range, fills the i-th record.
__attribute__((visibility("default"))) int AdaptadorPruebaLeer(int i, unsigned short* puerto,
                                                               unsigned char* valor,
                                                               int* rutina) {
  if (i >= 0 && i < cuenta && i < kCapacidad) {
    *puerto = anotaciones[i].puerto;
    *valor = anotaciones[i].valor;
    *rutina = anotaciones[i].rutina;
  }
  return cuenta;
}

__attribute__((visibility("default"))) void AdaptadorPruebaVaciar() { cuenta = 0; }
}
