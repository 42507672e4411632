// Style attributes and sheets, read only as far as the drawing needs them.
#include "import/svg_estilo.h"

#include <cctype>
#include <cstring>

#include "import/svg_interno.h"

namespace velmora::svg {

namespace {

// Turns style sheet text into a map from selector to properties and answers property lookups for
// single elements. A sheet loses its comments first, then is split at its braces into selector
// lists and bodies. Bodies and style attributes go through the same declaration splitter, so both
// follow the same trimming rules. Successive sheets add to the one shared map, and lookups see
// only what has been added so far, so every sheet must be read before the first lookup.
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
    // An unclosed comment drops the rest of the sheet.
    if (cierra == std::string_view::npos) break;
    i = cierra + 2;
  }
  return r;
}

// Combined selectors fail on their punctuation: ".a" passes, while "g.a", "g > a" and "a:hover" do
// not.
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
    // Only the first colon separates, so later ones stay in the value; a piece without a colon,
    // such as the blank after a last ";", is skipped.
    if (const size_t dos = decl.find(':'); dos != std::string_view::npos)
      f(recortar(decl.substr(0, dos)), decl.substr(dos + 1));
    i = fin + 1;
  }
}

// A declared value without its blanks and its "!important".
std::string valorDeclarado(std::string_view crudo) {
  std::string v = recortar(crudo);
  if (const size_t imp = v.find("!important"); imp != std::string::npos) v = recortar(v.substr(0, imp));
  return v;
}

// Every "name: value" of a rule's body into `destino`.
void agregarDeclaraciones(std::string_view cuerpo, std::unordered_map<std::string, std::string>& destino) {
  cadaDeclaracion(cuerpo, [&](std::string nombre, std::string_view crudo) {
    destino[std::move(nombre)] = valorDeclarado(crudo);
  });
}

}  // namespace

// "fill:" yields an empty string, which is distinct from an absent property.
std::optional<std::string> declaracion(std::string_view lista, std::string_view nombre) {
  std::optional<std::string> r;
  cadaDeclaracion(lista, [&](const std::string& n, std::string_view crudo) {
    if (n == nombre) r = valorDeclarado(crudo);  // the last declaration holds
  });
  return r;
}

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
    // The bound includes the end, where substr is still valid. For ".a,.b" the comma at 2 gives
    // ".a", then p = 3 gives ".b", and p = 6 ends the loop.
    while (p <= selectores.size()) {
      const size_t coma = std::min(selectores.find(',', p), selectores.size());
      const std::string sel = recortar(std::string_view(selectores).substr(p, coma - p));
      // The test comes before the indexing, which would otherwise create an entry for a rejected
      // selector.
      if (selectorSimple(sel)) agregarDeclaraciones(cuerpo, reglas_[sel]);
      p = coma + 1;
    }
    i = cierre + 1;
  }
}

std::optional<std::string> Estilos::propiedad(const pugi::xml_node& n, std::string_view nombre) const {
  if (const char* estilo = n.attribute("style").value(); *estilo)
    if (auto v = declaracion(estilo, nombre)) return v;
  if (!reglas_.empty()) {
    // An unknown selector and a rule lacking the property both give nothing, so the search moves
    // on to the next selector.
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
      // Trailing blanks leave an empty word here, which names no class.
      if (j > i)
        if (auto v = regla("." + std::string(clases.substr(i, j - i)))) porClase = v;
      i = j;
    }
    if (porClase) return porClase;
    const char* nombreNodo = n.name();
    // A namespace prefix is dropped, so "svg:rect" matches a rule for "rect".
    if (const char* dos = std::strchr(nombreNodo, ':')) nombreNodo = dos + 1;
    if (auto v = regla(nombreNodo)) return v;
    if (auto v = regla("*")) return v;
  }
  // The view need not end in a null character, which pugixml's name lookup needs, hence the copy.
  const pugi::xml_attribute a = n.attribute(std::string(nombre).c_str());
  if (a) return recortar(a.value());
  return std::nullopt;
}

}  // namespace velmora::svg
