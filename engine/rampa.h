// The acceleration ramp: the waits of a move's steps start and end at the
// rate the motors follow from rest and rise and fall at a fixed acceleration,
// never shorter than the speed's own wait. Only the lengths of the waits
// change; the steps, their bytes and their order stay as they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct Rampa {
  double arranque = 0;     // half-steps per second the XY motors start and stop at from rest
  double aceleracion = 0;  // half-steps per second squared, up and down
  double unidadUs = 10;    // the pacing unit the waits are counted in (us)
  // The tool motor's own figures, the same way; 0: its strokes do not ramp.
  double arranqueZ = 0;
  double aceleracionZ = 0;
  bool conZ() const { return arranqueZ > 0 && aceleracionZ > 0; }
  Rampa deZ() const { return {arranqueZ, aceleracionZ, unidadUs}; }
};

// The ramp's own wait, in pacing units, for a step `desdeExtremo` steps from
// the nearer end of its move (0 for the first and the last step): the rate
// sqrt(arranque^2 + 2 x aceleracion x desdeExtremo) half-steps per second,
// its wait rounded up (so the rate is never above it), at least 1 unit and
// at most what a wait can hold (32,767 units).
int16_t esperaPropiaRampa(const Rampa& r, int64_t desdeExtremo);

// One move's waits under the ramp, for a speed whose own wait is `propia`
// units: the larger of the two, and at least one unit (a ramp ends at some
// rate, even for the speed that does not wait). The steps past the ramp's
// length wait the plain wait, with no root computed.
class EsperasRampa {
 public:
  EsperasRampa(const Rampa& r, int16_t propia);
  int16_t propia() const { return propia_; }
  // Steps from an end after which the wait is the plain one.
  int64_t largo() const { return largo_; }
  // The wait of step `i` (from 0) of a move of `total` steps; total < 0 for
  // a move whose end is not known, which then only speeds up.
  int16_t espera(int64_t i, int64_t total) const {
    const int64_t desdeFin = total - 1 - i;
    const int64_t j = total >= 0 && desdeFin < i ? desdeFin : i;
    // Within the ramp its own wait is the longer one (largo's definition).
    if (j >= largo_) [[likely]]
      return llano_;
    return j < enTabla_ ? tabla_[static_cast<size_t>(j)] : esperaPropiaRampa(r_, j);
  }
  // Whether these are the waits of this ramp at this speed's own wait.
  bool de(const Rampa& r, int16_t propia) const {
    return r.arranque == r_.arranque && r.aceleracion == r_.aceleracion && r.unidadUs == r_.unidadUs &&
           std::max<int16_t>(propia, 0) == propia_;
  }
  // Units the ramp adds to a move of `total` steps over `total` plain waits.
  int64_t extra(int64_t total);

 private:
  int64_t sumaDesdeUnExtremo(int64_t k);  // extra of the first k steps from one end

  Rampa r_;
  int16_t propia_;
  int16_t llano_;  // the wait past the ramp: the speed's own, one unit at least
  int64_t largo_;
  std::vector<int16_t> tabla_;  // the ramp's waits from an end, the first ones
  int64_t enTabla_ = 0;         // how many
  std::vector<int64_t> suma_;   // suma_[k]: extra of the first k steps, built as needed
};

// The rate of a wait of n pacing units, in half-steps per second (0 for no
// wait at all: as fast as the port takes writes).
double ritmoMediosPasosS(int16_t unidades, double unidadUs);

// A speed's rate for the operator: "1429 medios pasos/s, 35.7 mm/s" (the mm
// left out without units per mm), or "sin espera" for the speed that does
// not wait.
std::string textoRitmo(int16_t velocidad, double unidadUs, double unidadesPorMm);

// The ramp's figures for the operator: "rampa de 800 medios pasos/s a
// 5000 medios pasos/s²".
std::string textoRampa(const Rampa& r);

}  // namespace velmora
