// The properties an element passes on to its children: its transform,
// visibility, dashes, markers, paint and rules, and its font's.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- properties ---

// A property of `n`; reading a long style attribute costs in proportion,
// so that one used a million times is bounded by the budget too.
std::optional<std::string> LectorSvg::propiedad(const pugi::xml_node& n, const char* nombre) const {
  // Charged before the lookup, whether or not the property is there: a style of 320 characters
  // costs 11 steps.
  trabajo_->cobrar(1 + static_cast<int64_t>(std::strlen(n.attribute("style").value()) / 32), "los estilos");
  return estilos_.propiedad(n, nombre);
}

// Looks at this element alone; Estado carries no display, so a hidden parent has to be dealt with
// by whoever walks the tree.
bool LectorSvg::oculto(const pugi::xml_node& n) const {
  const auto d = propiedad(n, "display");
  return d && *d == "none";
}

// A length attribute in user units; a percentage of `referencia`.
double LectorSvg::longitudDe(const pugi::xml_node& n, const char* nombre, double referencia,
                             double porDefecto) const {
  const char* t = n.attribute(nombre).value();
  // A missing attribute and an empty one look the same here, and both give the default, as does
  // text that doesn't start with a number.
  if (!*t) return porDefecto;
  const auto l = leerLongitud(t);
  if (!l) return porDefecto;
  // An unknown unit is dropped and its number kept as user units: "5foo" gives 5.
  return longitudUsuario(*l, referencia).value_or(l->valor);
}

double LectorSvg::lx(const pugi::xml_node& n, const char* a, const Estado& e, double d) const {
  return longitudDe(n, a, e.vpAncho, d);
}

double LectorSvg::ly(const pugi::xml_node& n, const char* a, const Estado& e, double d) const {
  return longitudDe(n, a, e.vpAlto, d);
}

// The state an element passes on: its transform, inherited properties,
// its own clip path or mask.
Estado LectorSvg::estadoDe(const pugi::xml_node& n, const Estado& padre) {
  // Starting from a copy is what makes properties inherit: whatever is absent, or says "inherit",
  // is left as it is. `padre` stays at hand unchanged for values relative to the parent.
  Estado e = padre;
  if (const char* t = n.attribute("transform").value(); *t) {
    const auto m = leerTransformacion(t);
    if (!m) error(n, "transform ilegible");
    // The parent's matrix stays on the left, so the element's own transform acts first and the
    // result still ends in page millimetres.
    e.m = padre.m.por(*m);
  }
  // Any other word, such as hidden or collapse, hides. A child can set visible again under a
  // hidden parent, so this flag alone must not prune a subtree.
  if (const auto v = propiedad(n, "visibility"); v && *v != "inherit") e.visible = *v == "visible";
  if (const auto v = propiedad(n, "stroke-dasharray"); v && *v != "inherit") e.rayas = *v;
  if (const auto v = propiedad(n, "stroke-dashoffset"); v && *v != "inherit") e.desfaseRayas = *v;
  if (const auto v = propiedad(n, "stroke-linecap"); v && (*v == "butt" || *v == "round" || *v == "square"))
    e.extremosPlanos = *v == "butt";
  // Elements that esForma accepts skip the font properties, which saves about a dozen charged
  // lookups for each.
  if (!esForma(n)) aplicarEstiloLetra(n, padre, e);
  // A percentage is of the viewport's diagonal() measure: in 300 by 400 that is about 353.6, so 1%
  // gives about 3.5. Unreadable text keeps the inherited width.
  if (const auto v = propiedad(n, "stroke-width"); v && *v != "inherit")
    if (const auto l = leerLongitud(*v)) e.anchoTrazo = longitudUsuario(*l, padre.diagonal()).value_or(l->valor);
  // The shorthand goes first, so that marker-start, marker-mid and marker-end below can override
  // it one by one.
  if (const auto v = propiedad(n, "marker"); v && *v != "inherit") e.marcas[0] = e.marcas[1] = e.marcas[2] = *v;
  static const char* const kMarcas[3] = {"marker-start", "marker-mid", "marker-end"};
  for (int k = 0; k < 3; ++k)
    if (const auto v = propiedad(n, kMarcas[k]); v && *v != "inherit") e.marcas[k] = *v;
  reglas(n, e);
  aplicarPintura(n, e);
  // Left to the end so that recortarCon receives a state that already has the element's transform,
  // its clip-rule and its paint.
  for (const char* cual : {"clip-path", "mask"})
    if (const auto v = propiedad(n, cual); v && *v != "none") recortarCon(n, cual, *v, e);
  return e;
}

// The paint an element passes on, and its opacity.
void LectorSvg::aplicarPintura(const pugi::xml_node& n, Estado& e) const {
  // Paint is kept as text and read in pintado, together with the `color` in force there, so a
  // child that changes `color` can change a paint it inherited.
  for (auto [nombre, destino] : {std::pair{"fill", &e.relleno}, std::pair{"stroke", &e.trazo}, std::pair{"color", &e.color}})
    if (const auto v = propiedad(n, nombre); v && *v != "inherit" && !v->empty()) *destino = *v;
  for (auto [nombre, destino] : {std::pair{"fill-opacity", &e.opRelleno}, std::pair{"stroke-opacity", &e.opTrazo}})
    if (const auto v = propiedad(n, nombre); v && *v != "inherit")
      if (const auto o = leerOpacidad(*v)) *destino = *o;
  // opacity multiplies where the two above replace: 0.5 inside a parent of 0.5 gives 0.25, while a
  // fill-opacity of 0.5 inside 0.5 stays 0.5.
  if (const auto v = propiedad(n, "opacity"))
    if (const auto o = leerOpacidad(*v)) e.opacidad *= *o;
}

// Settles the inherited text into actual paints. An opaque fill under fill-opacity 0.5 and an
// accumulated opacity of 0.5 ends with alfa 0.25.
LectorSvg::Pintado LectorSvg::pintado(const Estado& e) {
  Pintado p{leerPintura(e.relleno, e.color), leerPintura(e.trazo, e.color)};
  p.relleno.alfa *= e.opRelleno * e.opacidad;
  p.trazo.alfa *= e.opTrazo * e.opacidad;
  // Written as a negation so that zero, negative and NaN widths all turn the stroke off.
  if (!(e.anchoTrazo > 0)) p.trazo.pinta = false;
  return p;
}

// fill-rule and clip-rule: nonzero unless the file says evenodd.
void LectorSvg::reglas(const pugi::xml_node& n, Estado& e) const {
  // An unknown word sets nonzero here rather than keeping the inherited rule.
  if (const auto v = propiedad(n, "fill-rule"); v && *v != "inherit") e.rellenoPar = recortar(*v) == "evenodd";
  if (const auto v = propiedad(n, "clip-rule"); v && *v != "inherit") e.recortePar = recortar(*v) == "evenodd";
}

// --- font properties ---

// A font-relative length (font-size, letter-spacing): em and % of `em`.
std::optional<double> LectorSvg::longitudLetra(const std::string& v, double em) {
  // With `em` at 20, "150%" gives 30, "2em" 40 and "1ex" 10; a bare "12" is 12 user units whatever
  // the font. Callers choose `em`: the parent's size for font-size, the element's own for spacing.
  const auto l = leerLongitud(v);
  if (!l) return std::nullopt;
  if (l->porcentaje()) return l->valor / 100 * em;
  if (l->unidad == "em") return l->valor * em;
  if (l->unidad == "ex") return l->valor * em / 2;
  if (const auto mm = longitudAbsolutaMm(*l)) return *mm / kMmPorPx;
  return std::nullopt;
}

// A font-family list as worth asking for (familiasUtiles), read once for
// each distinct text of it: a long list used by many texts costs one read.
const std::vector<std::string>& LectorSvg::familias(std::string_view v) const {
  // A list already read is returned without charge. The reference stays valid as more lists are
  // added, because a std::map doesn't move its entries.
  if (const auto it = familiasLeidas_.find(v); it != familiasLeidas_.end()) return it->second;
  trabajo_->cobrar(1 + static_cast<int64_t>(v.size() / 16), "las listas de fuentes");
  std::vector<std::string> r;
  size_t i = 0;
  // The last name has no comma after it, so `coma` is cut to the end of the text and i = coma + 1
  // then passes it, ending the loop. Empty names between commas are skipped.
  while (i <= v.size()) {
    const size_t coma = std::min(v.find(',', i), v.size());
    std::string f = recortar(v.substr(i, coma - i));
    // Quotes come off only as a matching pair; the length test keeps a lone quote from counting as
    // both ends.
    if (f.size() >= 2 && (f.front() == '\'' || f.front() == '"') && f.back() == f.front()) f = f.substr(1, f.size() - 2);
    if (!f.empty()) r.push_back(f);
    i = coma + 1;
  }
  return familiasLeidas_.emplace(std::string(v), familiasUtiles(std::move(r))).first->second;
}

// bolder and lighter step from the parent's weight within 100 to 900: 400 goes to 700, and 700
// stops at 900. Numbers are held to 1 to 1000, and an unknown word, inherit included, leaves
// `peso` alone.
void LectorSvg::pesoLetra(const std::string& v, int padre, int& peso) {
  if (v == "normal") peso = 400;
  else if (v == "bold") peso = 700;
  else if (v == "bolder") peso = std::min(900, padre + 300);
  else if (v == "lighter") peso = std::max(100, padre - 300);
  else if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0]))) peso = std::clamp(std::atoi(v.c_str()), 1, 1000);
}

void LectorSvg::tamanoLetra(const std::string& v, const Estado& padre, Estado& e) const {
  static const std::map<std::string, double> nombres{
      {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}};
  // Relative sizes start from the parent, not from `e`, so a size set just before by the font
  // shorthand isn't compounded: under a parent of 12, "smaller" gives 10. Zero is accepted;
  // negative or unreadable sizes keep what was there.
  if (const auto it = nombres.find(v); it != nombres.end()) e.letra.tamano = it->second;
  else if (v == "smaller") e.letra.tamano = padre.letra.tamano / 1.2;
  else if (v == "larger") e.letra.tamano = padre.letra.tamano * 1.2;
  else if (const auto t = longitudLetra(v, padre.letra.tamano); t && *t >= 0) e.letra.tamano = *t;
}

// The font shorthand: style and weight words, the size (with an optional
// line height), then the families.
void LectorSvg::fuenteAbreviada(const std::string& v, const Estado& padre, Estado& e) const {
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    size_t j = i;
    while (j < v.size() && !std::isspace(static_cast<unsigned char>(v[j]))) ++j;
    const std::string palabra = v.substr(i, j - i);
    if (palabra.empty()) break;
    if (palabra == "italic" || palabra == "oblique") {
      e.letra.pedido.cursiva = true;
    } else if (std::isdigit(static_cast<unsigned char>(palabra[0])) || palabra[0] == '.') {
      // Three bare digits with more text after them are a weight, as the 700 of "700 12px Arial".
      // Any other word that starts with a digit or a point is taken as the size.
      if (palabra.find_first_not_of("0123456789") == std::string::npos && j < v.size() && palabra.size() == 3) {
        pesoLetra(palabra, padre.letra.pedido.peso, e.letra.pedido.peso);
      } else {
        // Cuts off a line height: "12px/1.5" gives "12px". Without a slash, find returns npos and
        // substr keeps the whole word.
        tamanoLetra(palabra.substr(0, palabra.find('/')), padre, e);
        // All that follows the size is the family list, spaces included, so the walk over words
        // ends here. An empty list keeps the inherited families.
        const auto f = familias(std::string_view(v).substr(j));
        if (!f.empty()) e.letra.pedido.familias = f;
        return;
      }
    } else {
      // Words that pesoLetra doesn't know, such as small-caps, pass without effect.
      pesoLetra(palabra, padre.letra.pedido.peso, e.letra.pedido.peso);
    }
    i = j;
  }
}

// A baseline's name; nothing for one that keeps the parent's (auto and
// baseline of alignment-baseline, no-change and reset-size of
// dominant-baseline) and for unknown words.
std::optional<LineaBase> LectorSvg::lineaBase(const std::string& v, bool alineacion) {
  static const std::map<std::string, LineaBase, std::less<>> nombres{
      {"alphabetic", LineaBase::Alfabetica},     {"use-script", LineaBase::Alfabetica},
      {"middle", LineaBase::Media},              {"central", LineaBase::Central},
      {"center", LineaBase::Central},            {"hanging", LineaBase::Colgante},
      {"mathematical", LineaBase::Matematica},   {"ideographic", LineaBase::Inferior},
      {"text-after-edge", LineaBase::Inferior},  {"after-edge", LineaBase::Inferior},
      {"text-bottom", LineaBase::Inferior},      {"bottom", LineaBase::Inferior},
      {"text-before-edge", LineaBase::Superior}, {"before-edge", LineaBase::Superior},
      {"text-top", LineaBase::Superior},         {"top", LineaBase::Superior}};
  // auto differs between the two properties: for dominant-baseline it is a real choice,
  // alphabetic, that replaces an inherited one.
  if (v == "auto") return alineacion ? std::nullopt : std::optional(LineaBase::Alfabetica);
  const auto it = nombres.find(recortar(v));
  return it == nombres.end() ? std::nullopt : std::optional(it->second);
}

void LectorSvg::aplicarEstiloLetra(const pugi::xml_node& n, const Estado& padre, Estado& e) const {
  // The shorthand goes before the single properties, which then override its parts. The size has
  // to be settled before line-height, baseline-shift and the spacings below, which measure against
  // e.letra.tamano.
  if (const auto v = propiedad(n, "font")) fuenteAbreviada(*v, padre, e);
  if (const auto v = propiedad(n, "font-size")) tamanoLetra(*v, padre, e);
  if (const auto v = propiedad(n, "font-family"); v && *v != "inherit") e.letra.pedido.familias = familias(*v);
  if (const auto v = propiedad(n, "font-weight")) pesoLetra(*v, padre.letra.pedido.peso, e.letra.pedido.peso);
  if (const auto v = propiedad(n, "font-style"); v && *v != "inherit")
    e.letra.pedido.cursiva = *v == "italic" || *v == "oblique";
  // The anchor is kept as a fraction: 0 for start, 0.5 for middle, 1 for end. Unknown words count
  // as start.
  if (const auto v = propiedad(n, "text-anchor"); v && *v != "inherit")
    e.letra.ancla = *v == "middle" ? 0.5 : *v == "end" ? 1 : 0;
  if (const auto v = propiedad(n, "line-height"); v && *v != "inherit") {
    const auto l = leerLongitud(*v);
    // A bare number is kept as a factor, so a child with another font size inherits the factor and
    // not a height. It is tested before longitudLetra, which would read "1.5" as a length of 1.5
    // units. The reset drops a fixed height inherited from an ancestor.
    if (*v == "normal" || (l && l->unidad.empty() && l->valor >= 0)) {
      e.letra.factorLinea = *v == "normal" ? 1.25 : l->valor;
      e.letra.alturaLinea.reset();
    } else if (const auto a = longitudLetra(*v, e.letra.tamano); a && *a >= 0) {
      // A length or percentage is fixed at this element's size and inherited as such: 150% at size
      // 20 passes on 30, whatever size the children have.
      e.letra.alturaLinea = *a;
    }
  }
  // baseline-shift moves a tspan's baseline from its parent's: to the
  // parent font's own superscript or subscript place, by a length, or by
  // a share of the parent's font size.
  if (const char* k = nombreLocal(n); !std::strcmp(k, "tspan") || !std::strcmp(k, "textPath") || !std::strcmp(k, "flowSpan"))
    if (const auto v = propiedad(n, "baseline-shift"); v && *v != "inherit" && *v != "baseline") {
      if (*v == "super" || *v == "sub") {
        MetricasFuente m;
        // When this fails with an ErrorImportacion, `m` keeps its default metrics and the text is
        // still read; other exceptions pass through.
        try {
          m = metricasFuente(*buscarFuentes(padre.letra.pedido));
        } catch (const ErrorImportacion&) {
        }
        // The shift adds to the inherited one, so nested tspans accumulate. A positive value
        // raises the text, hence the minus for the subscript.
        e.letra.subida += (*v == "super" ? m.superindice : -m.subindice) * padre.letra.tamano;
      } else if (const auto l = leerLongitud(*v); l && l->porcentaje()) {
        // Percentages are caught before longitudLetra, which would take them of the element's own
        // size: 50% in a tspan of size 10 under a parent of 20 raises by 10, not 5.
        e.letra.subida += l->valor / 100 * padre.letra.tamano;
      } else if (const auto u = longitudLetra(*v, e.letra.tamano)) {
        e.letra.subida += *u;
      }
    }
  // dominant-baseline passes on to the element's children; alignment-baseline
  // is the element's own.
  e.letra.alineada.reset();
  // When lineaBase returns nothing, the inherited baseline stays.
  if (const auto v = propiedad(n, "dominant-baseline"))
    if (const auto b = lineaBase(*v, false)) e.letra.dominante = *b;
  // Assigned even when lineaBase returns nothing: the element then has no alignment of its own,
  // and the parent's was cleared above.
  if (const auto v = propiedad(n, "alignment-baseline")) e.letra.alineada = lineaBase(*v, true);
  // Unlike most properties here, an unreadable spacing becomes 0 instead of keeping the inherited
  // one. Relative lengths use the element's own size, settled above: 0.1em at 20 gives 2, and
  // children inherit that 2.
  for (auto [nombre, destino] : {std::pair{"letter-spacing", &e.letra.espaciadoLetras},
                                 std::pair{"word-spacing", &e.letra.espaciadoPalabras}})
    if (const auto v = propiedad(n, nombre); v && *v != "inherit")
      *destino = *v == "normal" ? 0 : longitudLetra(*v, e.letra.tamano).value_or(0);
}

}  // namespace velmora::svg
