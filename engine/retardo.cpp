#include "retardo.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "falla.h"

namespace velmora {

void RetardoCalibrado::esperar(int16_t unidades) {
  using Reloj = std::chrono::steady_clock;
  if (parar_ && parar_->load(std::memory_order_relaxed))
    throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
  if (unidades <= 0) return;
  const auto fin = Reloj::now() + std::chrono::nanoseconds(
                                      std::llround(unidades * unidadNs_));
  while (Reloj::now() < fin) {
    if (parar_ && parar_->load(std::memory_order_relaxed))
      throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
  }
}

bool leerUnidadRetardo(const char* texto, double& unidadUs) {
  if (texto == nullptr || *texto == '\0') return false;
  char* fin = nullptr;
  const double v = std::strtod(texto, &fin);
  if (fin == texto || *fin != '\0' || !std::isfinite(v) || v < 0 || v > 1e6)
    return false;
  unidadUs = v;
  return true;
}

}  // namespace velmora
