// Conversions for the window's loads.
#include "import/convertidor.h"

#include <cstdio>

#include "engine/ajustes_iniciales.h"
#include "engine/textos_sistema.h"

namespace velmora {

std::string ConvertidorImportacion::entradaDialogo() const {
  // The same extensions twice: separated by spaces in the label people read, by semicolons in the
  // pattern after the bar.
  return "Dibujos (" + extensionesDibujo("*.", " ") + ")|" + extensionesDibujo("*.", ";");
}

// Goes by the extension alone; the file is not opened, so its content plays no part here.
bool ConvertidorImportacion::esDibujo(const std::string& ruta) const {
  return formatoPorExtension(ruta).has_value();
}

// On false, `error` says why and `texto` is left as it was; exceptions other than ErrorImportacion
// pass through to the caller.
bool ConvertidorImportacion::convertirRuta(const std::string& ruta, std::string& texto, std::string& error) {
  // Cleared first, so a refused drawing does not leave the previous one's summary showing.
  resumen_.clear();
  try {
    const Conversion c = ConvertirArchivo(ruta, opciones);
    if (c.programa.partes.size() > 1) {
      error = "da " + std::to_string(c.programa.lineas) +
              " líneas, más de las " + std::to_string(kLineasMaximas) + " de una carga; conviértalo con velmora-convert, que lo "
              "escribe en partes";
      return false;
    }
    // The writer closes a part even for an empty drawing, so there is a first one.
    texto = c.programa.partes.front();
    char b[256];
    std::snprintf(b, sizeof b, "%s, %.1f × %.1f mm, %lld trazos, %lld agujeros", nombreFormato(c.formato),
                  static_cast<double>(c.maximo.x - c.minimo.x) / c.unidadesPorMm,
                  static_cast<double>(c.maximo.y - c.minimo.y) / c.unidadesPorMm,
                  static_cast<long long>(c.trazos), static_cast<long long>(c.agujeros));
    resumen_ = b;
    if (!c.programa.pausas.empty()) resumen_ += ", " + std::to_string(c.programa.pausas.size()) + " pausas";
    // Just the first warning, to stay on one line.
    if (!c.avisos.empty()) resumen_ += "; " + c.avisos.front();
    return true;
  } catch (const ErrorImportacion& e) {
    error = mensajeSeguro(e.what());
    return false;
  }
}

}  // namespace velmora
