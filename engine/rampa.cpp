#include "engine/rampa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/bobinas.h"

namespace velmora {
namespace {

constexpr int64_t kLargoMaximo = int64_t{1} << 50;      // beyond any move's steps
constexpr int64_t kSumaGuardadaMaxima = int64_t{1} << 20;  // prefix sums kept per move kind
constexpr int64_t kTablaMaxima = int64_t{1} << 16;         // waits looked up, not computed

}  // namespace

int16_t esperaPropiaRampa(const Rampa& r, int64_t desdeExtremo) {
  if (!(r.unidadUs > 0)) return 1;
  const double ritmo = std::sqrt(r.arranque * r.arranque + 2.0 * r.aceleracion * static_cast<double>(desdeExtremo));
  const double unidades = std::ceil(1e6 / (ritmo * r.unidadUs));
  if (!(unidades < 32767.0)) return 32767;
  return static_cast<int16_t>(std::max(1.0, unidades));
}

EsperasRampa::EsperasRampa(const Rampa& r, int16_t propia)
    : r_(r), propia_(std::max<int16_t>(propia, 0)), llano_(std::max<int16_t>(propia, 1)) {
  // The first step from an end whose ramp wait is no longer than the plain
  // one: the ramp's wait never grows with the distance from the end, so a
  // halving search finds it (kLargoMaximo where none is within reach).
  int64_t desde = 0, hasta = kLargoMaximo;
  while (desde < hasta) {
    const int64_t medio = desde + (hasta - desde) / 2;
    if (esperaPropiaRampa(r_, medio) <= llano_) hasta = medio;
    else desde = medio + 1;
  }
  const int64_t largo = desde;
  largo_ = largo;
  // The waits of the ramp looked up, not computed, at every step: the
  // first of them, as many as a long ramp needs in practice.
  tabla_.resize(static_cast<size_t>(std::min(largo_, kTablaMaxima)));
  for (size_t k = 0; k < tabla_.size(); ++k) tabla_[k] = esperaPropiaRampa(r_, static_cast<int64_t>(k));
  enTabla_ = static_cast<int64_t>(tabla_.size());
}

int64_t EsperasRampa::sumaDesdeUnExtremo(int64_t k) {
  const int64_t enRampa = std::min(k, largo_);
  int64_t s = 0;
  if (enRampa < kSumaGuardadaMaxima) {
    if (suma_.empty()) suma_.push_back(0);
    while (static_cast<int64_t>(suma_.size()) <= enRampa) {
      const int64_t j = static_cast<int64_t>(suma_.size()) - 1;
      suma_.push_back(suma_.back() + (espera(j, -1) - propia_));
    }
    s = suma_[static_cast<size_t>(enRampa)];
  } else {
    for (int64_t j = 0; j < enRampa; ++j) s += espera(j, -1) - propia_;
  }
  return s + (k - enRampa) * (llano_ - propia_);
}

int64_t EsperasRampa::extra(int64_t total) {
  if (total <= 0) return 0;
  // The steps of the first half count from the start, the rest from the end.
  return sumaDesdeUnExtremo((total + 1) / 2) + sumaDesdeUnExtremo(total / 2);
}

double ritmoMediosPasosS(int16_t unidades, double unidadUs) {
  if (unidades <= 0 || !(unidadUs > 0)) return 0;
  return 1e6 / (static_cast<double>(unidades) * unidadUs);
}

namespace {

std::string cifra(double v, const char* formato) {
  char t[32];
  std::snprintf(t, sizeof t, formato, v);
  return t;
}

}  // namespace

std::string textoRitmo(int16_t velocidad, double unidadUs, double unidadesPorMm) {
  const double ritmo = ritmoMediosPasosS(cuentaRetardo(velocidad), unidadUs);
  if (ritmo <= 0) return "sin espera";
  std::string t = cifra(ritmo, "%.0f") + " medios pasos/s";
  if (unidadesPorMm > 0) t += ", " + cifra(ritmo / unidadesPorMm, ritmo / unidadesPorMm < 10 ? "%.2f" : "%.1f") + " mm/s";
  return t;
}

std::string textoRampa(const Rampa& r) {
  std::string t = "rampa de " + cifra(r.arranque, "%g") + " medios pasos/s a " + cifra(r.aceleracion, "%g") +
                  " medios pasos/s²";
  if (r.conZ())
    t += " (Z: " + cifra(r.arranqueZ, "%g") + " medios pasos/s a " + cifra(r.aceleracionZ, "%g") +
         " medios pasos/s²)";
  return t;
}

}  // namespace velmora
