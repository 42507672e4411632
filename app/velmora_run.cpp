// velmora-run: one operator session on a program file, without a window:
// preview a drawing, check a program before it cuts, estimate its time, or
// drive the machine from a terminal (--realtime).
#include <csignal>
#include <cstdio>
#include <string>

#include "app/corrida.h"

namespace {

std::atomic<bool> gParar{false};

extern "C" void alPedirParada(int) { gParar.store(true, std::memory_order_relaxed); }

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  OpcionesCorrida op;
  std::string error;
  if (!analizarOpciones(argc, argv, op, error)) {
    std::fprintf(stderr, "velmora-run: %s\n%s", error.c_str(), kAyudaCorrida);
    return kSalidaUso;
  }
  if (op.ayuda) {
    std::fputs(kAyudaCorrida, stdout);
    return kSalidaBien;
  }

  struct sigaction sa {};
  sa.sa_handler = alPedirParada;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // With the event log on standard output, everything else goes to stderr.
  std::FILE* salida = op.eventos == "-" ? stderr : stdout;
  const ResultadoCorrida r = correr(op, nullptr, &gParar, salida, stderr);
  if (r.fin == FinCorrida::NoEmpezo || (r.estado != kSalidaBien && r.fin != FinCorrida::Falla &&
                                        r.fin != FinCorrida::Interrumpida))
    std::fprintf(stderr, "velmora-run: %s\n", r.motivo.c_str());
  if (r.fin != FinCorrida::NoEmpezo) std::fputs(resumenCorrida(r).c_str(), salida);
  return r.estado;
}
