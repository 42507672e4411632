// Placement of a drawing on the machine's grid of half-steps.
#include "import/colocacion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/textos_sistema.h"

namespace velmora {
namespace {

PuntoMm orientar(PuntoMm p, const OpcionesColocacion& op) {
  if (op.espejo == 'x') p.x = -p.x;
  if (op.espejo == 'y') p.y = -p.y;
  switch (op.rotacion) {
    case 90: return {-p.y, p.x};
    case 180: return {-p.x, -p.y};
    case 270: return {p.y, -p.x};
    default: return p;
  }
}

struct Caja {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  bool vacia() const { return minX > maxX; }
};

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

double escalaColocacion(const DibujoMm& d, const OpcionesColocacion& op) {
  if (!op.ajustar) return op.unidadesPorMm;
  const std::optional<TamanoU> marco = op.ajuste ? op.ajuste : op.area;
  if (!marco) throw ErrorImportacion("--fit sin tamaño necesita --area");
  const Caja c = cajaOrientada(d, op);
  if (c.vacia()) return op.unidadesPorMm;
  const double w = c.maxX - c.minX, h = c.maxY - c.minY;
  double escala = std::numeric_limits<double>::infinity();
  if (w > 0) escala = std::min(escala, static_cast<double>(marco->ancho) / w);
  if (h > 0) escala = std::min(escala, static_cast<double>(marco->alto) / h);
  // A single point or a line along one axis: any scale fits it; keep the default.
  if (!std::isfinite(escala)) return op.unidadesPorMm;
  // Rounding both ends keeps a whole-unit span whole: the frame is not exceeded.
  return escala;
}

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
  if (!(r.unidadesPorMm > 0) || !std::isfinite(r.unidadesPorMm))
    throw ErrorImportacion("la escala debe ser un número positivo");

  // Rounded positions first, as doubles: a position far beyond reach must be
  // refused, not overflow an integer.
  const double limite = static_cast<double>(kLimiteUnidades);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  std::vector<std::vector<std::vector<std::pair<double, double>>>> redondeados(d.grupos.size());
  for (size_t gi = 0; gi < d.grupos.size(); ++gi) {
    for (const auto& t : d.grupos[gi].trazos) {
      auto& rt = redondeados[gi].emplace_back();
      rt.reserve(t.size());
      for (const PuntoMm& p0 : t) {
        const PuntoMm p = orientar(p0, op);
        const double x = std::nearbyint(p.x * r.unidadesPorMm);
        const double y = std::nearbyint(p.y * r.unidadesPorMm);
        if (!(std::fabs(x) < 4 * limite) || !(std::fabs(y) < 4 * limite))
          throw ErrorImportacion("el dibujo no cabe por debajo de 2^24 unidades (16777216) a " +
                                 numeroAcotado(r.unidadesPorMm) + " unidades por mm",
                                 ErrorImportacion::Tipo::NoCabe);
        rt.emplace_back(x, y);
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
    // A fitted drawing fills its frame from the frame's corner at the origin.
    const std::optional<PuntoU> lugar = op.lugar ? op.lugar : op.ajustar ? std::optional(PuntoU{0, 0}) : std::nullopt;
    if (lugar) {
      dx = lugar->x - static_cast<int64_t>(minX);
      dy = lugar->y - static_cast<int64_t>(minY);
    } else {
      dx = minX < 0 ? static_cast<int64_t>(-minX) : 0;
      dy = minY < 0 ? static_cast<int64_t>(-minY) : 0;
    }
    r.minimo = {static_cast<int64_t>(minX) + dx, static_cast<int64_t>(minY) + dy};
    r.maximo = {static_cast<int64_t>(maxX) + dx, static_cast<int64_t>(maxY) + dy};
    const int64_t ancho = r.maximo.x - r.minimo.x, alto = r.maximo.y - r.minimo.y;
    if (r.maximo.x >= kLimiteUnidades || r.maximo.y >= kLimiteUnidades)
      throw ErrorImportacion("el dibujo (" + tamano(ancho, alto) + " unidades, hasta " +
                             tamano(r.maximo.x, r.maximo.y) +
                             ") no cabe por debajo de 2^24 unidades (16777216)",
                             ErrorImportacion::Tipo::NoCabe);
    if (r.minimo.x < 0 || r.minimo.y < 0)
      throw ErrorImportacion("--place deja el dibujo por debajo de 0", ErrorImportacion::Tipo::NoCabe);
    if (op.area && (r.maximo.x > op.area->ancho || r.maximo.y > op.area->alto))
      throw ErrorImportacion("el dibujo (" + tamano(ancho, alto) + " unidades, hasta " +
                             tamano(r.maximo.x, r.maximo.y) + ") no cabe en el área de " +
                             tamano(op.area->ancho, op.area->alto) + " unidades",
                             ErrorImportacion::Tipo::NoCabe);
  }
  r.desplazamiento = {dx, dy};
  for (size_t gi = 0; gi < d.grupos.size(); ++gi) {
    GrupoU& g = r.dibujo.grupos.emplace_back();
    g.nombre = d.grupos[gi].nombre;
    g.taladro = d.grupos[gi].taladro;
    for (const auto& rt : redondeados[gi]) {
      TrazoU& t = g.trazos.emplace_back();
      t.reserve(rt.size());
      for (const auto& [x, y] : rt)
        t.push_back({static_cast<int64_t>(x) + dx, static_cast<int64_t>(y) + dy});
    }
  }
  return r;
}

}  // namespace velmora
