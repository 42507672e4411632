// The optimiser never changes what is drawn, only the order, direction and
// joining of the runs; it shortens the pen-up travel to a local optimum of
// the moves it makes, and gives the same order on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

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
      // A stroke drawn twice, once each way, must stay drawn twice.
      auto& ts = d.grupos[0].trazos;
      ts.push_back(ts[5]);
      ts.push_back(TrazoU(ts[9].rbegin(), ts[9].rend()));
      DibujoU taladros;
      taladros.grupos.push_back({"T1", true, {}});
      for (int i = 0; i < 300; ++i) taladros.grupos[0].trazos.push_back({{(i * 37) % 500, (i * 91) % 700}});
      d.grupos.push_back(taladros.grupos[0]);
      const auto antes = segmentos(d);
      OpcionesOptimizacion op;
      op.modo = modo;
      op.tolerancia = -1;
      const ResultadoOptimizacion r = Optimizar(d, op);
      EXPECT_EQ(segmentos(d), antes);
      EXPECT_EQ(d.grupos[1].trazos.size(), 300u);  // holes are never joined
      EXPECT_EQ(r.recorridoDespues, recorridoEnVacio(d));
      EXPECT_FALSE(r.agotado);
      if (modo != Optimizacion::Ninguna) {
        EXPECT_LT(r.recorridoDespues, r.recorridoAntes);
        EXPECT_LT(r.trazosDespues, r.trazosAntes);  // runs that meet are joined
      }
    }
  }
}

// No single reversal of a stretch of runs (each run in it turned round) and
// no move of one run to any other place, either way round, shortens the
// walk from `inicio` through the runs to `fin`. Worked out here on the walk
// itself, apart from the optimiser's own bookkeeping.
void esperarOptimoLocal(const std::vector<TrazoU>& t, PuntoU inicio, PuntoU fin) {
  const size_t n = t.size();
  auto entra = [&](size_t k) { return t[k].front(); };
  auto sale = [&](size_t k) { return t[k].back(); };
  auto antesDe = [&](size_t k) { return k == 0 ? inicio : sale(k - 1); };
  auto despuesDe = [&](size_t k) { return k + 1 == n ? fin : entra(k + 1); };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      const int64_t ahora = distanciaMaquina(antesDe(i), entra(i)) + distanciaMaquina(sale(j), despuesDe(j));
      const int64_t invertido = distanciaMaquina(antesDe(i), sale(j)) + distanciaMaquina(entra(i), despuesDe(j));
      ASSERT_GE(invertido, ahora) << "reversing runs " << i << " to " << j << " of " << n;
    }
  for (size_t k = 0; k < n; ++k) {
    const int64_t ahorro = distanciaMaquina(antesDe(k), entra(k)) + distanciaMaquina(sale(k), despuesDe(k)) -
                           distanciaMaquina(antesDe(k), despuesDe(k));
    // The stops of the walk without run k: each gap between two may take it.
    std::vector<std::pair<PuntoU, PuntoU>> huecos;  // (way out of one, way into the next)
    std::vector<PuntoU> salidas{inicio}, entradas;
    for (size_t m = 0; m < n; ++m)
      if (m != k) {
        entradas.push_back(entra(m));
        salidas.push_back(sale(m));
      }
    entradas.push_back(fin);
    for (size_t g = 0; g < entradas.size(); ++g) {
      if (g == k) continue;  // where it was
      const PuntoU x = salidas[g], y = entradas[g];
      const int64_t poner = std::min(distanciaMaquina(x, entra(k)) + distanciaMaquina(sale(k), y),
                                     distanciaMaquina(x, sale(k)) + distanciaMaquina(entra(k), y)) -
                            distanciaMaquina(x, y);
      ASSERT_GE(poner, ahorro) << "moving run " << k << " to gap " << g << " of " << n;
    }
  }
}

// Holes and separate strokes (no two share a point, so none is joined),
// lopsided: every group's walk, from the end of the group before to the start
// of the next, is a local optimum for both moves.
TEST(Optimizador, CadaGrupoEsUnOptimoLocal) {
  for (Optimizacion modo : {Optimizacion::Rapida, Optimizacion::Mejor}) {
    SCOPED_TRACE(static_cast<int>(modo));
    std::mt19937 g(23);
    std::uniform_int_distribution<int64_t> x(0, 3000), y(0, 700), paso(-40, 40);
    std::set<std::pair<int64_t, int64_t>> usados;
    auto nuevo = [&](int64_t px, int64_t py) {
      while (!usados.insert({px, py}).second) ++px;
      return PuntoU{px, py};
    };
    DibujoU d;
    d.grupos.push_back({"T1", true, {}});
    for (int i = 0; i < 250; ++i) d.grupos[0].trazos.push_back({nuevo(x(g), y(g))});
    d.grupos.push_back({"", false, {}});
    for (int i = 0; i < 200; ++i) {
      const PuntoU a = nuevo(x(g), y(g));
      d.grupos[1].trazos.push_back({a, nuevo(a.x + 100 + paso(g), a.y + paso(g))});
    }
    d.grupos.push_back({"T2", true, {}});
    for (int i = 0; i < 150; ++i) d.grupos[2].trazos.push_back({nuevo(x(g) + 2000, y(g) + 300)});
    OpcionesOptimizacion op;
    op.modo = modo;
    op.tolerancia = -1;
    Optimizar(d, op);
    for (size_t k = 0; k < d.grupos.size(); ++k) {
      SCOPED_TRACE(k);
      const PuntoU inicio = k == 0 ? PuntoU{0, 0} : d.grupos[k - 1].trazos.back().back();
      const PuntoU fin = k + 1 == d.grupos.size() ? PuntoU{0, 0} : d.grupos[k + 1].trazos.front().front();
      esperarOptimoLocal(d.grupos[k].trazos, inicio, fin);
    }
  }
}

// Two tools whose holes lie on two rows one after the other: the best order
// runs along the first row and on along the second, and only then home. A
// tour that brought each tool back to where it began would travel more.
TEST(Optimizador, CadaGrupoTerminaDondeEmpiezaElSiguiente) {
  DibujoU d;
  d.grupos.push_back({"T1", true, {}});
  d.grupos.push_back({"T2", true, {}});
  for (int i = 0; i < 10; ++i) {
    const int64_t k = (i * 7) % 10;  // out of order
    d.grupos[0].trazos.push_back({{100 + 100 * k, 50}});
    d.grupos[1].trazos.push_back({{1100 + 100 * k, 80}});
  }
  const ResultadoOptimizacion r = Optimizar(d, {});
  // The tool must reach x = 2000 and come back: no order travels less.
  EXPECT_EQ(r.recorridoDespues, 4000);
  EXPECT_EQ(d.grupos[0].trazos.back()[0], (PuntoU{1000, 50}));
}

// The same drawing and options give the same order, also when the steps run
// out; a search cut short still keeps every stroke and never fails.
TEST(Optimizador, MismoResultadoEnCadaCorrida) {
  for (int64_t pasos : {int64_t{0}, int64_t{20000}}) {
    for (Optimizacion modo : {Optimizacion::Rapida, Optimizacion::Mejor}) {
      SCOPED_TRACE(testing::Message() << "pasos " << pasos << " modo " << static_cast<int>(modo));
      const DibujoU original = trazosAzar(31, 1500, 20000, 80);
      DibujoU a = original, b = original;
      OpcionesOptimizacion op;
      op.modo = modo;
      op.pasos = pasos;
      const ResultadoOptimizacion ra = Optimizar(a, op);
      const ResultadoOptimizacion rb = Optimizar(b, op);
      EXPECT_EQ(a.grupos[0].trazos, b.grupos[0].trazos);
      EXPECT_EQ(ra.pasos, rb.pasos);
      EXPECT_EQ(ra.agotado, pasos > 0);
      if (pasos > 0) {
        DibujoU sinSimplificar = original;
        op.tolerancia = -1;
        Optimizar(sinSimplificar, op);
        EXPECT_EQ(segmentos(sinSimplificar), segmentos(original));
      }
    }
  }
}

// Inputs that defeat grids and plain searches: many runs ending at one
// place, all holes at one place, a long thin strip, many tiny runs. What is
// drawn stays, and the travel is no longer than in the file's order.
TEST(Optimizador, EntradasDegeneradas) {
  struct Caso {
    const char* nombre;
    bool taladro;
    std::function<TrazoU(int)> trazo;
    int cuantos;
  } casos[] = {
      {"holes at one place", true, [](int) { return TrazoU{{700, 300}}; }, 5000},
      {"runs from one hub", false, [](int i) { return TrazoU{{500, 200}, {(i * 37) % 1000, (i * 53) % 400}}; },
       4000},
      {"the same stroke again and again", false, [](int) { return TrazoU{{10, 20}, {40, 25}}; }, 3000},
      {"a strip", false, [](int i) { return TrazoU{{(i * 7919) % 4000000, i % 3}, {(i * 7919) % 4000000 + 5, i % 3}}; },
       5000},
      {"tiny runs", false, [](int i) { return TrazoU{{(i * 131) % 5000, (i * 71) % 3000}, {(i * 131) % 5000 + 1, (i * 71) % 3000}}; },
       20000},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DibujoU d;
    d.grupos.push_back({"", c.taladro, {}});
    for (int i = 0; i < c.cuantos; ++i) d.grupos[0].trazos.push_back(c.trazo(i));
    const auto antes = segmentos(d);
    OpcionesOptimizacion op;
    op.tolerancia = -1;
    const ResultadoOptimizacion r = Optimizar(d, op);
    EXPECT_EQ(segmentos(d), antes);
    EXPECT_FALSE(r.agotado);
    EXPECT_LE(r.recorridoDespues, r.recorridoAntes);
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
  struct Caso {
    unsigned semilla;
    int trazos;
    int64_t lado;
    bool gana;  // the longer search keeps a gain of its own
  } casos[] = {
      // On these drawings the sixteen-candidate search alone ends longer.
      {3, 500, 20000, false}, {8, 500, 20000, false}, {12, 500, 20000, false},
      // On these the perturbation shortens the quick result.
      {21, 300, 30000, true}, {22, 300, 30000, true}, {23, 300, 30000, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.semilla);
    DibujoU rapido = trazosAzar(c.semilla, c.trazos, c.lado, 100);
    DibujoU mejor = rapido;
    OpcionesOptimizacion op;
    op.tolerancia = -1;
    const ResultadoOptimizacion r = Optimizar(rapido, op);
    op.modo = Optimizacion::Mejor;
    const ResultadoOptimizacion m = Optimizar(mejor, op);
    EXPECT_LE(recorridoEnVacio(mejor), recorridoEnVacio(rapido));
    if (c.gana) {
      EXPECT_LT(recorridoEnVacio(mejor), recorridoEnVacio(rapido));
    }
    // What the summary tells is what the drawing keeps.
    EXPECT_EQ(m.recorridoDespues, recorridoEnVacio(mejor));
    EXPECT_EQ(r.recorridoDespues, recorridoEnVacio(rapido));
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
