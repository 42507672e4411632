// The count of machine time from the lines against the dry run, which makes
// every pass: the same ticks, passes and half-steps, or no count at all.
#include "engine/tiempo_maquina.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/modelos_memoria.h"
#include "engine/herramientas.h"
#include "engine/mover.h"

namespace velmora {
namespace {

void esperarComoElEnsayo(const std::vector<std::string>& lineas, const EstadoMaquina& estado,
                         const AjustesMemoria& ajustes, int16_t inicio, bool exacto) {
  const ResultadoEnsayo r = Ensayar(lineas, inicio, estado, ajustes, INT64_MAX / 4);
  const std::optional<CuentasEnsayo> c = ContarLineas(lineas, inicio, estado, ajustes);
  EXPECT_EQ(c.has_value(), exacto);
  const CuentasEnsayo t = CuentasMaquina(lineas, inicio, estado, ajustes);
  EXPECT_EQ(t.ticks, r.total.ticks);
  EXPECT_EQ(t.pasadasXY, r.total.pasadasXY);
  EXPECT_EQ(t.mediosPasosZ, r.total.mediosPasosZ);
}

std::vector<std::string> partirEnLineas(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    r.push_back(l);
  }
  return r;
}

// The pass the count makes unchecked is the move routine's pass, bit for bit,
// at every pass: fractional places at every magnitude up to 2^24, kept
// distances, near diagonals.
TEST(TiempoMaquina, LaPasadaSinComprobarEsLaDelMovimiento) {
  std::mt19937 g(3);
  std::uniform_real_distribution<float> unidad(0, 1);
  auto lugarAlAzar = [&] {
    const float magnitud = std::ldexp(1.0f, static_cast<int>(g() % 25));  // 1 to 2^24
    return std::min(unidad(g) * magnitud, pasada::kLimite);
  };
  for (int movimiento = 0; movimiento < 3000; ++movimiento) {
    EstadoMaquina e;
    e.posX = lugarAlAzar();
    e.posY = lugarAlAzar();
    auto dentro = [](float v) { return std::clamp(v, 0.0f, pasada::kLimite); };
    e.destinoX = g() % 4 == 0 ? e.posX : dentro(e.posX + (unidad(g) - 0.5f) * 400);
    if (g() % 3 == 0)  // a ratio a few floats from 1
      e.destinoY = dentro(e.posY + (e.destinoX - e.posX) * (1 + (unidad(g) - 0.5f) * 1e-6f));
    else
      e.destinoY = dentro(e.posY + (unidad(g) - 0.5f) * 400);
    e.distX = unidad(g) * 3;
    e.distY = unidad(g) * 3;
    EstadoMaquina s = e;
    for (int n = 0; n < 1000 && (e.posX != e.destinoX || e.posY != e.destinoY); ++n) {
      AvanzarPasadaXY(e);
      pasada::avanzar<false>(s);
      const float a[] = {e.posX, e.posY, e.distX, e.distY, e.pasoX, e.pasoY};
      const float b[] = {s.posX, s.posY, s.distX, s.distY, s.pasoX, s.pasoY};
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "movimiento " << movimiento << ", pasada " << n;
    }
  }
}

// The closed form against the stepped passes of the move routine itself:
// every shape of whole-number move (both axes off target, with the minor
// distance anything from 1 to one less than the major's; one axis with a
// kept distance at, below or above 1; none), at every scale up to 2^24, and
// moves that end on or cross the float limits where the unit in the last
// place grows. Where it gives no count the move is one it must not count.
TEST(TiempoMaquina, LaFormaCerradaComoLosPasos) {
  std::mt19937_64 g(29);
  int64_t cerrados = 0;
  for (int caso = 0; caso < 60000; ++caso) {
    const int escala = 1 + static_cast<int>(caso % 24);  // places below 2^escala
    const int64_t lado = int64_t{1} << escala;
    const int64_t largoMaximo = std::min<int64_t>(lado, caso % 3 == 0 ? 4096 : 200);
    const int64_t mayor = 1 + static_cast<int64_t>(g() % static_cast<uint64_t>(largoMaximo));
    int64_t menor = 0;
    switch (g() % 6) {
      case 0: menor = mayor - 1; break;
      case 1: menor = std::max<int64_t>(0, mayor - 2); break;
      case 2: menor = 1; break;
      case 3: menor = mayor; break;
      case 4: menor = 0; break;
      default: menor = static_cast<int64_t>(g() % static_cast<uint64_t>(mayor + 1)); break;
    }
    // Near the top of the scale half the time, where the last place is coarsest.
    auto inicio = [&](int64_t largo) {
      const int64_t hueco = std::max<int64_t>(1, lado - largo + 1);
      return g() % 2 ? lado - largo - static_cast<int64_t>(g() % 4 % static_cast<uint64_t>(hueco))
                     : static_cast<int64_t>(g() % static_cast<uint64_t>(hueco));
    };
    int64_t ax = std::max<int64_t>(0, inicio(mayor)), ay = std::max<int64_t>(0, inicio(menor));
    int64_t bx = ax + mayor, by = ay + menor;
    if (g() % 2) std::swap(ax, bx);
    if (g() % 2) std::swap(ay, by);
    EstadoMaquina e;
    e.posX = static_cast<float>(ax);
    e.posY = static_cast<float>(ay);
    e.destinoX = static_cast<float>(bx);
    e.destinoY = static_cast<float>(by);
    if (g() % 2) {
      std::swap(e.posX, e.posY);
      std::swap(e.destinoX, e.destinoY);
    }
    const float guardadas[] = {0.0f, 0.25f, 1.0f, 1.5f, 7.0f};
    e.distX = guardadas[g() % 5];
    e.distY = guardadas[g() % 5];
    EstadoMaquina cerrado = e, pasos = e;
    bool exactas = false;
    const int64_t cerradas = PasadasCerradas(cerrado, &exactas);
    const std::optional<int64_t> n = cerradas > 0 ? std::optional<int64_t>(cerradas) : std::nullopt;
    const std::optional<int64_t> m = ContarPasadasXY(pasos, 100'000'000);
    SCOPED_TRACE("(" + std::to_string(e.posX) + ", " + std::to_string(e.posY) + ") a (" +
                 std::to_string(e.destinoX) + ", " + std::to_string(e.destinoY) + "), guardadas " +
                 std::to_string(e.distX) + ", " + std::to_string(e.distY));
    ASSERT_TRUE(m.has_value());
    const bool xFuera = e.posX != e.destinoX, yFuera = e.posY != e.destinoY;
    // Only a kept distance above 1 beside a single moving axis is stepped.
    const bool debeContar = (xFuera && yFuera) || (!xFuera && !yFuera) || (xFuera ? e.distY : e.distX) <= 1;
    ASSERT_EQ(n.has_value(), debeContar);
    if (!n) continue;
    ++cerrados;
    ASSERT_EQ(*n, *m);
    EXPECT_EQ(cerrado.posX, pasos.posX);
    EXPECT_EQ(cerrado.posY, pasos.posY);
    if (exactas) {
      EXPECT_EQ(cerrado.distX, pasos.distX);
      EXPECT_EQ(cerrado.distY, pasos.distY);
    } else {
      // What a later move may rely on without stepping: both within (0, 1].
      EXPECT_GT(std::min(pasos.distX, pasos.distY), 0.0f);
      EXPECT_LE(std::max(pasos.distX, pasos.distY), 1.0f);
    }
  }
  EXPECT_GT(cerrados, 40000);
}

// The moves made apart, several at a time, with vectors or without, are the
// move routine's one by one: the same passes and the same distances left, bit
// for bit. Past the budget the moves not finished are left not made.
TEST(TiempoMaquina, MovimientosAparteComoElMovimiento) {
  std::vector<MovimientoXY> movs;
  const float fijos[][4] = {
      {15.999999f, 0.5f, 40, 3},                     // a unit step across 16 rounds onto 17
      {4194303.75f, 0.5f, 4194310, 3.25f},           // and across 2^22
      {8388607.5f, 1, 8388600.5f, 9.75f},            // down across 2^23
      {16777000, 3, 16777215, 2},                    // up to 2^24 - 1
      {0.5f, 0, 1000.5f, 1000.49994f},               // near diagonals
      {1000, 999.99994f, 0.5f, 0.50006f},
      {99.99994f, 37.00003f, 200.00006f, 0.99997f},  // a float away from whole numbers
      {3, 7, 2.99994f, 900},
  };
  for (const auto& f : fijos) movs.push_back({f[0], f[1], f[2], f[3], true});
  std::mt19937 g(21);
  std::uniform_real_distribution<float> unidad(0, 1);
  while (movs.size() < 3000) {
    const float magnitud = std::ldexp(1.0f, static_cast<int>(g() % 25));
    const float x0 = std::min(unidad(g) * magnitud, pasada::kLimite), y0 = unidad(g) * 500;
    const float x1 = std::clamp(x0 + (unidad(g) - 0.5f) * 300, 0.0f, pasada::kLimite);
    const float y1 = g() % 2 ? std::max(0.0f, y0 + (x1 - x0) * (1 + (unidad(g) - 0.5f) * 1e-6f)) : unidad(g) * 500;
    if (x1 != x0 && y1 != y0) movs.push_back({x0, y0, x1, y1, true});
  }
  auto comoElMovimiento = [](const MovimientoXY& m) {
    EstadoMaquina e;
    e.posX = m.x0;
    e.posY = m.y0;
    e.destinoX = m.x1;
    e.destinoY = m.y1;
    e.distX = 5;  // refreshed before they are read
    e.distY = 7;
    const std::optional<int64_t> n = ContarPasadasXY(e, INT64_MAX);
    ASSERT_TRUE(n);
    EXPECT_EQ(m.pasadas, *n);
    const float a[] = {m.distX, m.distY}, b[] = {e.distX, e.distY};
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  };
  for (const auto hacer : {&HacerMovimientosAparte, &HacerMovimientosAparteSinVectores}) {
    SCOPED_TRACE(hacer == &HacerMovimientosAparte ? "con vectores" : "sin vectores");
    std::vector<MovimientoXY> todos = movs;
    hacer(todos, INT64_MAX);
    int64_t total = 0;
    for (size_t i = 0; i < todos.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(todos[i].hecho);
      comoElMovimiento(todos[i]);
      total += todos[i].pasadas;
    }
    std::vector<MovimientoXY> mitad = movs;
    hacer(mitad, total / 2);
    int64_t hechas = 0;
    for (size_t i = 0; i < mitad.size(); ++i) {
      SCOPED_TRACE(i);
      if (!mitad[i].hecho) continue;
      comoElMovimiento(mitad[i]);
      hechas += mitad[i].pasadas;
    }
    EXPECT_LE(hechas, total / 2);
    EXPECT_GT(hechas, total / 4);
  }
}

TEST(TiempoMaquina, ComoElEnsayoEnCadaCaso) {
  const std::string conMarca = marcaParte("x", 1, 2) + "\nPD10;\npu40,30;\nXY5,5;\n\nPU;\nSP";
  struct Caso {
    const char* nombre;
    const char* lineas;
    bool exacto = true;
    const char* escala = "1";
    const char* profundidad = "100";
    int16_t inicio = -1;
    float distX = 0, distY = 0;  // kept from an earlier run
  } casos[] = {
      {"lines, a hole, home", "PU100,50;\nPD400,50;\nPD400,170;\nPU30,20;\nPD30,20;\nPU0,0;\nSP"},
      {"diagonal and steep", "PD300,300;\nPD310,700;\nPD0,699;\nPU0,0;\nSP"},
      // A kept distance above one unit slows the last passes of the next
      // line along the other axis.
      {"kept distance from an earlier run", "PU0,0;\nPD500,0;\nSP", true, "1", "100", -1, 0, 37.5f},
      {"kept distance, along Y", "PD0,120;\nSP", true, "1", "100", -1, 9, 0},
      // A whole diagonal refreshes both distances: the next line's kept one
      // is 1, not the earlier run's.
      {"a diagonal, then along X to half a unit", "PD50,50;\nPD90.5,50;\nSP", true, "1", "100", -1, 0, 37.5f},
      {"fractional targets", "PD10.5,3.25;\nPD0.5,20.75;\nPU0,0;\nSP"},
      {"scale and shallow depth", "PD10,3;\nPU7,1;\nSP", true, "3", "7"},
      {"depth 0 and below", "PD10,3;\nPU0,0;\nSP", true, "1", "-5"},
      {"skipped and comment lines", conMarca.c_str()},
      {"an SP in the middle, then more", "PD40,10;\nSP\nPD80,20;\nSP1;\nPD0,0;\nSP"},
      {"no SP at the end", "PD40,10;\nPU5,5;"},
      {"from a chosen line", "PU1000,0;\nPD20,30;\nPU0,0;\nSP", false, "1", "100", 1},
      {"a chosen line past the end", "PD20,30;\nSP", true, "1", "100", 5},
      {"an empty list", "", true},
      {"below 0: the move fails", "PD20,30;\nPD-3,30;\nPU0,0;\nSP", false},
      {"scale out of range", "PD20,30;\nSP", false, "40000"},
      // Passes made unchecked and several moves at a time.
      {"fractional starts", "PU10.25,3.5;\nPD200.75,90.125;\nPD3.5,300.25;\nPU0,0;\nSP"},
      // Distances a float apart: which one is larger changes within a move.
      {"near diagonals", "PD1000,999.99994;\nPD0.5,0.50006;\nPD700.25,700;\nPD0,0.00006;\nSP"},
      {"fractional moves after a kept distance", "PD500.5,0;\nPD500.5,90.75;\nSP", true, "1", "100", -1, 0, 37.5f},
      {"targets a float away from whole numbers", "PD99.99994,37.00003;\nPD200.00006,0.99997;\nPD0.00002,300;\nSP"},
      // Just below a power of two a unit step rounds up onto the whole number
      // after next and is held one float short.
      {"steps across powers of two", "PU15.999999,0.5;\nPD40,3;\nPU4194303.75,0.5;\nPD4194310,3.25;\nSP"},
      {"depth out of range", "PD20,30;\nSP", false, "1", "99999"},
      // After unequal whole distances only stepping tells the minor axis's
      // kept distance: a later move that reads it, stepped, needs it exact,
      // one counted at once only its bound; a move along the major axis
      // between them changes only that axis's.
      {"a whole slope, then along its major axis to a fraction", "PD1000,37;\nPD1000,40.5;\nSP"},
      {"a whole slope, then along its minor axis to a fraction", "PD1000,37;\nPD1000.5,37;\nSP"},
      {"slopes, whole moves along one axis, then a fraction", "PD7,300;\nPD7,500;\nPD9,500;\nPD9,500.25;\nPD0,0;\nSP"},
      {"slopes both ways, then along X", "PD1000,37;\nPD0,40;\nPD0.75,40;\nSP"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AjustesMemoria ajustes;
    ajustes.escala = c.escala;
    ajustes.profundidad = c.profundidad;
    EstadoMaquina estado;
    estado.distX = c.distX;
    estado.distY = c.distY;
    esperarComoElEnsayo(partirEnLineas(c.lineas), estado, ajustes, c.inicio, c.exacto);
  }
}

// Random programs of whole and fractional targets, with the tool strokes and
// speeds changing: every one counted exactly.
TEST(TiempoMaquina, ComoElEnsayoEnProgramasAlAzar) {
  std::mt19937 g(7);
  for (int programa = 0; programa < 40; ++programa) {
    SCOPED_TRACE(programa);
    std::vector<std::string> lineas;
    const bool fracciones = programa % 3 == 0;
    for (int i = 0; i < 60; ++i) {
      const char* codigo = g() % 3 == 0 ? "PU" : (g() % 5 == 0 ? "XY" : "PD");
      std::string x = std::to_string(g() % 900), y = std::to_string(g() % 400);
      if (fracciones && g() % 2) x += ".5";
      if (g() % 7 == 0) y = x;  // diagonals
      if (g() % 9 == 0) x = lineas.empty() ? "0" : lineas.back().substr(2, lineas.back().find(',') - 2);
      lineas.push_back(std::string(codigo) + x + "," + y + ";");
    }
    lineas.push_back("PU0,0;");
    lineas.push_back("SP");
    AjustesMemoria ajustes;
    ajustes.perforacion = static_cast<int16_t>(1 + g() % 15);
    ajustes.desplazamiento = static_cast<int16_t>(1 + g() % 15);
    ajustes.profundidad = std::to_string(g() % 200);
    esperarComoElEnsayo(lineas, EstadoMaquina{}, ajustes, -1, true);
  }
}

// Long programs of fractional moves, near diagonals, and moves along one axis
// that step with the distance the move before left.
std::vector<std::string> programaFraccionario(unsigned semilla, int lineas, double lado) {
  std::mt19937 g(semilla);
  std::uniform_real_distribution<double> pos(0, lado);
  std::vector<std::string> r;
  double x = 0, y = 0;
  for (int i = 0; i < lineas; ++i) {
    double nx = pos(g), ny = pos(g);
    switch (g() % 5) {
      case 0:  // a ratio a few floats from 1, either way
        ny = std::fabs(y + (nx - x) * (1 + (static_cast<int>(g() % 5) - 2) * 6e-8));
        break;
      case 1:
        nx = x;
        break;
      case 2:
        ny = y;
        break;
      default:
        break;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%s%.4f,%.4f;", g() % 3 ? "PD" : "PU", nx, ny);
    r.push_back(b);
    x = nx;
    y = ny;
  }
  r.push_back("PU0,0;");
  r.push_back("SP");
  return r;
}

TEST(TiempoMaquina, ComoElEnsayoEnMovimientosFraccionarios) {
  for (unsigned semilla = 1; semilla <= 12; ++semilla) {
    SCOPED_TRACE(semilla);
    esperarComoElEnsayo(programaFraccionario(semilla, 120, semilla % 2 ? 900 : 40), EstadoMaquina{},
                        AjustesMemoria{}, -1, true);
  }
}

// Past its budget of passes the estimate counts the moves left by their
// length and says so; within it, it is the dry run's count. The count from
// the lines has no count past its step limit.
TEST(TiempoMaquina, EstimacionConPresupuesto) {
  const std::vector<std::string> lineas = programaFraccionario(99, 400, 3000);
  const AjustesMemoria ajustes;
  const CuentasEnsayo ensayo = Ensayar(lineas, -1, EstadoMaquina{}, ajustes, INT64_MAX / 4).total;
  const int64_t pasos = ensayo.pasadasXY + ensayo.mediosPasosZ;
  EXPECT_TRUE(ContarLineas(lineas, -1, EstadoMaquina{}, ajustes, pasos));
  EXPECT_FALSE(ContarLineas(lineas, -1, EstadoMaquina{}, ajustes, pasos - 1));

  const int64_t hechas = EstimarCuentas(lineas, EstadoMaquina{}, ajustes).pasadasHechas;
  ASSERT_GT(hechas, ensayo.pasadasXY * 9 / 10);  // almost every move made pass by pass
  struct {
    int64_t presupuesto;
    bool exacta;
  } casos[] = {{kPasadasEstimacion, true}, {hechas, true}, {hechas - 1, false}, {hechas / 3, false}, {0, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.presupuesto);
    const EstimacionCuentas e = EstimarCuentas(lineas, EstadoMaquina{}, ajustes, c.presupuesto);
    EXPECT_EQ(e.exacta, c.exacta);
    EXPECT_LE(e.pasadasHechas, std::max(c.presupuesto, hechas));
    EXPECT_EQ(e.cuentas.ticks, ensayo.ticks);
    EXPECT_EQ(e.cuentas.mediosPasosZ, ensayo.mediosPasosZ);
    if (c.exacta) {
      EXPECT_EQ(e.cuentas.pasadasXY, ensayo.pasadasXY);
    }
    EXPECT_NEAR(static_cast<double>(e.cuentas.pasadasXY) / static_cast<double>(ensayo.pasadasXY), 1.0, 1e-3);
  }

  // Lines the count cannot take go to the dry run, whatever the budget.
  const std::vector<std::string> bajoCero = {"PD20.5,30;", "PD-3,30;", "PU0,0;", "SP"};
  const EstimacionCuentas e = EstimarCuentas(bajoCero, EstadoMaquina{}, ajustes, 0);
  EXPECT_TRUE(e.exacta);
  EXPECT_EQ(e.cuentas.pasadasXY, Ensayar(bajoCero, -1, EstadoMaquina{}, ajustes).total.pasadasXY);
}

TEST(TiempoMaquina, UnaCargaLlenaSeCuentaEntera) {
  // A converted part holds as many lines as one load takes: the count must
  // not leave it to the dry run, with or without its closing "SP".
  for (const bool conFin : {true, false}) {
    std::vector<std::string> lineas;
    for (int32_t i = 0; static_cast<int32_t>(lineas.size()) < kLineasMaximas - 1; ++i)
      lineas.push_back((i % 2 ? "PD" : "PU") + std::to_string(i % 97 * 3) + "," + std::to_string(i % 89 * 2) + ";");
    lineas.push_back(conFin ? "SP" : "PU0,0;");
    SCOPED_TRACE(conFin ? "con SP" : "sin SP");
    esperarComoElEnsayo(lineas, EstadoMaquina{}, AjustesMemoria{}, -1, true);
  }
}

TEST(TiempoMaquina, ComoElEnsayoEnLosEjemplos) {
  int vistos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(VELMORA_EJEMPLOS)) {
    if (entrada.path().extension() != ".cnc") continue;
    ++vistos;
    SCOPED_TRACE(entrada.path().string());
    std::ifstream f(entrada.path(), std::ios::binary);
    ASSERT_TRUE(f);
    std::stringstream texto;
    texto << f.rdbuf();
    esperarComoElEnsayo(partirEnLineas(texto.str()), EstadoMaquina{}, AjustesMemoria{}, -1, true);
  }
  EXPECT_GE(vistos, 3);
}

}  // namespace
}  // namespace velmora
