/*
 * Measures how late each port write comes. PuertoPuntual passes the byte on, then gives the time
 * to CuentaPasos, which compares it with the previous write plus the time meant since. Steps count
 * only between empezar() and terminar().
 */
#include "engine/puntualidad.h"

#include <algorithm>
#include <cstdio>

#include "engine/retardo.h"

namespace velmora {

void CuentaPasos::empezar(int64_t ahoraNs) {
  r_ = {};
  ultimaNs_ = ahoraNs;
  pendienteNs_ = 0;
  excluidoNs_ = 0;
  enMarcha_ = true;
  tardeVivo_.store(0, std::memory_order_relaxed);
  peorVivo_.store(0, std::memory_order_relaxed);
  totalVivo_.store(0, std::memory_order_relaxed);
}

bool CuentaPasos::escritura(int64_t ahoraNs) {
  hayEscrituras_ = true;
  const int64_t intervalo = pendienteNs_;
  const int64_t retraso = ahoraNs - ultimaNs_ - intervalo;
  ultimaNs_ = ahoraNs;
  pendienteNs_ = 0;
  // The last write's time has already moved on, so siguienteNs() holds outside a run too.
  if (!enMarcha_) return false;
  ++r_.pasos;
  // An early step counts in pasos but offsets no earlier delay.
  if (retraso <= 0) return false;
  r_.totalNs += retraso;
  r_.peorNs = std::max(r_.peorNs, retraso);
  // With 100 us meant, 60 us is late, 50 is not; with nothing meant, the floor decides.
  const bool tarde = retraso > std::max(intervalo / 2, kRetrasoMinimoNs);
  if (tarde) ++r_.tarde;
  tardeVivo_.store(r_.tarde, std::memory_order_relaxed);
  peorVivo_.store(r_.peorNs, std::memory_order_relaxed);
  totalVivo_.store(r_.totalNs, std::memory_order_relaxed);
  return tarde;
}

std::string textoTiempoReal(double realS, double previstoS, const Retrasos& r) {
  char previsto[48] = "";
  if (previstoS >= 0) std::snprintf(previsto, sizeof previsto, " (previsto %.3f s)", previstoS);
  char t[192];
  std::snprintf(t, sizeof t, "Tiempo real: %.3f s%s; pasos tarde: %lld, el peor %.1f ms, en total %.3f s",
                realS, previsto, static_cast<long long>(r.tarde), static_cast<double>(r.peorNs) * 1e-6,
                static_cast<double>(r.totalNs) * 1e-9);
  return t;
}

void PuertoPuntual::PortOut(uint16_t puerto, uint8_t byte) {
  real_.PortOut(puerto, byte);
  // escritura() stands first so steps count even without places kept.
  if (cuenta_.escritura(reloj_.ahoraNs()) && posX_ && tardios_.size() < kMaximo)
    tardios_.push_back({*posX_, *posY_});
}

}  // namespace velmora
