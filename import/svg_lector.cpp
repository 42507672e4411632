// SVG drawings on pugixml: the page and its viewBox, groups, nested
// viewports, use of shapes and symbols, switch, style rules, visibility,
// clip paths and masks, dashes. Every shape's outline is drawn once, filled
// or not, and only what the page shows: the page clips as a screen does.
// Nothing outside the file is ever read: pugixml expands no external entity,
// and references are only taken to elements of the same document ("#id").
#include <pthread.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>

#include "import/lectores.h"
#include "import/svg_estilo.h"
#include "import/svg_interno.h"

namespace velmora {
namespace {

using namespace svg;

// Bounds of a document, beyond what real drawings need. XML nodes and
// attributes are bounded before pugixml builds its tree, so that the tree's
// memory (about 64 bytes a node) stays far below a gigabyte.
constexpr int64_t kMaximoNodosXml = 2'000'000;
constexpr int64_t kMaximoAtributosXml = 3'000'000;
constexpr int64_t kMaximoUsos = 1'000'000;  // use and marker expansions in one document
// Nesting of elements and references. Renderers draw nests far deeper than
// real drawings make (a parts library's 68 levels); this bound is many times
// that, and the walk, which recurses once a level (about 2.2 KB of stack a
// level, 3.6 KB under the sanitizers), runs on a thread whose stack holds it
// with room to spare (kPilaLectura: about 29,000 levels, 17,000 under the
// sanitizers). A guard refuses the nest before the stack's last megabyte
// whatever the frames take, and the work budget bounds the rest.
constexpr int kMaximaProfundidadSvg = 10'000;
constexpr size_t kPilaLectura = size_t{64} << 20;
constexpr size_t kMargenPila = size_t{1} << 20;
// Budget steps: a visited element costs about as much as ten points.
constexpr int64_t kPasosElemento = 10;

// A clip in force: a convex viewport or a region, with the clips around it.
struct Recorte {
  std::vector<PuntoMm> convexo;
  std::optional<Region> region;
  std::shared_ptr<const Recorte> fuera;
};

// A shape gathered for a region: its runs and the rules it would be filled
// or clipped by.
struct FormaRecogida {
  std::vector<Subtrazo> trazos;
  bool rellenoPar = false, recortePar = false;
};

// What an element passes on to its children.
struct Estado {
  Matriz m;                            // user units to page millimetres (y up)
  double vpAncho = 0, vpAlto = 0;      // the viewport, user units, for percentages
  bool visible = true;                 // visibility, inherited
  std::string rayas, desfaseRayas;     // stroke-dasharray, stroke-dashoffset, inherited
  std::shared_ptr<const Recorte> recorte;
  EstiloLetra letra;                   // font properties, inherited
  double anchoTrazo = 1;               // stroke-width, for markers
  bool extremosPlanos = true;          // stroke-linecap butt, inherited: a run of no length shows nothing
  std::string marcas[3];               // marker-start, marker-mid, marker-end
  bool rellenoPar = false, recortePar = false;  // fill-rule, clip-rule evenodd, inherited
  std::string relleno = "black", trazo = "none", color = "black";  // fill, stroke, color, inherited
  double opRelleno = 1, opTrazo = 1;  // fill-opacity, stroke-opacity, inherited
  double opacidad = 1;                // opacity, times the ancestors'
  std::string capa;                   // the top-level layer's label; "" outside any
  bool enCapa = false;
  double diagonal() const { return std::sqrt((vpAncho * vpAncho + vpAlto * vpAlto) / 2); }
};

// Counts of '<' and '=' bound the nodes and attributes pugixml would make.
void acotarNodos(std::string_view s) {
  const int64_t nodos = std::count(s.begin(), s.end(), '<');
  if (nodos > kMaximoNodosXml)
    throw ErrorImportacion("el SVG pasa de " + std::to_string(kMaximoNodosXml) + " nodos XML");
  const int64_t atributos = std::count(s.begin(), s.end(), '=');
  if (atributos > kMaximoAtributosXml)
    throw ErrorImportacion("el SVG pasa de " + std::to_string(kMaximoAtributosXml) + " atributos XML");
}

const char* nombreLocal(const pugi::xml_node& n) {
  const char* nombre = n.name();
  const char* dos = std::strchr(nombre, ':');
  return dos ? dos + 1 : nombre;
}
bool es(const pugi::xml_node& n, const char* nombre) { return std::strcmp(nombreLocal(n), nombre) == 0; }

// "url(#id)" and "#id" to "id"; "" for anything else.
std::string referencia(std::string_view v) {
  std::string s = recortar(v);
  if (s.rfind("url(", 0) == 0 && s.back() == ')') s = recortar(std::string_view(s).substr(4, s.size() - 5));
  if (s.size() > 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s.size() > 1 && s[0] == '#' ? s.substr(1) : "";
}

class LectorSvg {
 public:
  LectorSvg(std::string_view datos, const OpcionesLectura& op)
      : s_(datos), op_(op), trabajo_(op), aplanado_{op.toleranciaMm, contador_} {
    d_.formato = "SVG";
    d_.grupos.push_back({"", false, {}});
  }

  DibujoMm leer() {
    finPila_ = finPila();
    acotarNodos(s_);
    trabajo_->cobrar(static_cast<int64_t>(s_.size() / 16), "la lectura del XML");
    pugi::xml_document doc;
    const pugi::xml_parse_result r =
        doc.load_buffer(s_.data(), s_.size(), pugi::parse_default & ~pugi::parse_wconv_attribute);
    if (!r)
      throw ErrorImportacion(lineaDe(s_, static_cast<size_t>(r.offset)) + ": XML inválido: " +
                             r.description());
    const pugi::xml_node raiz = doc.document_element();
    if (!es(raiz, "svg")) throw ErrorImportacion("no es un documento SVG (falta <svg>)");
    indexar(raiz);
    leerColorPagina(raiz);
    Estado e = pagina(raiz);
    recorrer(raiz, e, 0);
    if (!familias_.empty()) {
      std::string lista;
      for (const std::string& f : familias_) lista += (lista.empty() ? "" : ", ") + f;
      d_.notas.push_back(op_.texto == TextoSvg::Trazo ? "texto en trazo sencillo (" + lista + ")"
                                                     : "texto con el contorno de su fuente: " + lista);
    }
    recortarPagina();
    nombrarPlumas();
    if (fondos_ > 0)
      d_.notas.push_back(fondos_ == 1 ? "el rectángulo de fondo (del tamaño y el color de la página) se deja fuera"
                                      : std::to_string(fondos_) +
                                            " rectángulos de fondo (del tamaño y el color de la página) se dejan fuera");
    // A path drawn up to its error is worth a warning; a file from which
    // nothing at all can be drawn because of it is refused.
    if (rutasMalas_ > 0 && d_.grupos[0].trazos.empty())
      throw ErrorImportacion("nada que dibujar: " + primeraRutaMala_);
    avisar();
    return std::move(d_);
  }

 private:
  // --- the document ---

  // Ids and style sheets, walked without recursion.
  void indexar(const pugi::xml_node& raiz) {
    std::vector<pugi::xml_node> pila{raiz};
    while (!pila.empty()) {
      const pugi::xml_node n = pila.back();
      pila.pop_back();
      trabajo_->cobrar(1, "los nodos XML");
      if (const char* id = n.attribute("id").value(); *id) ids_.emplace(id, n);
      if (es(n, "style")) estilos_.agregarHoja(n.child_value());
      for (pugi::xml_node h = n.last_child(); h; h = h.previous_sibling())
        if (h.type() == pugi::node_element) pila.push_back(h);
    }
  }

  // The page: width and height, the viewBox mapping user units to it.
  Estado pagina(const pugi::xml_node& raiz) {
    const auto vb = leerViewBox(raiz.attribute("viewBox").value());
    const auto an = leerLongitud(raiz.attribute("width").value());
    const auto al = leerLongitud(raiz.attribute("height").value());
    // Millimetres; 0 while unknown.
    double ancho = an ? longitudAbsolutaMm(*an).value_or(0) : 0;
    double alto = al ? longitudAbsolutaMm(*al).value_or(0) : 0;
    if (vb) {
      // Missing sizes take the viewBox's aspect from the other one, else the
      // viewBox itself at 96 px per inch; a percentage is of the viewBox.
      const bool pctAncho = an && an->porcentaje(), pctAlto = al && al->porcentaje();
      if (!(ancho > 0) && alto > 0 && !pctAncho) ancho = alto * vb->ancho / vb->alto;
      if (!(alto > 0) && ancho > 0 && !pctAlto) alto = ancho * vb->alto / vb->ancho;
      if (!(ancho > 0)) ancho = vb->ancho * (pctAncho ? an->valor / 100 : 1) * kMmPorPx;
      if (!(alto > 0)) alto = vb->alto * (pctAlto ? al->valor / 100 : 1) * kMmPorPx;
    }
    Estado e;
    Matriz pag{kMmPorPx, 0, 0, kMmPorPx, 0, 0};
    if (vb && ancho > 0 && alto > 0) {
      pag = pag.por(mapaViewBox(*vb, leerAspecto(raiz.attribute("preserveAspectRatio").value()),
                                ancho / kMmPorPx, alto / kMmPorPx));
      e.vpAncho = vb->ancho;
      e.vpAlto = vb->alto;
      d_.notas.push_back("página de " + numeroCorto(ancho) + " x " + numeroCorto(alto) + " mm (viewBox " +
                         numeroCorto(vb->ancho) + " x " + numeroCorto(vb->alto) + ")");
    } else if (ancho > 0 && alto > 0) {
      e.vpAncho = ancho / kMmPorPx;
      e.vpAlto = alto / kMmPorPx;
      d_.notas.push_back("página de " + numeroCorto(ancho) + " x " + numeroCorto(alto) +
                         " mm, unidades de usuario en px (96 por pulgada)");
    } else {
      d_.notas.push_back(alto > 0 ? "página de alto " + numeroCorto(alto) +
                                        " mm sin ancho: unidades de usuario en px (96 por pulgada), sin recorte"
                                  : "sin tamaño de página: unidades de usuario en px (96 por pulgada), "
                                    "Y invertida sobre 0, sin recorte");
    }
    if (ancho > 0 && alto > 0) pagina_ = {{0, 0}, {ancho, 0}, {ancho, alto}, {0, alto}};
    // Y grows downwards on the page: flip it about the page's height.
    e.m = Matriz{1, 0, 0, -1, 0, std::max(alto, 0.0)}.por(pag);
    return e;
  }

  void recortarPagina() {
    if (pagina_.empty() || !op_.recortarPagina) return;
    int64_t recortados = 0;
    for (auto& g : d_.grupos) {
      std::vector<TrazoMm> dentro;
      for (const TrazoMm& t : g.trazos) {
        std::vector<TrazoMm> r = recortarConvexo(t, pagina_);
        if (r.size() != 1 || r[0].size() != t.size() || r[0].front().x != t.front().x ||
            r[0].front().y != t.front().y || r[0].back().x != t.back().x || r[0].back().y != t.back().y)
          ++recortados;
        for (auto& u : r) dentro.push_back(std::move(u));
      }
      g.trazos = std::move(dentro);
    }
    if (recortados > 0)
      d_.avisos.push_back("se recorta lo que queda fuera de la página (" + std::to_string(recortados) +
                          " trazos); --no-clip lo conserva");
  }

  void avisar() {
    if (rutasMalas_ > 0)
      d_.avisos.push_back(std::to_string(rutasMalas_) + " trayecto(s) con datos ilegibles, dibujados hasta el error; "
                          "el primero, " + primeraRutaMala_);
    for (const auto& [que, veces] : saltados_) d_.avisos.push_back(que + " (" + std::to_string(veces) + ")");
  }

  void saltar(const std::string& que) { ++saltados_[que]; }

  [[noreturn]] void error(const pugi::xml_node& n, const std::string& causa) const {
    throw ErrorImportacion(donde(n) + ": <" + n.name() + ">: " + causa);
  }
  std::string donde(const pugi::xml_node& n) const {
    return lineaDe(s_, static_cast<size_t>(std::max<ptrdiff_t>(0, n.offset_debug())));
  }

  // --- properties ---

  // A property of `n`; reading a long style attribute costs in proportion,
  // so that one used a million times is bounded by the budget too.
  std::optional<std::string> propiedad(const pugi::xml_node& n, const char* nombre) const {
    trabajo_->cobrar(1 + static_cast<int64_t>(std::strlen(n.attribute("style").value()) / 32), "los estilos");
    return estilos_.propiedad(n, nombre);
  }
  bool oculto(const pugi::xml_node& n) const {
    const auto d = propiedad(n, "display");
    return d && *d == "none";
  }

  // A length attribute in user units; a percentage of `referencia`.
  double longitud(const pugi::xml_node& n, const char* nombre, double referencia, double porDefecto = 0) const {
    const char* t = n.attribute(nombre).value();
    if (!*t) return porDefecto;
    const auto l = leerLongitud(t);
    if (!l) return porDefecto;
    return longitudUsuario(*l, referencia).value_or(l->valor);
  }
  double lx(const pugi::xml_node& n, const char* a, const Estado& e, double d = 0) const {
    return longitud(n, a, e.vpAncho, d);
  }
  double ly(const pugi::xml_node& n, const char* a, const Estado& e, double d = 0) const {
    return longitud(n, a, e.vpAlto, d);
  }

  // The state an element passes on: its transform, inherited properties,
  // its own clip path or mask.
  Estado estadoDe(const pugi::xml_node& n, const Estado& padre) {
    Estado e = padre;
    if (const char* t = n.attribute("transform").value(); *t) {
      const auto m = leerTransformacion(t);
      if (!m) error(n, "transform ilegible");
      e.m = padre.m.por(*m);
    }
    if (const auto v = propiedad(n, "visibility"); v && *v != "inherit") e.visible = *v == "visible";
    if (const auto v = propiedad(n, "stroke-dasharray"); v && *v != "inherit") e.rayas = *v;
    if (const auto v = propiedad(n, "stroke-dashoffset"); v && *v != "inherit") e.desfaseRayas = *v;
    if (const auto v = propiedad(n, "stroke-linecap"); v && (*v == "butt" || *v == "round" || *v == "square"))
      e.extremosPlanos = *v == "butt";
    if (!esForma(n)) estiloLetra(n, padre, e);
    if (const auto v = propiedad(n, "stroke-width"); v && *v != "inherit")
      if (const auto l = leerLongitud(*v)) e.anchoTrazo = longitudUsuario(*l, padre.diagonal()).value_or(l->valor);
    if (const auto v = propiedad(n, "marker"); v && *v != "inherit") e.marcas[0] = e.marcas[1] = e.marcas[2] = *v;
    static const char* const kMarcas[3] = {"marker-start", "marker-mid", "marker-end"};
    for (int k = 0; k < 3; ++k)
      if (const auto v = propiedad(n, kMarcas[k]); v && *v != "inherit") e.marcas[k] = *v;
    reglas(n, e);
    pintura(n, e);
    for (const char* cual : {"clip-path", "mask"})
      if (const auto v = propiedad(n, cual); v && *v != "none") recortarCon(n, cual, *v, e);
    return e;
  }

  // The paint an element passes on, and its opacity.
  void pintura(const pugi::xml_node& n, Estado& e) const {
    for (auto [nombre, destino] : {std::pair{"fill", &e.relleno}, std::pair{"stroke", &e.trazo}, std::pair{"color", &e.color}})
      if (const auto v = propiedad(n, nombre); v && *v != "inherit" && !v->empty()) *destino = *v;
    for (auto [nombre, destino] : {std::pair{"fill-opacity", &e.opRelleno}, std::pair{"stroke-opacity", &e.opTrazo}})
      if (const auto v = propiedad(n, nombre); v && *v != "inherit")
        if (const auto o = leerOpacidad(*v)) *destino = *o;
    if (const auto v = propiedad(n, "opacity"))
      if (const auto o = leerOpacidad(*v)) e.opacidad *= *o;
  }
  // What a shape paints: its fill, and its stroke when that has a width.
  struct Pintado {
    Pintura relleno, trazo;
    bool algo() const { return relleno.visible() || trazo.visible(); }
    // The pen's colour: the stroke's, else the fill's.
    const std::string& color() const { return trazo.visible() ? trazo.color : relleno.color; }
  };
  static Pintado pintado(const Estado& e) {
    Pintado p{leerPintura(e.relleno, e.color), leerPintura(e.trazo, e.color)};
    p.relleno.alfa *= e.opRelleno * e.opacidad;
    p.trazo.alfa *= e.opTrazo * e.opacidad;
    if (!(e.anchoTrazo > 0)) p.trazo.pinta = false;
    return p;
  }

  // fill-rule and clip-rule: nonzero unless the file says evenodd.
  void reglas(const pugi::xml_node& n, Estado& e) const {
    if (const auto v = propiedad(n, "fill-rule"); v && *v != "inherit") e.rellenoPar = recortar(*v) == "evenodd";
    if (const auto v = propiedad(n, "clip-rule"); v && *v != "inherit") e.recortePar = recortar(*v) == "evenodd";
  }

  // --- nesting ---

  // The lowest address the walk's stack may reach, kMargenPila above its end.
  static const char* finPila() {
    pthread_attr_t a;
    void* inicio = nullptr;
    size_t tamano = 0;
    if (pthread_getattr_np(pthread_self(), &a) != 0) return nullptr;
    const bool bien = pthread_attr_getstack(&a, &inicio, &tamano) == 0;
    pthread_attr_destroy(&a);
    if (!bien || tamano <= 2 * kMargenPila) return nullptr;
    return static_cast<const char*>(inicio) + kMargenPila;
  }
  // The frame's own address: a local's may lie elsewhere, in the frames a
  // sanitizer keeps apart from the stack.
  bool pilaAgotada() const {
    return finPila_ != nullptr && static_cast<const char*>(__builtin_frame_address(0)) < finPila_;
  }
  void comprobarProfundidad(int profundidad) const {
    if (profundidad > kMaximaProfundidadSvg || pilaAgotada())
      throw ErrorImportacion("los elementos se anidan más de " +
                             std::to_string(std::min(profundidad, kMaximaProfundidadSvg)) + " niveles");
  }

  // --- paint, layers and pens ---

  static constexpr const char* kNoPinta =
      "lo que no pinta nada (transparente, o sin relleno ni trazo) se deja fuera";

  // Whether an element inside a text sets a paint of its own that shows.
  // A nest deeper than the walk goes counts as painting: the walk reports it.
  bool pintaDentro(const pugi::xml_node& n, int profundidad = 0) const {
    if (profundidad > kMaximaProfundidadSvg || pilaAgotada()) return true;
    for (const pugi::xml_node& h : n.children()) {
      if (h.type() != pugi::node_element) continue;
      trabajo_->cobrar(1, "el texto");
      for (const char* cual : {"fill", "stroke"})
        if (const auto v = propiedad(h, cual); v && leerPintura(*v, "black").visible()) return true;
      if (pintaDentro(h, profundidad + 1)) return true;
    }
    return false;
  }

  // The page's colour: an editor's page colour, else white.
  void leerColorPagina(const pugi::xml_node& raiz) {
    for (const pugi::xml_node& h : raiz.children())
      if (es(h, "namedview"))
        for (const pugi::xml_attribute& a : h.attributes()) {
          const char* dos = std::strchr(a.name(), ':');
          if (std::strcmp(dos ? dos + 1 : a.name(), "pagecolor") == 0) {
            const Pintura p = leerPintura(a.value(), "black");
            if (p.visible()) colorPagina_ = p.color;
          }
        }
  }

  // A shape's box covers the page, within half a percent of its size.
  bool cubrePagina(const std::vector<Subtrazo>& f) const {
    if (pagina_.empty()) return false;
    const double ancho = pagina_[2].x, alto = pagina_[2].y;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Subtrazo& s : f)
      for (const PuntoMm& p : s.puntos) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    const double hx = ancho * 0.005, hy = alto * 0.005;
    return x0 <= hx && y0 <= hy && x1 >= ancho - hx && y1 >= alto - hy;
  }

  // An editor's layer: a group marked as one, by any prefix.
  static bool esCapa(const pugi::xml_node& n) {
    for (const pugi::xml_attribute& a : n.attributes()) {
      const char* dos = std::strchr(a.name(), ':');
      if (std::strcmp(dos ? dos + 1 : a.name(), "groupmode") == 0) return std::strcmp(a.value(), "layer") == 0;
    }
    return false;
  }
  // A layer's name for the pen's comment: its label, else its id, one blank
  // for each run of blanks, control characters and commas (a comma would
  // make the comment a move, a CR end its line), cut after 40 bytes but
  // never inside a UTF-8 character.
  static std::string etiquetaCapa(const pugi::xml_node& n) {
    std::string v;
    for (const pugi::xml_attribute& a : n.attributes()) {
      const char* dos = std::strchr(a.name(), ':');
      if (dos && std::strcmp(dos + 1, "label") == 0) v = a.value();
    }
    if (v.empty()) v = n.attribute("id").value();
    std::string r;
    for (unsigned char c : v) {
      if (r.size() >= 40 && (c & 0xC0) != 0x80) break;
      const bool blanco = c <= 0x20 || c == 0x7F || c == ',';
      if (!blanco) r += static_cast<char>(c);
      else if (!r.empty() && r.back() != ' ') r += ' ';
    }
    return recortar(r);
  }

  // The pen the next strokes go to: by colour or by layer as asked, in the
  // order of first use.
  void elegirPluma(const Estado& e, const std::string& color) {
    if (op_.plumas == PlumasSvg::Una) return;
    const std::string clave = op_.plumas == PlumasSvg::Color ? color : e.capa;
    const auto [it, nueva] = plumas_.emplace(clave, d_.grupos.size());
    if (nueva) {
      d_.grupos.push_back({"", false, {}});
      colorPluma_.push_back(color);
      capaPluma_.push_back(e.capa);
    }
    pluma_ = it->second;
  }

  // The pens' names once the page has clipped them: "pluma 2 #d40000 capa
  // Texto", numbered among those that draw something.
  void nombrarPlumas() {
    if (op_.plumas == PlumasSvg::Una) return;
    std::vector<GrupoMm> grupos;
    for (size_t g = 0; g < d_.grupos.size(); ++g) {
      if (d_.grupos[g].trazos.empty()) continue;
      std::string nombre = "pluma " + std::to_string(grupos.size() + 1);
      if (g > 0 && !colorPluma_[g - 1].empty()) nombre += " " + colorPluma_[g - 1];
      if (g > 0 && !capaPluma_[g - 1].empty()) nombre += " capa " + capaPluma_[g - 1];
      grupos.push_back({nombre, false, std::move(d_.grupos[g].trazos)});
    }
    if (grupos.empty()) grupos.push_back({"", false, {}});
    d_.grupos = std::move(grupos);
  }

  // --- traversal ---

  void recorrer(const pugi::xml_node& n, const Estado& padre, int profundidad) {
    comprobarProfundidad(profundidad);
    if (n.type() != pugi::node_element || oculto(n)) return;
    trabajo_->cobrar(kPasosElemento, "los elementos visitados");
    const std::string nombre = nombreLocal(n);
    // Elements that draw nothing themselves take no work beyond this.
    if (nombre == "defs" || nombre == "symbol" || nombre == "clipPath" || nombre == "mask" ||
        nombre == "marker" || nombre == "pattern" || nombre == "style" || nombre == "title" ||
        nombre == "desc" || nombre == "metadata" || nombre == "linearGradient" || nombre == "radialGradient" ||
        nombre == "filter" || nombre == "script")
      return;
    Estado e = estadoDe(n, padre);
    // What is wholly transparent shows nothing, nor does anything in it.
    if (!(e.opacidad > 0)) {
      saltar(kNoPinta);
      return;
    }
    if (nombre == "g" && !e.enCapa && esCapa(n)) {
      e.enCapa = true;
      e.capa = etiquetaCapa(n);
    }
    if (nombre == "svg") {
      if (profundidad == 0) hijos(n, e, profundidad);
      else viewport(n, e, profundidad);
    } else if (nombre == "g" || nombre == "a") {
      hijos(n, e, profundidad);
    } else if (nombre == "switch") {
      if (const pugi::xml_node h = elegido(n)) recorrer(h, e, profundidad + 1);
    } else if (nombre == "use") {
      usar(n, e, profundidad);
    } else if (nombre == "text") {
      texto(n, e);
    } else if (nombre == "flowRoot") {
      flujo(n, e);
    } else if (nombre == "image") {
      saltar("las imágenes de mapa de bits se saltan");
    } else if (nombre == "foreignObject") {
      saltar("el contenido ajeno al SVG (foreignObject) se salta");
    } else {
      const bool conMarcas = !referencia(e.marcas[0]).empty() || !referencia(e.marcas[1]).empty() ||
                             !referencia(e.marcas[2]).empty();
      std::vector<Vertice> vertices;
      std::vector<Subtrazo> f = forma(n, nombre, e, conMarcas ? &vertices : nullptr);
      if (e.visible) {
        // A shape that paints nothing is left out, its markers kept; so is
        // a background: a page-sized rectangle of the page's colour.
        const Pintado p = pintado(e);
        if (f.empty()) {
        } else if (!p.algo()) {
          saltar(kNoPinta);
        } else if (nombre == "rect" && !p.trazo.visible() && p.relleno.color == colorPagina_ && cubrePagina(f)) {
          ++fondos_;
        } else {
          elegirPluma(e, p.color());
          const auto anillos = nombre != "line" ? anillosRellenos(f, e) : std::vector<TrazoMm>();
          dibujar(f, e, e.extremosPlanos);
          rellenar(anillos, e);
        }
        // The markers it would make, counted before any is drawn.
        if (conMarcas && usos_ + expansiones(n, profundidad, padreMarcas(padre)) > kMaximoUsos)
          throw ErrorImportacion("más de " + std::to_string(kMaximoUsos) + " usos de elementos (<use>, marcadores)");
        if (conMarcas) marcas(vertices, e, profundidad);
      }
    }
  }

  static std::array<std::string, 3> padreMarcas(const Estado& e) { return {e.marcas[0], e.marcas[1], e.marcas[2]}; }

  void hijos(const pugi::xml_node& n, const Estado& e, int profundidad) {
    for (const pugi::xml_node& h : n.children()) recorrer(h, e, profundidad + 1);
  }

  // The first child of a switch whose conditions hold: no extension is
  // supported, and a language list must name English or Spanish.
  static pugi::xml_node elegido(const pugi::xml_node& n) {
    for (const pugi::xml_node& h : n.children()) {
      if (h.type() != pugi::node_element) continue;
      if (es(h, "title") || es(h, "desc") || es(h, "metadata")) continue;
      if (es(h, "foreignObject") || h.attribute("requiredExtensions")) continue;
      if (const pugi::xml_attribute idiomas = h.attribute("systemLanguage")) {
        bool vale = false;
        std::string_view v = idiomas.value();
        size_t i = 0;
        while (i < v.size() && !vale) {
          while (i < v.size() && esBlanco(v[i])) ++i;
          const size_t j = i;
          while (i < v.size() && !esBlanco(v[i])) ++i;
          const std::string_view l = v.substr(j, i - j);
          vale = l.substr(0, 2) == "en" || l.substr(0, 2) == "es";
        }
        if (!vale) continue;
      }
      return h;
    }
    return {};
  }

  // A clip of the viewport's box (x, y, ancho, alto in the user units of
  // `e`), unless its overflow is shown.
  void recortarCaja(const pugi::xml_node& n, Estado& e, double x, double y, double ancho, double alto) {
    const auto o = propiedad(n, "overflow");
    if (o && (*o == "visible" || *o == "auto")) return;
    auto r = std::make_shared<Recorte>();
    r->convexo = {e.m.aplicar(x, y), e.m.aplicar(x + ancho, y), e.m.aplicar(x + ancho, y + alto),
                  e.m.aplicar(x, y + alto)};
    r->fuera = e.recorte;
    e.recorte = std::move(r);
  }

  // An inner viewport: its box, its viewBox mapped into it, and its clip.
  void entrarViewport(const pugi::xml_node& vbDe, Estado& e, double x, double y, double ancho, double alto) {
    recortarCaja(vbDe, e, x, y, ancho, alto);
    Matriz m = e.m.por(traslacion(x, y));
    if (const auto vb = leerViewBox(vbDe.attribute("viewBox").value())) {
      m = m.por(mapaViewBox(*vb, leerAspecto(vbDe.attribute("preserveAspectRatio").value()), ancho, alto));
      e.vpAncho = vb->ancho;
      e.vpAlto = vb->alto;
    } else {
      e.vpAncho = ancho;
      e.vpAlto = alto;
    }
    e.m = m;
  }

  void viewport(const pugi::xml_node& n, Estado e, int profundidad) {
    const double x = lx(n, "x", e), y = ly(n, "y", e);
    const double ancho = lx(n, "width", e, e.vpAncho), alto = ly(n, "height", e, e.vpAlto);
    if (!(ancho > 0) || !(alto > 0)) return;
    entrarViewport(n, e, x, y, ancho, alto);
    hijos(n, e, profundidad);
  }

  void usar(const pugi::xml_node& n, Estado e, int profundidad) {
    std::string ref = n.attribute("href").value();
    if (ref.empty()) ref = n.attribute("xlink:href").value();
    if (ref.empty()) return;
    // Only a reference into this document: no file or address is ever opened.
    if (ref[0] != '#') {
      saltar("referencias a otros archivos se saltan");
      return;
    }
    const auto it = ids_.find(ref.substr(1));
    if (it == ids_.end()) {
      saltar("referencias a elementos que no existen se saltan");
      return;
    }
    // The uses the used element holds count at once: a nest of uses is
    // refused here, at its first, not after the walk has made the limit's
    // worth of copies.
    if (++usos_ > kMaximoUsos || usos_ + expansiones(n, profundidad, padreMarcas(e)) - 1 > kMaximoUsos)
      throw ErrorImportacion("más de " + std::to_string(kMaximoUsos) + " usos de elementos (<use>)");
    if (!enUso_.insert(ref).second) error(n, "la referencia " + ref + " forma un ciclo");
    const double x = lx(n, "x", e), y = ly(n, "y", e);
    const pugi::xml_node destino = it->second;
    if (es(destino, "symbol") || es(destino, "svg")) {
      if (!oculto(destino)) {
        const double ancho = lx(n, "width", e, lx(destino, "width", e, e.vpAncho));
        const double alto = ly(n, "height", e, ly(destino, "height", e, e.vpAlto));
        if (ancho > 0 && alto > 0) {
          Estado interior = estadoDe(destino, e);
          interior.m = e.m;  // a symbol's own transform does not apply
          entrarViewport(destino, interior, x, y, ancho, alto);
          hijos(destino, interior, profundidad + 1);
        }
      }
    } else {
      e.m = e.m.por(traslacion(x, y));
      recorrer(destino, e, profundidad + 1);
    }
    enUso_.erase(ref);
  }

  // The expansions (uses and markers) that showing `h` would make: a use's
  // one and those of what it shows, a marked shape's markers at its
  // vertices and those inside each marker, a container's children's;
  // transitively, so that a nest of uses or markers is refused at its first,
  // before the walk has made the limit's worth of copies. `marcas` are the
  // marker properties `h` inherits. Hidden parts count for nothing; so do a
  // cycle and a nest deeper than the walk goes, which the walk itself
  // reports. Counted once for each element and markers in force; saturates
  // just past the limit.
  int64_t expansiones(const pugi::xml_node& h, int profundidad, const std::array<std::string, 3>& heredadas) {
    if (profundidad > kMaximaProfundidadSvg || pilaAgotada() || h.type() != pugi::node_element || oculto(h)) return 0;
    std::array<std::string, 3> marcas = heredadas;
    if (const auto v = propiedad(h, "marker"); v && *v != "inherit") marcas = {*v, *v, *v};
    static const char* const kMarcas[3] = {"marker-start", "marker-mid", "marker-end"};
    for (int k = 0; k < 3; ++k)
      if (const auto v = propiedad(h, kMarcas[k]); v && *v != "inherit") marcas[k] = *v;
    const bool propias = marcas[0].empty() && marcas[1].empty() && marcas[2].empty();
    const auto clave = std::make_pair(static_cast<const void*>(h.internal_object()),
                                      propias ? std::string() : marcas[0] + '\n' + marcas[1] + '\n' + marcas[2]);
    if (const auto it = expansiones_.find(clave); it != expansiones_.end()) return it->second;
    expansiones_[clave] = 0;  // while it is being counted: a cycle adds nothing
    auto sumar = [](int64_t a, int64_t b) { return std::min(a + b, kMaximoUsos + 1); };
    int64_t total = 0;
    const std::string nombre = nombreLocal(h);
    if (nombre == "use") {
      std::string ref = h.attribute("href").value();
      if (ref.empty()) ref = h.attribute("xlink:href").value();
      const auto it = ref.size() > 1 && ref[0] == '#' ? ids_.find(ref.substr(1)) : ids_.end();
      if (it != ids_.end()) total = sumar(1, es(it->second, "symbol") || es(it->second, "svg")
                                                 ? hijosExpandidos(it->second, profundidad + 1, {})
                                                 : expansiones(it->second, profundidad + 1, {}));
    } else if (esForma(h)) {
      const int64_t v = propias ? 0 : verticesDe(h);
      for (int k = 0; k < 3 && v > 0; ++k) {
        const std::string id = referencia(marcas[k]);
        const auto it = id.empty() ? ids_.end() : ids_.find(id);
        if (it == ids_.end() || !es(it->second, "marker")) continue;
        const int64_t veces = k == 1 ? std::max<int64_t>(0, v - 2) : 1;
        const int64_t cada = sumar(1, hijosExpandidos(it->second, profundidad + 1, {}));
        total = sumar(total, veces > 0 && cada > (kMaximoUsos + 1) / veces ? kMaximoUsos + 1 : veces * cada);
      }
    } else if (nombre != "defs" && nombre != "symbol" && nombre != "clipPath" && nombre != "mask" &&
               nombre != "marker" && nombre != "pattern") {
      total = hijosExpandidos(h, profundidad, marcas);
    }
    expansiones_[clave] = total;
    return total;
  }
  int64_t hijosExpandidos(const pugi::xml_node& n, int profundidad, const std::array<std::string, 3>& marcas) {
    int64_t total = 0;
    for (const pugi::xml_node& h : n.children()) {
      total = std::min(total + expansiones(h, profundidad + 1, marcas), kMaximoUsos + 1);
      if (total > kMaximoUsos) break;
    }
    return total;
  }
  // A shape's vertices for markers, read once.
  int64_t verticesDe(const pugi::xml_node& n) {
    const auto clave = n.internal_object();
    if (const auto it = vertices_.find(clave); it != vertices_.end()) return it->second;
    ContadorPuntos aparte;
    Aplanado ap{aplanado_.tolerancia, aparte};
    std::vector<Subtrazo> f;
    std::vector<Vertice> v;
    const std::string nombre = nombreLocal(n);
    if (nombre == "path") leerRuta(n.attribute("d").value(), Matriz{}, ap, f, &v);
    int64_t r = static_cast<int64_t>(v.size());
    if (nombre == "line") r = 2;
    if (nombre == "polyline" || nombre == "polygon") {
      Numeros num(n.attribute("points").value());
      double x = 0, y = 0;
      r = 0;
      while (num.numero(x) && num.numero(y)) ++r;
      if (nombre == "polygon" && r > 2) ++r;
    }
    if (nombre == "rect" || nombre == "circle" || nombre == "ellipse") r = 0;
    vertices_[clave] = r;
    return r;
  }

  // --- shapes ---

  std::vector<Subtrazo> forma(const pugi::xml_node& n, const std::string& nombre, const Estado& e,
                              std::vector<Vertice>* vertices = nullptr) {
    std::vector<Subtrazo> f;
    if (nombre == "path") {
      const std::string causa = leerRuta(n.attribute("d").value(), e.m, aplanado_, f, vertices);
      if (!causa.empty() && rutasMalas_++ == 0) primeraRutaMala_ = donde(n) + ": " + causa;
    } else if (nombre == "line") {
      const std::vector<PuntoMm> p{{lx(n, "x1", e), ly(n, "y1", e)}, {lx(n, "x2", e), ly(n, "y2", e)}};
      linea(f, e.m, p, false);
      if (vertices) verticesDe(p, false, *vertices);
    } else if (nombre == "polyline" || nombre == "polygon") {
      puntos(n, nombre == "polygon", e.m, f, vertices);
    } else if (nombre == "rect") {
      rectangulo(n, e, f);
    } else if (nombre == "circle") {
      const double r = longitud(n, "r", e.diagonal());
      if (r > 0) elipse(f, e.m, lx(n, "cx", e), ly(n, "cy", e), r, r);
    } else if (nombre == "ellipse") {
      const double rx = lx(n, "rx", e), ry = ly(n, "ry", e);
      if (rx > 0 && ry > 0) elipse(f, e.m, lx(n, "cx", e), ly(n, "cy", e), rx, ry);
    }
    return f;
  }

  void linea(std::vector<Subtrazo>& f, const Matriz& m, const std::vector<PuntoMm>& p, bool cerrado) {
    if (p.size() < 2) return;
    Subtrazo s;
    s.cerrado = cerrado;
    s.puntos.reserve(p.size());
    for (const PuntoMm& q : p) s.puntos.push_back(m.aplicar(q.x, q.y));
    contador_.sumar(static_cast<int64_t>(p.size()));
    f.push_back(std::move(s));
  }

  // The vertices of a polyline, for markers; a closed one ends where it began.
  static void verticesDe(const std::vector<PuntoMm>& p, bool cerrado, std::vector<Vertice>& v) {
    auto dir = [](PuntoMm a, PuntoMm b) { return a.x == b.x && a.y == b.y ? NAN : std::atan2(b.y - a.y, b.x - a.x); };
    for (size_t i = 0; i < p.size(); ++i)
      v.push_back({p[i].x, p[i].y, i > 0 ? dir(p[i - 1], p[i]) : NAN, i + 1 < p.size() ? dir(p[i], p[i + 1]) : NAN});
    if (cerrado && v.size() > 2) {
      v.back().salida = v.front().salida;
      v.front().entrada = v.back().entrada;
    }
  }

  void puntos(const pugi::xml_node& n, bool cerrado, const Matriz& m, std::vector<Subtrazo>& f,
              std::vector<Vertice>* vertices) {
    Numeros num(n.attribute("points").value());
    std::vector<PuntoMm> p;
    double x = 0, y = 0;
    while (num.numero(x) && num.numero(y)) {
      p.push_back({x, y});
      contador_.sumar(1);
    }
    if (cerrado && p.size() > 2) p.push_back(p.front());
    linea(f, m, p, cerrado);
    if (vertices) verticesDe(p, cerrado, *vertices);
  }

  void elipse(std::vector<Subtrazo>& f, const Matriz& m, double cx, double cy, double rx, double ry) {
    Subtrazo s{{m.aplicar(cx + rx, cy)}, true};
    arcoElipse(s.puntos, m, aplanado_, cx, cy, rx, ry, 0, 0, 2 * M_PI);
    f.push_back(std::move(s));
  }

  void rectangulo(const pugi::xml_node& n, const Estado& e, std::vector<Subtrazo>& f) {
    const double x = lx(n, "x", e), y = ly(n, "y", e);
    const double w = lx(n, "width", e), h = ly(n, "height", e);
    if (!(w > 0) || !(h > 0)) return;
    double rx = lx(n, "rx", e, -1), ry = ly(n, "ry", e, -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    const Matriz& m = e.m;
    if (rx <= 0 || ry <= 0) {
      linea(f, m, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}, true);
      return;
    }
    Subtrazo s{{m.aplicar(x + rx, y)}, true};
    TrazoMm& t = s.puntos;
    auto recta = [&](double px, double py) { t.push_back(m.aplicar(px, py)); };
    recta(x + w - rx, y);
    arcoElipse(t, m, aplanado_, x + w - rx, y + ry, rx, ry, 0, -M_PI / 2, M_PI / 2);
    recta(x + w, y + h - ry);
    arcoElipse(t, m, aplanado_, x + w - rx, y + h - ry, rx, ry, 0, 0, M_PI / 2);
    recta(x + rx, y + h);
    arcoElipse(t, m, aplanado_, x + rx, y + h - ry, rx, ry, 0, M_PI / 2, M_PI / 2);
    recta(x, y + ry);
    arcoElipse(t, m, aplanado_, x + rx, y + ry, rx, ry, 0, M_PI, M_PI / 2);
    contador_.sumar(4);
    f.push_back(std::move(s));
  }

  // --- drawing through dashes and clips ---

  // The dash pattern in millimetres; empty for a solid line (none, a
  // negative or unreadable entry, all zeros).
  std::vector<double> patronRayas(const Estado& e) const {
    std::vector<double> p;
    if (e.rayas.empty() || e.rayas == "none") return p;
    const double escala = e.m.escalaMedia();
    const std::string_view v = e.rayas;
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && esBlanco(v[i])) ++i;
      const size_t j = i;
      while (i < v.size() && !esBlanco(v[i])) ++i;
      if (j == i) break;
      const auto l = leerLongitud(v.substr(j, i - j));
      const auto u = l ? longitudUsuario(*l, e.diagonal()) : std::nullopt;
      if (!u || !(*u >= 0) || p.size() >= 1000) return {};
      p.push_back(*u * escala);
    }
    if (p.size() % 2 == 1) p.insert(p.end(), p.begin(), p.end());
    return p;
  }

  // With `sinPuntos`, a run or a dash of no length is left out: with butt
  // ends a renderer shows nothing there, where the machine would leave a dot.
  // Text keeps them: a single-stroke font's dot is one.
  void dibujar(std::vector<Subtrazo>& f, const Estado& e, bool sinPuntos = false) {
    const std::vector<double> patron = patronRayas(e);
    const auto l = leerLongitud(e.desfaseRayas);
    const double desfase = l ? longitudUsuario(*l, e.diagonal()).value_or(0) * e.m.escalaMedia() : 0;
    double ciclo = 0;
    for (double v : patron) ciclo += v;
    for (Subtrazo& s : f) {
      std::vector<TrazoMm> piezas;
      if (ciclo > 0) {
        double largo = 0;
        for (size_t i = 1; i < s.puntos.size(); ++i)
          largo += std::hypot(s.puntos[i].x - s.puntos[i - 1].x, s.puntos[i].y - s.puntos[i - 1].y);
        const double cuantas = largo / ciclo * static_cast<double>(patron.size());
        if (!(cuantas < static_cast<double>(kMaximoPuntos)))
          throw ErrorImportacion("las rayas de una línea pasan de " + std::to_string(kMaximoPuntos) + " puntos");
        contador_.sumar(static_cast<int64_t>(cuantas));
        piezas = discontinuo(s.puntos, patron, desfase);
      } else {
        piezas.push_back(std::move(s.puntos));
      }
      for (TrazoMm& t : piezas)
        if (!sinPuntos || !sinLargo(t)) recortarYGuardar(std::move(t), e.recorte.get());
    }
  }

  // Far below any machine's resolution: what the arithmetic of dashes and
  // transforms leaves of a run of no length.
  static bool sinLargo(const TrazoMm& t) {
    double largo = 0;
    for (size_t i = 1; i < t.size() && largo < 1e-9; ++i) largo += std::hypot(t[i].x - t[i - 1].x, t[i].y - t[i - 1].y);
    return largo < 1e-9;
  }

  void recortarYGuardar(TrazoMm t, const Recorte* r) {
    if (!r) {
      d_.grupos[pluma_].trazos.push_back(std::move(t));
      return;
    }
    // A region charges the edges each segment meets.
    if (!r->region) trabajo_->cobrar(static_cast<int64_t>(t.size()), "los recortes");
    std::vector<TrazoMm> dentro = r->region ? r->region->recortar(t, *trabajo_) : recortarConvexo(t, r->convexo);
    // The cuts' new points count like any others: a run cut into a million
    // pieces is a drawing of millions of points.
    int64_t puntos = 0;
    for (const TrazoMm& u : dentro) puntos += static_cast<int64_t>(u.size());
    if (puntos > static_cast<int64_t>(t.size())) contador_.sumar(puntos - static_cast<int64_t>(t.size()));
    for (TrazoMm& u : dentro) recortarYGuardar(std::move(u), r->fuera.get());
  }

  // --- hatch fills ---

  // The rings of a shape that is filled and hatched; none otherwise.
  std::vector<TrazoMm> anillosRellenos(const std::vector<Subtrazo>& f, const Estado& e) const {
    std::vector<TrazoMm> anillos;
    if (op_.relleno && pintado(e).relleno.visible())
      for (const Subtrazo& s : f) anillos.push_back(s.puntos);
    return anillos;
  }

  // Their hatch after the outline, cut by the clips in force as it is, in
  // the pen of the fill's colour.
  void rellenar(const std::vector<TrazoMm>& anillos, const Estado& e) {
    if (anillos.empty()) return;
    elegirPluma(e, pintado(e).relleno.color);
    const ReglaRelleno regla = e.rellenoPar ? ReglaRelleno::ParImpar : ReglaRelleno::NoCero;
    for (TrazoMm& t : sombrear(anillos, regla, *op_.relleno, contador_, *trabajo_))
      recortarYGuardar(std::move(t), e.recorte.get());
  }

  // --- markers ---

  // Markers at a shape's vertices: start at the first, end at the last, mid
  // at every other one.
  void marcas(const std::vector<Vertice>& v, const Estado& e, int profundidad) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (i == 0) marca(e.marcas[0], v[i], true, e, profundidad);
      if (i > 0 && i + 1 < v.size()) marca(e.marcas[1], v[i], false, e, profundidad);
      if (i + 1 == v.size()) marca(e.marcas[2], v[i], false, e, profundidad);
    }
  }

  void marca(const std::string& valor, const Vertice& v, bool inicio, const Estado& e, int profundidad) {
    const std::string id = referencia(valor);
    if (id.empty()) return;
    const auto it = ids_.find(id);
    if (it == ids_.end() || !es(it->second, "marker")) {
      saltar("marcadores que no existen se ignoran");
      return;
    }
    const pugi::xml_node mk = it->second;
    if (++usos_ > kMaximoUsos)
      throw ErrorImportacion("más de " + std::to_string(kMaximoUsos) + " usos de elementos (<use>, marcadores)");
    if (!enUso_.insert("#" + id).second) error(mk, "el marcador #" + id + " forma un ciclo");
    // Orientation: the bisector of the directions in and out, a fixed angle,
    // or the start's reversed.
    const std::string orient = recortar(mk.attribute("orient").value());
    double angulo = 0;
    if (orient == "auto" || orient == "auto-start-reverse") {
      const double a = v.entrada, b = v.salida;
      angulo = std::isnan(a) ? (std::isnan(b) ? 0 : b)
               : std::isnan(b) ? a
                               : std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
      if (inicio && orient == "auto-start-reverse") angulo += M_PI;
    } else if (const auto g = leerLongitud(orient)) {
      angulo = g->valor * (g->unidad == "rad" ? 1 : g->unidad == "grad" ? M_PI / 200 : M_PI / 180);
    }
    const double escala =
        std::strcmp(mk.attribute("markerUnits").value(), "userSpaceOnUse") == 0 ? 1 : e.anchoTrazo;
    const double ancho = lx(mk, "markerWidth", e, 3), alto = ly(mk, "markerHeight", e, 3);
    if (ancho > 0 && alto > 0) {
      const auto vb = leerViewBox(mk.attribute("viewBox").value());
      const Matriz mapa = vb ? mapaViewBox(*vb, leerAspecto(mk.attribute("preserveAspectRatio").value()), ancho, alto)
                             : Matriz{};
      const PuntoMm ref = mapa.aplicar(numeroAtributo(mk, "refX"), numeroAtributo(mk, "refY"));
      const double co = std::cos(angulo), si = std::sin(angulo);
      Estado em;
      em.m = e.m.por(traslacion(v.x, v.y))
                 .por(Matriz{co, si, -si, co, 0, 0})
                 .por(Matriz{escala, 0, 0, escala, 0, 0})
                 .por(traslacion(-ref.x, -ref.y));
      em.recorte = e.recorte;
      recortarCaja(mk, em, 0, 0, ancho, alto);
      em.m = em.m.por(mapa);
      em.vpAncho = vb ? vb->ancho : ancho;
      em.vpAlto = vb ? vb->alto : alto;
      hijos(mk, em, profundidad + 1);
    }
    enUso_.erase("#" + id);
  }

  static double numeroAtributo(const pugi::xml_node& n, const char* nombre) {
    Numeros num(n.attribute(nombre).value());
    double v = 0;
    return num.numero(v) ? v : 0;
  }

  // --- clip paths and masks ---

  // clip-path or mask of `n`: the union of the referenced element's shapes,
  // in the user units of `n` (`e`'s transform included).
  void recortarCon(const pugi::xml_node& n, const char* cual, const std::string& valor, Estado& e) {
    const std::string id = referencia(valor);
    const auto it = id.empty() ? ids_.end() : ids_.find(id);
    const bool mascara = std::strcmp(cual, "mask") == 0;
    if (it == ids_.end() || !es(it->second, mascara ? "mask" : "clipPath")) {
      saltar(std::string(mascara ? "máscaras" : "recortes") + " que no existen se ignoran");
      return;
    }
    const pugi::xml_node c = it->second;
    const bool contenidoEnCaja =
        std::strcmp(c.attribute(mascara ? "maskContentUnits" : "clipPathUnits").value(), "objectBoundingBox") == 0;
    // A mask's own region: by default 10 % beyond the element's box on every
    // side, which holds all of its geometry, so only a region the file
    // states can cut anything.
    const bool conZona = mascara && (c.attribute("x") || c.attribute("y") || c.attribute("width") || c.attribute("height"));
    const bool zonaEnCaja = std::strcmp(c.attribute("maskUnits").value(), "userSpaceOnUse") != 0;
    Estado dentro = e;
    dentro.recorte = nullptr;
    dentro.rayas.clear();
    dentro.rellenoPar = dentro.recortePar = false;
    reglas(c, dentro);
    std::optional<ViewBox> caja;
    if (contenidoEnCaja || (conZona && zonaEnCaja)) {
      caja = cajaDe(n, e);
      if (!caja) {
        saltar("recortes y máscaras en unidades de una caja vacía o que no se mide (símbolos) no se aplican: "
               "se dibuja el elemento entero");
        return;
      }
    }
    if (contenidoEnCaja) dentro.m = e.m.por(Matriz{caja->ancho, 0, 0, caja->alto, caja->x, caja->y});
    if (!enUso_.insert("#" + id).second) error(n, "el recorte #" + id + " forma un ciclo");
    if (const char* t = c.attribute("transform").value(); *t) {
      const auto m = leerTransformacion(t);
      if (!m) error(c, "transform ilegible");
      dentro.m = dentro.m.por(*m);
    }
    auto r = std::make_shared<Recorte>();
    r->region.emplace();
    std::vector<FormaRecogida> formas;
    recogerFormas(c, dentro, formas, 0);
    try {
      // Each shape by its own rule: a clip path's by clip-rule, a mask's
      // content as it is painted, by fill-rule.
      for (const FormaRecogida& f : formas) r->region->unir(f.trazos, mascara ? f.rellenoPar : f.recortePar);
      if (conZona) {
        // The region's rectangle, in fractions of the box or in the element's
        // user units.
        const Matriz mz = zonaEnCaja ? e.m.por(Matriz{caja->ancho, 0, 0, caja->alto, caja->x, caja->y}) : e.m;
        const double x = zonaEnCaja ? longitud(c, "x", 1, -0.1) : lx(c, "x", e, -0.1 * e.vpAncho);
        const double y = zonaEnCaja ? longitud(c, "y", 1, -0.1) : ly(c, "y", e, -0.1 * e.vpAlto);
        const double an = zonaEnCaja ? longitud(c, "width", 1, 1.2) : lx(c, "width", e, 1.2 * e.vpAncho);
        const double al = zonaEnCaja ? longitud(c, "height", 1, 1.2) : ly(c, "height", e, 1.2 * e.vpAlto);
        std::vector<Subtrazo> rectangulo;
        if (an > 0 && al > 0) linea(rectangulo, mz, {{x, y}, {x + an, y}, {x + an, y + al}, {x, y + al}, {x, y}}, true);
        Region zona;
        zona.unir(rectangulo, false);
        r->region->intersecar(std::move(zona));
      }
      r->region->preparar(*trabajo_);
    } catch (const RegionIncalculable&) {
      error(c, "coordenadas demasiado grandes o demasiado dispares para calcular su región");
    }
    enUso_.erase("#" + id);
    r->fuera = e.recorte;
    e.recorte = std::move(r);
  }

  // An element's box in its own user units: the extent of its geometry, a
  // group's or a use's that of its shapes, each through its own transform,
  // a text's that of its glyphs' cells. Symbols are not measured; nothing
  // when the box is empty.
  std::optional<ViewBox> cajaDe(const pugi::xml_node& n, const Estado& e) {
    Estado propio = e;
    propio.m = Matriz{};
    std::vector<FormaRecogida> formas;
    const std::string nombre = nombreLocal(n);
    if (esForma(n)) formas.push_back({forma(n, nombre, propio)});
    else if (nombre == "use") recogerUso(n, propio, formas, 0, true);
    else if (nombre == "g" || nombre == "a" || nombre == "switch") recogerFormas(n, propio, formas, 0, true);
    else if (nombre == "text")
      if (auto f = formaDeTexto(n, propio, true)) formas.push_back({std::move(*f)});
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& f : formas)
      for (const Subtrazo& s : f.trazos)
        for (const PuntoMm& p : s.puntos) {
          x0 = std::min(x0, p.x);
          y0 = std::min(y0, p.y);
          x1 = std::max(x1, p.x);
          y1 = std::max(y1, p.y);
        }
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    return ViewBox{x0, y0, x1 - x0, y1 - y0};
  }

  // The shapes inside an element (a clip path, a mask, a group to measure),
  // each with its own transform, its uses followed, a switch's chosen child
  // only, texts as their outlines or, to measure, as their cells; nothing of
  // them is drawn.
  void recogerFormas(const pugi::xml_node& n, const Estado& e, std::vector<FormaRecogida>& formas,
                     int profundidad, bool medir = false) {
    comprobarProfundidad(profundidad);
    const pugi::xml_node elegida = es(n, "switch") ? elegido(n) : pugi::xml_node();
    for (const pugi::xml_node& h : n.children()) {
      if (h.type() != pugi::node_element || oculto(h)) continue;
      if (es(n, "switch") && h != elegida) continue;
      trabajo_->cobrar(kPasosElemento, "los elementos visitados");
      recogerElemento(h, e, formas, profundidad + 1, medir);
    }
  }

  // One element's shapes, `e` its parent's state: its own transform and
  // letter style, then by its kind.
  void recogerElemento(const pugi::xml_node& h, const Estado& e, std::vector<FormaRecogida>& formas,
                       int profundidad, bool medir) {
    Estado eh = e;
    if (const char* t = h.attribute("transform").value(); *t) {
      const auto m = leerTransformacion(t);
      if (!m) error(h, "transform ilegible");
      eh.m = e.m.por(*m);
    }
    const std::string nombre = nombreLocal(h);
    if (!esForma(h)) estiloLetra(h, e, eh);
    reglas(h, eh);
    if (nombre == "g" || nombre == "a" || nombre == "switch") recogerFormas(h, eh, formas, profundidad, medir);
    else if (nombre == "use") recogerUso(h, eh, formas, profundidad, medir);
    else if (esForma(h)) formas.push_back({forma(h, nombre, eh), eh.rellenoPar, eh.recortePar});
    else if (nombre == "text")
      if (auto f = formaDeTexto(h, eh, medir)) formas.push_back({std::move(*f), eh.rellenoPar, eh.recortePar});
  }

  // The shapes a use shows, `e` holding the use's own transform: the used
  // element as if it stood at the use's x and y.
  void recogerUso(const pugi::xml_node& h, Estado eh, std::vector<FormaRecogida>& formas, int profundidad,
                  bool medir) {
    std::string ref = h.attribute("href").value();
    if (ref.empty()) ref = h.attribute("xlink:href").value();
    const auto it = ref.size() > 1 && ref[0] == '#' ? ids_.find(ref.substr(1)) : ids_.end();
    if (it == ids_.end() || es(it->second, "symbol") || oculto(it->second)) return;
    if (++usos_ > kMaximoUsos)
      throw ErrorImportacion("más de " + std::to_string(kMaximoUsos) + " usos de elementos (<use>)");
    if (!enUso_.insert(ref).second) error(h, "la referencia " + ref + " forma un ciclo");
    eh.m = eh.m.por(traslacion(lx(h, "x", eh), ly(h, "y", eh)));
    recogerElemento(it->second, eh, formas, profundidad + 1, medir);
    enUso_.erase(ref);
  }

  // --- text ---

  static bool esForma(const pugi::xml_node& n) {
    const char* k = nombreLocal(n);
    return !std::strcmp(k, "path") || !std::strcmp(k, "rect") || !std::strcmp(k, "circle") ||
           !std::strcmp(k, "ellipse") || !std::strcmp(k, "line") || !std::strcmp(k, "polyline") ||
           !std::strcmp(k, "polygon");
  }

  // A font-relative length (font-size, letter-spacing): em and % of `em`.
  static std::optional<double> longitudLetra(const std::string& v, double em) {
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
  const std::vector<std::string>& familias(std::string_view v) const {
    if (const auto it = familiasLeidas_.find(v); it != familiasLeidas_.end()) return it->second;
    trabajo_->cobrar(1 + static_cast<int64_t>(v.size() / 16), "las listas de fuentes");
    std::vector<std::string> r;
    size_t i = 0;
    while (i <= v.size()) {
      const size_t coma = std::min(v.find(',', i), v.size());
      std::string f = recortar(v.substr(i, coma - i));
      if (f.size() >= 2 && (f.front() == '\'' || f.front() == '"') && f.back() == f.front()) f = f.substr(1, f.size() - 2);
      if (!f.empty()) r.push_back(f);
      i = coma + 1;
    }
    return familiasLeidas_.emplace(std::string(v), familiasUtiles(std::move(r))).first->second;
  }

  static void pesoLetra(const std::string& v, int padre, int& peso) {
    if (v == "normal") peso = 400;
    else if (v == "bold") peso = 700;
    else if (v == "bolder") peso = std::min(900, padre + 300);
    else if (v == "lighter") peso = std::max(100, padre - 300);
    else if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0]))) peso = std::clamp(std::atoi(v.c_str()), 1, 1000);
  }

  void tamanoLetra(const std::string& v, const Estado& padre, Estado& e) const {
    static const std::map<std::string, double> nombres{
        {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}};
    if (const auto it = nombres.find(v); it != nombres.end()) e.letra.tamano = it->second;
    else if (v == "smaller") e.letra.tamano = padre.letra.tamano / 1.2;
    else if (v == "larger") e.letra.tamano = padre.letra.tamano * 1.2;
    else if (const auto t = longitudLetra(v, padre.letra.tamano); t && *t >= 0) e.letra.tamano = *t;
  }

  // The font shorthand: style and weight words, the size (with an optional
  // line height), then the families.
  void fuenteAbreviada(const std::string& v, const Estado& padre, Estado& e) const {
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
        if (palabra.find_first_not_of("0123456789") == std::string::npos && j < v.size() && palabra.size() == 3) {
          pesoLetra(palabra, padre.letra.pedido.peso, e.letra.pedido.peso);
        } else {
          tamanoLetra(palabra.substr(0, palabra.find('/')), padre, e);
          const auto f = familias(std::string_view(v).substr(j));
          if (!f.empty()) e.letra.pedido.familias = f;
          return;
        }
      } else {
        pesoLetra(palabra, padre.letra.pedido.peso, e.letra.pedido.peso);
      }
      i = j;
    }
  }

  // A baseline's name; nothing for one that keeps the parent's (auto and
  // baseline of alignment-baseline, no-change and reset-size of
  // dominant-baseline) and for unknown words.
  static std::optional<LineaBase> lineaBase(const std::string& v, bool alineacion) {
    static const std::map<std::string, LineaBase, std::less<>> nombres{
        {"alphabetic", LineaBase::Alfabetica},     {"use-script", LineaBase::Alfabetica},
        {"middle", LineaBase::Media},              {"central", LineaBase::Central},
        {"center", LineaBase::Central},            {"hanging", LineaBase::Colgante},
        {"mathematical", LineaBase::Matematica},   {"ideographic", LineaBase::Inferior},
        {"text-after-edge", LineaBase::Inferior},  {"after-edge", LineaBase::Inferior},
        {"text-bottom", LineaBase::Inferior},      {"bottom", LineaBase::Inferior},
        {"text-before-edge", LineaBase::Superior}, {"before-edge", LineaBase::Superior},
        {"text-top", LineaBase::Superior},         {"top", LineaBase::Superior}};
    if (v == "auto") return alineacion ? std::nullopt : std::optional(LineaBase::Alfabetica);
    const auto it = nombres.find(recortar(v));
    return it == nombres.end() ? std::nullopt : std::optional(it->second);
  }

  void estiloLetra(const pugi::xml_node& n, const Estado& padre, Estado& e) const {
    if (const auto v = propiedad(n, "font")) fuenteAbreviada(*v, padre, e);
    if (const auto v = propiedad(n, "font-size")) tamanoLetra(*v, padre, e);
    if (const auto v = propiedad(n, "font-family"); v && *v != "inherit") e.letra.pedido.familias = familias(*v);
    if (const auto v = propiedad(n, "font-weight")) pesoLetra(*v, padre.letra.pedido.peso, e.letra.pedido.peso);
    if (const auto v = propiedad(n, "font-style"); v && *v != "inherit")
      e.letra.pedido.cursiva = *v == "italic" || *v == "oblique";
    if (const auto v = propiedad(n, "text-anchor"); v && *v != "inherit")
      e.letra.ancla = *v == "middle" ? 0.5 : *v == "end" ? 1 : 0;
    if (const auto v = propiedad(n, "line-height"); v && *v != "inherit") {
      const auto l = leerLongitud(*v);
      if (*v == "normal" || (l && l->unidad.empty() && l->valor >= 0)) {
        e.letra.factorLinea = *v == "normal" ? 1.25 : l->valor;
        e.letra.alturaLinea.reset();
      } else if (const auto a = longitudLetra(*v, e.letra.tamano); a && *a >= 0) {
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
          try {
            m = metricasFuente(*buscarFuentes(padre.letra.pedido));
          } catch (const ErrorImportacion&) {
          }
          e.letra.subida += (*v == "super" ? m.superindice : -m.subindice) * padre.letra.tamano;
        } else if (const auto l = leerLongitud(*v); l && l->porcentaje()) {
          e.letra.subida += l->valor / 100 * padre.letra.tamano;
        } else if (const auto u = longitudLetra(*v, e.letra.tamano)) {
          e.letra.subida += *u;
        }
      }
    // dominant-baseline passes on to the element's children; alignment-baseline
    // is the element's own.
    e.letra.alineada.reset();
    if (const auto v = propiedad(n, "dominant-baseline"))
      if (const auto b = lineaBase(*v, false)) e.letra.dominante = *b;
    if (const auto v = propiedad(n, "alignment-baseline")) e.letra.alineada = lineaBase(*v, true);
    for (auto [nombre, destino] : {std::pair{"letter-spacing", &e.letra.espaciadoLetras},
                                   std::pair{"word-spacing", &e.letra.espaciadoPalabras}})
      if (const auto v = propiedad(n, nombre); v && *v != "inherit")
        *destino = *v == "normal" ? 0 : longitudLetra(*v, e.letra.tamano).value_or(0);
  }

  // x, y, dx, dy of a text element: one value per character.
  struct Posiciones {
    std::vector<double> x, y, dx, dy;
    size_t usado = 0;
  };
  std::vector<double> lista(const pugi::xml_node& n, const char* nombre, double referencia) const {
    std::vector<double> r;
    const std::string_view v = n.attribute(nombre).value();
    size_t i = 0;
    while (i < v.size() && r.size() < 100'000) {
      while (i < v.size() && esBlanco(v[i])) ++i;
      const size_t j = i;
      while (i < v.size() && !esBlanco(v[i])) ++i;
      if (j == i) break;
      const auto l = leerLongitud(v.substr(j, i - j));
      if (!l) break;
      r.push_back(longitudUsuario(*l, referencia).value_or(l->valor));
    }
    return r;
  }
  Posiciones posiciones(const pugi::xml_node& n, const Estado& e) const {
    return {lista(n, "x", e.vpAncho), lista(n, "y", e.vpAlto), lista(n, "dx", e.vpAncho), lista(n, "dy", e.vpAlto), 0};
  }

  struct Recogida {
    std::vector<TramoTexto> tramos;
    std::vector<Posiciones*> pila;
    bool espacioAntes = true;  // collapses white space, and drops it at the start
    bool conservar = false;    // xml:space="preserve"
  };

  // Characters of a text node into runs: each character that carries a
  // position of its own starts a run.
  void caracteres(std::string_view s, const Estado& e, Recogida& r) {
    size_t i = 0;
    while (i < s.size()) {
      size_t j = i + 1;
      while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
      std::string_view c = s.substr(i, j - i);
      i = j;
      if (c == "\n" || c == "\r") {
        if (!r.conservar) continue;
        c = " ";
      }
      if (c == "\t") c = " ";
      if (c == " " && !r.conservar) {
        if (r.espacioAntes) continue;
        r.espacioAntes = true;
      } else {
        r.espacioAntes = false;
      }
      trabajo_->cobrar(1, "el texto");
      TramoTexto propio;
      bool posicionado = false;
      auto tomar = [&](std::vector<double> Posiciones::*lista, auto poner) {
        for (auto it = r.pila.rbegin(); it != r.pila.rend(); ++it) {
          const std::vector<double>& l = (*it)->*lista;
          if ((*it)->usado < l.size()) {
            poner(l[(*it)->usado]);
            posicionado = true;
            return;
          }
        }
      };
      tomar(&Posiciones::x, [&](double v) { propio.x = v; });
      tomar(&Posiciones::y, [&](double v) { propio.y = v; });
      tomar(&Posiciones::dx, [&](double v) { propio.dx = v; });
      tomar(&Posiciones::dy, [&](double v) { propio.dy = v; });
      for (Posiciones* p : r.pila) ++p->usado;
      const bool sigue = !posicionado && !r.tramos.empty() && r.tramos.back().camino == camino_ &&
                         r.tramos.back().estilo.tamano == e.letra.tamano &&
                         r.tramos.back().estilo.pedido.familias == e.letra.pedido.familias &&
                         r.tramos.back().estilo.pedido.peso == e.letra.pedido.peso &&
                         r.tramos.back().estilo.pedido.cursiva == e.letra.pedido.cursiva &&
                         r.tramos.back().estilo.espaciadoLetras == e.letra.espaciadoLetras &&
                         r.tramos.back().estilo.espaciadoPalabras == e.letra.espaciadoPalabras &&
                         r.tramos.back().estilo.base() == e.letra.base() &&
                         r.tramos.back().estilo.subida == e.letra.subida;
      if (!sigue) {
        propio.estilo = e.letra;
        propio.camino = camino_;
        propio.desfaseCamino = desfaseCamino_;
        r.tramos.push_back(std::move(propio));
      }
      r.tramos.back().texto.append(c);
    }
  }

  void recogerTexto(const pugi::xml_node& n, const Estado& e, Recogida& r, int profundidad) {
    comprobarProfundidad(profundidad);
    for (const pugi::xml_node& h : n.children()) {
      if (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata) {
        caracteres(h.value(), e, r);
        continue;
      }
      if (h.type() != pugi::node_element || oculto(h)) continue;
      trabajo_->cobrar(kPasosElemento, "los elementos visitados");
      const std::string nombre = nombreLocal(h);
      if (nombre != "tspan" && nombre != "textPath" && nombre != "a" && nombre != "flowSpan") continue;
      Estado eh = e;
      estiloLetra(h, e, eh);
      Posiciones p = posiciones(h, e);
      r.pila.push_back(&p);
      if (nombre == "textPath") {
        const auto antes = camino_;
        const double desfaseAntes = desfaseCamino_;
        if (caminoDe(h, e)) recogerTexto(h, eh, r, profundidad + 1);
        camino_ = antes;
        desfaseCamino_ = desfaseAntes;
      } else {
        recogerTexto(h, eh, r, profundidad + 1);
      }
      r.pila.pop_back();
    }
  }

  // The runs of a textPath's path in the text's user units, and where the
  // text starts along them. method="stretch" is taken as "align", and
  // spacing="auto" as "exact", as renderers widely take them; side="right"
  // runs the path backwards.
  bool caminoDe(const pugi::xml_node& tp, const Estado& e) {
    std::string ref = tp.attribute("href").value();
    if (ref.empty()) ref = tp.attribute("xlink:href").value();
    const auto it = ref.size() > 1 && ref[0] == '#' ? ids_.find(ref.substr(1)) : ids_.end();
    if (it == ids_.end() || !es(it->second, "path")) {
      saltar("texto sobre un trayecto que no existe: se salta");
      return false;
    }
    Matriz m;
    if (const char* t = it->second.attribute("transform").value(); *t) m = leerTransformacion(t).value_or(Matriz{});
    std::vector<Subtrazo> f;
    const double escala = std::max(e.m.escalaMaxima(), 1e-9);
    leerRuta(it->second.attribute("d").value(), m, {op_.toleranciaMm / escala, contador_}, f);
    auto c = std::make_shared<CaminoTexto>();
    for (Subtrazo& s : f)
      if (s.puntos.size() >= 2) c->push_back(std::move(s.puntos));
    if (c->empty()) return false;
    if (std::strcmp(tp.attribute("side").value(), "right") == 0) {
      std::reverse(c->begin(), c->end());
      for (auto& r : *c) std::reverse(r.begin(), r.end());
    }
    const double largo = largoCamino(*c);
    // Lengths along the path are in the units of its pathLength, if it states one.
    double porUnidad = 1;
    if (const char* pl = it->second.attribute("pathLength").value(); *pl)
      if (const auto l = leerLongitud(pl); l && l->unidad.empty() && l->valor > 0) porUnidad = largo / l->valor;
    const auto l = leerLongitud(tp.attribute("startOffset").value());
    desfaseCamino_ = !l                ? 0
                     : l->porcentaje() ? l->valor / 100 * largo
                                       : longitudUsuario(*l, 0).value_or(0) * porUnidad;
    camino_ = std::move(c);
    return true;
  }

  void texto(const pugi::xml_node& n, const Estado& e) {
    if (op_.texto == TextoSvg::Ninguno) {
      saltar("el texto se deja fuera (--text none)");
      return;
    }
    // A text that paints nothing, unless a part of it paints on its own.
    const Pintado p = pintado(e);
    if (!p.algo() && !pintaDentro(n)) {
      saltar(kNoPinta);
      return;
    }
    elegirPluma(e, p.algo() ? p.color() : std::string());
    if (auto t = disponer(n, e, op_.texto, false)) ponerTexto(*t, e);
  }

  // A text element laid out in its own user units; nothing when it holds
  // no characters.
  std::optional<TextoDispuesto> disponer(const pugi::xml_node& n, const Estado& e, ModoTexto modo, bool celdas) {
    Recogida r;
    r.conservar = std::strcmp(n.attribute("xml:space").value(), "preserve") == 0;
    Posiciones p = posiciones(n, e);
    r.pila.push_back(&p);
    camino_ = nullptr;
    recogerTexto(n, e, r, 0);
    if (!r.conservar && !r.tramos.empty() && !r.tramos.back().texto.empty() && r.tramos.back().texto.back() == ' ')
      r.tramos.back().texto.pop_back();
    if (r.tramos.empty()) return std::nullopt;
    const double tol = op_.toleranciaMm / std::max(e.m.escalaMaxima(), 1e-9);
    return disponerTexto(r.tramos, modo, tol, contador_, celdas);
  }

  // The outlines of a text in a clip path, or its glyphs' cells to measure
  // it, in page millimetres; nothing without fonts.
  std::optional<std::vector<Subtrazo>> formaDeTexto(const pugi::xml_node& n, const Estado& e, bool medir) {
    const ModoTexto modo = medir && op_.texto == TextoSvg::Trazo ? TextoSvg::Trazo : TextoSvg::Contorno;
    if (modo == TextoSvg::Contorno) {
      try {
        buscarFuentes(e.letra.pedido);
      } catch (const ErrorImportacion&) {
        saltar("el texto de recortes y máscaras se salta: no hay fuentes");
        return std::nullopt;
      }
    }
    auto t = disponer(n, e, modo, medir);
    if (!t) return std::nullopt;
    std::vector<Subtrazo>& f = medir ? t->celdas : t->trazos;
    for (Subtrazo& s : f)
      for (PuntoMm& q : s.puntos) q = e.m.aplicar(q.x, q.y);
    return std::move(f);
  }

  // Laid-out text onto the page: its fonts named, its missing characters
  // counted, its outlines drawn.
  void ponerTexto(TextoDispuesto& t, const Estado& e) {
    familias_.insert(t.familias.begin(), t.familias.end());
    if (t.sinGlifo > 0)
      saltados_[op_.texto == TextoSvg::Trazo ? "caracteres que la fuente de trazo sencillo no tiene se dejan en blanco"
                                             : "caracteres que ninguna fuente instalada tiene se dejan en blanco"] +=
          t.sinGlifo;
    for (Subtrazo& s : t.trazos)
      for (PuntoMm& q : s.puntos) q = e.m.aplicar(q.x, q.y);
    if (!e.visible) return;
    const auto anillos = op_.texto == TextoSvg::Contorno ? anillosRellenos(t.trazos, e) : std::vector<TrazoMm>();
    dibujar(t.trazos, e);
    rellenar(anillos, e);
  }

  // Text flowed into a frame, as an editor writes it: the paragraphs
  // (flowPara, also inside flowDiv) wrapped into the frame's rectangle.
  // A frame of any other shape is skipped.
  void flujo(const pugi::xml_node& n, const Estado& e) {
    if (op_.texto == TextoSvg::Ninguno) {
      saltar("el texto se deja fuera (--text none)");
      return;
    }
    const Pintado p = pintado(e);
    if (!p.algo() && !pintaDentro(n)) {
      saltar(kNoPinta);
      return;
    }
    elegirPluma(e, p.algo() ? p.color() : std::string());
    pugi::xml_node marco;  // the region's first shape
    for (const pugi::xml_node& h : n.children())
      if (!marco && es(h, "flowRegion"))
        for (const pugi::xml_node& k : h.children())
          if (k.type() == pugi::node_element) {
            marco = k;
            break;
          }
    Estado em = e;
    bool rectangulo = marco && es(marco, "rect");
    if (const char* t = rectangulo ? marco.attribute("transform").value() : ""; *t) {
      // The frame moved: the lines flow into the moved rectangle.
      const auto m = leerTransformacion(t);
      rectangulo = m && m->a == 1 && m->b == 0 && m->c == 0 && m->d == 1;
      if (rectangulo) em.m = e.m.por(*m);
    }
    const double x = rectangulo ? lx(marco, "x", e) : 0, y = rectangulo ? ly(marco, "y", e) : 0;
    const double ancho = rectangulo ? lx(marco, "width", e) : 0, alto = rectangulo ? ly(marco, "height", e) : 0;
    if (!rectangulo || !(ancho > 0) || !(alto > 0)) {
      saltar("el texto en marcos (flowRoot) que no son un rectángulo se salta: conviértalo en texto normal o en "
             "trayectos en el editor");
      return;
    }
    std::vector<ParrafoFlujo> parrafos;
    parrafosDe(n, e, parrafos, 0);
    const double tol = op_.toleranciaMm / std::max(e.m.escalaMaxima(), 1e-9);
    int64_t fuera = 0;
    TextoDispuesto t = disponerFlujo(parrafos, x, y, ancho, alto, op_.texto, tol, contador_, fuera);
    if (fuera > 0) saltar("el texto que no cabe en su marco (flowRoot) se deja fuera, como en el editor");
    ponerTexto(t, em);
  }

  void parrafosDe(const pugi::xml_node& n, const Estado& e, std::vector<ParrafoFlujo>& parrafos, int profundidad) {
    comprobarProfundidad(profundidad);
    for (const pugi::xml_node& h : n.children()) {
      if (h.type() != pugi::node_element || oculto(h)) continue;
      trabajo_->cobrar(kPasosElemento, "los elementos visitados");
      Estado eh = e;
      estiloLetra(h, e, eh);
      if (es(h, "flowDiv")) {
        parrafosDe(h, eh, parrafos, profundidad + 1);
      } else if (es(h, "flowPara")) {
        Recogida r;
        camino_ = nullptr;
        recogerTexto(h, eh, r, profundidad + 1);
        if (!r.tramos.empty() && !r.tramos.back().texto.empty() && r.tramos.back().texto.back() == ' ')
          r.tramos.back().texto.pop_back();
        parrafos.push_back({std::move(r.tramos), eh.letra});
      }
    }
  }

  std::string_view s_;
  const OpcionesLectura& op_;
  TrabajoLectura trabajo_;
  ContadorPuntos contador_;
  Aplanado aplanado_;
  DibujoMm d_;
  std::vector<PuntoMm> pagina_;  // the page's corners in millimetres; empty without a page size
  std::unordered_map<std::string_view, pugi::xml_node> ids_;  // keys held by the document
  Estilos estilos_;
  std::set<std::string> enUso_;
  int64_t usos_ = 0;
  std::map<std::pair<const void*, std::string>, int64_t> expansiones_;  // by element and markers, counted once
  std::unordered_map<const void*, int64_t> vertices_;     // a marked shape's vertices
  int64_t rutasMalas_ = 0;
  std::string primeraRutaMala_;
  std::map<std::string, int64_t> saltados_;
  std::set<std::string> familias_;
  const char* finPila_ = nullptr;  // see pilaAgotada
  std::string colorPagina_ = "#ffffff";
  int64_t fondos_ = 0;                  // background rectangles left out
  size_t pluma_ = 0;                    // the group strokes go to
  std::map<std::string, size_t> plumas_;  // by colour or layer, to its group
  std::vector<std::string> colorPluma_, capaPluma_;  // of each pen's first stroke, from group 1 on
  mutable std::map<std::string, std::vector<std::string>, std::less<>> familiasLeidas_;
  std::shared_ptr<const CaminoTexto> camino_;  // the textPath being read
  double desfaseCamino_ = 0;
};

}  // namespace

// The reading runs on a thread of its own, whose stack holds the deepest
// nest the walk allows (kPilaLectura, reserved and touched only as deep as
// the file goes); on the caller's thread if no such thread can be made.
DibujoMm leerSvg(std::string_view datos, const OpcionesLectura& op) {
  struct Tarea {
    std::string_view datos;
    const OpcionesLectura& op;
    std::optional<DibujoMm> dibujo;
    std::exception_ptr error;
    void operator()() {
      try {
        dibujo = LectorSvg(datos, op).leer();
      } catch (...) {
        error = std::current_exception();
      }
    }
  } tarea{datos, op, std::nullopt, nullptr};
  pthread_attr_t a;
  pthread_t hilo;
  bool aparte = pthread_attr_init(&a) == 0;
  if (aparte) {
    aparte = pthread_attr_setstacksize(&a, kPilaLectura) == 0 &&
             pthread_create(&hilo, &a, [](void* t) -> void* {
               (*static_cast<Tarea*>(t))();
               return nullptr;
             }, &tarea) == 0;
    pthread_attr_destroy(&a);
  }
  if (aparte) pthread_join(hilo, nullptr);
  else tarea();
  if (tarea.error) std::rethrow_exception(tarea.error);
  return std::move(*tarea.dibujo);
}

}  // namespace velmora
