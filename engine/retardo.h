// Step pacing. A pacing unit is a fixed, calibrated duration (10 us by
// default); the engine hands the count to a Retardo, so tests and the
// virtual-time runner count units instead of waiting, and a real one
// accounts for every step's delay (engine/puntualidad.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/puntualidad.h"

namespace velmora {

inline constexpr double kUnidadRetardoPorDefectoUs = 10.0;

class Retardo {
 public:
  virtual ~Retardo() = default;
  // Waits n pacing units; n <= 0 waits nothing.
  virtual void esperar(int16_t unidades) = 0;
  // The steps' delays so far, for a pacing that waits for real; null for
  // one that only counts.
  virtual const Retrasos* retrasos() const { return nullptr; }
  // Starts the delays afresh, at the start of a run.
  virtual void reiniciarRetrasos() {}
  // The late steps so far, from any thread; none for a pacing that only
  // counts.
  virtual std::optional<Retrasos> retrasosEnVivo() const { return std::nullopt; }
  // A tick of the run clock came: its period was meant to pass.
  virtual void alTick() {}
  // The run goes on after a pause (Continuar, the "SP" message closed):
  // the time it stood is no step's delay.
  virtual void seguirRetrasos() {}
};

// The monotonic clock the real waits read, in ns, and a sleep to a time on
// it. Handed in, so a test can make time jump.
class RelojEspera {
 public:
  virtual ~RelojEspera() = default;
  virtual int64_t ahoraNs() = 0;
  // Sleeps until `ns` (CLOCK_MONOTONIC, absolute); may return earlier on a
  // signal.
  virtual void dormirHasta(int64_t ns) = 0;
};
// CLOCK_MONOTONIC, the clock of std::chrono::steady_clock.
RelojEspera& relojMonotono();

// Waits on the monotonic clock. Pacing is relative: a wait ends its length
// after the write before it (told through pasos(), by a PuertoPuntual; after
// its own start while no write is told), so a run that fell behind never
// hurries to catch up, which a motor could not follow. By default it
// busy-waits: the waits are at most 140 units (1.4 ms at the
// default unit), too short and too exact for a plain sleep. With
// dormirEsperasLargas (real-time priority, where a spinning thread would
// starve a core) no wait spins more than 200 us: a longer one sleeps to an
// absolute time just short of its deadline and spins only the rest. When
// `parar` is set the wait ends at once with Falla(Interrupcion).
class RetardoCalibrado final : public Retardo {
 public:
  static constexpr int64_t kGiroMaximoNs = 200'000;   // longest spin when sleeping
  static constexpr int64_t kMargenSuenoNs = 100'000;  // a sleep ends this far before the deadline
  static constexpr int64_t kSuenoMaximoNs = 10'000'000;  // the stop request is read this often

  explicit RetardoCalibrado(double unidadUs = kUnidadRetardoPorDefectoUs,
                            const std::atomic<bool>* parar = nullptr,
                            RelojEspera& reloj = relojMonotono())
      : unidadNs_(unidadUs * 1000.0), parar_(parar), reloj_(&reloj) {}
  void esperar(int16_t unidades) override;
  // Waits until `finNs` on the clock, the run clock's next tick. The tick
  // between lines always sleeps (and spins only its last 200 us).
  void esperarTick(int64_t finNs) { esperarHasta(finNs, true); }
  void dormirEsperasLargas(bool si) { dormir_ = si; }
  double unidadUs() const { return unidadNs_ / 1000.0; }
  RelojEspera& reloj() const { return *reloj_; }
  const Retrasos* retrasos() const override { return &pasos_.retrasos(); }
  void reiniciarRetrasos() override { pasos_.empezar(reloj_->ahoraNs()); }
  void alTick() override { pasos_.periodo(kPeriodoTickNs); }
  void seguirRetrasos() override { pasos_.seguir(reloj_->ahoraNs()); }
  std::optional<Retrasos> retrasosEnVivo() const override { return pasos_.enVivo(); }
  CuentaPasos& pasos() { return pasos_; }

 private:
  void comprobarParada() const;
  void esperarHasta(int64_t finNs, bool dormir);

  double unidadNs_;
  const std::atomic<bool>* parar_;
  RelojEspera* reloj_;
  bool dormir_ = false;
  CuentaPasos pasos_;
};

// Virtual time: adds up the units and returns at once.
class RetardoVirtual final : public Retardo {
 public:
  void esperar(int16_t unidades) override {
    if (unidades > 0) total_ += unidades;
    ++esperas_;
  }
  int64_t unidadesTotales() const { return total_; }
  int64_t esperas() const { return esperas_; }

 private:
  int64_t total_ = 0;
  int64_t esperas_ = 0;
};

// The machine time of a session, in seconds: one run-clock period (1 ms) per
// tick plus every pacing unit at its length. The runner's summary, the
// window's preview and the converter all estimate with this one formula; the
// port writes themselves are taken as instant.
inline double tiempoMaquinaS(int64_t ticks, int64_t unidades, double unidadUs) {
  return static_cast<double>(ticks) * 1e-3 + static_cast<double>(unidades) * unidadUs * 1e-6;
}

// Reads a pacing unit in microseconds ("10", "2.5"); false for anything that
// is not a finite number in 0..1,000,000.
bool leerUnidadRetardo(const char* texto, double& unidadUs);

}  // namespace velmora
