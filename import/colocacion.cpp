// Placement of a drawing on the machine's grid of half-steps.
#include "import/colocacion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/textos_sistema.h"

namespace velmora {
namespace {

// The mirror comes first, in the drawing's own axes (a board seen from
// below); the turn then sets it on the machine.
PuntoMm orientar(PuntoMm p, const OpcionesColocacion& op) {
  if (op.espejo == 'x') p.x = -p.x;
  if (op.espejo == 'y') p.y = -p.y;
  // Quarter turns run counter-clockwise: at 90, (1, 0) becomes (0, 1). Any other value leaves the
  // point unturned. The turned points are built from x and y alone, so a caller that needs the
  // source line must read it from the point it passed in.
  switch (op.rotacion) {
    case 90: return {-p.y, p.x};
    case 180: return {-p.x, -p.y};
    case 270: return {p.y, -p.x};
    default: return p;
  }
}

// Starts inside out, minimum at +infinity and maximum at -infinity, so the first point sets all
// four sides and a box that met no point still reads as empty.
struct Caja {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  bool vacia() const { return minX > maxX; }
};

// Measured after the mirror and the turn because a quarter turn swaps width and height, and a fit
// has to compare the drawing as it will lie on the machine.
Caja cajaOrientada(const DibujoMm& d, const OpcionesColocacion& op) {
  Caja c;
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos)
      for (const PuntoMm& p0 : t) {
        const PuntoMm p = orientar(p0, op);
        c.minX = std::min(c.minX, p.x);
        c.maxX = std::max(c.maxX, p.x);
        c.minY = std::min(c.minY, p.y);
        c.maxY = std::max(c.maxY, p.y);
      }
  return c;
}

std::string tamano(int64_t a, int64_t b) { return std::to_string(a) + " x " + std::to_string(b); }

}  // namespace

// Changes the drawing in place: finds its extent, settles the mirror axis, adds the two alignment
// holes, then mirrors. The holes lie on the axis, where 2 * ejeX - x gives x back, so they keep
// their place whether or not the face is turned over.
ResultadoCara prepararCara(DibujoMm& d, const OpcionesCara& op) {
  ResultadoCara r;
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos)
      for (const PuntoMm& p : t) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
  // A drawing without points has no extent to take an axis from; it gets neither holes nor mirror.
  if (!(minX <= maxX)) return r;
  // With the middle as axis, the mirrored drawing covers the same span: from 10 to 50 the axis is
  // 30, and 10 and 50 trade places.
  r.ejeX = op.ejeX ? *op.ejeX : (minX + maxX) / 2;
  if (op.alineacionMm > 0) {
    GrupoMm g;
    char nombre[64];
    std::snprintf(nombre, sizeof nombre, "alineación %.3f mm", op.alineacionMm);
    g.nombre = nombre;
    g.taladro = true;
    g.diametroMm = op.alineacionMm;
    // Half the diameter is added so that the hole's edge, not its centre, stays
    // kMargenAlineacionMm away from the outermost points.
    const double margen = kMargenAlineacionMm + op.alineacionMm / 2;
    r.alineacion = {{r.ejeX, minY - margen, 0}, {r.ejeX, maxY + margen, 0}};
    for (const PuntoMm& p : r.alineacion) g.trazos.push_back({p});
    d.grupos.push_back(std::move(g));
  }
  if (op.abajo)
    for (auto& g : d.grupos)
      for (auto& t : g.trazos)
        for (PuntoMm& p : t) p.x = 2 * r.ejeX - p.x;
  return r;
}

// Compares two measured pins with the program's two holes in two steps: first the distance between
// them, which a turn does not change, then the direction. Only when both agree is a shift given.
ResultadoAlineacion comprobarAlineacion(const std::array<PuntoU, 2>& programa, const std::array<PuntoU, 2>& medidos,
                                        double unidadesPorMmX, double unidadesPorMmY) {
  // Each axis is divided by its own scale before the distance is taken, since a unit in X and one
  // in Y may be different lengths.
  auto mmDe = [&](int64_t dx, int64_t dy) {
    return std::hypot(static_cast<double>(dx) / unidadesPorMmX, static_cast<double>(dy) / unidadesPorMmY);
  };
  char t[256];
  ResultadoAlineacion r;
  const double esperada = mmDe(programa[1].x - programa[0].x, programa[1].y - programa[0].y);
  const double medida = mmDe(medidos[1].x - medidos[0].x, medidos[1].y - medidos[0].y);
  if (std::fabs(medida - esperada) > kToleranciaAlineacionMm) {
    std::snprintf(t, sizeof t,
                  "los pasadores están a %.2f mm uno de otro y los agujeros del programa a %.2f: compruebe que "
                  "la herramienta está sobre cada pasador",
                  medida, esperada);
    r.causa = t;
    return r;
  }
  // Where the far pin should be with the near one where it was found.
  const double desvio = mmDe(medidos[1].x - medidos[0].x - (programa[1].x - programa[0].x),
                             medidos[1].y - medidos[0].y - (programa[1].y - programa[0].y));
  if (desvio > kToleranciaAlineacionMm) {
    std::snprintf(t, sizeof t,
                  "la placa está girada: el segundo pasador queda a %.2f mm de su sitio (se admiten %.1f mm y no "
                  "se gira el programa); enderécela",
                  desvio, kToleranciaAlineacionMm);
    r.causa = t;
    return r;
  }
  r.bien = true;
  // The shift comes from the first pin alone: adding it to a program position gives the measured
  // one there, and whatever error was tolerated remains at the second pin.
  r.origen = {medidos[0].x - programa[0].x, medidos[0].y - programa[0].y};
  return r;
}

// Returns the X scale in units per mm; the Y scale is this one times razonY, which the caller
// applies.
double escalaColocacion(const DibujoMm& d, const OpcionesColocacion& op) {
  if (!op.ajustar) return op.unidadesPorMm;
  const std::optional<TamanoU> marco = op.ajuste ? op.ajuste : op.area;
  if (!marco) throw ErrorImportacion("--fit sin tamaño necesita --area");
  const Caja c = cajaOrientada(d, op);
  if (c.vacia()) return op.unidadesPorMm;
  // The height is weighted by razonY so that both limits are X scales. With a ratio of 2, 50 mm
  // count as 100; a frame 1000 high gives 10, and the Y scale of 20 then fills it exactly.
  const double w = c.maxX - c.minX, h = (c.maxY - c.minY) * razonY(op);
  // The smaller limit wins, which keeps the proportions: 100 x 50 mm in a 1000 x 1000 frame at
  // ratio 1 gives min(10, 20) = 10. An axis without extent is skipped, as it would divide by zero.
  double escala = std::numeric_limits<double>::infinity();
  if (w > 0) escala = std::min(escala, static_cast<double>(marco->ancho) / w);
  if (h > 0) escala = std::min(escala, static_cast<double>(marco->alto) / h);
  // A single point or a line along one axis: any scale fits it; keep the default.
  if (!std::isfinite(escala)) return op.unidadesPorMm;
  // Rounding both ends keeps a whole-unit span whole: the frame is not exceeded.
  return escala;
}

namespace {

struct PuntoRedondeado {
  double x, y;     // rounded machine units, before the placement's shift
  int32_t linea;   // source line, 0 when unknown
};
using Colocados = std::vector<std::vector<std::vector<PuntoRedondeado>>>;  // group, run, point

// A point lies far from the rest when it is beyond the extent of all but
// the few outermost points, on either side of either axis, by more than that
// extent itself (at least 1 mm). "Few": at most 8, or 1 in 100 for smaller
// drawings; more than twice that many beyond are a drawing's own shape.
PuntosAlejados buscarAlejados(const Colocados& c, int64_t n, double unidadesPorMm) {
  // Here n must be the number of points in c, because it indexes the sorted-out copies below. From
  // 4 points on, the low and high places never cross: with n = 4 they are 1 and 2.
  PuntosAlejados r;
  if (n < 4) return r;
  // 50 points give 1, 500 give 5, and from 800 on it stays at 8.
  const int64_t pocos = std::max<int64_t>(1, std::min<int64_t>(8, n / 100));
  std::vector<int32_t> xs, ys;
  xs.reserve(static_cast<size_t>(n));
  ys.reserve(static_cast<size_t>(n));
  for (const auto& g : c)
    for (const auto& t : g)
      for (const PuntoRedondeado& p : t) {
        xs.push_back(static_cast<int32_t>(p.x));
        ys.push_back(static_cast<int32_t>(p.y));
      }
  // Takes the extent without the `pocos` outermost values at each end and widens it by itself. For
  // 0 to 8 and 1000, at 1 unit per mm, the places hold 1 and 8, the margin is 7 and the limits are
  // -6 and 15: only 1000 lies outside. The second nth_element may reorder the vector freely, since
  // `bajo` has already been read.
  auto limites = [&](std::vector<int32_t>& v, double& bajo, double& alto) {
    std::nth_element(v.begin(), v.begin() + pocos, v.end());
    bajo = v[static_cast<size_t>(pocos)];
    std::nth_element(v.begin(), v.end() - 1 - pocos, v.end());
    alto = v[static_cast<size_t>(n - 1 - pocos)];
    const double margen = std::max(alto - bajo, unidadesPorMm);
    bajo -= margen;
    alto += margen;
  };
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  limites(xs, x0, x1);
  limites(ys, y0, y1);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const auto& g : c)
    for (const auto& t : g)
      for (const PuntoRedondeado& p : t) {
        if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) {
          // With 500 points the eleventh one outside ends the search with an empty result. This
          // also leaves at least half the points inside, so the extent cast to integers below is
          // finite.
          if (++r.cuantos > 2 * pocos) return {};
          // A point of unknown line is still counted, so `cuantos` can exceed the number of lines
          // listed.
          if (p.linea > 0) r.lineas.push_back(p.linea);
          continue;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
      }
  if (r.cuantos == 0) return {};
  std::sort(r.lineas.begin(), r.lineas.end());
  r.lineas.erase(std::unique(r.lineas.begin(), r.lineas.end()), r.lineas.end());
  // The extent of the points that are not far away, still without the placement's shift, which
  // Colocar adds.
  r.minimo = {static_cast<int64_t>(minX), static_cast<int64_t>(minY)};
  r.maximo = {static_cast<int64_t>(maxX), static_cast<int64_t>(maxY)};
  return r;
}

std::string mm(int64_t unidades, double porMm) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", static_cast<double>(unidades) / porMm);
  return t;
}

}  // namespace

// Repeats Colocar's arithmetic for a single point, so with the same options it lands on the same
// grid as the drawing. The shift is added after rounding: in the default rounding mode 2.5 goes to
// 2 and a shift of 1 gives 3, while rounding 3.5 would give 4. No limit is checked here.
PuntoU puntoColocado(PuntoMm p0, const ResultadoColocacion& r, const OpcionesColocacion& op) {
  const PuntoMm p = orientar(p0, op);
  return {static_cast<int64_t>(std::nearbyint(p.x * r.unidadesPorMm)) + r.desplazamiento.x,
          static_cast<int64_t>(std::nearbyint(p.y * r.unidadesPorMmY)) + r.desplazamiento.y};
}

// Works in stages: scale, rounding, shift, checks, and only then the output. The drawing itself is
// not changed, and one that does not fit leaves by exception, not as a partial result.
ResultadoColocacion Colocar(const DibujoMm& d, const OpcionesColocacion& op) {
  // A point that is no finite number is the file's fault, named as such
  // rather than as one that does not fit.
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos)
      for (const PuntoMm& p : t)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
          throw ErrorImportacion("el dibujo tiene un punto en (" + numeroAcotado(p.x) + ", " +
                                 numeroAcotado(p.y) + ") mm, que no es un número finito");
  ResultadoColocacion r;
  r.unidadesPorMm = escalaColocacion(d, op);
  r.unidadesPorMmY = r.unidadesPorMm * razonY(op);
  // Written as negated comparisons so that a NaN scale is refused too; a fit into a frame of zero
  // width ends here as well.
  if (!(r.unidadesPorMm > 0) || !std::isfinite(r.unidadesPorMm) || !(r.unidadesPorMmY > 0) ||
      !std::isfinite(r.unidadesPorMmY))
    throw ErrorImportacion("la escala debe ser un número positivo");

  // Rounded positions first, as doubles: a position far beyond reach must be
  // refused, not overflow an integer.
  const double limite = static_cast<double>(kLimiteUnidades);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  Colocados redondeados(d.grupos.size());
  int64_t puntos = 0;
  for (size_t gi = 0; gi < d.grupos.size(); ++gi) {
    for (const auto& t : d.grupos[gi].trazos) {
      // Empty runs get an entry too, so the rounded copy keeps the drawing's groups and runs in
      // the same order and the last loop can pair them by index.
      auto& rt = redondeados[gi].emplace_back();
      rt.reserve(t.size());
      for (const PuntoMm& p0 : t) {
        const PuntoMm p = orientar(p0, op);
        const double x = std::nearbyint(p.x * r.unidadesPorMm);
        const double y = std::nearbyint(p.y * r.unidadesPorMmY);
        // The bound is four times the limit because the shift may still bring a distant drawing
        // within reach: one from 20000000 to 20001000 ends at 1000 once its corner goes to 0. It
        // also keeps the values small enough for the int32_t casts in buscarAlejados.
        if (!(std::fabs(x) < 4 * limite) || !(std::fabs(y) < 4 * limite))
          throw ErrorImportacion("el dibujo no cabe por debajo de 2^24 unidades (16777216) a " +
                                 numeroAcotado(r.unidadesPorMm) + " unidades por mm",
                                 ErrorImportacion::Tipo::NoCabe);
        rt.push_back({x, y, p0.linea});
        ++puntos;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  r.vacio = !(minX <= maxX);
  int64_t dx = 0, dy = 0;
  if (!r.vacio) {
    // The lower-left corner of what is drawn goes to the origin (or to
    // --place); a fitted drawing fills its frame from the origin. Only
    // --keep-page leaves the page's position, moved up out of the negative.
    const std::optional<PuntoU> lugar =
        op.lugar ? op.lugar : (op.ajustar || !op.mantenerPagina) ? std::optional(PuntoU{0, 0}) : std::nullopt;
    // A fixed shift takes precedence over --place and is used as given, so it can leave the
    // drawing below 0; that is refused further down.
    if (op.desplazamientoFijo) {
      dx = op.desplazamientoFijo->x;
      dy = op.desplazamientoFijo->y;
    } else if (lugar) {
      // With minX at -120 and a place of 50 the shift is 170, which sets the left edge exactly on
      // 50.
      dx = lugar->x - static_cast<int64_t>(minX);
      dy = lugar->y - static_cast<int64_t>(minY);
    } else {
      dx = minX < 0 ? static_cast<int64_t>(-minX) : 0;
      dy = minY < 0 ? static_cast<int64_t>(-minY) : 0;
    }
    r.minimo = {static_cast<int64_t>(minX) + dx, static_cast<int64_t>(minY) + dy};
    r.maximo = {static_cast<int64_t>(maxX) + dx, static_cast<int64_t>(maxY) + dy};
    r.alejados = buscarAlejados(redondeados, puntos, r.unidadesPorMm);
    if (r.alejados.cuantos > 0) {
      r.alejados.minimo = {r.alejados.minimo.x + dx, r.alejados.minimo.y + dy};
      r.alejados.maximo = {r.alejados.maximo.x + dx, r.alejados.maximo.y + dy};
    }
    const int64_t ancho = r.maximo.x - r.minimo.x, alto = r.maximo.y - r.minimo.y;
    // The limit itself is already out of reach, whereas the area check below accepts a maximum
    // equal to the area's side, as a fitted drawing that fills its frame needs.
    if (r.maximo.x >= kLimiteUnidades || r.maximo.y >= kLimiteUnidades)
      throw ErrorImportacion("el dibujo (" + tamano(ancho, alto) + " unidades, hasta " +
                             tamano(r.maximo.x, r.maximo.y) +
                             ") no cabe por debajo de 2^24 unidades (16777216)",
                             ErrorImportacion::Tipo::NoCabe);
    if (r.minimo.x < 0 || r.minimo.y < 0)
      throw ErrorImportacion(op.desplazamientoFijo ? "la cara de abajo, volteada y en el sitio de la de arriba, queda por "
                                                     "debajo de 0: muévalas con --place o elija otro --mirror-x"
                                                   : "--place deja el dibujo por debajo de 0",
                             ErrorImportacion::Tipo::NoCabe);
    if (op.area && (r.maximo.x > op.area->ancho || r.maximo.y > op.area->alto)) {
      // One drill group is enough for the whole drawing to be treated as a hole pattern, for which
      // the message offers moving or turning instead of --fit.
      const bool taladros = std::any_of(d.grupos.begin(), d.grupos.end(), [](const GrupoMm& g) { return g.taladro; });
      std::string causa = "el dibujo (" + tamano(ancho, alto) + " unidades, " + mm(ancho, r.unidadesPorMm) +
                          " x " + mm(alto, r.unidadesPorMmY) + " mm, hasta " +
                          tamano(r.maximo.x, r.maximo.y) + ") no cabe en el área de " +
                          tamano(op.area->ancho, op.area->alto) + " unidades (" +
                          mm(op.area->ancho, r.unidadesPorMm) + " x " + mm(op.area->alto, r.unidadesPorMmY) +
                          (taladros ? " mm); un patrón de agujeros no se escala: muévalo con --place o gírelo con --rotate"
                                    : " mm); --fit lo ajusta");
      // A few stray points can be what makes the drawing too large, so the message names them,
      // with up to ten of their source lines when known.
      if (r.alejados.cuantos > 0) {
        causa += "; el tamaño lo fijan " + std::to_string(r.alejados.cuantos) + " puntos alejados del resto";
        if (!r.alejados.lineas.empty()) {
          causa += " (líneas";
          for (size_t i = 0; i < r.alejados.lineas.size() && i < 10; ++i)
            causa += " " + std::to_string(r.alejados.lineas[i]);
          causa += r.alejados.lineas.size() > 10 ? " ...)" : ")";
        }
      }
      throw ErrorImportacion(causa, ErrorImportacion::Tipo::NoCabe);
    }
  }
  r.desplazamiento = {dx, dy};
  // Built from the rounded positions that were checked, so each point lies between `minimo` and
  // `maximo`. An empty drawing also comes through here, with a zero shift and its groups kept.
  for (size_t gi = 0; gi < d.grupos.size(); ++gi) {
    GrupoU& g = r.dibujo.grupos.emplace_back();
    g.nombre = d.grupos[gi].nombre;
    g.taladro = d.grupos[gi].taladro;
    for (const auto& rt : redondeados[gi]) {
      TrazoU& t = g.trazos.emplace_back();
      t.reserve(rt.size());
      for (const PuntoRedondeado& p : rt)
        t.push_back({static_cast<int64_t>(p.x) + dx, static_cast<int64_t>(p.y) + dy});
    }
  }
  return r;
}

}  // namespace velmora
