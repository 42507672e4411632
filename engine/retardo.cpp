/*
 * Turns a count of pacing units into a deadline on the monotonic clock and holds the thread until
 * it passes, by spinning or by sleeping first. Steps and ticks share one wait loop, which polls
 * the stop flag and records each completed wait's lateness. The rest formats those figures and
 * parses the unit.
 */
#include "retardo.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "falla.h"

namespace velmora {

namespace {

class RelojMonotono final : public RelojEspera {
 public:
  int64_t ahoraNs() override {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  void dormirHasta(int64_t ns) override {
    const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // A signal may cut this short; the caller rereads the clock and sleeps again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
};

}  // namespace

RelojEspera& relojMonotono() {
  static RelojMonotono reloj;
  return reloj;
}

void RetardoCalibrado::comprobarParada() const {
  if (parar_ && parar_->load(std::memory_order_relaxed))
    throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
}

void RetardoCalibrado::esperar(int16_t unidades) {
  // Comes before the zero test, so even an empty wait honours a stop.
  comprobarParada();
  if (unidades <= 0) return;
  esperarHasta(reloj_->ahoraNs() + std::llround(unidades * unidadNs_), dormir_);
}

void RetardoCalibrado::esperarHasta(int64_t finNs, bool dormir) {
  int64_t ahora = reloj_->ahoraNs();
  if (dormir) {
    while (finNs - ahora > kGiroMaximoNs) {
      comprobarParada();
      // A 25 ms wait sleeps to 10, 20 and 24.9 ms, then spins the last 0.1 ms.
      reloj_->dormirHasta(std::min(finNs - kMargenSuenoNs, ahora + kSuenoMaximoNs));
      ahora = reloj_->ahoraNs();
    }
  }
  while (ahora < finNs) {
    comprobarParada();
    ahora = reloj_->ahoraNs();
  }
  // A deadline already past on entry counts too; a stopped wait throws before reaching here.
  retrasos_.anotar(ahora - finNs);
}

std::string textoRetrasos(const Retrasos& r) {
  char t[160];
  std::snprintf(t, sizeof t, "Esperas con retraso: %lld de %lld, más de 5 ms tarde (la peor, %.1f ms)",
                static_cast<long long>(r.tarde), static_cast<long long>(r.esperas),
                static_cast<double>(r.peorNs) * 1e-6);
  return t;
}

std::string textoTiempoReal(double realS, double previstoS) {
  char t[96];
  if (previstoS < 0)
    std::snprintf(t, sizeof t, "Tiempo real: %.3f s", realS);
  else
    std::snprintf(t, sizeof t, "Tiempo real: %.3f s (previsto %.3f s)", realS, previstoS);
  return t;
}

bool leerUnidadRetardo(const char* texto, double& unidadUs) {
  if (texto == nullptr || *texto == '\0') return false;
  char* fin = nullptr;
  const double v = std::strtod(texto, &fin);
  // NaN would pass both range comparisons, hence isfinite; on failure unidadUs keeps its value.
  if (fin == texto || *fin != '\0' || !std::isfinite(v) || v < 0 || v > 1e6)
    return false;
  unidadUs = v;
  return true;
}

}  // namespace velmora
