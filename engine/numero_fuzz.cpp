// Fuzz target for the two conversions of the line interpreter: the leading
// number of any text, checked against the C library's own reading of the
// same prefix, and the 16-bit rounding, checked against a rounding worked out
// here from the whole part and the fraction.
//
// The input is the text itself; its first eight bytes are also taken as the
// bit pattern of a double for the rounding.
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/falla.h"
#include "engine/fuzz_comun.h"
#include "engine/interprete.h"

namespace {

using velmora::Falla;
using velmora::TipoFalla;

// The leading number by another road: the accepted characters are cut out
// first (blanks and tabs, a sign, digits with at most one point), then the C
// library reads them in the "C" locale. A cut without a digit reads as 0.
double numeroReferencia(std::string_view s) {
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0.0;
  std::string corte;
  if (s[i] == '+' || s[i] == '-') corte += s[i++];
  bool punto = false, cifra = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !punto) {
      punto = true;
    } else if (c >= '0' && c <= '9') {
      cifra = true;
    } else {
      break;
    }
    corte += c;
  }
  if (!cifra) return 0.0;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(corte.c_str(), nullptr, c);
}

// Nearest integer, ties to the even one, from the exact fraction x - floor(x).
double redondeoReferencia(double x) {
  const double piso = std::floor(x);
  const double fraccion = x - piso;
  if (fraccion < 0.5) return piso;
  if (fraccion > 0.5) return piso + 1;
  return std::fmod(piso, 2.0) == 0 ? piso : piso + 1;
}

void comprobarRedondeo(double x) {
  bool fallo = false;
  int16_t r = 0;
  try {
    r = velmora::redondear16(x);
  } catch (const Falla& f) {
    EXIGIR(f.tipo() == TipoFalla::Desbordamiento, "%.17g: %s", x, f.what());
    fallo = true;
  }
  if (std::isnan(x) || std::isinf(x)) {
    EXIGIR(fallo, "%.17g gave %d", x, r);
    return;
  }
  const double esperado = redondeoReferencia(x);
  if (esperado < -32768.0 || esperado > 32767.0) {
    EXIGIR(fallo, "%.17g gave %d, expected an overflow", x, r);
  } else {
    EXIGIR(!fallo && r == esperado, "%.17g gave %d, expected %.0f", x, r, esperado);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  // A view of exactly the bytes given: reading one past them is a fault.
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const double v = velmora::numeroInicial(texto);
  const double ref = numeroReferencia(texto);
  EXIGIR(!std::isnan(v), "NaN from \"%.*s\"", static_cast<int>(std::min<size_t>(largo, 80)),
         texto.data());
  // Equal as values (0 and -0 alike), infinities included.
  EXIGIR(v == ref, "%.17g against %.17g from \"%.*s\"", v, ref,
         static_cast<int>(std::min<size_t>(largo, 80)), texto.data());
  comprobarRedondeo(v);

  if (largo >= sizeof(double)) {
    double x;
    std::memcpy(&x, datos, sizeof x);
    comprobarRedondeo(x);
  }
  return 0;
}
