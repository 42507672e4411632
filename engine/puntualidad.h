// Punctuality of a real-time run, step by step, on the run's own clock. Each
// port write is a step; its delay is the time from the write before it, less
// the time meant to pass between the two (the pacing wait after that write,
// the run clock's ticks in between, an operator's pause). A run that starts
// late never catches up, so the delays add up to what the run lost against
// its estimate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/puerto_salida.h"

namespace velmora {

class RelojEspera;

// Below this a delay is never late, whatever the interval: a step meant to
// follow the one before at once (travel speed 15, the first pass after the
// Z release) cannot be held to half of nothing.
inline constexpr int64_t kRetrasoMinimoNs = 20'000;
inline constexpr int64_t kPeriodoTickNs = 1'000'000;  // the run clock's period

struct Retrasos {
  int64_t pasos = 0;    // steps measured: writes after the run's start
  int64_t tarde = 0;    // of them, those whose delay passed half their interval
  int64_t peorNs = 0;   // the largest delay (ns)
  int64_t totalNs = 0;  // every positive delay added up (ns)
};

class CuentaPasos {
 public:
  // The run starts at `ahoraNs`: the first step's delay counts from there.
  void empezar(int64_t ahoraNs);
  // The run goes on after a pause at `ahoraNs`: the next step's delay
  // counts from here, the counts kept.
  void seguir(int64_t ahoraNs) {
    ultimaNs_ = ahoraNs;
    pendienteNs_ = 0;
  }
  // The run is over: later writes (the exit's idle bytes) are not its steps.
  void terminar() { enMarcha_ = false; }
  // A write stood on the port at `ahoraNs`; true when this step of a run
  // was late.
  bool escritura(int64_t ahoraNs);
  // Time meant to pass before the next write (a wait, a tick), in ns.
  void periodo(int64_t ns) { pendienteNs_ += ns; }
  // Time that is not the machine's (the operator's pause at an "SP"): meant
  // to pass like a period, and left out of the run's real time.
  void excluir(int64_t ns) {
    pendienteNs_ += ns;
    excluidoNs_ += ns;
  }
  // When the next write is due: the last one (or the start) plus the time
  // meant since. Only meaningful once writes are being told (escrituras()).
  int64_t siguienteNs() const { return ultimaNs_ + pendienteNs_; }
  bool escrituras() const { return hayEscrituras_; }
  const Retrasos& retrasos() const { return r_; }
  // The late steps so far, from any thread while the run goes on (the
  // panel's live figures); `pasos` is left 0.
  Retrasos enVivo() const {
    Retrasos r;
    r.tarde = tardeVivo_.load(std::memory_order_relaxed);
    r.peorNs = peorVivo_.load(std::memory_order_relaxed);
    r.totalNs = totalVivo_.load(std::memory_order_relaxed);
    return r;
  }
  int64_t excluidoNs() const { return excluidoNs_; }

 private:
  Retrasos r_;
  int64_t ultimaNs_ = 0;
  int64_t pendienteNs_ = 0;
  int64_t excluidoNs_ = 0;
  bool hayEscrituras_ = false;
  bool enMarcha_ = false;
  std::atomic<int64_t> tardeVivo_{0}, peorVivo_{0}, totalVivo_{0};
};

// The one line every real-time run ends with:
// "Tiempo real: 12.345 s (previsto 12.001 s); pasos tarde: 3, el peor 4.2 ms,
// en total 0.344 s". Without an estimate (previstoS below 0) the bracket goes.
std::string textoTiempoReal(double realS, double previstoS, const Retrasos& r);

// Tells each write to a CuentaPasos the moment it has been made, and keeps
// where the tool stood at each late one (plotter units, at most kMaximo).
class PuertoPuntual final : public PuertoSalida {
 public:
  struct Lugar {
    float x, y;
  };
  static constexpr size_t kMaximo = 100'000;
  // `posX` and `posY` are read at each late write; null keeps no places.
  PuertoPuntual(PuertoSalida& real, CuentaPasos& cuenta, RelojEspera& reloj,
                const float* posX = nullptr, const float* posY = nullptr)
      : real_(real), cuenta_(cuenta), reloj_(reloj), posX_(posX), posY_(posY) {}
  void PortOut(uint16_t puerto, uint8_t byte) override;
  void seguir(const float* posX, const float* posY) {
    posX_ = posX;
    posY_ = posY;
  }
  const std::vector<Lugar>& tardios() const { return tardios_; }
  void vaciarTardios() { tardios_.clear(); }

 private:
  PuertoSalida& real_;
  CuentaPasos& cuenta_;
  RelojEspera& reloj_;
  const float* posX_;
  const float* posY_;
  std::vector<Lugar> tardios_;
};

}  // namespace velmora
