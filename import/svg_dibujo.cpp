// What a shape leaves on the drawing: whether it paints at all, the pen it
// goes to (by colour or by layer), its dashes, the clips in force, its hatch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/svg_lector_interno.h"

namespace velmora::svg {

// --- paint, layers and pens ---

// Whether an element inside a text sets a paint of its own that shows.
// A nest deeper than the walk goes counts as painting: the walk reports it.
bool LectorSvg::pintaDentro(const pugi::xml_node& n, int profundidad) const {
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
void LectorSvg::leerColorPagina(const pugi::xml_node& raiz) {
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
bool LectorSvg::cubrePagina(const std::vector<Subtrazo>& f) const {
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
bool LectorSvg::esCapa(const pugi::xml_node& n) {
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
std::string LectorSvg::etiquetaCapa(const pugi::xml_node& n) {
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
void LectorSvg::elegirPluma(const Estado& e, const std::string& color) {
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
void LectorSvg::nombrarPlumas() {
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

// --- drawing through dashes and clips ---

// The dash pattern in millimetres; empty for a solid line (none, a
// negative or unreadable entry, all zeros).
std::vector<double> LectorSvg::patronRayas(const Estado& e) const {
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
void LectorSvg::dibujar(std::vector<Subtrazo>& f, const Estado& e, bool sinPuntos) {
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
bool LectorSvg::sinLargo(const TrazoMm& t) {
  double largo = 0;
  for (size_t i = 1; i < t.size() && largo < 1e-9; ++i) largo += std::hypot(t[i].x - t[i - 1].x, t[i].y - t[i - 1].y);
  return largo < 1e-9;
}

void LectorSvg::recortarYGuardar(TrazoMm t, const Recorte* r) {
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
std::vector<TrazoMm> LectorSvg::anillosRellenos(const std::vector<Subtrazo>& f, const Estado& e) const {
  std::vector<TrazoMm> anillos;
  if (op_.relleno && pintado(e).relleno.visible())
    for (const Subtrazo& s : f) anillos.push_back(s.puntos);
  return anillos;
}

// Their hatch after the outline, cut by the clips in force as it is, in
// the pen of the fill's colour.
void LectorSvg::rellenar(const std::vector<TrazoMm>& anillos, const Estado& e) {
  if (anillos.empty()) return;
  elegirPluma(e, pintado(e).relleno.color);
  const ReglaRelleno regla = e.rellenoPar ? ReglaRelleno::ParImpar : ReglaRelleno::NoCero;
  for (TrazoMm& t : sombrear(anillos, regla, *op_.relleno, contador_, *trabajo_))
    recortarYGuardar(std::move(t), e.recorte.get());
}

}  // namespace velmora::svg
