// SVG drawings on pugixml: the page and its viewBox, groups, nested
// viewports, use of shapes and symbols, switch, style rules, visibility,
// clip paths and masks, dashes. Every shape's outline is drawn once, filled
// or not, and only what the page shows: the page clips as a screen does.
// Nothing outside the file is ever read: pugixml expands no external entity,
// and references are only taken to elements of the same document ("#id").
#include <pthread.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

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

LectorSvg::LectorSvg(std::string_view datos, const OpcionesLectura& op)
    : s_(datos), op_(op), trabajo_(op), aplanado_{op.toleranciaMm, contador_} {
  d_.formato = "SVG";
  d_.grupos.push_back({"", false, {}});
}

DibujoMm LectorSvg::leer() {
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

// --- the document ---

// Ids and style sheets, walked without recursion.
void LectorSvg::indexar(const pugi::xml_node& raiz) {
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
Estado LectorSvg::pagina(const pugi::xml_node& raiz) {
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

void LectorSvg::recortarPagina() {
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

void LectorSvg::avisar() {
  if (rutasMalas_ > 0)
    d_.avisos.push_back(std::to_string(rutasMalas_) + " trayecto(s) con datos ilegibles, dibujados hasta el error; "
                        "el primero, " + primeraRutaMala_);
  for (const auto& [que, veces] : saltados_) d_.avisos.push_back(que + " (" + std::to_string(veces) + ")");
}

void LectorSvg::saltar(const std::string& que) { ++saltados_[que]; }

void LectorSvg::error(const pugi::xml_node& n, const std::string& causa) const {
  throw ErrorImportacion(donde(n) + ": <" + n.name() + ">: " + causa);
}

std::string LectorSvg::donde(const pugi::xml_node& n) const {
  return lineaDe(s_, static_cast<size_t>(std::max<ptrdiff_t>(0, n.offset_debug())));
}

// --- nesting ---

// The lowest address the walk's stack may reach, kMargenPila above its end.
const char* LectorSvg::finPila() {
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
bool LectorSvg::pilaAgotada() const {
  return finPila_ != nullptr && static_cast<const char*>(__builtin_frame_address(0)) < finPila_;
}

void LectorSvg::comprobarProfundidad(int profundidad) const {
  if (profundidad > kMaximaProfundidadSvg || pilaAgotada())
    throw ErrorImportacion("los elementos se anidan más de " +
                           std::to_string(std::min(profundidad, kMaximaProfundidadSvg)) + " niveles");
}

// --- traversal ---

void LectorSvg::recorrer(const pugi::xml_node& n, const Estado& padre, int profundidad) {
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

void LectorSvg::hijos(const pugi::xml_node& n, const Estado& e, int profundidad) {
  for (const pugi::xml_node& h : n.children()) recorrer(h, e, profundidad + 1);
}

// The first child of a switch whose conditions hold: no extension is
// supported, and a language list must name English or Spanish.
pugi::xml_node LectorSvg::elegido(const pugi::xml_node& n) {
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
void LectorSvg::recortarCaja(const pugi::xml_node& n, Estado& e, double x, double y, double ancho, double alto) {
  const auto o = propiedad(n, "overflow");
  if (o && (*o == "visible" || *o == "auto")) return;
  auto r = std::make_shared<Recorte>();
  r->convexo = {e.m.aplicar(x, y), e.m.aplicar(x + ancho, y), e.m.aplicar(x + ancho, y + alto),
                e.m.aplicar(x, y + alto)};
  r->fuera = e.recorte;
  e.recorte = std::move(r);
}

// An inner viewport: its box, its viewBox mapped into it, and its clip.
void LectorSvg::entrarViewport(const pugi::xml_node& vbDe, Estado& e, double x, double y, double ancho, double alto) {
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

void LectorSvg::viewport(const pugi::xml_node& n, Estado e, int profundidad) {
  const double x = lx(n, "x", e), y = ly(n, "y", e);
  const double ancho = lx(n, "width", e, e.vpAncho), alto = ly(n, "height", e, e.vpAlto);
  if (!(ancho > 0) || !(alto > 0)) return;
  entrarViewport(n, e, x, y, ancho, alto);
  hijos(n, e, profundidad);
}

}  // namespace velmora::svg

namespace velmora {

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
        dibujo = svg::LectorSvg(datos, op).leer();
      } catch (...) {
        error = std::current_exception();
      }
    }
  } tarea{datos, op, std::nullopt, nullptr};
  pthread_attr_t a;
  pthread_t hilo;
  bool aparte = pthread_attr_init(&a) == 0;
  if (aparte) {
    aparte = pthread_attr_setstacksize(&a, svg::kPilaLectura) == 0 &&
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
