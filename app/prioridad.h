// Real-time scheduling for one run of the machine: SCHED_FIFO and memory
// locked in RAM, so a busy computer delays no step. The kernel's real-time
// throttling is left as it is; the pacing sleeps in its longer waits, so the
// run never holds a core for long either way.
#pragma once

#include <string>
#include <vector>

namespace velmora {

inline constexpr int kPrioridadFifo = 10;  // above every normal process, below the kernel's own threads

// Why SCHED_FIFO was refused (errno `e`), with what to do: the one text of
// the runner and the window alike.
std::string textoSinFifo(int e);

class PrioridadTiempoReal {
 public:
  // Asks for both now; what the system refuses is told in `avisos`, one
  // text each, with the cause and what to do; the run goes on without it.
  explicit PrioridadTiempoReal(std::vector<std::string>& avisos);
  // Gives both back: the scheduling the process had, the memory unlocked.
  ~PrioridadTiempoReal();
  PrioridadTiempoReal(const PrioridadTiempoReal&) = delete;
  PrioridadTiempoReal& operator=(const PrioridadTiempoReal&) = delete;

  bool fifo() const { return fifo_; }
  bool memoriaFijada() const { return memoria_; }

 private:
  bool fifo_ = false;
  bool memoria_ = false;
  int politicaAnterior_ = 0;
  int prioridadAnterior_ = 0;
};

}  // namespace velmora
