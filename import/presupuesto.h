// One work budget per conversion: every reader, the placement and the writer
// charge their steps (a node visited, a point made, a command read) to it,
// and a conversion that meets the bound fails with a message naming it. The
// same object carries the stop request: Ctrl+C and SIGTERM (through
// pedirInterrupcion, safe in a signal handler) or the window's cancel button
// (cancelar, from any thread) end the conversion at its next charge.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora {

// Steps a whole conversion may take. A step is a small piece of work (tens of
// nanoseconds): real drawings take a few million, and the bound keeps a
// hostile file to seconds.
inline constexpr int64_t kPasosConversion = 400'000'000;

// Asks every budget of the process to stop (async-signal-safe).
void pedirInterrupcion() noexcept;
bool interrupcionPedida() noexcept;
// Forgets an earlier request (a test's next case, the window's next load).
void olvidarInterrupcion() noexcept;
// The flag itself, for work outside a conversion that takes a stop flag.
const std::atomic<bool>& banderaInterrupcion() noexcept;

class Presupuesto {
 public:
  explicit Presupuesto(int64_t limite = kPasosConversion) : limite_(limite) {}
  // A budget of its own limit that stops when `otro` is cancelled (the
  // optimiser's own step budget inside a conversion).
  Presupuesto(int64_t limite, const Presupuesto& otro) : limite_(limite), otro_(&otro) {}
  Presupuesto(const Presupuesto&) = delete;
  Presupuesto& operator=(const Presupuesto&) = delete;

  // Charges `pasos` for `que` (the bound's name for the operator: "nodos
  // XML", "referencias <use>"). Throws ErrorImportacion: Interrumpida when a
  // stop was asked, Contenido naming the bound and `que` when it is met.
  void cobrar(int64_t pasos, const char* que) {
    const int64_t u = usados_.load(std::memory_order_relaxed) + pasos;
    usados_.store(u, std::memory_order_relaxed);
    if (u > limite_ || detenido()) fallar(que);
  }
  // Charges without throwing: false once the steps are spent or a stop was
  // asked, for work that stops at its budget and keeps what it has (the
  // optimiser).
  bool intentar(int64_t pasos) noexcept {
    const int64_t u = usados_.load(std::memory_order_relaxed) + pasos;
    usados_.store(u, std::memory_order_relaxed);
    return u <= limite_ && !detenido();
  }
  // Throws ErrorImportacion Interrumpida when a stop was asked.
  void comprobar() const;

  bool detenido() const noexcept {
    return cancelado_.load(std::memory_order_relaxed) || interrupcionPedida() ||
           (otro_ != nullptr && otro_->detenido());
  }
  // From any thread.
  void cancelar() noexcept { cancelado_.store(true, std::memory_order_relaxed); }

  // From any thread: for a progress display.
  int64_t usados() const noexcept { return usados_.load(std::memory_order_relaxed); }
  int64_t limite() const noexcept { return limite_; }

 private:
  [[noreturn]] void fallar(const char* que) const;

  const int64_t limite_;
  std::atomic<int64_t> usados_{0};  // written by the converting thread only
  std::atomic<bool> cancelado_{false};
  const Presupuesto* otro_ = nullptr;
};

}  // namespace velmora
