/*
 * Edits the program list held in memory and moves the current index along with it; every range
 * check comes before the first change, so a refused call leaves both untouched.
 */
#include "modelos_memoria.h"

#include "falla.h"

namespace velmora {

void ListaMemoria::fijarIndice(int16_t i) {
  if (i < -1 || i >= numeroLineas())
    throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
  indice_ = i;
}

std::string ListaMemoria::lineaActual() const {
  // Needs no upper check: the setter and both edits keep indice_ below the line count.
  return indice_ < 0 ? std::string() : lineas_[static_cast<size_t>(indice_)];
}

void ListaMemoria::insertarLinea(const std::string& texto, int32_t i) {
  if (i < 0 || i > numeroLineas())
    throw Falla(TipoFalla::Modelo, "no se puede insertar en " + std::to_string(i));
  if (numeroLineas() >= kCapacidad)
    throw Falla(TipoFalla::Modelo, "la lista está llena");
  lineas_.insert(lineas_.begin() + i, texto);
  // The current line keeps its text: an insertion ahead of it moves it down.
  if (indice_ >= 0 && i <= indice_ && indice_ < INT16_MAX) ++indice_;
}

void ListaMemoria::quitarLinea(int32_t i) {
  if (i < 0 || i >= numeroLineas())
    throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
  lineas_.erase(lineas_.begin() + i);
  if (lineas_.empty()) {
    indice_ = -1;
  } else if (i < indice_) {
    --indice_;
  } else if (i == indice_ && indice_ >= numeroLineas()) {
    indice_ = static_cast<int16_t>(numeroLineas() - 1);
  }
}

}  // namespace velmora
