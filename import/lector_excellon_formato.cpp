// A file that does not state its number format is read with one inferred
// from its numbers: which zeros they keep (none starts with a zero when
// leading zeros are dropped, none ends with one when trailing zeros are),
// how many digits they have when they keep both, the units, and then the
// power of ten that gives a plausible board (a size a board can have, holes
// that do not overlap).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/lector_excellon_interno.h"

namespace velmora::excellon {

Cifras contarCifras(std::string_view s) {
  Cifras c;
  bool comentario = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\n' || ch == '\r') comentario = false;
    if (ch == ';' || ch == '(') comentario = true;
    if (comentario || (ch != 'X' && ch != 'Y')) continue;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t ini = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == ini || (j < s.size() && s[j] == '.')) continue;
    const int n = static_cast<int>(std::min<size_t>(j - ini, 99));
    ++c.numeros;
    c.minimo = std::min(c.minimo, n);
    c.maximo = std::max(c.maximo, n);
    if (n > 1 && s[ini] == '0') ++c.empiezanCero;
    if (n > 1 && s[j - 1] == '0') ++c.acabanCero;
    i = j - 1;
  }
  return c;
}

// Sides a board plausibly has (mm), and the holes looked at for their pitch.
constexpr double kLadoMinimoCreible = 5, kLadoMaximoCreible = 500;
constexpr size_t kMaximoAgujerosPaso = 20000;
constexpr int64_t kAgujerosPaso = 6;

std::string LectorExcellon::nombreFormato() const {
  char f[400];
  std::snprintf(f, sizeof f, "formato de números: %d.%d con ceros %s, %s", enteros_, decimales_,
                ceros_ == 'L' ? "a la izquierda (LZ)" : "a la derecha (TZ)",
                !deduccion_.empty()           ? deduccion_.c_str()
                : fuente_ == OrigenFormato::Cabecera   ? "de la cabecera"
                : fuente_ == OrigenFormato::Comentario ? "de un comentario de la cabecera"
                                                : "POR DEFECTO");
  return f;
}

// Units never stated, at the first coordinate: tool diameters all below 0.2
// can only be inches.
void LectorExcellon::deducirUnidades() {
  unidadesDeducidas_ = true;
  if (unidadesVistas_ || diametros_.empty()) return;
  for (const auto& [t, v] : diametros_)
    if (!(v < 0.2)) return;
  pulgadas_ = pulgadasDeducidas_ = true;
  for (auto& [t, v] : diametroPulgadas_) v = true;
  if (fuente_ <= OrigenFormato::Defecto) ponerFormatoHabitual(OrigenFormato::Defecto);
}

// Per tool, the closest two distinct holes against the tool's diameter (the
// first 2,000 holes of each, sorted by x, within 20 million distances over
// all tools): the smallest ratio, infinite when no tool tells.
double LectorExcellon::cercaniaAgujeros() {
  double cercania = INFINITY;
  int64_t distancias = 0;
  for (const auto& [t, g] : grupos_) {
    const auto d = diametros_.find(t);
    if (d == diametros_.end() || !(d->second > 0)) continue;
    const double diametro = diametroPulgadas_[t] ? d->second * 25.4 : d->second;
    std::vector<PuntoMm> h;
    for (const auto& tr : g.trazos)
      if (tr.size() == 1 && h.size() < 2000) h.push_back(tr[0]);
    std::sort(h.begin(), h.end(), [](const PuntoMm& a, const PuntoMm& b) { return a.x < b.x; });
    double mejor = INFINITY;
    for (size_t a = 0; a < h.size(); ++a)
      for (size_t b = a + 1; b < h.size() && h[b].x - h[a].x < mejor && ++distancias < 20'000'000; ++b) {
        const double dd = std::hypot(h[b].x - h[a].x, h[b].y - h[a].y);
        if (dd > 0) mejor = std::min(mejor, dd);
      }
    trabajo_->cobrar(static_cast<int64_t>(h.size()) * 4, "la deducción del formato Excellon");
    cercania = std::min(cercania, mejor / diametro);
  }
  return cercania;
}

// What the digits said about the zeros, for the notes.
std::string LectorExcellon::razonCeros() const {
  if (cerosVistos_) return "ceros de la cabecera";
  if (ceros_ == 'T' && cifras_.acabanCero > 0)
    return "ningún número empieza por cero y " + std::to_string(cifras_.acabanCero) + " acaban en cero";
  if (ceros_ == 'L' && cifras_.empiezanCero > 0 && cifras_.acabanCero == 0)
    return "ningún número acaba en cero y " + std::to_string(cifras_.empiezanCero) + " empiezan por cero";
  if (cifras_.minimo == cifras_.maximo) return "todos los números tienen " + std::to_string(cifras_.maximo) + " cifras";
  return "ceros sin pistas, los habituales";
}

// The power of ten, from the habitual format, that makes a plausible board:
// no side beyond 700 mm or below 2 mm, and no two holes of one tool closer
// than half its diameter. The habitual format wins when it is plausible;
// otherwise the nearest plausible power.
// The longest side of what the tools make (mm); NaN when they make nothing.
double LectorExcellon::ladoPlaca() const {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& [t, g] : grupos_)
    for (const auto& tr : g.trazos)
      for (const auto& p : tr) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
  return maxX >= minX ? std::max(maxX - minX, maxY - minY) : NAN;
}

void LectorExcellon::deducirFormato() {
  const double lado = ladoPlaca();
  if (!(lado >= 0)) return;
  const double cercania = cercaniaAgujeros();
  auto plausible = [&](int k) {
    const double f = std::pow(10.0, k);
    return lado * f <= 700 && lado * f >= 2 && !(cercania * f < 0.5);
  };
  int elegido = 0;
  bool hallado = plausible(0);
  for (int k = 1; k <= 3 && !hallado; ++k) {
    if (plausible(-k)) elegido = -k, hallado = true;
    else if (plausible(k)) elegido = k, hallado = true;
  }
  if (!hallado) return;  // nothing fits: keep the habitual format and its warning
  if (elegido != 0) {
    const double f = std::pow(10.0, elegido);
    for (auto& [t, g] : grupos_)
      for (auto& tr : g.trazos)
        for (auto& p : tr) p = {p.x * f, p.y * f, p.linea};
    // A larger board means fewer decimals (or more whole digits with LZ).
    if (ceros_ == 'L') enteros_ += elegido;
    else decimales_ -= elegido;
  }
  char b[240];
  std::snprintf(b, sizeof b, "DEDUCIDO de los números (%s) y del tamaño de la placa (%.1f mm de lado%s)",
                razonCeros().c_str(), lado * std::pow(10.0, elegido),
                std::isfinite(cercania) ? ", agujeros sin solaparse" : "");
  deduccion_ = b;
  d_.avisos.push_back("Excellon: el archivo no dice su formato de números; se deduce " +
                      nombreFormato().substr(std::string("formato de números: ").size()) + "; compruebe el tamaño");
}

// A board inferred at ten times or a tenth of its size shows it twice: a
// side no board has, and holes a tenth or ten times the 2.54 mm pitch of
// component leads apart. Both together refuse the inferred format (unless
// the operator trusts it); one alone is a warning.
void LectorExcellon::comprobarPlausible() {
  std::vector<PuntoMm> h;
  for (const auto& [t, g] : grupos_)
    for (const auto& tr : g.trazos)
      if (tr.size() == 1 && h.size() < kMaximoAgujerosPaso) h.push_back(tr[0]);
  if (h.size() < 2) return;
  const double lado = ladoPlaca();
  // Each hole's nearest other hole within 30 mm, by a sweep in x within a
  // bounded count.
  std::sort(h.begin(), h.end(), [](const PuntoMm& a, const PuntoMm& b) { return a.x < b.x; });
  trabajo_->cobrar(static_cast<int64_t>(h.size()) * 4, "la comprobación del formato Excellon");
  std::vector<double> vecino(h.size(), INFINITY);
  int64_t distancias = 0;
  for (size_t a = 0; a < h.size() && distancias < 20'000'000; ++a)
    for (size_t b = a + 1; b < h.size() && h[b].x - h[a].x < std::min(vecino[a], 30.0) && ++distancias < 20'000'000; ++b) {
      const double dd = std::hypot(h[b].x - h[a].x, h[b].y - h[a].y);
      if (dd <= 0) continue;
      vecino[a] = std::min(vecino[a], dd);
      vecino[b] = std::min(vecino[b], dd);
    }
  int64_t cuenta[3] = {0, 0, 0};  // pitches of 0.254, 2.54 and 25.4 mm, within 2 %
  for (double v : vecino)
    for (int k = 0; k < 3; ++k)
      if (std::fabs(v - 0.254 * std::pow(10.0, k)) <= 0.02 * 0.254 * std::pow(10.0, k)) ++cuenta[k];
  const int fuera = cuenta[0] > cuenta[2] ? 0 : 2;
  // A pitch is a row of leads: a few holes at one distance say nothing.
  const bool pasoMalo = cuenta[fuera] >= kAgujerosPaso && cuenta[fuera] > cuenta[1] &&
                        4 * cuenta[fuera] >= static_cast<int64_t>(h.size());
  const bool ladoMalo = lado > kLadoMaximoCreible || lado < kLadoMinimoCreible;
  if (!pasoMalo && !ladoMalo) return;
  char b[400];
  std::snprintf(b, sizeof b, "el formato de números no está en el archivo y el deducido (%s) da una placa de %.1f mm de lado",
                nombreFormato().substr(std::string("formato de números: ").size()).c_str(), lado);
  std::string causa = b;
  if (pasoMalo)
    causa += std::string(" con los agujeros a ") + (fuera == 0 ? "0.254" : "25.4") +
             " mm unos de otros en vez de a 2.54: la placa saldría diez veces " + (fuera == 0 ? "más pequeña" : "más grande");
  else
    causa += std::string(", que no es el de una placa (de ") + numeroCorto(kLadoMinimoCreible) + " a " +
             numeroCorto(kLadoMaximoCreible) + " mm)";
  if (pasoMalo && ladoMalo && !confiarFormato_)
    throw ErrorImportacion(causa + "; compruebe el formato o úselo así con --trust-format");
  d_.avisos.push_back("Excellon: ¡ATENCIÓN! " + causa + "; compruebe el tamaño");
}

}  // namespace velmora::excellon
