// Text laid out as a renderer lays it: runs of characters with their
// positions, chunks anchored at their start, middle or end, baselines
// placed from the font's metrics, glyphs as the outlines of their font or
// in the single-stroke font, along a path where the text follows one, and
// paragraphs wrapped into a frame.
#include <algorithm>
#include <cmath>
#include <optional>

#include "import/fuentes.h"
#include "import/hershey.h"
#include "import/svg_interno.h"

namespace velmora::svg {

namespace {

// One glyph placed on a baseline: its strokes relative to its own start
// (user units, y downwards) and its advance.
struct Letra {
  std::vector<Subtrazo> trazos;
  std::optional<Subtrazo> celda;  // its cell, when measured
  double avance = 0;
  bool espacio = false;
};

MetricasFuente metricasDe(const EstiloLetra& e) {
  MetricasFuente m;
  try {
    m = metricasFuente(*buscarFuentes(e.pedido));
  } catch (const ErrorImportacion&) {
  }
  return m;
}

// Cells for letters laid out on a baseline at y = 0.
void medirLetras(std::vector<Letra>& ls, const EstiloLetra& e) {
  const MetricasFuente m = metricasDe(e);
  const double arriba = -m.ascenso * e.tamano, abajo = -m.descenso * e.tamano;
  for (Letra& l : ls)
    l.celda = Subtrazo{{{0, arriba}, {l.avance, arriba}, {l.avance, abajo}, {0, abajo}, {0, arriba}}, true};
}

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

void desplazar(Subtrazo& s, double dx, double dy) {
  for (PuntoMm& p : s.puntos) {
    p.x += dx;
    p.y += dy;
  }
}

// A point and direction at distance `d` along a path; false before its
// start and past its end.
bool sobreCamino(const CaminoTexto& c, double d, PuntoMm& p, double& angulo) {
  if (d < 0) return false;
  for (const std::vector<PuntoMm>& r : c)
    for (size_t i = 1; i < r.size(); ++i) {
      const double l = std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
      if (d <= l && l > 0) {
        const double u = d / l;
        p = {r[i - 1].x + (r[i].x - r[i - 1].x) * u, r[i - 1].y + (r[i].y - r[i - 1].y) * u};
        angulo = std::atan2(r[i].y - r[i - 1].y, r[i].x - r[i - 1].x);
        return true;
      }
      d -= l;
    }
  return false;
}

// How far down (user units) a run's glyphs move so that its chosen baseline
// sits where the alphabetic one would: that baseline's height in the
// metrics of the run's first font, less its baseline-shift. Single-stroke
// letters are sized to the same font, so they take its metrics too, or
// common ones without fonts.
double desplazamientoBase(const TramoTexto& t) {
  const LineaBase b = t.estilo.base();
  if (b == LineaBase::Alfabetica) return -t.estilo.subida;
  const MetricasFuente m = metricasDe(t.estilo);
  double alto = 0;
  switch (b) {
    case LineaBase::Alfabetica: break;
    case LineaBase::Media: alto = m.alturaX / 2; break;
    case LineaBase::Central: alto = (m.ascenso + m.descenso) / 2; break;
    case LineaBase::Colgante: alto = 0.8 * m.ascenso; break;
    case LineaBase::Matematica: alto = 0.5 * m.ascenso; break;
    case LineaBase::Inferior: alto = m.descenso; break;
    case LineaBase::Superior: alto = m.ascenso; break;
  }
  return alto * t.estilo.tamano - t.estilo.subida;
}

double avanceCon(const Letra& l, const EstiloLetra& e) {
  return l.avance + e.espaciadoLetras + (l.espacio ? e.espaciadoPalabras : 0);
}

// The runs [desde, hasta) of one text path as one chunk: each glyph's
// middle at its distance along the path, turned with it; the anchor moves
// the whole chunk along the path, glyphs beyond its ends are left out.
void disponerEnCamino(const std::vector<TramoTexto>& tramos, size_t desde, size_t hasta, ModoTexto modo,
                      double tolUsuario, ContadorPuntos& contador, TextoDispuesto& r, bool celdas) {
  std::vector<std::vector<Letra>> letrasDe;
  double total = 0;
  for (size_t k = desde; k < hasta; ++k) {
    letrasDe.push_back(letras(tramos[k], modo, tolUsuario, contador, r));
    if (celdas) medirLetras(letrasDe.back(), tramos[k].estilo);
    total += tramos[k].dx;
    for (const Letra& l : letrasDe.back()) total += avanceCon(l, tramos[k].estilo);
  }
  const TramoTexto& primero = tramos[desde];
  const CaminoTexto& camino = *primero.camino;
  double d = primero.desfaseCamino - total * primero.estilo.ancla;
  double normal = 0;  // dy so far: across the path, down from its direction
  for (size_t k = desde; k < hasta; ++k) {
    const TramoTexto& t = tramos[k];
    d += t.dx;
    normal += t.dy;
    const double base = desplazamientoBase(t);
    for (Letra& l : letrasDe[k - desde]) {
      PuntoMm p;
      double a = 0;
      if (sobreCamino(camino, d + l.avance / 2, p, a)) {
        const double co = std::cos(a), si = std::sin(a);
        auto girar = [&](Subtrazo& s) {
          for (PuntoMm& q : s.puntos) {
            const double qx = q.x - l.avance / 2, qy = q.y + normal + base;
            q = {p.x + co * qx - si * qy, p.y + si * qx + co * qy};
          }
        };
        for (Subtrazo& s : l.trazos) {
          girar(s);
          r.trazos.push_back(std::move(s));
        }
        if (l.celda) {
          girar(*l.celda);
          r.celdas.push_back(std::move(*l.celda));
        }
      }
      d += avanceCon(l, t.estilo);
    }
  }
}

}  // namespace

TextoDispuesto disponerTexto(const std::vector<TramoTexto>& tramos, ModoTexto modo, double tolUsuario,
                             ContadorPuntos& contador, bool celdas) {
  TextoDispuesto r;
  double x = 0, y = 0;
  // The current chunk: its pieces and cells, where it starts, its anchor.
  size_t desde = 0, desdeCeldas = 0;
  double inicio = 0;
  double ancla = 0;
  auto cerrarTrozo = [&] {
    const double dx = -(x - inicio) * ancla;
    if (dx != 0) {
      for (size_t k = desde; k < r.trazos.size(); ++k) desplazar(r.trazos[k], dx, 0);
      for (size_t k = desdeCeldas; k < r.celdas.size(); ++k) desplazar(r.celdas[k], dx, 0);
    }
    desde = r.trazos.size();
    desdeCeldas = r.celdas.size();
  };
  for (size_t i = 0; i < tramos.size();) {
    const TramoTexto& t = tramos[i];
    if (t.camino) {
      size_t fin = i + 1;
      while (fin < tramos.size() && tramos[fin].camino == t.camino) ++fin;
      cerrarTrozo();
      disponerEnCamino(tramos, i, fin, modo, tolUsuario, contador, r, celdas);
      desde = r.trazos.size();
      desdeCeldas = r.celdas.size();
      inicio = x;
      i = fin;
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
    const double base = desplazamientoBase(t);
    std::vector<Letra> ls = letras(t, modo, tolUsuario, contador, r);
    if (celdas) medirLetras(ls, t.estilo);
    for (Letra& l : ls) {
      for (Subtrazo& s : l.trazos) {
        desplazar(s, x, y + base);
        r.trazos.push_back(std::move(s));
      }
      if (l.celda) {
        desplazar(*l.celda, x, y + base);
        r.celdas.push_back(std::move(*l.celda));
      }
      x += avanceCon(l, t.estilo);
    }
    ++i;
  }
  cerrarTrozo();
  return r;
}

double largoCamino(const CaminoTexto& camino) {
  double l = 0;
  for (const std::vector<PuntoMm>& r : camino)
    for (size_t i = 1; i < r.size(); ++i) l += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
  return l;
}

TextoDispuesto disponerFlujo(const std::vector<ParrafoFlujo>& parrafos, double x, double y, double ancho,
                             double alto, ModoTexto modo, double tolUsuario, ContadorPuntos& contador,
                             int64_t& lineasFuera) {
  TextoDispuesto r;
  // A letter with what places it: its run's style and baseline shift.
  struct Pieza {
    Letra letra;
    const EstiloLetra* estilo;
    double base;
  };
  double arriba = y;  // the top of the next line's box
  for (const ParrafoFlujo& p : parrafos) {
    std::vector<Pieza> piezas;
    for (const TramoTexto& t : p.tramos) {
      const double base = desplazamientoBase(t);
      for (Letra& l : letras(t, modo, tolUsuario, contador, r)) piezas.push_back({std::move(l), &t.estilo, base});
    }
    size_t i = 0;
    do {
      // Letters while they fit, then back to the last space; a word wider
      // than the box is broken where it overflows.
      double ancho_ = 0;
      size_t j = i, corte = 0;
      while (j < piezas.size()) {
        const double a = avanceCon(piezas[j].letra, *piezas[j].estilo);
        if (!piezas[j].letra.espacio && ancho_ + piezas[j].letra.avance > ancho && j > i) break;
        if (piezas[j].letra.espacio) corte = j + 1;
        ancho_ += a;
        ++j;
      }
      if (j < piezas.size() && corte > i) j = corte;
      // The line's box: its largest letters, or the paragraph's own size.
      const EstiloLetra* mayor = &p.estilo;
      double interlineado = p.estilo.interlineado();
      if (j > i) {
        mayor = piezas[i].estilo;
        interlineado = 0;
        for (size_t k = i; k < j; ++k) {
          if (piezas[k].estilo->tamano > mayor->tamano) mayor = piezas[k].estilo;
          interlineado = std::max(interlineado, piezas[k].estilo->interlineado());
        }
      }
      if (arriba + interlineado > y + alto + 1e-9) {
        ++lineasFuera;  // and all that follows it
        return r;
      }
      // The line's width without its closing spaces, for the anchor.
      double usado = 0, ocupado = 0;
      for (size_t k = i; k < j; ++k) {
        usado += avanceCon(piezas[k].letra, *piezas[k].estilo);
        if (!piezas[k].letra.espacio) ocupado = usado;
      }
      // The baseline with half the leading above the ascender, as CSS sets a line.
      const MetricasFuente m = metricasDe(*mayor);
      const double linea = arriba + (interlineado + (m.ascenso + m.descenso) * mayor->tamano) / 2;
      double px = x + (ancho - ocupado) * (j > i ? piezas[i].estilo->ancla : p.estilo.ancla);
      for (size_t k = i; k < j; ++k) {
        for (Subtrazo& s : piezas[k].letra.trazos) {
          desplazar(s, px, linea + piezas[k].base);
          r.trazos.push_back(std::move(s));
        }
        px += avanceCon(piezas[k].letra, *piezas[k].estilo);
      }
      arriba += interlineado;
      i = j;
    } while (i < piezas.size());
  }
  return r;
}

}  // namespace velmora::svg
