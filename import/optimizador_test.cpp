// The optimiser never changes what is drawn, only the order, direction and
// joining of the runs, and it shortens the pen-up travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "import/optimizador.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::segmentos;
using prueba::trazosAzar;

TEST(Optimizador, OrdenarYUnirNoCambianLoDibujado) {
  for (Optimizacion modo : {Optimizacion::Ninguna, Optimizacion::Rapida, Optimizacion::Mejor}) {
    for (unsigned semilla : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "modo " << static_cast<int>(modo) << " semilla " << semilla);
      DibujoU d = trazosAzar(semilla, 600, 2000, 60);
      DibujoU taladros;
      taladros.grupos.push_back({"T1", true, {}});
      for (int i = 0; i < 300; ++i) taladros.grupos[0].trazos.push_back({{(i * 37) % 500, (i * 91) % 700}});
      d.grupos.push_back(taladros.grupos[0]);
      const auto antes = segmentos(d);
      OpcionesOptimizacion op;
      op.modo = modo;
      op.tolerancia = -1;
      op.presupuestoS = 0.3;
      const ResultadoOptimizacion r = Optimizar(d, op);
      EXPECT_EQ(segmentos(d), antes);
      EXPECT_EQ(d.grupos[1].trazos.size(), 300u);  // holes are never joined
      EXPECT_EQ(r.recorridoDespues, recorridoEnVacio(d));
      if (modo != Optimizacion::Ninguna) {
        EXPECT_LT(r.recorridoDespues, r.recorridoAntes);
        EXPECT_LT(r.trazosDespues, r.trazosAntes);  // runs that meet are joined
      }
    }
  }
}

TEST(Optimizador, NingunaConservaOrdenYSentido) {
  DibujoU d;
  d.grupos.push_back({"", false, {{{50, 50}, {60, 60}, {60, 60}}, {{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}}});
  OpcionesOptimizacion op;
  op.modo = Optimizacion::Ninguna;
  const ResultadoOptimizacion r = Optimizar(d, op);
  const std::vector<TrazoU> esperado = {{{50, 50}, {60, 60}}, {{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}};
  EXPECT_EQ(d.grupos[0].trazos, esperado);
  // 50 to the first run, 60 back to (0, 0), 0, and 20 home: max-axis distances.
  EXPECT_EQ(r.recorridoAntes, 50 + 60 + 0 + 20);
}

TEST(Optimizador, CuentaLaDistanciaDelEjeMayor) {
  // From the origin, (30, 30) is 30 passes away and (0, 35) is 35: the
  // diagonal point comes first although it is farther in a straight line.
  std::vector<TrazoU> t = {{{0, 35}}, {{30, 30}}};
  ordenarVecinoMasCercano(t, {0, 0});
  EXPECT_EQ(t[0][0], (PuntoU{30, 30}));
}

// The walk against a plain search of every end at every step (ties to the
// lower end, a run's start before its end), on shapes whose bounding box
// the grid of ends must cut well: a square, thin strips either way, a
// single column of holes and clusters far apart.
TEST(Optimizador, VecinoMasCercanoComoLaBusquedaCompleta) {
  struct Caso {
    const char* nombre;
    int64_t ancho, alto;
    int cuantos;
  } casos[] = {
      {"square", 20000, 20000, 400}, {"strip along Y", 400, 14000000, 60},
      {"strip along X", 9000000, 3, 300}, {"one column", 0, 16000000, 200},
      {"two points far apart", 1, 16000000, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::mt19937 g(11);
    std::vector<TrazoU> trazos;
    for (int i = 0; i < c.cuantos; ++i) {
      // Every third run in one of two clusters at the ends, for ties.
      const bool grupo = i % 3 == 0;
      const int64_t x = grupo ? (i % 2) * c.ancho : std::uniform_int_distribution<int64_t>(0, c.ancho)(g);
      const int64_t y = grupo ? (i % 2) * c.alto : std::uniform_int_distribution<int64_t>(0, c.alto)(g);
      const int64_t l = std::uniform_int_distribution<int64_t>(0, 30)(g);
      trazos.push_back(i % 4 == 1 ? TrazoU{{x, y}} : TrazoU{{x, y}, {x + l, y + l / 2}});
    }
    std::vector<TrazoU> esperado;
    std::vector<bool> hecho(trazos.size(), false);
    PuntoU aqui{0, 0};
    for (size_t paso = 0; paso < trazos.size(); ++paso) {
      size_t mejor = 0;
      int64_t dMejor = INT64_MAX;
      for (size_t e = 0; e < 2 * trazos.size(); ++e) {
        if (hecho[e / 2]) continue;
        const int64_t d = distanciaMaquina(aqui, e % 2 ? trazos[e / 2].back() : trazos[e / 2].front());
        if (d < dMejor) dMejor = d, mejor = e;
      }
      hecho[mejor / 2] = true;
      TrazoU t = trazos[mejor / 2];
      if (mejor % 2) std::reverse(t.begin(), t.end());
      aqui = t.back();
      esperado.push_back(std::move(t));
    }
    ordenarVecinoMasCercano(trazos, {0, 0});
    EXPECT_EQ(trazos, esperado);
  }
}

TEST(Optimizador, RapidaMejoraAlVecinoMasCercano) {
  DibujoU d = trazosAzar(7, 3000, 20000, 100);
  const int64_t vecino = recorridoVecinoMasCercano(d);
  OpcionesOptimizacion op;
  op.tolerancia = -1;
  Optimizar(d, op);
  EXPECT_LT(recorridoEnVacio(d), vecino);
}

TEST(Optimizador, MejorNuncaViajaMasQueRapida) {
  // On these drawings the sixteen-candidate search alone ends longer.
  for (unsigned semilla : {3u, 8u, 12u}) {
    SCOPED_TRACE(semilla);
    DibujoU rapido = trazosAzar(semilla, 500, 20000, 100);
    DibujoU mejor = rapido;
    OpcionesOptimizacion op;
    op.tolerancia = -1;
    Optimizar(rapido, op);
    op.modo = Optimizacion::Mejor;
    Optimizar(mejor, op);
    EXPECT_LE(recorridoEnVacio(mejor), recorridoEnVacio(rapido));
  }
}

double distanciaATrazo(PuntoU p, const TrazoU& t) {
  double mejor = INFINITY;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    const double ax = double(t[i].x), ay = double(t[i].y);
    const double dx = double(t[i + 1].x) - ax, dy = double(t[i + 1].y) - ay;
    const double l2 = dx * dx + dy * dy;
    const double u = l2 > 0 ? std::clamp(((double(p.x) - ax) * dx + (double(p.y) - ay) * dy) / l2, 0.0, 1.0) : 0;
    mejor = std::min(mejor, std::hypot(double(p.x) - ax - u * dx, double(p.y) - ay - u * dy));
  }
  return mejor;
}

TEST(Optimizador, SimplificarQuedaDentroDeLaTolerancia) {
  std::mt19937 g(5);
  for (double tolerancia : {0.5, 2.0, 10.0}) {
    TrazoU t;
    for (int i = 0; i < 2000; ++i)
      t.push_back({i, static_cast<int64_t>(std::lround(40 * std::sin(i / 30.0))) + int64_t(g() % 3)});
    const TrazoU s = simplificar(t, tolerancia);
    EXPECT_EQ(s.front(), t.front());
    EXPECT_EQ(s.back(), t.back());
    EXPECT_LT(s.size(), t.size());
    for (const PuntoU& p : t) ASSERT_LE(distanciaATrazo(p, s), tolerancia) << tolerancia;
  }
}

}  // namespace
}  // namespace velmora
