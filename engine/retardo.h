// Step pacing. A pacing unit is a fixed, calibrated duration (10 us by
// default); the engine hands the count to a Retardo, so tests and the
// virtual-time runner count units instead of waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora {

inline constexpr double kUnidadRetardoPorDefectoUs = 10.0;

class Retardo {
 public:
  virtual ~Retardo() = default;
  // Waits n pacing units; n <= 0 waits nothing.
  virtual void esperar(int16_t unidades) = 0;
};

// Busy-waits on the monotonic clock: the waits are at most 140 units (1.4 ms
// at the default unit), too short and too exact for a sleep. When `parar` is
// set the wait ends at once with Falla(Interrupcion).
class RetardoCalibrado final : public Retardo {
 public:
  explicit RetardoCalibrado(double unidadUs = kUnidadRetardoPorDefectoUs,
                            const std::atomic<bool>* parar = nullptr)
      : unidadNs_(unidadUs * 1000.0), parar_(parar) {}
  void esperar(int16_t unidades) override;
  double unidadUs() const { return unidadNs_ / 1000.0; }

 private:
  double unidadNs_;
  const std::atomic<bool>* parar_;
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
