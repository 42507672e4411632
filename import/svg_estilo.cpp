// Style attributes and sheets, read only as far as the drawing needs them.
#include "import/svg_estilo.h"

#include <algorithm>
#include <cmath>

#include <cctype>
#include <cstring>

#include "import/svg_interno.h"

namespace velmora::svg {

namespace {

// Copies what lies between comments and puts nothing in a comment's place. A comment that is never
// closed drops everything from its opening to the end of the sheet.
std::string sinComentarios(std::string_view css) {
  std::string r;
  size_t i = 0;
  while (i < css.size()) {
    const size_t abre = css.find("/*", i);
    if (abre == std::string_view::npos) {
      r.append(css.substr(i));
      break;
    }
    r.append(css.substr(i, abre - i));
    const size_t cierra = css.find("*/", abre + 2);
    if (cierra == std::string_view::npos) break;
    i = cierra + 2;
  }
  return r;
}

// Accepts "*" or one name with at most one leading '.' or '#'. Combined selectors such as "g.a",
// "g > path" or "a:hover" fail on a character outside the name set. The accepted text is the key
// in reglas_, so propiedad can find a rule by building the same string.
bool selectorSimple(const std::string& s) {
  if (s.empty()) return false;
  if (s == "*") return true;
  const size_t desde = s[0] == '.' || s[0] == '#' ? 1 : 0;
  if (desde == s.size()) return false;
  for (size_t i = desde; i < s.size(); ++i)
    if (!(std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '_')) return false;
  return true;
}

// Calls f(name, raw value) for every "name: value" of a declaration list,
// in order.
template <class F>
void cadaDeclaracion(std::string_view lista, F&& f) {
  size_t i = 0;
  while (i < lista.size()) {
    size_t fin = lista.find(';', i);
    if (fin == std::string_view::npos) fin = lista.size();
    const std::string_view decl = lista.substr(i, fin - i);
    // Only the first colon splits, so "a:b:c" gives the name "a" and the value "b:c". A piece
    // without a colon, like the blank after a final semicolon, is passed over.
    if (const size_t dos = decl.find(':'); dos != std::string_view::npos)
      f(recortar(decl.substr(0, dos)), decl.substr(dos + 1));
    i = fin + 1;
  }
}

// A declared value without its blanks and its "!important".
std::string valorDeclarado(std::string_view crudo) {
  std::string v = recortar(crudo);
  // Cutting leaves the blank before the mark, hence the second trim: "red !important" becomes "red
  // " and then "red".
  if (const size_t imp = v.find("!important"); imp != std::string::npos) v = recortar(v.substr(0, imp));
  return v;
}

// Every "name: value" of a rule's body into `destino`.
void agregarDeclaraciones(std::string_view cuerpo, std::unordered_map<std::string, std::string>& destino) {
  cadaDeclaracion(cuerpo, [&](std::string nombre, std::string_view crudo) {
    // Assignment rather than insertion: a later declaration of the same name replaces the earlier
    // one, within a rule and between rules with the same selector.
    destino[std::move(nombre)] = valorDeclarado(crudo);
  });
}

}  // namespace

std::optional<std::string> declaracion(std::string_view lista, std::string_view nombre) {
  std::optional<std::string> r;
  cadaDeclaracion(lista, [&](const std::string& n, std::string_view crudo) {
    if (n == nombre) r = valorDeclarado(crudo);  // the last declaration holds
  });
  return r;
}

// Adds to the rules already held, so sheets must be given in document order for the later one to
// hold. A block without its closing brace ends the reading, and the rules before it stay.
void Estilos::agregarHoja(std::string_view texto) {
  const std::string css = sinComentarios(texto);
  size_t i = 0;
  while (i < css.size()) {
    const size_t llave = css.find('{', i);
    if (llave == std::string::npos) break;
    const size_t cierre = css.find('}', llave);
    if (cierre == std::string::npos) break;
    const std::string selectores = css.substr(i, llave - i);
    const std::string cuerpo = css.substr(llave + 1, cierre - llave - 1);
    size_t p = 0;
    // The last selector has no comma after it: the minimum turns "not found" into the size, and p
    // then passes the size and ends the loop. With "a,b" p goes 0, 2, 4. After a trailing comma
    // the piece is empty and selectorSimple refuses it.
    while (p <= selectores.size()) {
      const size_t coma = std::min(selectores.find(',', p), selectores.size());
      const std::string sel = recortar(std::string_view(selectores).substr(p, coma - p));
      if (selectorSimple(sel)) agregarDeclaraciones(cuerpo, reglas_[sel]);
      p = coma + 1;
    }
    i = cierre + 1;
  }
}

// Looks from strongest to weakest: the style attribute, then the rules for the id, the classes,
// the element name and "*", and last the plain attribute, which any matching rule therefore
// overrides. Nothing is inherited from the parent here; an empty optional means that the element
// itself says nothing.
std::optional<std::string> Estilos::propiedad(const pugi::xml_node& n, std::string_view nombre) const {
  if (const char* estilo = n.attribute("style").value(); *estilo)
    if (auto v = declaracion(estilo, nombre)) return v;
  if (!reglas_.empty()) {
    // A missing rule and a rule without this property give the same empty result, so the search
    // goes on to the next weaker selector in both cases.
    auto regla = [&](const std::string& sel) -> std::optional<std::string> {
      const auto it = reglas_.find(sel);
      if (it == reglas_.end()) return std::nullopt;
      const auto p = it->second.find(std::string(nombre));
      return p == it->second.end() ? std::nullopt : std::optional(p->second);
    };
    if (const char* id = n.attribute("id").value(); *id)
      if (auto v = regla(std::string("#") + id)) return v;
    const std::string_view clases = n.attribute("class").value();
    std::optional<std::string> porClase;
    size_t i = 0;
    while (i < clases.size()) {
      while (i < clases.size() && std::isspace(static_cast<unsigned char>(clases[i]))) ++i;
      size_t j = i;
      while (j < clases.size() && !std::isspace(static_cast<unsigned char>(clases[j]))) ++j;
      if (j > i)
        if (auto v = regla("." + std::string(clases.substr(i, j - i)))) porClase = v;
      i = j;
    }
    if (porClase) return porClase;
    const char* nombreNodo = n.name();
    // Rules are keyed by the bare name, so "svg:path" has to drop its prefix to match a rule for
    // "path".
    if (const char* dos = std::strchr(nombreNodo, ':')) nombreNodo = dos + 1;
    if (auto v = regla(nombreNodo)) return v;
    if (auto v = regla("*")) return v;
  }
  const pugi::xml_attribute a = n.attribute(std::string(nombre).c_str());
  // An attribute that is present but empty gives an empty string, not an empty optional.
  if (a) return recortar(a.value());
  return std::nullopt;
}

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass
// untouched.
std::string minusculas(std::string_view v) {
  std::string s(v);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Keeps just the low eight bits of each channel, so callers must bring them into 0 to 255 first.
// 212 gives 13 and 4, "d4".
std::string hex(int r, int g, int b) {
  static const char* const d = "0123456789abcdef";
  std::string s = "#";
  for (int v : {r, g, b}) {
    s += d[(v >> 4) & 15];
    s += d[v & 15];
  }
  return s;
}

// Knows lower case only: leerPintura lowers the text before calling it.
int cifraHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The colour keywords drawings use most; others keep their name.
const std::unordered_map<std::string, std::string>& nombresDeColor() {
  static const std::unordered_map<std::string, std::string> t{
      {"black", "#000000"},   {"white", "#ffffff"},  {"red", "#ff0000"},    {"lime", "#00ff00"},
      {"blue", "#0000ff"},    {"yellow", "#ffff00"}, {"cyan", "#00ffff"},   {"aqua", "#00ffff"},
      {"magenta", "#ff00ff"}, {"fuchsia", "#ff00ff"}, {"silver", "#c0c0c0"}, {"gray", "#808080"},
      {"grey", "#808080"},    {"maroon", "#800000"}, {"olive", "#808000"},  {"green", "#008000"},
      {"purple", "#800080"},  {"teal", "#008080"},   {"navy", "#000080"},   {"orange", "#ffa500"},
      {"brown", "#a52a2a"},   {"pink", "#ffc0cb"},   {"gold", "#ffd700"},   {"darkgray", "#a9a9a9"},
      {"darkgrey", "#a9a9a9"}, {"lightgray", "#d3d3d3"}, {"lightgrey", "#d3d3d3"}, {"darkred", "#8b0000"},
      {"darkgreen", "#006400"}, {"darkblue", "#00008b"}, {"violet", "#ee82ee"}, {"indigo", "#4b0082"},
      {"crimson", "#dc143c"}, {"orangered", "#ff4500"}, {"steelblue", "#4682b4"}, {"whitesmoke", "#f5f5f5"}};
  return t;
}

// The numbers of rgb( ... ): commas, blanks or '/' between them; a
// percentage of 255 (of 1 for the alpha).
bool leerRgb(std::string_view v, double (&n)[4], int& cuantos) {
  cuantos = 0;
  size_t i = 0;
  while (i < v.size() && cuantos < 4) {
    while (i < v.size() && (v[i] == ' ' || v[i] == ',' || v[i] == '/' || v[i] == '\t')) ++i;
    if (i >= v.size()) break;
    const size_t j = i;
    while (i < v.size() && v[i] != ' ' && v[i] != ',' && v[i] != '/' && v[i] != '\t') ++i;
    const std::string_view t = v.substr(j, i - j);
    Numeros num(t);
    double x = 0;
    if (!num.numero(x)) return false;
    // The count is still the index of this number, so 3 is the alpha: "20%" is 51 in a channel and
    // 0.2 in the alpha.
    if (num.posicion() < t.size() && t[num.posicion()] == '%') x = cuantos < 3 ? x * 2.55 : x / 100;
    n[cuantos++] = x;
  }
  // The alpha may be missing; its slot then keeps the value the caller put there.
  return cuantos >= 3;
}

}  // namespace

std::optional<double> leerOpacidad(std::string_view valor) {
  Numeros num(valor);
  double x = 0;
  // Infinity and NaN are refused here because the clamp would make the first a valid opacity and
  // let the second through.
  if (!num.numero(x) || !std::isfinite(x)) return std::nullopt;
  if (num.posicion() < valor.size() && valor[num.posicion()] == '%') x /= 100;
  return std::clamp(x, 0.0, 1.0);
}

// Brings the spellings it knows to one lower-case "#rrggbb": "red", "#F00" and "rgb(255,0,0)" all
// give "#ff0000". elegirPluma compares colours as strings, so two spellings left different would
// take two pens. A colour it can't read still paints, under its own text.
Pintura leerPintura(std::string_view valor, std::string_view colorActual) {
  std::string v = minusculas(valor);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
  if (v.rfind("url(", 0) == 0) return {true, "", 1};  // a gradient or a pattern
  if (v == "none") return {false, "", 1};
  if (v == "transparent") return {true, "", 0};
  if (v == "currentcolor") {
    const std::string c = minusculas(colorActual);
    // The nested call gets "black" as its current colour, and a current colour that names itself
    // becomes black, so the recursion ends.
    return c == "currentcolor" ? Pintura{true, "#000000", 1} : leerPintura(c, "black");
  }
  if (v.size() > 1 && v[0] == '#') {
    const size_t n = v.size() - 1;
    int d[8] = {0};
    bool bien = n == 3 || n == 4 || n == 6 || n == 8;
    for (size_t k = 0; bien && k < n; ++k) bien = (d[k] = cifraHex(v[k + 1])) >= 0;
    // Times 17 doubles a digit, as 13 * 17 = 221 = "dd"; "#d40" gives "#dd4400".
    if (bien && n <= 4) return {true, hex(d[0] * 17, d[1] * 17, d[2] * 17), n == 4 ? d[3] / 15.0 : 1};
    if (bien) return {true, hex(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]), n == 8 ? (d[6] * 16 + d[7]) / 255.0 : 1};
    return {true, v, 1};
  }
  if ((v.rfind("rgb(", 0) == 0 || v.rfind("rgba(", 0) == 0) && v.back() == ')') {
    const size_t a = v.find('(') + 1;
    double n[4] = {0, 0, 0, 1};
    int cuantos = 0;
    if (leerRgb(std::string_view(v).substr(a, v.size() - 1 - a), n, cuantos)) {
      // Clamping comes before the conversion, so 300 becomes 255 and hex gets a channel within its
      // range.
      auto canal = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
      return {true, hex(canal(n[0]), canal(n[1]), canal(n[2])), std::clamp(n[3], 0.0, 1.0)};
    }
    return {true, v, 1};
  }
  if (const auto it = nombresDeColor().find(v); it != nombresDeColor().end()) return {true, it->second, 1};
  return {true, v, 1};
}

}  // namespace velmora::svg
