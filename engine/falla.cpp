/*
 * Turns failure kinds into the operator's words and throws the two arithmetic failures with the
 * name of the place where they happened. Both throwing functions never return normally.
 */
#include "falla.h"

#include "aritmetica.h"

namespace velmora {

const char* nombreTipoFalla(TipoFalla tipo) {
  switch (tipo) {
    case TipoFalla::Subindice: return "subíndice fuera de rango";
    case TipoFalla::Desbordamiento: return "desbordamiento";
    case TipoFalla::Flotante: return "error de coma flotante";
    case TipoFalla::Modelo: return "operación rechazada";
    case TipoFalla::Puerto: return "fallo del puerto";
    case TipoFalla::Interrupcion: return "interrumpido";
    case TipoFalla::Bobinas: return "falla de bobinas";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "falla";
}

void fallarDesbordamiento(const char* donde) {
  throw Falla(TipoFalla::Desbordamiento, std::string("desbordamiento en ") + donde);
}

void fallarFlotante(const char* donde) {
  throw Falla(TipoFalla::Flotante, std::string("error de coma flotante en ") + donde);
}

}  // namespace velmora
