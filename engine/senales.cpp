// Catching every signal that would end the program.
#include "engine/senales.h"

#include <atomic>

namespace velmora {
namespace {

// Holds 0 until the first signal is noted. The assertion below it matters because a signal handler
// may only use an atomic that takes no lock.
std::atomic<int> gPrimera{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

const std::vector<int>& senalesDeFin() {
  static const std::vector<int> lista = [] {
    std::vector<int> l{SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                       SIGUSR2, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGPWR
    l.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    l.push_back(SIGSTKFLT);
#endif
    // glibc works out SIGRTMIN and SIGRTMAX at run time, so these are added by a loop.
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) l.push_back(n);
    return l;
  }();
  return lista;
}

sigset_t conjuntoSenalesDeFin() {
  sigset_t s;
  sigemptyset(&s);
  for (int n : senalesDeFin()) sigaddset(&s, n);
  return s;
}

bool instalarSenalesDeFin(void (*manejador)(int), bool reiniciar) {
  struct sigaction sa {};
  sa.sa_handler = manejador;
  sa.sa_mask = conjuntoSenalesDeFin();
  sa.sa_flags = reiniciar ? SA_RESTART : 0;
  bool bien = true;
  // sigaction stands left of the &&, so one refusal does not keep the later signals from being
  // set.
  for (int n : senalesDeFin()) bien = sigaction(n, &sa, nullptr) == 0 && bien;
  return bien;
}

void anotarSenal(int senal) noexcept {
  int nada = 0;
  // The exchange succeeds only while the value is 0, so a second signal leaves the first in place.
  gPrimera.compare_exchange_strong(nada, senal, std::memory_order_relaxed);
}

int senalRecibida() noexcept { return gPrimera.load(std::memory_order_relaxed); }

}  // namespace velmora
