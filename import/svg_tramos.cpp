// Text elements (text, tspan, textPath, flowRoot) read into runs of
// characters with their positions and styles, laid out and put onto the page.
#include <algorithm>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- text ---

std::vector<double> LectorSvg::lista(const pugi::xml_node& n, const char* nombre, double referencia) const {
  // A missing attribute reads as an empty string and gives an empty list. Reading stops at the
  // first entry that is no length, and the entries before it are kept.
  std::vector<double> r;
  const std::string_view v = n.attribute(nombre).value();
  size_t i = 0;
  // The cap bounds the memory that one attribute can claim.
  while (i < v.size() && r.size() < 100'000) {
    while (i < v.size() && esBlanco(v[i])) ++i;
    const size_t j = i;
    while (i < v.size() && !esBlanco(v[i])) ++i;
    // Only blanks were left, so there is no further entry to read.
    if (j == i) break;
    const auto l = leerLongitud(v.substr(j, i - j));
    if (!l) break;
    // A length that cannot be turned into user units counts by its bare number.
    r.push_back(longitudUsuario(*l, referencia).value_or(l->valor));
  }
  return r;
}

// Horizontal lists take the viewport's width as their reference, vertical ones its height. The
// closing 0 is `usado`, the number of characters that have already passed through these lists.
LectorSvg::Posiciones LectorSvg::posiciones(const pugi::xml_node& n, const Estado& e) const {
  return {lista(n, "x", e.vpAncho), lista(n, "y", e.vpAlto), lista(n, "dx", e.vpAncho), lista(n, "dy", e.vpAlto), 0};
}

// Characters of a text node into runs: each character that carries a
// position of its own starts a run.
void LectorSvg::caracteres(std::string_view s, const Estado& e, Recogida& r) {
  size_t i = 0;
  while (i < s.size()) {
    // A character is its lead byte plus the UTF-8 continuation bytes (10xxxxxx) after it: "ñ" is
    // C3 B1, so j stops two bytes on and both bytes stay in one run.
    size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    std::string_view c = s.substr(i, j - i);
    i = j;
    if (c == "\n" || c == "\r") {
      // Without `conservar` a line break vanishes instead of becoming a space, so "a", break, "b"
      // reads "ab". It leaves before the counting below and uses up no position.
      if (!r.conservar) continue;
      c = " ";
    }
    if (c == "\t") c = " ";
    if (c == " " && !r.conservar) {
      // Repeated spaces collapse to the first, and the dropped ones use up no position either. The
      // flag lives in the Recogida, so the collapse also works across the border between two
      // elements.
      if (r.espacioAntes) continue;
      r.espacioAntes = true;
    } else {
      r.espacioAntes = false;
    }
    trabajo_->cobrar(1, "el texto");
    TramoTexto propio;
    bool posicionado = false;
    // The innermost element that still has a value for this character wins, separately for x, y,
    // dx and dy. With x="10 20 30" on the text and x="50" on a tspan around its second and third
    // characters, the three land at 10, 50 and 30: the tspan's list is used up at the third, and
    // the text's own third value applies.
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
    // Every open element counts the character, so an outer list stays in step with text inside
    // nested elements.
    for (Posiciones* p : r.pila) ++p->usado;
    // A character joins the last run only if it has no position of its own and matches in path,
    // font, size, spacing and baseline. Paths compare by pointer: `caminoDe` builds a new one per
    // textPath, so two textPaths over the same path stay apart, and `disponerTexto` groups its
    // runs by the same test.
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

void LectorSvg::recogerTexto(const pugi::xml_node& n, const Estado& e, Recogida& r, int profundidad) {
  comprobarProfundidad(profundidad);
  for (const pugi::xml_node& h : n.children()) {
    // Text and child elements are taken in document order, which is the order the runs are laid
    // out in.
    if (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata) {
      caracteres(h.value(), e, r);
      continue;
    }
    if (h.type() != pugi::node_element || oculto(h)) continue;
    trabajo_->cobrar(kPasosElemento, "los elementos visitados");
    const std::string nombre = nombreLocal(h);
    if (nombre != "tspan" && nombre != "textPath" && nombre != "a" && nombre != "flowSpan") continue;
    Estado eh = e;
    aplicarEstiloLetra(h, e, eh);
    // The stack holds the address of this local, so it must be popped before the loop's pass ends.
    Posiciones p = posiciones(h, e);
    r.pila.push_back(&p);
    if (nombre == "textPath") {
      // The path holds only for the textPath's own content; text after it returns to the path and
      // offset in force before. If the path cannot be used, the element's characters are left out
      // and count in no list.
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
bool LectorSvg::caminoDe(const pugi::xml_node& tp, const Estado& e) {
  std::string ref = tp.attribute("href").value();
  if (ref.empty()) ref = tp.attribute("xlink:href").value();
  const auto it = ref.size() > 1 && ref[0] == '#' ? ids_.find(ref.substr(1)) : ids_.end();
  if (it == ids_.end() || !es(it->second, "path")) {
    saltar("texto sobre un trayecto que no existe: se salta");
    return false;
  }
  // The path's own transform is applied here, but not the page matrix, which `ponerTexto` or
  // `formaDeTexto` applies to the finished glyphs.
  Matriz m;
  if (const char* t = it->second.attribute("transform").value(); *t) m = leerTransformacion(t).value_or(Matriz{});
  std::vector<Subtrazo> f;
  // The tolerance is in page millimetres while the path is in user units: 0.1 mm at a scale of 2
  // becomes 0.05. The floor keeps a zero scale from dividing by zero.
  const double escala = std::max(e.m.escalaMaxima(), 1e-9);
  leerRuta(it->second.attribute("d").value(), m, {op_.toleranciaMm / escala, contador_}, f);
  auto c = std::make_shared<CaminoTexto>();
  for (Subtrazo& s : f)
    if (s.puntos.size() >= 2) c->push_back(std::move(s.puntos));
  if (c->empty()) return false;
  // Both the order of the pieces and the points in each must turn: A B, C D becomes D C, B A.
  if (std::strcmp(tp.attribute("side").value(), "right") == 0) {
    std::reverse(c->begin(), c->end());
    for (auto& r : *c) std::reverse(r.begin(), r.end());
  }
  // Measured on the same chords that `sobreCamino` walks, so an offset of 100% falls on their end.
  const double largo = largoCamino(*c);
  // Lengths along the path are in the units of its pathLength, if it states one.
  double porUnidad = 1;
  // A path 250 long with pathLength 100 gives 2.5 per unit, so a startOffset of 20 becomes 50. A
  // percentage is taken from the real length and ignores this factor.
  if (const char* pl = it->second.attribute("pathLength").value(); *pl)
    if (const auto l = leerLongitud(pl); l && l->unidad.empty() && l->valor > 0) porUnidad = largo / l->valor;
  const auto l = leerLongitud(tp.attribute("startOffset").value());
  desfaseCamino_ = !l                ? 0
                   : l->porcentaje() ? l->valor / 100 * largo
                                     : longitudUsuario(*l, 0).value_or(0) * porUnidad;
  // Path and offset are set only once nothing can fail any more; a false return leaves both as
  // they were.
  camino_ = std::move(c);
  return true;
}

void LectorSvg::texto(const pugi::xml_node& n, const Estado& e) {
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
std::optional<TextoDispuesto> LectorSvg::disponer(const pugi::xml_node& n, const Estado& e, ModoTexto modo, bool celdas) {
  Recogida r;
  r.conservar = std::strcmp(n.attribute("xml:space").value(), "preserve") == 0;
  Posiciones p = posiciones(n, e);
  r.pila.push_back(&p);
  camino_ = nullptr;
  recogerTexto(n, e, r, 0);
  // Collapsing keeps the first of the closing spaces. Left in, its advance would widen the chunk
  // and shift text anchored at its middle or end.
  if (!r.conservar && !r.tramos.empty() && !r.tramos.back().texto.empty() && r.tramos.back().texto.back() == ' ')
    r.tramos.back().texto.pop_back();
  if (r.tramos.empty()) return std::nullopt;
  const double tol = op_.toleranciaMm / std::max(e.m.escalaMaxima(), 1e-9);
  return disponerTexto(r.tramos, modo, tol, contador_, celdas);
}

// The outlines of a text in a clip path, or its glyphs' cells to measure
// it, in page millimetres; nothing without fonts.
std::optional<std::vector<Subtrazo>> LectorSvg::formaDeTexto(const pugi::xml_node& n, const Estado& e, bool medir) {
  // A clip needs areas, so it takes outlines whatever the text mode. Only measuring follows the
  // single-stroke font, so that the cells match the advances drawn.
  const ModoTexto modo = medir && op_.texto == TextoSvg::Trazo ? TextoSvg::Trazo : TextoSvg::Contorno;
  if (modo == TextoSvg::Contorno) {
    try {
      // Called only for its exception, so that missing fonts skip the text with a message before
      // the layout asks for them.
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
  // `f` refers into `t`, which ends here, so its strokes are moved out.
  return std::move(f);
}

// Laid-out text onto the page: its fonts named, its missing characters
// counted, its outlines drawn.
void LectorSvg::ponerTexto(TextoDispuesto& t, const Estado& e) {
  familias_.insert(t.familias.begin(), t.familias.end());
  if (t.sinGlifo > 0)
    saltados_[op_.texto == TextoSvg::Trazo ? "caracteres que la fuente de trazo sencillo no tiene se dejan en blanco"
                                           : "caracteres que ninguna fuente instalada tiene se dejan en blanco"] +=
        t.sinGlifo;
  for (Subtrazo& s : t.trazos)
    for (PuntoMm& q : s.puntos) q = e.m.aplicar(q.x, q.y);
  // Hidden text still has its fonts named and its missing characters counted above.
  if (!e.visible) return;
  const auto anillos = op_.texto == TextoSvg::Contorno ? anillosRellenos(t.trazos, e) : std::vector<TrazoMm>();
  dibujar(t.trazos, e);
  rellenar(anillos, e);
}

// Text flowed into a frame, as an editor writes it: the paragraphs
// (flowPara, also inside flowDiv) wrapped into the frame's rectangle.
// A frame of any other shape is skipped.
void LectorSvg::flujo(const pugi::xml_node& n, const Estado& e) {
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
  // A flowRegion without elements is passed over, and the search goes on in the next one.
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
    // Only a pure shift is accepted, such as translate(5,3); a scaled, turned or unreadable
    // transform counts as no rectangle.
    rectangulo = m && m->a == 1 && m->b == 0 && m->c == 0 && m->d == 1;
    // The shift goes into the matrix used for drawing, so x and y below stay in the frame's own
    // coordinates.
    if (rectangulo) em.m = e.m.por(*m);
  }
  const double x = rectangulo ? lx(marco, "x", e) : 0, y = rectangulo ? ly(marco, "y", e) : 0;
  const double ancho = rectangulo ? lx(marco, "width", e) : 0, alto = rectangulo ? ly(marco, "height", e) : 0;
  // Written as a negated comparison so that a NaN size is refused too.
  if (!rectangulo || !(ancho > 0) || !(alto > 0)) {
    saltar("el texto en marcos (flowRoot) que no son un rectángulo se salta: conviértalo en texto normal o en "
           "trayectos en el editor");
    return;
  }
  std::vector<ParrafoFlujo> parrafos;
  parrafosDe(n, e, parrafos, 0);
  const double tol = op_.toleranciaMm / std::max(e.m.escalaMaxima(), 1e-9);
  // `disponerFlujo` stops at the first line that does not fit, so this ends as 0 or 1, not as a
  // count of lost lines.
  int64_t fuera = 0;
  TextoDispuesto t = disponerFlujo(parrafos, x, y, ancho, alto, op_.texto, tol, contador_, fuera);
  if (fuera > 0) saltar("el texto que no cabe en su marco (flowRoot) se deja fuera, como en el editor");
  ponerTexto(t, em);
}

void LectorSvg::parrafosDe(const pugi::xml_node& n, const Estado& e, std::vector<ParrafoFlujo>& parrafos, int profundidad) {
  comprobarProfundidad(profundidad);
  for (const pugi::xml_node& h : n.children()) {
    if (h.type() != pugi::node_element || oculto(h)) continue;
    trabajo_->cobrar(kPasosElemento, "los elementos visitados");
    // A flowDiv's letter style passes down to the paragraphs inside it.
    Estado eh = e;
    aplicarEstiloLetra(h, e, eh);
    if (es(h, "flowDiv")) {
      parrafosDe(h, eh, parrafos, profundidad + 1);
    } else if (es(h, "flowPara")) {
      // Each paragraph collects afresh with an empty stack, so position lists on the flowPara
      // itself are not read.
      Recogida r;
      camino_ = nullptr;
      recogerTexto(h, eh, r, profundidad + 1);
      if (!r.tramos.empty() && !r.tramos.back().texto.empty() && r.tramos.back().texto.back() == ' ')
        r.tramos.back().texto.pop_back();
      // An empty paragraph is added as well: `disponerFlujo` gives it one line at its own style's
      // height, which keeps blank lines.
      parrafos.push_back({std::move(r.tramos), eh.letra});
    }
  }
}

}  // namespace velmora::svg
