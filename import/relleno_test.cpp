// Hatch fills checked against the fill rules themselves: a brute-force
// winding count of each ring says what is inside.
#include "import/relleno.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Anillos = std::vector<TrazoMm>;

TrazoMm anillo(std::initializer_list<std::pair<double, double>> p) {
  TrazoMm t;
  for (auto [x, y] : p) t.push_back({x, y});
  return t;
}

// Brute force: the rings' winding round p, by each ring's signed crossings of
// a ray to the right.
bool dentroPorRegla(const Anillos& a, double x, double y, ReglaRelleno regla) {
  int w = 0, cruces = 0;
  for (const TrazoMm& r : a)
    for (size_t i = 0; i < r.size(); ++i) {
      const PuntoMm p = r[i], q = r[(i + 1) % r.size()];
      if ((p.y <= y) == (q.y <= y)) continue;
      const double cx = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
      if (cx <= x) continue;
      ++cruces;
      w += q.y > p.y ? 1 : -1;
    }
  return regla == ReglaRelleno::NoCero ? w != 0 : cruces % 2 == 1;
}

double distanciaSegmento(double x, double y, PuntoMm a, PuntoMm b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

double distanciaBorde(const Anillos& a, double x, double y) {
  double d = INFINITY;
  for (const TrazoMm& r : a)
    for (size_t i = 0; i < r.size(); ++i) d = std::min(d, distanciaSegmento(x, y, r[i], r[(i + 1) % r.size()]));
  return d;
}

std::vector<TrazoMm> hacer(const Anillos& a, ReglaRelleno regla, Sombreado s) {
  ContadorPuntos puntos;
  Presupuesto trabajo;
  return sombrear(a, regla, s, puntos, trabajo);
}

struct Figura {
  const char* nombre;
  Anillos anillos;
};

// Lopsided on purpose: no figure is as wide as it is high.
std::vector<Figura> figuras() {
  std::vector<Figura> f;
  // A hole wound the other way.
  f.push_back({"hueco", {anillo({{0, 0}, {60, 0}, {60, 8}, {0, 8}}), anillo({{20, 2}, {20, 6}, {40, 6}, {40, 2}})}});
  // The inner square wound the same way: filled by non-zero only.
  f.push_back({"anidados", {anillo({{0, 0}, {30, 0}, {30, 18}, {0, 18}}), anillo({{10, 5}, {20, 5}, {20, 13}, {10, 13}})}});
  // A star that crosses itself: its middle filled by non-zero only.
  Anillos estrella(1);
  for (int k = 0; k < 5; ++k) {
    const double a = M_PI / 2 + k * 4 * M_PI / 5;
    estrella[0].push_back({20 + 20 * std::cos(a), 12 + 12 * std::sin(a)});
  }
  f.push_back({"estrella", estrella});
  // Concave, its arms the height of the whole.
  f.push_back({"u", {anillo({{0, 0}, {30, 0}, {30, 20}, {22, 20}, {22, 4}, {8, 4}, {8, 20}, {0, 20}})}});
  return f;
}

TEST(Relleno, CadaTrazoQuedaDentroYLaFiguraQuedaCubierta) {
  for (const Figura& f : figuras())
    for (ReglaRelleno regla : {ReglaRelleno::NoCero, ReglaRelleno::ParImpar})
      for (double angulo : {0.0, 45.0, 90.0, 30.0, -60.0, 137.0})
        for (double espacio : {0.5, 1.3}) {
          SCOPED_TRACE(std::string(f.nombre) + (regla == ReglaRelleno::NoCero ? " no cero " : " par impar ") +
                       std::to_string(angulo) + "° " + std::to_string(espacio) + " mm");
          const auto t = hacer(f.anillos, regla, {espacio, angulo, false});
          ASSERT_FALSE(t.empty());
          const double dx = std::cos(angulo * M_PI / 180), dy = std::sin(angulo * M_PI / 180);
          for (const TrazoMm& r : t) {
            ASSERT_GE(r.size(), 2u);
            for (size_t i = 1; i < r.size(); ++i) {
              const PuntoMm a = r[i - 1], b = r[i];
              // Inside by the rule all along, or on an edge (a join along it).
              for (int k = 1; k < 40; ++k) {
                const double x = a.x + (b.x - a.x) * k / 40, y = a.y + (b.y - a.y) * k / 40;
                ASSERT_TRUE(dentroPorRegla(f.anillos, x, y, regla) || distanciaBorde(f.anillos, x, y) < 1e-7)
                    << "(" << x << ", " << y << ")";
              }
              // Strokes along the direction lie on the grid of lines.
              const double ux = b.x - a.x, uy = b.y - a.y;
              if (std::fabs(ux * dy - uy * dx) < 1e-9 * std::hypot(ux, uy)) {
                const double desfase = (-a.x * dy + a.y * dx) / espacio - 0.5;
                EXPECT_NEAR(desfase, std::round(desfase), 1e-6);
              }
            }
          }
          // Every point inside, away from the edges, is within half a
          // spacing of a stroke; nothing comes near points outside.
          for (double x = 0.15; x < 60; x += 0.7)
            for (double y = 0.15; y < 24; y += 0.7) {
              const double borde = distanciaBorde(f.anillos, x, y);
              if (borde < espacio) continue;
              double cerca = INFINITY;
              for (const TrazoMm& r : t)
                for (size_t i = 1; i < r.size(); ++i) cerca = std::min(cerca, distanciaSegmento(x, y, r[i - 1], r[i]));
              if (dentroPorRegla(f.anillos, x, y, regla))
                ASSERT_LE(cerca, espacio / 2 + 1e-9) << "(" << x << ", " << y << ") sin rellenar";
              else
                ASSERT_GE(cerca, borde - 1e-9) << "(" << x << ", " << y << ") rellenado";
            }
        }
}

TEST(Relleno, LasReglasDifierenDondeLosAnillosSeSolapan) {
  for (const Figura& f : figuras()) {
    if (std::string(f.nombre) != "anidados" && std::string(f.nombre) != "estrella") continue;
    SCOPED_TRACE(f.nombre);
    auto largo = [](const std::vector<TrazoMm>& t) {
      double l = 0;
      for (const TrazoMm& r : t)
        for (size_t i = 1; i < r.size(); ++i) l += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
      return l;
    };
    EXPECT_GT(largo(hacer(f.anillos, ReglaRelleno::NoCero, {})), largo(hacer(f.anillos, ReglaRelleno::ParImpar, {})) + 50);
  }
}

TEST(Relleno, LasLineasSeUnenSoloPorDentro) {
  // A convex shape is one stroke; the U's arms can be joined only below its
  // notch, so it takes more strokes, none crossing the notch (checked above).
  const Anillos rectangulo{anillo({{0, 0}, {40, 0}, {40, 7}, {0, 7}})};
  for (double angulo : {0.0, 45.0, 90.0, 10.0})
    EXPECT_EQ(hacer(rectangulo, ReglaRelleno::NoCero, {0.5, angulo, false}).size(), 1u) << angulo;
  const Anillos u = figuras()[3].anillos;
  const auto t = hacer(u, ReglaRelleno::ParImpar, {0.5, 0, false});
  EXPECT_GE(t.size(), 2u);
  EXPECT_LE(t.size(), 4u);
}

TEST(Relleno, CruzadoAnadeLaDireccionPerpendicular) {
  const Anillos a{anillo({{0, 0}, {40, 0}, {40, 7}, {0, 7}})};
  auto direcciones = [](const std::vector<TrazoMm>& t) {
    std::vector<double> d;
    for (const TrazoMm& r : t)
      for (size_t i = 1; i < r.size(); ++i) {
        double g = std::atan2(r[i].y - r[i - 1].y, r[i].x - r[i - 1].x) * 180 / M_PI;
        g = std::fmod(g + 360, 180);
        for (double buscada : {30, 120})
          if (std::fabs(g - buscada) < 1e-6 && std::find(d.begin(), d.end(), buscada) == d.end()) d.push_back(buscada);
      }
    std::sort(d.begin(), d.end());
    return d;
  };
  EXPECT_EQ(direcciones(hacer(a, ReglaRelleno::NoCero, {1, 30, false})), std::vector<double>{30});
  EXPECT_EQ(direcciones(hacer(a, ReglaRelleno::NoCero, {1, 30, true})), (std::vector<double>{30, 120}));
}

TEST(Relleno, UnRellenoDesmedidoSeRechazaYUnaParadaLoDetiene) {
  const Anillos enorme{anillo({{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}})};
  EXPECT_THROW(hacer(enorme, ReglaRelleno::NoCero, {1e-4, 45, false}), ErrorImportacion);
  EXPECT_THROW(hacer(enorme, ReglaRelleno::NoCero, {1e-12, 45, false}), ErrorImportacion);
  const Anillos lejos{anillo({{1e20, 1e20}, {2e20, 1e20}, {2e20, 2e20}, {1e20, 2e20}})};
  EXPECT_THROW(hacer(lejos, ReglaRelleno::NoCero, {0.5, 45, false}), ErrorImportacion);
  pedirInterrupcion();
  try {
    hacer(figuras()[0].anillos, ReglaRelleno::NoCero, {});
    ADD_FAILURE() << "no se detuvo";
  } catch (const ErrorImportacion& e) {
    EXPECT_EQ(e.tipo(), ErrorImportacion::Tipo::Interrumpida);
  }
  olvidarInterrupcion();
}

TEST(Relleno, LoQueNoEncierraNadaNoSeRellena) {
  for (const Anillos& a : {Anillos{}, Anillos{anillo({{0, 0}, {10, 10}})}, Anillos{anillo({{0, 0}, {10, 0}, {20, 0}})},
                           Anillos{anillo({{0, 0}, {10, 0}, {10, NAN}})}})
    EXPECT_TRUE(hacer(a, ReglaRelleno::NoCero, {}).empty());
}

}  // namespace
}  // namespace velmora
