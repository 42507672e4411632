// The motion thread: the one thread that runs the machine's moves, waits and
// port writes for a front end whose own thread must stay free to draw and
// take input. It runs one job at a time, in the order handed in.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class HiloMovimiento {
 public:
  HiloMovimiento();
  // Waits for the job running, then ends the thread.
  ~HiloMovimiento();
  HiloMovimiento(const HiloMovimiento&) = delete;
  HiloMovimiento& operator=(const HiloMovimiento&) = delete;

  // Runs `trabajo` on the thread and returns at once; `alAcabar` runs on the
  // thread right after it, and from then on the job counts as done. A job
  // must catch what it throws; anything that escapes is dropped.
  void lanzar(std::function<void()> trabajo, std::function<void()> alAcabar = {});
  // Runs `trabajo` on the thread and waits for it, for short work with no
  // move (the idle bytes); what it throws comes through here. Only while no
  // job runs.
  void ejecutarYEsperar(const std::function<void()>& trabajo);
  // Whether the caller runs on this motion thread.
  bool enEsteHilo() const { return std::this_thread::get_id() == hilo_.get_id(); }
  // Whether a job handed to lanzar() has not yet finished. Also orders what
  // the caller does next after everything a finished job did, whatever way
  // the caller learnt of its end.
  bool ocupado() const;

  // Asks for SCHED_FIFO at `prioridad` for this thread alone, and touches and
  // locks the stack it runs on (no mlockall: that would pin every thread's
  // memory). 0 when granted, else the errno of the refusal.
  int pedirTiempoReal(int prioridad);

 private:
  void bucle();

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> trabajo_;
  std::function<void()> alAcabar_;
  bool hay_ = false;
  bool ocupado_ = false;
  bool fin_ = false;
  std::thread hilo_;
};

}  // namespace velmora
