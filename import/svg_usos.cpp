// Uses of shapes and symbols, and markers at a shape's vertices: each shows
// an element of the same document, and a nest of them is counted before
// it is made.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- uses ---

std::array<std::string, 3> LectorSvg::padreMarcas(const Estado& e) { return {e.marcas[0], e.marcas[1], e.marcas[2]}; }

void LectorSvg::usar(const pugi::xml_node& n, Estado e, int profundidad) {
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
int64_t LectorSvg::expansiones(const pugi::xml_node& h, int profundidad, const std::array<std::string, 3>& heredadas) {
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

int64_t LectorSvg::hijosExpandidos(const pugi::xml_node& n, int profundidad, const std::array<std::string, 3>& marcas) {
  int64_t total = 0;
  for (const pugi::xml_node& h : n.children()) {
    total = std::min(total + expansiones(h, profundidad + 1, marcas), kMaximoUsos + 1);
    if (total > kMaximoUsos) break;
  }
  return total;
}

// A shape's vertices for markers, read once.
int64_t LectorSvg::verticesDe(const pugi::xml_node& n) {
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

// --- markers ---

// Markers at a shape's vertices: start at the first, end at the last, mid
// at every other one.
void LectorSvg::marcas(const std::vector<Vertice>& v, const Estado& e, int profundidad) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0) marca(e.marcas[0], v[i], true, e, profundidad);
    if (i > 0 && i + 1 < v.size()) marca(e.marcas[1], v[i], false, e, profundidad);
    if (i + 1 == v.size()) marca(e.marcas[2], v[i], false, e, profundidad);
  }
}

void LectorSvg::marca(const std::string& valor, const Vertice& v, bool inicio, const Estado& e, int profundidad) {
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

double LectorSvg::numeroAtributo(const pugi::xml_node& n, const char* nombre) {
  Numeros num(n.attribute(nombre).value());
  double v = 0;
  return num.numero(v) ? v : 0;
}

}  // namespace velmora::svg
