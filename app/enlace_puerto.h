// The window's first port write, which binds the port, made off the window's
// thread: a driver that blocks while it binds (a library that waits on a
// device) must not hold the window where no signal can end it. The window's
// thread waits for that write a bounded time, and a stop from outside ends
// the wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/puerto_salida.h"

namespace velmora {

class PuertoEnlaceAcotado final : public PuertoSalida {
 public:
  static constexpr std::chrono::milliseconds kPlazoPorDefecto{5000};
  // How long a bind on its way may still end once a stop came.
  static constexpr std::chrono::milliseconds kGraciaParada{250};

  // `avisoParada` is a descriptor that becomes readable when `parar` rises
  // (the signal handler's pipe); -1 for none, then `parar` is looked at
  // every few milliseconds.
  // `enEsteHilo` runs on the waiting thread once the first write has been
  // made, for what the port grants per thread (PuertoDiferido::tomarEnEsteHilo).
  PuertoEnlaceAcotado(PuertoSalida& real, const std::atomic<bool>& parar, int avisoParada,
                      std::function<void()> enEsteHilo = {},
                      std::chrono::milliseconds plazo = kPlazoPorDefecto);
  ~PuertoEnlaceAcotado() override;

  // The first call runs on a thread of its own and is waited for: a stop
  // from outside throws Falla(Interrupcion), the end of the time
  // Falla(Puerto); a failure of the write itself comes through as it was.
  // Once the first write was made, every write goes straight through; after
  // a first write that never ended, none is made.
  void PortOut(uint16_t puerto, uint8_t byte) override;

  // The first write is still blocked on its thread: the real port must then
  // outlive everything, so the program ends without unwinding.
  bool colgado() const;

 private:
  struct EsperaEnlace;
  PuertoSalida& real_;
  const std::atomic<bool>& parar_;
  int avisoParada_;
  std::function<void()> enEsteHilo_;
  std::chrono::milliseconds plazo_;
  enum class FaseEnlace { Primera, Enlazado, Roto } fase_ = FaseEnlace::Primera;
  std::shared_ptr<EsperaEnlace> espera_;
};

}  // namespace velmora
