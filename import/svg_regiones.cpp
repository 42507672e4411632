// Clip paths and masks: the region of the shapes they hold, each by its own
// rule, and the box of the element they may be measured in.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- clip paths and masks ---

// clip-path or mask of `n`: the union of the referenced element's shapes,
// in the user units of `n` (`e`'s transform included).
void LectorSvg::recortarCon(const pugi::xml_node& n, const char* cual, const std::string& valor, Estado& e) {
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
      const double x = zonaEnCaja ? longitudDe(c, "x", 1, -0.1) : lx(c, "x", e, -0.1 * e.vpAncho);
      const double y = zonaEnCaja ? longitudDe(c, "y", 1, -0.1) : ly(c, "y", e, -0.1 * e.vpAlto);
      const double an = zonaEnCaja ? longitudDe(c, "width", 1, 1.2) : lx(c, "width", e, 1.2 * e.vpAncho);
      const double al = zonaEnCaja ? longitudDe(c, "height", 1, 1.2) : ly(c, "height", e, 1.2 * e.vpAlto);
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
std::optional<ViewBox> LectorSvg::cajaDe(const pugi::xml_node& n, const Estado& e) {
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
void LectorSvg::recogerFormas(const pugi::xml_node& n, const Estado& e, std::vector<FormaRecogida>& formas,
                              int profundidad, bool medir) {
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
void LectorSvg::recogerElemento(const pugi::xml_node& h, const Estado& e, std::vector<FormaRecogida>& formas,
                                int profundidad, bool medir) {
  Estado eh = e;
  if (const char* t = h.attribute("transform").value(); *t) {
    const auto m = leerTransformacion(t);
    if (!m) error(h, "transform ilegible");
    eh.m = e.m.por(*m);
  }
  const std::string nombre = nombreLocal(h);
  if (!esForma(h)) aplicarEstiloLetra(h, e, eh);
  reglas(h, eh);
  if (nombre == "g" || nombre == "a" || nombre == "switch") recogerFormas(h, eh, formas, profundidad, medir);
  else if (nombre == "use") recogerUso(h, eh, formas, profundidad, medir);
  else if (esForma(h)) formas.push_back({forma(h, nombre, eh), eh.rellenoPar, eh.recortePar});
  else if (nombre == "text")
    if (auto f = formaDeTexto(h, eh, medir)) formas.push_back({std::move(*f), eh.rellenoPar, eh.recortePar});
}

// The shapes a use shows, `e` holding the use's own transform: the used
// element as if it stood at the use's x and y.
void LectorSvg::recogerUso(const pugi::xml_node& h, Estado eh, std::vector<FormaRecogida>& formas, int profundidad,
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

}  // namespace velmora::svg
