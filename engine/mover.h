// Move execution: one program line's tool stroke and XY interpolation.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "aritmetica.h"
#include "maquina.h"

namespace velmora {

// Carries out estado.comando towards (destinoX, destinoY). Called by the tick
// with the run clock off; switches it on as its last step. Any failure ends
// the move at once with the clock still off and reaches the caller.
void Mover(Maquina& m);

namespace pasada {

// The pass arithmetic below, with or without the checks of its results.
// Unchecked, the very same operations run in the same order; only a caller
// that has made sure no result can fail may use it: positions and targets
// within [0, kLimite] and kept distances finite and not negative. There every
// difference is finite, every ratio divides the smaller distance by the
// larger (a result within [0, 1], never 0 / 0), every position stays within
// [0, kLimite] and every whole part fits 32 bits.
inline constexpr float kLimite = 16777216.0f;  // 2^24

template <bool kComprobar>
inline float guardarSi(float valor, const char* donde) {
  if constexpr (kComprobar) return guardar(valor, donde);
  else return valor;
}

template <bool kComprobar>
inline int32_t parteEnteraSi(float x) {
  if constexpr (kComprobar) {
    return parteEntera(x);
  } else {
    const int32_t t = static_cast<int32_t>(x);
    return static_cast<float>(t) > x ? t - 1 : t;
  }
}

// Moves one axis by its increment (at most one unit) towards its target,
// never past it.
template <bool kComprobar>
inline void acercar(float& pos, float destino, float paso, const char* donde) {
  if (pos < destino) {
    float nueva = guardarSi<kComprobar>(pos + paso, donde);
    // A position just below a whole number plus one unit can round up onto
    // the whole number after next: its phase would move two half-steps in one
    // pass and the motor would lose one. The step then stops one float short.
    // (Going down, the sum never rounds below the whole number it is above.)
    // The whole number after next is compared exactly: just below 2^24 it
    // has no float of its own, and rounded it would hold a step onto 2^24
    // back for ever.
    const int32_t entera = parteEnteraSi<kComprobar>(pos);
    if (static_cast<double>(nueva) >= static_cast<double>(entera) + 2.0) [[unlikely]]
      nueva = std::nextafter(static_cast<float>(entera) + 2.0f, pos);
    pos = nueva > destino ? destino : nueva;
  } else if (pos > destino) {
    const float nueva = guardarSi<kComprobar>(pos - paso, donde);
    pos = nueva < destino ? destino : nueva;
  }
}

// The numbers one XY pass reads and writes, as the record names them: a
// copy of them in registers steps as the record would.
struct Numeros {
  float posX, posY, destinoX, destinoY, distX, distY, pasoX, pasoY;
};

// One XY pass over the move's numbers: the record itself, or a Numeros.
template <bool kComprobar, class Registro>
inline void avanzar(Registro& r) {
  if (r.destinoX != r.posX) r.distX = guardarSi<kComprobar>(std::fabs(r.destinoX - r.posX), "distX");
  if (r.destinoY != r.posY) r.distY = guardarSi<kComprobar>(std::fabs(r.posY - r.destinoY), "distY");
  if (r.distX > r.distY) {
    r.pasoX = 1;
    r.pasoY = guardarSi<kComprobar>(r.distY / r.distX, "pasoY");
  } else if (r.distX < r.distY) {
    r.pasoY = 1;
    r.pasoX = guardarSi<kComprobar>(r.distX / r.distY, "pasoX");
  } else {
    r.pasoX = 1;
    r.pasoY = 1;
  }
  const float inicioX = r.posX;
  const float inicioY = r.posY;
  acercar<kComprobar>(r.posX, r.destinoX, r.pasoX, "posX");
  acercar<kComprobar>(r.posY, r.destinoY, r.pasoY, "posY");
  // A step too small to change a single-precision position would repeat
  // for ever: the pass then moves every axis still off target by one
  // whole unit (never past it). A jump straight to the target would hand
  // the motor a pattern several half-steps away, which it cannot follow;
  // below 2^24 a unit always changes the position, so the move still ends.
  if (r.posX == inicioX && r.posY == inicioY) [[unlikely]] {
    acercar<kComprobar>(r.posX, r.destinoX, 1.0f, "posX");
    acercar<kComprobar>(r.posY, r.destinoY, 1.0f, "posY");
  }
}

}  // namespace pasada

// The arithmetic of one XY pass of a move: the distances refreshed, the
// increments, the positions moved; no byte, point or wait. Mover runs it in
// every pass, and the count of machine time from the lines steps with it, so
// that both take the same passes.
void AvanzarPasadaXY(EstadoMaquina& e);

// The passes of the XY loop from the record's position to its target, made
// with AvanzarPasadaXY alone; empty past `maximo`. The caller makes sure no
// axis goes below 0 (a move would fail there).
std::optional<int64_t> PasadasXY(EstadoMaquina& e, int64_t maximo);

}  // namespace velmora
