// Paths and basic shapes as runs in page millimetres, with their vertices
// for markers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- shapes ---

std::vector<Subtrazo> LectorSvg::forma(const pugi::xml_node& n, const std::string& nombre, const Estado& e,
                                       std::vector<Vertice>* vertices) {
  // Stays empty for a name no branch takes and for sizes that are not positive; recorrer then
  // draws no outline.
  std::vector<Subtrazo> f;
  if (nombre == "path") {
    const std::string causa = leerRuta(n.attribute("d").value(), e.m, aplanado_, f, vertices);
    // Runs read before the error stay in f. Each bad path is counted, but only the first one's
    // place and cause are kept, for the messages leer and avisar make.
    if (!causa.empty() && rutasMalas_++ == 0) primeraRutaMala_ = donde(n) + ": " + causa;
  } else if (nombre == "line") {
    const std::vector<PuntoMm> p{{lx(n, "x1", e), ly(n, "y1", e)}, {lx(n, "x2", e), ly(n, "y2", e)}};
    linea(f, e.m, p, false);
    // Vertices take the unmapped points, since markers work in user units, while linea maps its
    // own copy to the page.
    if (vertices) verticesDe(p, false, *vertices);
  } else if (nombre == "polyline" || nombre == "polygon") {
    puntos(n, nombre == "polygon", e.m, f, vertices);
  } else if (nombre == "rect") {
    rectangulo(n, e, f);
  } else if (nombre == "circle") {
    const double r = longitudDe(n, "r", e.diagonal());
    if (r > 0) elipse(f, e.m, lx(n, "cx", e), ly(n, "cy", e), r, r);
  } else if (nombre == "ellipse") {
    const double rx = lx(n, "rx", e), ry = ly(n, "ry", e);
    if (rx > 0 && ry > 0) elipse(f, e.m, lx(n, "cx", e), ly(n, "cy", e), rx, ry);
  }
  return f;
}

void LectorSvg::linea(std::vector<Subtrazo>& f, const Matriz& m, const std::vector<PuntoMm>& p, bool cerrado) {
  // A single point makes no run, though verticesDe still gives it a vertex.
  if (p.size() < 2) return;
  Subtrazo s;
  s.cerrado = cerrado;
  s.puntos.reserve(p.size());
  for (const PuntoMm& q : p) s.puntos.push_back(m.aplicar(q.x, q.y));
  contador_.sumar(static_cast<int64_t>(p.size()));
  f.push_back(std::move(s));
}

// The vertices of a polyline, for markers; a closed one ends where it began.
void LectorSvg::verticesDe(const std::vector<PuntoMm>& p, bool cerrado, std::vector<Vertice>& v) {
  // Coincident points have no direction, so NaN stands for it.
  auto dir = [](PuntoMm a, PuntoMm b) { return a.x == b.x && a.y == b.y ? NAN : std::atan2(b.y - a.y, b.x - a.x); };
  for (size_t i = 0; i < p.size(); ++i)
    v.push_back({p[i].x, p[i].y, i > 0 ? dir(p[i - 1], p[i]) : NAN, i + 1 < p.size() ? dir(p[i], p[i + 1]) : NAN});
  // Reads v from both ends, so v must come in empty. A triangle arrives as four points, the last
  // repeating the first, and both get the same pair of directions.
  if (cerrado && v.size() > 2) {
    v.back().salida = v.front().salida;
    v.front().entrada = v.back().entrada;
  }
}

void LectorSvg::puntos(const pugi::xml_node& n, bool cerrado, const Matriz& m, std::vector<Subtrazo>& f,
                       std::vector<Vertice>* vertices) {
  Numeros num(n.attribute("points").value());
  std::vector<PuntoMm> p;
  double x = 0, y = 0;
  // An odd coordinate at the end is dropped: "0 0 10 0 10" gives two points.
  while (num.numero(x) && num.numero(y)) {
    p.push_back({x, y});
    contador_.sumar(1);
  }
  // linea adds no closing edge of its own, so the start is repeated here.
  if (cerrado && p.size() > 2) p.push_back(p.front());
  linea(f, m, p, cerrado);
  if (vertices) verticesDe(p, cerrado, *vertices);
}

void LectorSvg::elipse(std::vector<Subtrazo>& f, const Matriz& m, double cx, double cy, double rx, double ry) {
  // arcoElipse omits its starting point, so the point at angle 0 is put in beforehand.
  Subtrazo s{{m.aplicar(cx + rx, cy)}, true};
  arcoElipse(s.puntos, m, aplanado_, cx, cy, rx, ry, 0, 0, 2 * M_PI);
  f.push_back(std::move(s));
}

void LectorSvg::rectangulo(const pugi::xml_node& n, const Estado& e, std::vector<Subtrazo>& f) {
  const double x = lx(n, "x", e), y = ly(n, "y", e);
  const double w = lx(n, "width", e), h = ly(n, "height", e);
  // Written as negations so that NaN is turned away too.
  if (!(w > 0) || !(h > 0)) return;
  // -1 marks a missing radius, which takes the other's value; with both missing, the clamp gives 0
  // and square corners. For a 10 x 4 box with only rx = 3, ry becomes 3 and is cut to 2.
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
  // Starts past the top left corner and goes round by the right side. Each recta ends where the
  // next arc begins, so their order matters; with y downwards, -M_PI / 2 is the top of a corner's
  // ellipse.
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

bool LectorSvg::esForma(const pugi::xml_node& n) {
  // The prefix is dropped, so "svg:rect" counts as a shape.
  const char* k = nombreLocal(n);
  // These names must match the branches of forma.
  return !std::strcmp(k, "path") || !std::strcmp(k, "rect") || !std::strcmp(k, "circle") ||
         !std::strcmp(k, "ellipse") || !std::strcmp(k, "line") || !std::strcmp(k, "polyline") ||
         !std::strcmp(k, "polygon");
}

}  // namespace velmora::svg
