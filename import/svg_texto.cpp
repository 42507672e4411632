// Text laid out as a renderer lays it: runs of characters with their
// positions, chunks anchored at their start, middle or end, glyphs as the
// outlines of their font or in the single-stroke font, along a path where
// the text follows one.
#include <algorithm>
#include <cmath>

#include "import/fuentes.h"
#include "import/hershey.h"
#include "import/svg_interno.h"

namespace velmora::svg {

namespace {

// One glyph placed on a baseline: its strokes relative to its own start
// (user units, y downwards) and its advance.
struct Letra {
  std::vector<Subtrazo> trazos;
  double avance = 0;
  bool espacio = false;
};

// Where the height of a capital sits in an em for the single-stroke font.
constexpr double kMayusculaPorEm = 0.72;

std::vector<Letra> letras(const TramoTexto& t, ModoTexto modo, double tolUsuario, ContadorPuntos& contador,
                          TextoDispuesto& dispuesto) {
  std::set<std::string>& familias = dispuesto.familias;
  std::vector<Letra> r;
  const double tam = t.estilo.tamano;
  if (modo == ModoTexto::Contorno) {
    const auto fuentes = buscarFuentes(t.estilo.pedido);
    const LineaContorno l = trazarContorno(*fuentes, t.texto, tolUsuario / tam, contador);
    familias.insert(l.familias.begin(), l.familias.end());
    dispuesto.sinGlifo += l.sinGlifo;
    for (const GlifoContorno& g : l.glifos) {
      Letra a;
      a.avance = g.avance * tam;
      a.espacio = g.espacio;
      for (const auto& c : g.contornos) {
        Subtrazo s;
        s.cerrado = true;
        for (const PuntoMm& p : c) s.puntos.push_back({p.x * tam, p.y * tam});
        a.trazos.push_back(std::move(s));
      }
      r.push_back(std::move(a));
    }
    return r;
  }
  const auto fuente = cargarFuenteHershey();
  familias.insert(std::string("Hershey ") + kFuenteHersheyPredeterminada);
  EstiloTexto e;
  e.altura = kMayusculaPorEm * tam;
  // Character by character, so that spacing and paths place each one.
  size_t i = 0;
  while (i < t.texto.size()) {
    size_t j = i + 1;
    while (j < t.texto.size() && (static_cast<unsigned char>(t.texto[j]) & 0xC0) == 0x80) ++j;
    const std::string_view c = std::string_view(t.texto).substr(i, j - i);
    const TextoTrazado tt = trazarTexto(*fuente, c, {0, 0}, e, contador);
    dispuesto.sinGlifo += tt.sinGlifo;
    Letra a;
    a.avance = tt.avance;
    a.espacio = c == " ";
    for (const TrazoMm& s : tt.trazos) {
      Subtrazo u;
      for (const PuntoMm& p : s) u.puntos.push_back({p.x, -p.y});
      a.trazos.push_back(std::move(u));
    }
    r.push_back(std::move(a));
    i = j;
  }
  return r;
}

void mover(Subtrazo& s, double dx, double dy) {
  for (PuntoMm& p : s.puntos) {
    p.x += dx;
    p.y += dy;
  }
}

// A point and direction at distance `d` along a polyline; false past its ends.
bool sobreCamino(const std::vector<PuntoMm>& c, double d, PuntoMm& p, double& angulo) {
  if (d < 0) return false;
  for (size_t i = 1; i < c.size(); ++i) {
    const double l = std::hypot(c[i].x - c[i - 1].x, c[i].y - c[i - 1].y);
    if (d <= l && l > 0) {
      const double u = d / l;
      p = {c[i - 1].x + (c[i].x - c[i - 1].x) * u, c[i - 1].y + (c[i].y - c[i - 1].y) * u};
      angulo = std::atan2(c[i].y - c[i - 1].y, c[i].x - c[i - 1].x);
      return true;
    }
    d -= l;
  }
  return false;
}

double largo(const std::vector<PuntoMm>& c) {
  double l = 0;
  for (size_t i = 1; i < c.size(); ++i) l += std::hypot(c[i].x - c[i - 1].x, c[i].y - c[i - 1].y);
  return l;
}

}  // namespace

TextoDispuesto disponerTexto(const std::vector<TramoTexto>& tramos, ModoTexto modo, double tolUsuario,
                             ContadorPuntos& contador) {
  TextoDispuesto r;
  double x = 0, y = 0;
  // The current chunk: its pieces, where it starts, its anchor.
  size_t desde = 0;
  double inicio = 0;
  double ancla = 0;
  auto cerrarTrozo = [&] {
    const double dx = -(x - inicio) * ancla;
    if (dx != 0)
      for (size_t k = desde; k < r.trazos.size(); ++k) mover(r.trazos[k], dx, 0);
    desde = r.trazos.size();
  };
  for (size_t i = 0; i < tramos.size(); ++i) {
    const TramoTexto& t = tramos[i];
    if (t.camino) {
      // Along a path: each glyph's middle at its distance along it, turned
      // with it; the anchor moves the whole run along the path.
      std::vector<Letra> ls = letras(t, modo, tolUsuario, contador, r);
      double total = 0;
      for (const Letra& l : ls) total += l.avance + t.estilo.espaciadoLetras + (l.espacio ? t.estilo.espaciadoPalabras : 0);
      double d = t.desfaseCamino - total * t.estilo.ancla;
      for (Letra& l : ls) {
        PuntoMm p;
        double a = 0;
        if (sobreCamino(*t.camino, d + l.avance / 2, p, a)) {
          const double co = std::cos(a), si = std::sin(a);
          for (Subtrazo& s : l.trazos) {
            for (PuntoMm& q : s.puntos) {
              const double qx = q.x - l.avance / 2, qy = q.y;
              q = {p.x + co * qx - si * qy, p.y + si * qx + co * qy};
            }
            r.trazos.push_back(std::move(s));
          }
        }
        d += l.avance + t.estilo.espaciadoLetras + (l.espacio ? t.estilo.espaciadoPalabras : 0);
      }
      desde = r.trazos.size();
      continue;
    }
    if (t.x || t.y || i == 0) {
      cerrarTrozo();
      if (t.x) x = *t.x;
      if (t.y) y = *t.y;
      inicio = x;
      ancla = t.estilo.ancla;
    }
    x += t.dx;
    y += t.dy;
    for (Letra& l : letras(t, modo, tolUsuario, contador, r)) {
      for (Subtrazo& s : l.trazos) {
        mover(s, x, y);
        r.trazos.push_back(std::move(s));
      }
      x += l.avance + t.estilo.espaciadoLetras + (l.espacio ? t.estilo.espaciadoPalabras : 0);
    }
  }
  cerrarTrozo();
  return r;
}

double largoCamino(const std::vector<PuntoMm>& camino) { return largo(camino); }

}  // namespace velmora::svg
