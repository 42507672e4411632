// SVG drawings on pugixml: paths and basic shapes with their transforms,
// viewBox and units, use of shapes and symbols, style and class rules for
// display:none. Every shape's outline is drawn once, filled or not; curves
// and arcs become chords within the tolerance. Nothing outside the file is
// ever read: pugixml expands no external entity, and references are only
// taken to elements of the same document ("#id").
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "import/lectores.h"

namespace velmora {
namespace {

// CSS fixes 96 px to the inch, so one px is 0.264583 mm. Lengths without a unit and pages without
// a viewBox are scaled by this.
constexpr double kMmPorPx = 25.4 / 96;
// A limit apart from the cycle check: groups that each use the next one twice double the work at
// every level without forming a cycle, and a used element that draws nothing adds no points to
// contador_.
constexpr int64_t kMaximoUsos = 1'000'000;  // use expansions in one document

// An affine map, the identity by default. The fields stand in the order of SVG's matrix(a b c d e
// f), so a braced list of six numbers can be written straight from the attribute.
struct Matriz {
  // x' = a x + c y + e, y' = b x + d y + f
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // The order matters: a move by 10 in x, por a scale of 2, takes x = 3 to 16; the other way round
  // it gives 26.
  Matriz por(const Matriz& o) const {  // this after o: this * o
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  PuntoMm aplicar(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // The largest stretch of a unit length: the larger singular value.
  double escalaMaxima() const {
    // The squares of the two singular values add up to s1 and multiply to det squared, so the
    // larger square is s1/2 + r. For a scale of 3 by 2: s1 = 13, det = 6, r = 2.5, and the root of
    // 6.5 + 2.5 is 3.
    const double s1 = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    // With equal scales in both directions the difference is zero in exact terms, and rounding may
    // leave it slightly negative; without the max the root would then be NaN and spoil the segment
    // count of every arc.
    const double r = std::sqrt(std::max(0.0, s1 * s1 / 4 - det * det));
    return std::sqrt(s1 / 2 + r);
  }
};

// The comma counts as a blank, so "10,20" and "10 20" read alike and the readers need no separator
// rule of their own.
bool esBlanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// Numbers of path data, point lists and transforms: "-.5.5" is two numbers,
// exponents allowed.
class Numeros {
 public:
  // Only a view is kept: the text must outlive the reader. Attribute values meet this while the
  // XML document is alive.
  explicit Numeros(std::string_view s) : s_(s) {}
  void blancos() {
    while (i_ < s_.size() && esBlanco(s_[i_])) ++i_;
  }
  // Blanks are skipped before the test, so trailing ones don't make a loop ask for another number.
  bool fin() {
    blancos();
    return i_ >= s_.size();
  }
  // Leaves the cursor on the character it returns; '\0' stands for the end of the text.
  char mirar() {
    blancos();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool hayNumero() {
    const char c = mirar();
    return c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9');
  }
  // Makes no check and skips no blanks: call mirar first, which moves to the next character and
  // shows whether one is left.
  char tomar() { return s_[i_++]; }
  // The end of the number is found by hand first, then from_chars converts exactly that stretch.
  // In "-.5.5" the scan stops at the second point, giving -0.5, and the next call gives 0.5. On
  // failure the cursor rests at the start of the unreadable text, which is the position that path
  // errors report.
  bool numero(double& v) {
    blancos();
    size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    const size_t ini = j;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    }
    // No digit was found: the text is empty, a bare sign or a lone point. "5." passes, since a
    // digit stands before the point.
    if (j == ini || (j == ini + 1 && s_[ini] == '.')) return false;
    // The exponent is taken only when digits follow the e. "1e3" is 1000, but "2em" yields 2 and
    // leaves "em" to be read as a unit.
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
        while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        j = k;
      }
    }
    // from_chars accepts a leading minus but no plus, so a plus is stepped over here.
    const char* p = s_.data() + i_ + (s_[i_] == '+' ? 1 : 0);
    const auto r = std::from_chars(p, s_.data() + j, v);
    // A number beyond the range of double, such as 1e999, is refused, so no infinity enters the
    // matrices.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    i_ = j;
    return true;
  }
  // An arc flag: a single 0 or 1, which may run into the next number.
  bool bandera(bool& v) {
    // In "0110,5" two calls take the flags 0 and 1 and leave 10 for numero, which on its own would
    // have read 110.
    const char c = mirar();
    if (c != '0' && c != '1') return false;
    v = c == '1';
    ++i_;
    return true;
  }
  size_t posicion() const { return i_; }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes of UTF-8 text can have. Text made of blanks alone gives an empty string.
std::string recortar(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// A length with its unit, in millimetres; user units count as px.
std::optional<double> longitudMm(const char* texto) {
  // An empty result means that no absolute length is given; leer then chooses a fallback from the
  // viewBox or from px.
  if (!texto || !*texto) return std::nullopt;
  Numeros n(texto);
  double v = 0;
  if (!n.numero(v)) return std::nullopt;
  // All that follows the number is the unit, compared exactly after trimming: "10 mm" is accepted,
  // "10MM" is not.
  std::string unidad = recortar(std::string_view(texto).substr(n.posicion()));
  if (unidad.empty() || unidad == "px") return v * kMmPorPx;
  if (unidad == "mm") return v;
  if (unidad == "cm") return v * 10;
  if (unidad == "in") return v * 25.4;
  if (unidad == "pt") return v * 25.4 / 72;
  if (unidad == "pc") return v * 25.4 / 6;
  return std::nullopt;  // %, em, ex: nothing absolute to go by
}

// pugixml gives an empty string for a missing attribute, so missing, empty and unreadable values
// all end in porDefecto. Text after the number is disregarded: "10px" gives 10.
double numeroAtributo(const pugi::xml_node& n, const char* nombre, double porDefecto = 0) {
  const char* t = n.attribute(nombre).value();
  if (!*t) return porDefecto;
  Numeros num(t);
  double v = porDefecto;
  if (!num.numero(v)) return porDefecto;
  return v;
}

// Reads one document per object. leer gathers the ids and the hidden classes first, then recorrer
// walks down the tree with the matrix from user units to page millimetres. The drawing methods
// apply that matrix and append finished runs to d_, while contador_, usos_ and saltados_ keep
// totals over the whole walk.
class LectorSvg {
 public:
  LectorSvg(std::string_view datos, const OpcionesLectura& op) : s_(datos), op_(op) {
    d_.formato = "SVG";
    // The drawing methods append to grupos.back(), so this one unnamed group has to exist before
    // the walk begins.
    d_.grupos.push_back({"", false, {}});
  }

  DibujoMm leer() {
    pugi::xml_document doc;
    // With this flag cleared, tabs and line ends inside attributes stay as written; the number
    // reader and recortar treat them as blanks anyway. load_buffer works on its own copy, so s_
    // stays intact for finding line numbers.
    const pugi::xml_parse_result r =
        doc.load_buffer(s_.data(), s_.size(), pugi::parse_default & ~pugi::parse_wconv_attribute);
    if (!r)
      throw ErrorImportacion(lineaDe(s_, static_cast<size_t>(r.offset)) + ": XML inválido: " +
                             r.description());
    const pugi::xml_node raiz = doc.document_element();
    if (std::strcmp(nombreLocal(raiz), "svg") != 0) throw ErrorImportacion("no es un documento SVG (falta <svg>)");
    // Both passes must come before the walk: a use may refer to an element further down, and a
    // style element may stand after the shapes it hides.
    indexar(raiz, 0);
    leerEstilos(raiz);

    // The page: width and height, the viewBox mapping user units to it.
    const auto ancho = longitudMm(raiz.attribute("width").value());
    const auto alto = longitudMm(raiz.attribute("height").value());
    double vb[4] = {0, 0, 0, 0};
    bool hayVb = false;
    if (const char* t = raiz.attribute("viewBox").value(); *t) {
      Numeros n(t);
      // All four numbers must be readable and both sizes positive, because the sizes are divisors
      // below; otherwise the viewBox counts as absent.
      hayVb = n.numero(vb[0]) && n.numero(vb[1]) && n.numero(vb[2]) && n.numero(vb[3]) && vb[2] > 0 && vb[3] > 0;
    }
    Matriz pagina;
    double altoPagina = 0;
    if (hayVb) {
      // A missing or relative size falls back to the viewBox's own, taken as px: 96 units become
      // 25.4 mm.
      const double w = ancho.value_or(vb[2] * kMmPorPx), h = alto.value_or(vb[3] * kMmPorPx);
      // preserveAspectRatio's default: one scale, the drawing centred.
      const bool estirar = std::string(raiz.attribute("preserveAspectRatio").value()).find("none") == 0;
      double sx = w / vb[2], sy = h / vb[3];
      double tx = 0, ty = 0;
      if (!estirar) {
        // The smaller factor lets the whole viewBox fit. For 200 x 100 units on a page of 100 x
        // 100 mm, sx = 0.5 and sy = 1, so s = 0.5, tx = 0 and ty = 25.
        const double s = std::min(sx, sy);
        tx = (w - vb[2] * s) / 2;
        ty = (h - vb[3] * s) / 2;
        sx = sy = s;
      }
      // Subtracting the scaled viewBox origin sends that corner to (tx, ty), whatever numbers the
      // viewBox starts at.
      pagina = {sx, 0, 0, sy, tx - vb[0] * sx, ty - vb[1] * sy};
      altoPagina = h;
      d_.notas.push_back("página de " + numeroCorto(w) + " x " + numeroCorto(h) + " mm (viewBox " +
                         numeroCorto(vb[2]) + " x " + numeroCorto(vb[3]) + ")");
    } else {
      pagina = {kMmPorPx, 0, 0, kMmPorPx, 0, 0};
      // Without a known height the flip turns about 0, so a point 10 mm down the page comes out at
      // y = -10.
      altoPagina = alto.value_or(0);
      d_.notas.push_back(alto ? "página de " + numeroCorto(ancho.value_or(0)) + " x " + numeroCorto(*alto) +
                                    " mm, unidades de usuario en px (96 por pulgada)"
                              : "sin tamaño de página: unidades de usuario en px (96 por pulgada), "
                                "Y invertida sobre 0");
    }
    // Y grows downwards on the page: flip it about the page's height.
    const Matriz voltear{1, 0, 0, -1, 0, altoPagina};
    // The page mapping acts first and the flip second: on a page 100 mm high, 30 mm from the top
    // becomes y = 70. Depth 0 marks the root svg, whose viewBox is already in this matrix and must
    // not be applied again.
    recorrer(raiz, voltear.por(pagina), 0);
    // One warning per kind of omission, with its count, however many elements caused it.
    for (const auto& [que, veces] : saltados_) d_.avisos.push_back(que + " (" + std::to_string(veces) + ")");
    // A member is not moved by a plain return; the explicit move avoids copying all the runs and
    // leaves the reader spent.
    return std::move(d_);
  }

 private:
  // pugixml keeps the namespace prefix in the name, so "svg:path" has to be cut to "path" before
  // comparing. The prefix itself is not examined, and the pointer stays within the document's
  // memory.
  static const char* nombreLocal(const pugi::xml_node& n) {
    const char* nombre = n.name();
    const char* dos = std::strchr(nombre, ':');
    return dos ? dos + 1 : nombre;
  }

  void indexar(const pugi::xml_node& n, int profundidad) {
    // The limit bounds the recursion, so deeply nested input ends in an error instead of
    // exhausting the stack.
    if (profundidad > kMaximaProfundidad)
      throw ErrorImportacion("los elementos se anidan más de " + std::to_string(kMaximaProfundidad) + " niveles");
    // emplace keeps the entry already there, so of duplicate ids the first in document order wins.
    // The stored nodes are handles into the XML document and are valid only while leer holds it.
    if (const char* id = n.attribute("id").value(); *id) ids_.emplace(id, n);
    for (const pugi::xml_node& h : n.children())
      if (h.type() == pugi::node_element) indexar(h, profundidad + 1);
  }

  // Class rules of <style> elements: only which classes hide what they mark.
  void leerEstilos(const pugi::xml_node& raiz) {
    // Matching on the local name finds prefixed style elements too, at whatever depth they stand.
    for (const pugi::xpath_node& x : raiz.select_nodes("//*[local-name()='style']")) {
      const std::string css = x.node().child_value();
      size_t i = 0;
      while (i < css.size()) {
        // Each turn takes the text up to a "{" as selectors and the text up to the next "}" as the
        // body. A rule left unclosed ends the scan of this element.
        const size_t llave = css.find('{', i);
        if (llave == std::string::npos) break;
        const size_t cierre = css.find('}', llave);
        if (cierre == std::string::npos) break;
        const std::string selectores = css.substr(i, llave - i);
        const std::string cuerpo = css.substr(llave + 1, cierre - llave - 1);
        if (declaraOculto(cuerpo)) {
          size_t p = 0;
          while (p < selectores.size()) {
            const size_t coma = selectores.find(',', p);
            const std::string sel = recortar(selectores.substr(p, coma == std::string::npos ? std::string::npos : coma - p));
            // Only a bare class such as ".guia" is taken. ".a.b", ".a:hover" and "g .a" depend on
            // more than one class name, so they hide nothing here.
            if (sel.size() > 1 && sel[0] == '.' && sel.find_first_of(" .#:[>") == 0 &&
                sel.find_first_of(" .#:[>", 1) == std::string::npos)
              clasesOcultas_.insert(sel.substr(1));
            if (coma == std::string::npos) break;
            p = coma + 1;
          }
        }
        i = cierre + 1;
      }
    }
  }

  // Serves both style attributes and the bodies of style rules. The property name must match
  // exactly, while the value need only begin with none, which lets "none !important" count.
  static bool declaraOculto(std::string_view estilo) {
    size_t i = 0;
    while (i < estilo.size()) {
      size_t fin = estilo.find(';', i);
      if (fin == std::string_view::npos) fin = estilo.size();
      const std::string_view decl = estilo.substr(i, fin - i);
      const size_t dos = decl.find(':');
      if (dos != std::string_view::npos && recortar(decl.substr(0, dos)) == "display" &&
          recortar(decl.substr(dos + 1)).rfind("none", 0) == 0)
        return true;
      i = fin + 1;
    }
    return false;
  }

  // Looks at the display attribute, then the style attribute, then the classes. A hidden element
  // takes its whole subtree with it, since recorrer returns before reaching the children.
  bool oculto(const pugi::xml_node& n) const {
    if (recortar(n.attribute("display").value()) == "none") return true;
    if (declaraOculto(n.attribute("style").value())) return true;
    if (!clasesOcultas_.empty()) {
      const std::string clases = n.attribute("class").value();
      size_t i = 0;
      while (i < clases.size()) {
        while (i < clases.size() && std::isspace(static_cast<unsigned char>(clases[i]))) ++i;
        size_t j = i;
        while (j < clases.size() && !std::isspace(static_cast<unsigned char>(clases[j]))) ++j;
        // The attribute is a list of words, each compared whole: with "guia" hidden, class="corte
        // guia" is hidden and class="guias" is not.
        if (j > i && clasesOcultas_.count(clases.substr(i, j - i))) return true;
        i = j;
      }
    }
    return false;
  }

  // pugixml's node offset is turned into a line of the input, so the message points at the element
  // at fault.
  [[noreturn]] void error(const pugi::xml_node& n, const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, static_cast<size_t>(n.offset_debug())) + ": <" + n.name() + ">: " + causa);
  }

  Matriz transformacion(const pugi::xml_node& n) const {
    Matriz m;
    const char* t = n.attribute("transform").value();
    if (!*t) return m;
    std::string_view s(t);
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (esBlanco(s[i]))) ++i;
      if (i >= s.size()) break;
      const size_t abre = s.find('(', i);
      // When there is no "(", cierra takes npos as well, so the one test below covers both missing
      // brackets.
      const size_t cierra = abre == std::string_view::npos ? abre : s.find(')', abre);
      if (cierra == std::string_view::npos) error(n, "transform ilegible");
      const std::string nombre = recortar(s.substr(i, abre - i));
      Numeros num(s.substr(abre + 1, cierra - abre - 1));
      std::vector<double> v;
      double x = 0;
      while (!num.fin()) {
        // The size test stops a long list early: seven numbers may be held, one more than matrix
        // takes, and the exact count is then checked for each function below.
        if (!num.numero(x) || v.size() > 6) error(n, "transform ilegible");
        v.push_back(x);
      }
      Matriz t2;
      if (nombre == "matrix" && v.size() == 6) {
        t2 = {v[0], v[1], v[2], v[3], v[4], v[5]};
      } else if (nombre == "translate" && (v.size() == 1 || v.size() == 2)) {
        // A missing second number means no move in y here, while scale repeats its first number
        // for y.
        t2 = {1, 0, 0, 1, v[0], v.size() == 2 ? v[1] : 0};
      } else if (nombre == "scale" && (v.size() == 1 || v.size() == 2)) {
        t2 = {v[0], 0, 0, v.size() == 2 ? v[1] : v[0], 0, 0};
      } else if (nombre == "rotate" && (v.size() == 1 || v.size() == 3)) {
        const double r = v[0] * M_PI / 180, co = std::cos(r), si = std::sin(r);
        t2 = {co, si, -si, co, 0, 0};
        // Read from right to left: the centre moves to the origin, the turn is made, the centre
        // moves back. With rotate(90 10 0), the point (11, 0) goes to (1, 0), then (0, 1), then
        // (10, 1).
        if (v.size() == 3) t2 = Matriz{1, 0, 0, 1, v[1], v[2]}.por(t2).por(Matriz{1, 0, 0, 1, -v[1], -v[2]});
      } else if (nombre == "skewX" && v.size() == 1) {
        t2 = {1, 0, std::tan(v[0] * M_PI / 180), 1, 0, 0};
      } else if (nombre == "skewY" && v.size() == 1) {
        t2 = {1, std::tan(v[0] * M_PI / 180), 0, 1, 0, 0};
      } else {
        // An unknown function or a wrong count stops the reading, because ignoring it would draw
        // the shape in the wrong place.
        error(n, "transform \"" + nombre + "\" ilegible");
      }
      // Multiplying on the right makes the last function in the list act first on a point, as SVG
      // asks: "translate(10,0) scale(2)" takes x = 3 to 16.
      m = m.por(t2);
      i = cierra + 1;
    }
    return m;
  }

  void saltar(const std::string& que) { ++saltados_[que]; }

  // The mapping of an inner viewport (a nested svg, a used symbol) from its
  // viewBox to a box of `ancho` x `alto` user units; one scale, centred, as
  // preserveAspectRatio's default says. Without a viewBox, or without a box
  // size (0), the viewBox origin alone moves.
  static Matriz mapaViewBox(const pugi::xml_node& n, double ancho, double alto) {
    double vb[4] = {0, 0, 0, 0};
    Numeros num(n.attribute("viewBox").value());
    if (!(num.numero(vb[0]) && num.numero(vb[1]) && num.numero(vb[2]) && num.numero(vb[3])) || vb[2] <= 0 ||
        vb[3] <= 0)
      return {};
    if (!(ancho > 0) || !(alto > 0)) return {1, 0, 0, 1, -vb[0], -vb[1]};
    // For a viewBox of 10 x 20 in a box of 40 x 40, e = min(4, 2) = 2 and tx = (40 - 20) / 2 = 10,
    // so the corner (10, 20) lands on (30, 40).
    const double e = std::min(ancho / vb[2], alto / vb[3]);
    const double tx = (ancho - vb[2] * e) / 2 - vb[0] * e, ty = (alto - vb[3] * e) / 2 - vb[1] * e;
    return {e, 0, 0, e, tx, ty};
  }

  void recorrer(const pugi::xml_node& n, const Matriz& padre, int profundidad) {
    // Checked again although indexar has measured the file's nesting: through use, the depth of
    // the target is added to that of the place where it is used.
    if (profundidad > kMaximaProfundidad)
      throw ErrorImportacion("los elementos se anidan más de " + std::to_string(kMaximaProfundidad) + " niveles");
    // Text and comment nodes arrive here too, since the callers pass on all children.
    if (n.type() != pugi::node_element || oculto(n)) return;
    const std::string nombre = nombreLocal(n);
    if (*n.attribute("clip-path").value() || *n.attribute("mask").value())
      saltar("recortes y máscaras no se aplican; se dibuja la figura entera: conviértalos en trayectos en el editor");
    // The element's own transform acts before its parent's, so padre stands on the left.
    const Matriz m = padre.por(transformacion(n));
    if (nombre == "svg" || nombre == "g" || nombre == "a" || nombre == "switch") {
      Matriz interior = m;
      // A point goes through the viewBox mapping first, then the move to x and y, then the
      // element's transform and its parents'.
      if (nombre == "svg" && profundidad > 0)
        interior = m.por(Matriz{1, 0, 0, 1, numeroAtributo(n, "x"), numeroAtributo(n, "y")})
                       .por(mapaViewBox(n, numeroAtributo(n, "width"), numeroAtributo(n, "height")));
      for (const pugi::xml_node& h : n.children()) recorrer(h, interior, profundidad + 1);
    } else if (nombre == "use") {
      usar(n, m, profundidad);
    } else if (nombre == "path") {
      ruta(n, m);
    } else if (nombre == "line") {
      trazar(m, {{numeroAtributo(n, "x1"), numeroAtributo(n, "y1")},
                 {numeroAtributo(n, "x2"), numeroAtributo(n, "y2")}});
    } else if (nombre == "polyline" || nombre == "polygon") {
      Numeros num(n.attribute("points").value());
      // Points are read in pairs until a number fails, so an odd last one is dropped: "0,0 10,0 5"
      // gives two points.
      std::vector<PuntoMm> p;
      double x = 0, y = 0;
      while (num.numero(x) && num.numero(y)) p.push_back({x, y});
      // Two points are left open, because closing them would draw the same line twice.
      if (nombre == "polygon" && p.size() > 2) p.push_back(p.front());
      contador_.sumar(static_cast<int64_t>(p.size()));
      trazar(m, p);
    } else if (nombre == "rect") {
      rectangulo(n, m);
    } else if (nombre == "circle") {
      const double r = numeroAtributo(n, "r");
      if (r > 0) elipse(m, numeroAtributo(n, "cx"), numeroAtributo(n, "cy"), r, r);
    } else if (nombre == "ellipse") {
      const double rx = numeroAtributo(n, "rx"), ry = numeroAtributo(n, "ry");
      if (rx > 0 && ry > 0) elipse(m, numeroAtributo(n, "cx"), numeroAtributo(n, "cy"), rx, ry);
    } else if (nombre == "text" || nombre == "flowRoot") {
      saltar("el texto se salta: conviértalo en trayectos en el editor (objeto a trayecto)");
    } else if (nombre == "clipPath" || nombre == "mask") {
      saltar("recortes y máscaras no se aplican; se dibuja la figura entera: conviértalos en trayectos en el editor");
    } else if (nombre == "image") {
      saltar("las imágenes de mapa de bits se saltan");
    }
    // defs, symbol, marker, pattern, style, metadata and the rest draw nothing
    // by themselves; symbols and shapes in defs are drawn through use.
  }

  void usar(const pugi::xml_node& n, const Matriz& m, int profundidad) {
    std::string ref = n.attribute("href").value();
    // The plain href has priority; the older xlink:href is consulted only when the former is
    // absent or empty.
    if (ref.empty()) ref = n.attribute("xlink:href").value();
    if (ref.empty()) return;
    // Only a reference into this document: no file or address is ever opened.
    if (ref[0] != '#') {
      saltar("referencias a otros archivos se saltan");
      return;
    }
    const auto it = ids_.find(ref.substr(1));
    if (it == ids_.end()) error(n, "la referencia " + ref + " no existe");
    if (++usos_ > kMaximoUsos)
      throw ErrorImportacion("más de " + std::to_string(kMaximoUsos) + " usos de elementos (<use>)");
    // enUso_ holds the references being expanded at this moment. Meeting one again means that the
    // target contains its own use, which would recurse without end.
    if (!enUso_.insert(ref).second) error(n, "la referencia " + ref + " forma un ciclo");
    const Matriz t = m.por(Matriz{1, 0, 0, 1, numeroAtributo(n, "x"), numeroAtributo(n, "y")});
    const pugi::xml_node destino = it->second;
    // recorrer draws nothing for a symbol, so its children are walked from here, fitted to the
    // width and height of the use. For the same reason its hidden state has to be tested by hand.
    if (std::strcmp(nombreLocal(destino), "symbol") == 0) {
      const Matriz ts = t.por(mapaViewBox(destino, numeroAtributo(n, "width"), numeroAtributo(n, "height")));
      if (!oculto(destino))
        for (const pugi::xml_node& h : destino.children()) recorrer(h, ts, profundidad + 1);
    } else {
      recorrer(destino, t, profundidad + 1);
    }
    // Released once drawn, so that the same target can be used again further on without being
    // taken for a cycle.
    enUso_.erase(ref);
  }

  void trazar(const Matriz& m, const std::vector<PuntoMm>& p) {
    if (p.empty()) return;
    TrazoMm t;
    t.reserve(p.size());
    for (const PuntoMm& q : p) t.push_back(m.aplicar(q.x, q.y));
    contador_.sumar(static_cast<int64_t>(t.size()));
    d_.grupos.back().trazos.push_back(std::move(t));
  }

  // Chords of an elliptical arc about (cx, cy), radii rx, ry, axes rotated by
  // phi, from angle t0 through dt (radians), in user units; appended to `t`
  // through `m`, its first point left out.
  void arcoElipse(TrazoMm& t, const Matriz& m, double cx, double cy, double rx, double ry, double phi,
                  double t0, double dt) {
    // Under m the ellipse deviates from its chords by no more than a circle of this radius would:
    // the larger radius times the largest stretch. Radii 10 and 5 under a scale of 2 are divided
    // as a circle of 20 mm.
    const int64_t n = segmentosArco(std::max(rx, ry) * m.escalaMaxima(), std::fabs(dt), op_.toleranciaMm);
    contador_.sumar(n);
    const double co = std::cos(phi), si = std::sin(phi);
    for (int64_t k = 1; k <= n; ++k) {
      // The angle is computed afresh from k instead of adding steps, so rounding errors don't pile
      // up along the arc.
      const double a = t0 + dt * static_cast<double>(k) / static_cast<double>(n);
      const double x = rx * std::cos(a), y = ry * std::sin(a);
      // The point is turned by phi about the ellipse's centre, then moved to that centre, and last
      // taken to the page.
      t.push_back(m.aplicar(cx + co * x - si * y, cy + si * x + co * y));
    }
  }

  void elipse(const Matriz& m, double cx, double cy, double rx, double ry) {
    // arcoElipse leaves out its first point, so the run is begun here at angle 0; the full turn
    // then comes back to it.
    TrazoMm t{m.aplicar(cx + rx, cy)};
    arcoElipse(t, m, cx, cy, rx, ry, 0, 0, 2 * M_PI);
    d_.grupos.back().trazos.push_back(std::move(t));
  }

  void rectangulo(const pugi::xml_node& n, const Matriz& m) {
    const double x = numeroAtributo(n, "x"), y = numeroAtributo(n, "y");
    const double w = numeroAtributo(n, "width"), h = numeroAtributo(n, "height");
    if (!(w > 0) || !(h > 0)) return;
    // The default -1 marks a missing radius, which takes the other's value; if both are missing
    // they stay negative and the clamp makes them 0. Copying comes before clamping: rx = 30 alone
    // on a rectangle of 100 x 40 gives 30 and 30, then 30 and 20.
    double rx = numeroAtributo(n, "rx", -1), ry = numeroAtributo(n, "ry", -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    if (rx <= 0 || ry <= 0) {
      trazar(m, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}});
      return;
    }
    // The outline starts at the end of the top left corner and goes along the top edge. In user
    // units y grows downwards, so -pi/2 points to the top and each corner adds a quarter turn. The
    // last arc ends at the starting point, so no closing line is needed.
    TrazoMm t{m.aplicar(x + rx, y)};
    auto linea = [&](double px, double py) { t.push_back(m.aplicar(px, py)); };
    linea(x + w - rx, y);
    arcoElipse(t, m, x + w - rx, y + ry, rx, ry, 0, -M_PI / 2, M_PI / 2);
    linea(x + w, y + h - ry);
    arcoElipse(t, m, x + w - rx, y + h - ry, rx, ry, 0, 0, M_PI / 2);
    linea(x + rx, y + h);
    arcoElipse(t, m, x + rx, y + h - ry, rx, ry, 0, M_PI / 2, M_PI / 2);
    linea(x, y + ry);
    arcoElipse(t, m, x + rx, y + ry, rx, ry, 0, M_PI, M_PI / 2);
    contador_.sumar(4);
    d_.grupos.back().trazos.push_back(std::move(t));
  }

  // A Bézier curve of degree 2 or 3 in page coordinates, as chords: n equal
  // steps of t keep the chord error below max|B''| / (8 n^2).
  void bezier(TrazoMm& t, const PuntoMm* p, int grado) {
    // The largest second difference of the control points, times the degree and the degree less
    // one, bounds B''. For (0,0), (10,20), (20,0) it is 40, so dd = 80; at a tolerance of 0.01 the
    // root of 1000 is 31.6, giving 32 chords.
    double dd = 0;
    for (int k = 0; k + 2 <= grado; ++k)
      dd = std::max(dd, std::hypot(p[k].x - 2 * p[k + 1].x + p[k + 2].x, p[k].y - 2 * p[k + 1].y + p[k + 2].y));
    dd *= grado * (grado - 1);
    double nd = std::ceil(std::sqrt(dd / (8 * op_.toleranciaMm)));
    // This and the limit must be tested before the conversion to an integer, which is undefined
    // for values that don't fit. A tolerance of 0 also ends here, as the division gives infinity
    // or NaN.
    if (!std::isfinite(nd)) throw ErrorImportacion("una curva con coordenadas no finitas");
    if (nd > static_cast<double>(kMaximoPuntosCurva))
      throw ErrorImportacion("una curva pasaría de " + std::to_string(kMaximoPuntosCurva) + " puntos");
    // Evenly spaced control points on a line give dd = 0, and one chord is still needed to reach
    // the end.
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(nd));
    contador_.sumar(n);
    // At k = n, u is 1 and v is 0, so the last point is exactly the last control point and the
    // next segment joins it without a gap.
    for (int64_t k = 1; k <= n; ++k) {
      const double u = static_cast<double>(k) / static_cast<double>(n), v = 1 - u;
      if (grado == 2) {
        t.push_back({v * v * p[0].x + 2 * v * u * p[1].x + u * u * p[2].x,
                     v * v * p[0].y + 2 * v * u * p[1].y + u * u * p[2].y});
      } else {
        const double a = v * v * v, b = 3 * v * v * u, c = 3 * v * u * u, e = u * u * u;
        t.push_back({a * p[0].x + b * p[1].x + c * p[2].x + e * p[3].x,
                     a * p[0].y + b * p[1].y + c * p[2].y + e * p[3].y});
      }
    }
  }

  void ruta(const pugi::xml_node& nodo, const Matriz& m) {
    const char* datos = nodo.attribute("d").value();
    // Works as a small state machine: a letter sets the order, and further numbers repeat it. The
    // current point, subpath start and control point stay in user units, where relative
    // coordinates and reflections are worked out, while t holds points already mapped to the page.
    Numeros n(datos);
    TrazoMm t;
    auto terminar = [&] {
      if (!t.empty()) d_.grupos.back().trazos.push_back(std::move(t));
      // A moved-from vector has no specified content, so it is cleared before the next run is
      // built in it.
      t.clear();
    };
    double x = 0, y = 0, x0 = 0, y0 = 0;  // current point and subpath start (user units)
    double cx = 0, cy = 0;                // last control point, for S and T
    char anterior = 0, orden = 0;
    auto mover = [&](double nx, double ny) {
      terminar();
      x = x0 = nx;
      y = y0 = ny;
      t.push_back(m.aplicar(x, y));
      contador_.sumar(1);
    };
    auto linea = [&](double nx, double ny) {
      // t is empty after a Z. A line that follows without an M begins a new run at the current
      // point, which Z has set back to the old start.
      if (t.empty()) t.push_back(m.aplicar(x, y));
      x = nx;
      y = ny;
      t.push_back(m.aplicar(x, y));
      contador_.sumar(1);
    };
    auto leer = [&](double& v) {
      if (!n.numero(v)) error(nodo, "datos de trayecto ilegibles cerca del carácter " + std::to_string(n.posicion()));
    };
    while (!n.fin()) {
      const char c = n.mirar();
      // The letter e belongs to exponents and names no order, so it is left for the number reader
      // to refuse.
      if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') {
        orden = n.tomar();
        if (anterior == 0 && orden != 'M' && orden != 'm')
          error(nodo, "los datos de trayecto no empiezan con M");
      } else if (orden == 0) {
        error(nodo, "los datos de trayecto no empiezan con una orden");
      } else if (orden == 'Z' || orden == 'z') {
        error(nodo, "números tras Z");
      }
      const bool rel = std::islower(static_cast<unsigned char>(orden));
      // The base is fixed once per segment: all control points and the end of a relative curve
      // count from the point where the segment starts, not from one another.
      const double bx = rel ? x : 0, by = rel ? y : 0;
      switch (std::toupper(static_cast<unsigned char>(orden))) {
        case 'M': {
          double a, b;
          leer(a);
          leer(b);
          mover(bx + a, by + b);
          orden = rel ? 'l' : 'L';  // further pairs are lines
          break;
        }
        case 'L': {
          double a, b;
          leer(a);
          leer(b);
          linea(bx + a, by + b);
          break;
        }
        case 'H': {
          double a;
          leer(a);
          linea(bx + a, y);
          break;
        }
        case 'V': {
          double b;
          leer(b);
          linea(x, by + b);
          break;
        }
        case 'C': case 'S': case 'Q': case 'T': {
          const char o = static_cast<char>(std::toupper(static_cast<unsigned char>(orden)));
          double p1x, p1y, p2x = 0, p2y = 0, ex, ey;
          if (o == 'C' || o == 'Q') {
            leer(p1x);
            leer(p1y);
            p1x += bx;
            p1y += by;
          } else {
            // The reflection of the last control point, when the last
            // segment was of the same family.
            const char ant = static_cast<char>(std::toupper(static_cast<unsigned char>(anterior)));
            const bool refleja = o == 'S' ? (ant == 'C' || ant == 'S') : (ant == 'Q' || ant == 'T');
            // With the current point at (10, 0) and the last control at (8, 5), the reflection is
            // (12, -5). Without a curve of the same family before it, the control falls on the
            // current point.
            p1x = refleja ? 2 * x - cx : x;
            p1y = refleja ? 2 * y - cy : y;
          }
          if (o == 'C' || o == 'S') {
            leer(p2x);
            leer(p2y);
            p2x += bx;
            p2y += by;
          }
          leer(ex);
          leer(ey);
          ex += bx;
          ey += by;
          if (t.empty()) t.push_back(m.aplicar(x, y));
          if (o == 'C' || o == 'S') {
            // The control points are mapped before the curve is divided. An affine map carries a
            // Bézier curve onto that of the mapped points, so the tolerance is measured in
            // millimetres on the page.
            const PuntoMm p[4] = {m.aplicar(x, y), m.aplicar(p1x, p1y), m.aplicar(p2x, p2y), m.aplicar(ex, ey)};
            bezier(t, p, 3);
            cx = p2x;
            cy = p2y;
          } else {
            const PuntoMm p[3] = {m.aplicar(x, y), m.aplicar(p1x, p1y), m.aplicar(ex, ey)};
            bezier(t, p, 2);
            // For T this keeps the reflected control point, so a chain of T segments reflects each
            // one from the one before.
            cx = p1x;
            cy = p1y;
          }
          x = ex;
          y = ey;
          break;
        }
        case 'A': {
          double rx, ry, rot, ex, ey;
          bool grande, barridoPositivo;
          leer(rx);
          leer(ry);
          leer(rot);
          // numero won't do for the flags, as compact data may write them without separators.
          if (!n.bandera(grande) || !n.bandera(barridoPositivo)) error(nodo, "bandera de arco ilegible");
          leer(ex);
          leer(ey);
          // The sign of the radii is dropped and the rotation goes to radians. x and y still hold
          // the arc's start, so they may be updated only after the call.
          arco(t, m, std::fabs(rx), std::fabs(ry), rot * M_PI / 180, grande, barridoPositivo, x, y, bx + ex,
               by + ey);
          x = bx + ex;
          y = by + ey;
          break;
        }
        case 'Z': {
          // The closing line is added only when the pen is elsewhere: "M0 0 10 0 10 10 Z" gains
          // (0, 0), while a path already back at its start would only repeat that point.
          if (!t.empty() && (x != x0 || y != y0)) linea(x0, y0);
          terminar();
          x = x0;
          y = y0;
          // A new subpath after Z starts at the old start.
          break;
        }
        default:
          error(nodo, std::string("orden de trayecto desconocida '") + orden + "'");
      }
      anterior = orden;
      if (std::toupper(static_cast<unsigned char>(orden)) == 'Z') {
        // Both spellings become Z, after which a number is an error because the order takes none
        // to repeat.
        orden = 'Z';
        if (!n.fin() && !std::isalpha(static_cast<unsigned char>(n.mirar()))) error(nodo, "números tras Z");
      }
    }
    // A path that doesn't end in Z still has its last run pending here.
    terminar();
  }

  // An arc of the endpoint form, to its centre form (the SVG appendix's
  // conversion), then chords.
  void arco(TrazoMm& t, const Matriz& m, double rx, double ry, double phi, bool grande, bool positivo,
            double x1, double y1, double x2, double y2) {
    if (t.empty()) t.push_back(m.aplicar(x1, y1));
    // Equal ends fix no ellipse, and the SVG rules leave such an arc out; a zero radius, below,
    // turns it into a straight line.
    if (x1 == x2 && y1 == y2) return;
    if (rx == 0 || ry == 0) {
      t.push_back(m.aplicar(x2, y2));
      contador_.sumar(1);
      return;
    }
    const double co = std::cos(phi), si = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    // Half the chord, seen in the ellipse's own axes with the midpoint as origin: the start is
    // (x1p, y1p) and the end its negative.
    const double x1p = co * dx + si * dy, y1p = -si * dx + co * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Above 1 the radii are too short to join the ends, and both grow in proportion until they
    // just do. From (0, 0) to (20, 0) with radii 5, lambda = 100 / 25 = 4, so the radii become 10
    // and the arc a half circle.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After the radii have grown num is zero but for rounding, which could make it negative; the
    // max keeps the root defined.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses pass through both ends, and the sign chooses between their centres. From (10,
    // 0) to (0, 10) with radius 10, coef = 1: a small positive arc has its centre at (0, 0), while
    // equal flags give -1 and the centre (10, 10).
    if (grande == positivo) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = co * cxp - si * cyp + (x1 + x2) / 2, cy = si * cxp + co * cyp + (y1 + y2) / 2;
    // Dividing by the radii gives the angles on the unit circle, which is the parameter that
    // arcoElipse expects, not the direction seen from the centre.
    const double t1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double t2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    double dt = t2 - t1;
    // atan2 gives angles within half a turn either way, so the difference may run against the
    // flag. From 170 to -170 degrees it is -340, and a positive arc needs +20.
    if (positivo && dt < 0) dt += 2 * M_PI;
    if (!positivo && dt > 0) dt -= 2 * M_PI;
    arcoElipse(t, m, cx, cy, rx, ry, phi, t1, dt);
    t.back() = m.aplicar(x2, y2);  // the exact end, not one rounded through the angle
  }

  std::string_view s_;
  // A reference, like the view above: both must outlive the reader, which leerSvg ensures by using
  // a temporary within one call.
  const OpcionesLectura& op_;
  DibujoMm d_;
  // One counter for the whole document, so the total covers all shapes and every repetition
  // through use.
  ContadorPuntos contador_;
  std::unordered_map<std::string, pugi::xml_node> ids_;
  std::set<std::string> clasesOcultas_;
  std::set<std::string> enUso_;
  int64_t usos_ = 0;
  // Keyed by the text of the warning, so equal texts share one count and the warnings come out in
  // alphabetical order of bytes.
  std::map<std::string, int64_t> saltados_;
};

}  // namespace

DibujoMm leerSvg(std::string_view datos, const OpcionesLectura& op) { return LectorSvg(datos, op).leer(); }

}  // namespace velmora
