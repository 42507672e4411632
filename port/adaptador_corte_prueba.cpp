// A stand-in for an adapter's driver library that ends the process at a
// chosen write, as a kill or a power cut would, for the resume tests. Every
// write it takes is appended at once to the file VELMORA_PRUEBA_ESCRITURAS
// ("PORT BYTE", one a line); the write numbered VELMORA_PRUEBA_CORTE (from 1)
// kills the process before it is made.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long numero = 0;

long corte() {
  static const long c = [] {
    const char* v = std::getenv("VELMORA_PRUEBA_CORTE");
    return v ? std::atol(v) : 0;
  }();
  return c;
}

int archivo() {
  static const int fd = [] {
    const char* v = std::getenv("VELMORA_PRUEBA_ESCRITURAS");
    return v ? ::open(v, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PortOut(unsigned short puerto,
                                                             unsigned char valor) {
  if (++numero == corte()) ::raise(SIGKILL);
  if (archivo() < 0) return;
  char linea[32];
  const int n = std::snprintf(linea, sizeof linea, "%u %u\n", puerto, valor);
  if (::write(archivo(), linea, static_cast<size_t>(n)) != n) ::_exit(125);
}
