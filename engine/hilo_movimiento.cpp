#include "engine/hilo_movimiento.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

// The stack a run may use, touched and locked before the run starts, so no
// step meets a page fault.
constexpr size_t kPilaTocada = 256 * 1024;

[[gnu::noinline]] void tocarPila() {
  volatile unsigned char pila[kPilaTocada];
  for (size_t i = 0; i < kPilaTocada; i += 4096) pila[i] = 0;
  // The lock is best effort: the priority is what a run needs most.
  mlock(const_cast<unsigned char*>(pila), kPilaTocada);
}

}  // namespace

HiloMovimiento::HiloMovimiento() : hilo_([this] { bucle(); }) {}

HiloMovimiento::~HiloMovimiento() {
  {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return !hay_ && !ocupado_; });
    fin_ = true;
  }
  cv_.notify_all();
  hilo_.join();
}

void HiloMovimiento::bucle() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    cv_.wait(l, [this] { return hay_ || fin_; });
    if (!hay_) return;
    std::function<void()> trabajo = std::move(trabajo_);
    std::function<void()> alAcabar = std::move(alAcabar_);
    hay_ = false;
    l.unlock();
    try {
      trabajo();
    } catch (...) {
    }
    {
      // Done before alAcabar tells anyone, so a front end told can hand in
      // the next job at once.
      std::lock_guard<std::mutex> g(m_);
      ocupado_ = false;
    }
    cv_.notify_all();
    if (alAcabar) alAcabar();
    l.lock();
  }
}

void HiloMovimiento::lanzar(std::function<void()> trabajo, std::function<void()> alAcabar) {
  {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return !hay_ && !ocupado_; });
    trabajo_ = std::move(trabajo);
    alAcabar_ = std::move(alAcabar);
    hay_ = true;
    ocupado_ = true;
  }
  cv_.notify_all();
}

void HiloMovimiento::ejecutarYEsperar(const std::function<void()>& trabajo) {
  std::exception_ptr error;
  std::mutex listo;
  std::condition_variable cv;
  bool hecho = false;
  lanzar(
      [&] {
        try {
          trabajo();
        } catch (...) {
          error = std::current_exception();
        }
      },
      [&] {
        std::lock_guard<std::mutex> l(listo);
        hecho = true;
        cv.notify_all();
      });
  std::unique_lock<std::mutex> l(listo);
  cv.wait(l, [&] { return hecho; });
  if (error) std::rethrow_exception(error);
}

bool HiloMovimiento::ocupado() const {
  std::lock_guard<std::mutex> l(m_);
  return ocupado_ || hay_;
}

int HiloMovimiento::pedirTiempoReal(int prioridad) {
  int error = 0;
  ejecutarYEsperar([&] {
    sched_param p{};
    p.sched_priority = prioridad;
    error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    if (error == 0) tocarPila();
  });
  return error;
}

}  // namespace velmora
