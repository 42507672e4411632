// What every reader shares: curve flattening bounds, positions in a file,
// choosing the reader for a file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/textos_sistema.h"
#include "import/lectores.h"

namespace velmora {

int64_t segmentosArco(double radio, double angulo, double tolerancia) {
  if (!std::isfinite(radio) || !std::isfinite(angulo))
    throw ErrorImportacion("una curva con un radio o un ángulo no finito");
  if (radio <= 0 || angulo <= 0) return 1;
  // The chord of angle t leaves a circle of radius r by r (1 - cos(t / 2)).
  double paso = 2 * std::acos(std::clamp(1 - tolerancia / radio, -1.0, 1.0));
  paso = std::min(paso, M_PI / 4);  // never fewer than 8 chords for a whole circle
  const double n = std::ceil(angulo / paso);
  if (!(n <= static_cast<double>(kMaximoPuntosCurva)))
    throw ErrorImportacion("una curva pasaría de " + std::to_string(kMaximoPuntosCurva) +
                           " puntos (radio " + numeroAcotado(radio) + " mm)");
  return std::max<int64_t>(1, static_cast<int64_t>(n));
}

std::string numeroCorto(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4g", v);
  return b;
}

std::string lineaDe(std::string_view datos, size_t desplazamiento) {
  desplazamiento = std::min(desplazamiento, datos.size());
  size_t linea = 1;
  for (size_t k = 0; k < desplazamiento; ++k) {
    if (datos[k] == '\n' || (datos[k] == '\r' && (k + 1 >= datos.size() || datos[k + 1] != '\n')))
      ++linea;
  }
  return "línea " + std::to_string(linea) + " (byte " + std::to_string(desplazamiento) + ")";
}

DibujoMm leerDibujo(std::string_view datos, Formato f, const OpcionesLectura& op) {
  switch (f) {
    case Formato::Svg: return leerSvg(datos, op);
    case Formato::Svgz: {
      const std::string claro = descomprimirGzip(datos, kLimiteDescompresion, op.presupuesto);
      DibujoMm d = leerSvg(claro, op);
      d.formato = "SVGZ";
      return d;
    }
    case Formato::Hpgl: return leerHpgl(datos, op);
    case Formato::Excellon: return leerExcellon(datos, op);
    case Formato::Gcode: return leerGcode(datos, op);
    case Formato::Programa: return leerPrograma(datos, op);
  }
  throw ErrorImportacion("formato desconocido");
}

}  // namespace velmora
