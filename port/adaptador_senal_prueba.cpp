// A stand-in for an adapter's driver library that sends its own process a
// signal at a chosen write: VELMORA_PRUEBA_SENAL="N:K" sends signal N when
// the K-th byte (counted from 1) is handed to it, so that a test chooses the
// instant by the machine's own steps, never by a clock.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long cuenta = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) void PortOut(unsigned short, unsigned char) {
  static int senal = 0;
  static long en = -1;
  if (en < 0) {
    en = 0;
    if (const char* t = std::getenv("VELMORA_PRUEBA_SENAL"))
      if (std::sscanf(t, "%d:%ld", &senal, &en) != 2) en = 0;
  }
  if (++cuenta == en) kill(getpid(), senal);
}
