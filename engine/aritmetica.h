// Checked arithmetic of the machine's numbers: 16-bit integers fail with an
// overflow instead of wrapping, stored single-precision results must be finite.
#pragma once

#include <cmath>
#include <cstdint>

#include "falla.h"

namespace velmora {

[[noreturn]] void fallarDesbordamiento(const char* donde);
[[noreturn]] void fallarFlotante(const char* donde);

inline int16_t sumar16(int16_t a, int16_t b, const char* donde = "suma") {
  int16_t r;
  if (__builtin_add_overflow(a, b, &r)) fallarDesbordamiento(donde);
  return r;
}

inline int16_t restar16(int16_t a, int16_t b, const char* donde = "resta") {
  int16_t r;
  if (__builtin_sub_overflow(a, b, &r)) fallarDesbordamiento(donde);
  return r;
}

inline int16_t multiplicar16(int16_t a, int16_t b,
                             const char* donde = "producto") {
  int16_t r;
  if (__builtin_mul_overflow(a, b, &r)) fallarDesbordamiento(donde);
  return r;
}

// A stored single-precision result: an invalid operation (NaN), a division by
// zero or an overflow (infinity) is a float failure.
inline float guardar(float valor, const char* donde) {
  if (!std::isfinite(valor)) [[unlikely]]
    fallarFlotante(donde);
  return valor;
}

// Whole part, rounding towards minus infinity, as a 32-bit signed integer.
// Truncation plus a correction instead of floor(): without SSE4.1 floor() is
// a library call, and this runs twice in every XY pass.
inline int32_t parteEntera(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) [[unlikely]]
    fallarDesbordamiento("parte entera");
  const int32_t t = static_cast<int32_t>(x);  // towards zero
  return static_cast<float>(t) > x ? t - 1 : t;
}

}  // namespace velmora
