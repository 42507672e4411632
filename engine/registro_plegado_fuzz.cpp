// Fuzz target for the folded event log: any text either is refused with a
// reason or unfolds within its bound, and what it unfolds to folds again
// into a text that gives back the very same log.
#include <string>
#include <string_view>

#include "engine/fuzz_comun.h"
#include "engine/registro_plegado.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  std::string registro, error;
  if (!velmora::desplegarRegistro(entrada, registro, error)) {
    EXIGIR(!error.empty(), "una entrada rechazada sin motivo");
    return 0;
  }
  EXIGIR(registro.size() <= (size_t{256} << 20), "desplegado de %zu bytes", registro.size());
  // Folding is slower than unfolding: only logs of a size a session writes
  // in a few seconds are folded back.
  if (registro.size() > (size_t{1} << 20)) return 0;
  const std::string plegado = velmora::plegarRegistro(registro);
  std::string otra;
  EXIGIR(velmora::desplegarRegistro(plegado, otra, error), "el plegado no se despliega: %s", error.c_str());
  EXIGIR(otra == registro, "el plegado no devuelve el registro (%zu bytes, no %zu)", otra.size(),
         registro.size());
  return 0;
}
