// Numbers, lengths and units, viewBoxes and their aspect rules, transforms.
#include <cctype>
#include <charconv>
#include <cmath>

#include "import/svg_interno.h"

namespace velmora::svg {

// Reads the text of SVG attributes into numbers, lengths, viewBoxes, aspect rules and matrices.
// The lengths, viewBoxes and transform arguments are all scanned by a Numeros cursor, whose numero
// moves past a number only when the whole of it was read. A length is first split into value and
// unit and converted later, to millimetres or to user units, since a percentage needs a reference
// that the text lacks. The readers of lengths, viewBoxes and transforms return nothing for text
// they can't use, and the caller settles what follows; leerAspecto falls back to defaults instead.
bool esBlanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

std::string recortar(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

bool Numeros::numero(double& v) {
  blancos();
  size_t j = i_;
  if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
  const size_t ini = j;
  while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
  if (j < s_.size() && s_[j] == '.') {
    ++j;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
  }
  // A number needs a digit on one side of the point: ".5" and "5." pass, "." and a lone sign
  // don't.
  if (j == ini || (j == ini + 1 && s_[ini] == '.')) return false;
  // The exponent is taken only when a digit follows it, so "2em" reads as 2 and leaves "em" as the
  // unit, while "2e3" reads as 2000.
  if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
    size_t k = j + 1;
    if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
    if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
      while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
      j = k;
    }
  }
  // from_chars refuses a leading plus, so it is stepped over.
  const char* p = s_.data() + i_ + (s_[i_] == '+' ? 1 : 0);
  const auto r = std::from_chars(p, s_.data() + j, v);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  i_ = j;
  return true;
}

// Takes a single character, so flags run together as "01" read as false, then true; numero would
// take both as one number.
bool Numeros::bandera(bool& v) {
  const char c = mirar();
  if (c != '0' && c != '1') return false;
  v = c == '1';
  ++i_;
  return true;
}

std::optional<Longitud> leerLongitud(std::string_view texto) {
  Numeros n(texto);
  Longitud l;
  if (!n.numero(l.valor)) return std::nullopt;
  // The unit is whatever follows the number, trimmed and unchecked; an unknown one fails at
  // conversion.
  l.unidad = recortar(texto.substr(n.posicion()));
  return l;
}

std::optional<double> longitudAbsolutaMm(const Longitud& l) {
  const std::string& u = l.unidad;
  if (u.empty() || u == "px") return l.valor * kMmPorPx;
  if (u == "mm") return l.valor;
  if (u == "cm") return l.valor * 10;
  if (u == "in") return l.valor * 25.4;
  if (u == "pt") return l.valor * 25.4 / 72;
  if (u == "pc") return l.valor * 25.4 / 6;
  if (u == "Q") return l.valor / 4;
  return std::nullopt;
}

// No font size is known here, so em counts as 16 units and ex as 8; longitudLetra is the one that
// uses the real size.
std::optional<double> longitudUsuario(const Longitud& l, double referencia) {
  if (l.porcentaje()) return l.valor / 100 * referencia;
  if (l.unidad == "em") return l.valor * 16;
  if (l.unidad == "ex") return l.valor * 8;
  if (const auto mm = longitudAbsolutaMm(l)) return *mm / kMmPorPx;
  return std::nullopt;
}

std::optional<ViewBox> leerViewBox(std::string_view texto) {
  Numeros n(texto);
  ViewBox v;
  // Sizes must be above zero because mapaViewBox divides by them.
  if (!(n.numero(v.x) && n.numero(v.y) && n.numero(v.ancho) && n.numero(v.alto)) || !(v.ancho > 0) ||
      !(v.alto > 0))
    return std::nullopt;
  return v;
}

Aspecto leerAspecto(std::string_view texto) {
  Aspecto a;
  std::string s = recortar(texto);
  if (s.rfind("defer", 0) == 0) s = recortar(std::string_view(s).substr(5));
  const size_t blanco = s.find_first_of(" \t\r\n");
  const std::string alinea = s.substr(0, blanco);
  const std::string resto = blanco == std::string::npos ? "" : recortar(std::string_view(s).substr(blanco));
  if (alinea == "none") {
    a.estirar = true;
    return a;
  }
  // xMinYMin .. xMaxYMax; anything else keeps the default xMidYMid.
  if (alinea.size() == 8 && alinea[0] == 'x' && alinea[4] == 'Y') {
    auto fraccion = [](std::string_view p, double& v) {
      if (p == "Min") v = 0;
      else if (p == "Mid") v = 0.5;
      else if (p == "Max") v = 1;
      else return false;
      return true;
    };
    double x = 0.5, y = 0.5;
    // Both halves must be known before either is used: "xMinYFoo" stays centred on both axes.
    if (fraccion(std::string_view(alinea).substr(1, 3), x) && fraccion(std::string_view(alinea).substr(5, 3), y)) {
      a.alineaX = x;
      a.alineaY = y;
    }
  }
  a.cortar = resto == "slice";
  return a;
}

Matriz mapaViewBox(const ViewBox& vb, const Aspecto& a, double ancho, double alto) {
  double sx = ancho / vb.ancho, sy = alto / vb.alto;
  if (a.estirar) return {sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
  // A viewBox "0 0 100 50" in a 200 by 200 box has scales 2 and 4. Fitting takes 2 and, centred,
  // leaves ty = (200 - 100) * 0.5 = 50; slicing takes 4, with tx = (200 - 400) * 0.5 = -100.
  const double s = a.cortar ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = (ancho - vb.ancho * s) * a.alineaX, ty = (alto - vb.alto * s) * a.alineaY;
  return {s, 0, 0, s, tx - vb.x * s, ty - vb.y * s};
}

namespace {

std::optional<Matriz> unaTransformacion(const std::string& nombre, const std::vector<double>& v) {
  const size_t n = v.size();
  if (nombre == "matrix" && n == 6) return Matriz{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (nombre == "translate" && (n == 1 || n == 2)) return traslacion(v[0], n == 2 ? v[1] : 0);
  if (nombre == "scale" && (n == 1 || n == 2)) return Matriz{v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
  if (nombre == "rotate" && (n == 1 || n == 3)) {
    const double r = v[0] * M_PI / 180, co = std::cos(r), si = std::sin(r);
    const Matriz giro{co, si, -si, co, 0, 0};
    if (n == 1) return giro;
    // Read from the right: the centre goes to the origin, the turn is made, and the centre goes
    // back.
    return traslacion(v[1], v[2]).por(giro).por(traslacion(-v[1], -v[2]));
  }
  if (nombre == "skewX" && n == 1) return Matriz{1, 0, std::tan(v[0] * M_PI / 180), 1, 0, 0};
  if (nombre == "skewY" && n == 1) return Matriz{1, std::tan(v[0] * M_PI / 180), 0, 1, 0, 0};
  return std::nullopt;
}

}  // namespace

std::optional<Matriz> leerTransformacion(std::string_view s) {
  Matriz m;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (esBlanco(s[i]))) ++i;
    if (i >= s.size()) break;
    const size_t abre = s.find('(', i);
    const size_t cierra = abre == std::string_view::npos ? abre : s.find(')', abre);
    if (cierra == std::string_view::npos) return std::nullopt;
    const std::string nombre = recortar(s.substr(i, abre - i));
    Numeros num(s.substr(abre + 1, cierra - abre - 1));
    std::vector<double> v;
    double x = 0;
    while (!num.fin()) {
      // Returning on a failed read also ends the loop, as the cursor would not advance. A seventh
      // number is refused before it is stored, since no function takes more than six.
      if (!num.numero(x) || v.size() >= 6) return std::nullopt;
      v.push_back(x);
    }
    const auto t = unaTransformacion(nombre, v);
    if (!t) return std::nullopt;
    // Each function goes on the right, so the last one written acts first: "translate(10)
    // scale(2)" takes x = 1 to 2, then to 12.
    m = m.por(*t);
    i = cierra + 1;
  }
  return m;
}

}  // namespace velmora::svg
