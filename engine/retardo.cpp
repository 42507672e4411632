/*
 * Times waits against absolute instants on the monotonic clock, sleeping in slices while the end
 * is far off and spinning for the rest. A stop request is polled throughout and ends the wait by
 * throwing.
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
    // A signal can end this sleep early; the result goes unused because esperarHasta rereads the
    // clock and loops.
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
  comprobarParada();
  if (unidades <= 0) return;
  // Rounding once, after multiplying, keeps fractions: 70 units of 10.4 ns give 728, not 700.
  const int64_t largo = std::llround(unidades * unidadNs_);
  const int64_t desde = pasos_.escrituras() ? pasos_.siguienteNs() : reloj_->ahoraNs();
  pasos_.periodo(largo);
  esperarHasta(desde + largo, dormir_);
}

void RetardoCalibrado::esperarHasta(int64_t finNs, bool dormir) {
  int64_t ahora = reloj_->ahoraNs();
  if (dormir) {
    while (finNs - ahora > kGiroMaximoNs) {
      comprobarParada();
      // Waking kMargenSuenoNs early leaves the end to the spin; the kSuenoMaximoNs cap bounds the
      // time between stop checks.
      reloj_->dormirHasta(std::min(finNs - kMargenSuenoNs, ahora + kSuenoMaximoNs));
      ahora = reloj_->ahoraNs();
    }
  }
  while (ahora < finNs) {
    comprobarParada();
    ahora = reloj_->ahoraNs();
  }
}

bool leerUnidadRetardo(const char* texto, double& unidadUs) {
  if (texto == nullptr || *texto == '\0') return false;
  char* fin = nullptr;
  const double v = std::strtod(texto, &fin);
  // Accepts 0 to 1e6 inclusive; "5x" fails, leaving unidadUs untouched.
  if (fin == texto || *fin != '\0' || !std::isfinite(v) || v < 0 || v > 1e6)
    return false;
  unidadUs = v;
  return true;
}

}  // namespace velmora
