// The G-code reader on fixtures of its own: Z deciding what is drawn, units
// and incremental moves, parameters without recursion, cycles that end,
// plunges on a move's line, arcs checked at their bulge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::anota;
using prueba::archivoDePrueba;
using prueba::Puntos;
using prueba::puntos;
using prueba::puntosDeCadaTrazo;

std::string error(const std::string& texto) {
  return prueba::textoDeRechazo([&] { leerGcode(texto, {}); });
}

// A drawing's runs, as puntosDeCadaTrazo gives them.
using V = std::vector<Puntos>;

TEST(LectorGcode, ZDecideArcosCiclosYPausas) {
  const DibujoMm d = leerGcode(archivoDePrueba("pieza.nc"), {});
  ASSERT_EQ(d.grupos.size(), 2u);
  const TrazoMm& t = d.grupos[0].trazos.at(0);
  EXPECT_EQ(puntos({t[0], t[1]}), (Puntos{{10, 10}, {20, 10}}));
  EXPECT_EQ(puntos({t.back()}), (Puntos{{30, 20}}));
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i].x <= 20) continue;
    EXPECT_NEAR(std::hypot(t[i].x - 30, t[i].y - 10), 10, 1e-9);  // the G2 arc about (30, 10)
    EXPECT_GE(t[i].y, 10);  // clockwise from the left: over the top
  }
  EXPECT_EQ(d.grupos[1].nombre, "herramienta T2");
  ASSERT_EQ(d.grupos[1].trazos.size(), 2u);
  EXPECT_EQ(puntos(d.grupos[1].trazos[0]), (Puntos{{50, 50}}));
  EXPECT_EQ(puntos(d.grupos[1].trazos[1]), (Puntos{{60, 50}}));
  EXPECT_TRUE(anota(d, "F se ignora"));
  EXPECT_TRUE(anota(d, "S se ignora"));
}

TEST(LectorGcode, UnidadesIncrementalYArcoR) {
  struct Caso {
    const char* nombre;
    std::string texto;
    double zAbajo;
    Puntos esperado;
  };
  const Caso casos[] = {
      {"pulgadas", "G20\nG0X1Y1\nG1Z-0.1\nG1X2\n", 0, {{25.4, 25.4}, {50.8, 25.4}}},
      {"incremental", "G91\nG0X5Y5\nG1Z-1\nX5\nY5\n", 0, {{5, 5}, {10, 5}, {10, 10}}},
      {"G0 con Z abajo dibuja", "G0X1Y1\nG0Z-1\nG0X2Y1\n", 0, {{1, 1}, {2, 1}}},
      {"--z-down 2", "G0X0Y0Z1\nG1X3\nG0Z5\n", 2, {{0, 0}, {3, 0}}},
      {"arco R en sentido antihorario", "G0X10Y0\nG1Z-1\nG3X0Y10R10\n", 0, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    OpcionesLectura op;
    op.zAbajo = c.zAbajo;
    const DibujoMm d = leerGcode(c.texto, op);
    ASSERT_EQ(d.grupos[0].trazos.size(), 1u);
    const TrazoMm& t = d.grupos[0].trazos[0];
    if (!c.esperado.empty()) {
      EXPECT_EQ(puntos(t), c.esperado);
    } else {
      for (const PuntoMm& p : t) EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-9);
      EXPECT_GT(t.size(), 3u);
      EXPECT_NEAR(t.back().y, 10, 1e-9);
    }
  }
  EXPECT_NE(error("G1 X#7\n").find("#7"), std::string::npos);
  EXPECT_NE(error("G0\nG18\n").find("línea 2"), std::string::npos);
}

TEST(LectorGcode, ParametrosCiclosYBajadas) {
  struct Caso {
    const char* nombre;
    const char* texto;
    V esperado;
  };
  const Caso casos[] = {
      {"-#1 conserva el signo", "#1=3\nG0X-#1Y1\nG1Z-1\nG1X0\n", {{{-3, 1}, {0, 1}}}},
      {"## lee el parámetro que nombra otro", "#1=2\n#2=7\n#3=#2\nG0X##1Y#3\nG1Z-1\nX0\n", {{{7, 7}, {0, 7}}}},
      {"G80 termina el ciclo", "G81X1Y1Z-1R1\nX2Y1\nG80\nG0Z1\nX5Y5\nG1Z-1\nX6Y5\nG0Z1\n",
       {{{1, 1}}, {{2, 1}}, {{5, 5}, {6, 5}}}},
      {"Z incremental", "G0X1Y1Z5\nG91\nG1Z-3\nX4\nZ-3\nX4\n", {{{5, 1}, {9, 1}}}},
      {"bajada en la línea del movimiento", "G0X1Y1\nG1X5Y1Z-1\nG0Z5\nX9\n", {{{1, 1}, {5, 1}}}},
      {"subida en la línea del movimiento", "G0X1Y1\nG1Z-1\nG1X5Y1Z2\nX9\n", {{{1, 1}, {5, 1}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(puntosDeCadaTrazo(leerGcode(c.texto, {})), c.esperado);
  }
}

TEST(LectorGcode, ArcosEnSuPuntoMasAlto) {
  struct Caso {
    const char* nombre;
    const char* texto;
    double cx, cy, radio, minY, maxY;
  };
  const Caso casos[] = {
      {"G3 por arriba", "G0X10Y0\nG1Z-1\nG3X-10Y0I-10J0\n", 0, 0, 10, 0, 10},
      {"G2 por abajo", "G0X10Y0\nG1Z-1\nG2X-10Y0I-10J0\n", 0, 0, 10, -10, 0},
      {"G2 R corto", "G0X0Y0\nG1Z-1\nG2X10Y0R10\n", 5, -8.660254, 10, 0, 1.339746},
      {"G2 R negativo: la vuelta larga", "G0X0Y0\nG1Z-1\nG2X10Y0R-10\n", 5, 8.660254, 10, 0, 18.660254},
      // A centre off both axes: I and J each with its own sign.
      {"G2 con I y J", "G0X3Y1\nG1Z-1\nG2X9Y1I3J-4\n", 6, -3, 5, 1, 2},
      {"G20: I y J en pulgadas", "G20\nG0X0Y0\nG1Z-1\nG3X0Y2I0J1\n", 0, 25.4, 25.4, 0, 50.8},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    OpcionesLectura op;
    op.toleranciaMm = 0.001;
    const DibujoMm d = leerGcode(c.texto, op);
    ASSERT_EQ(d.grupos[0].trazos.size(), 1u);
    const TrazoMm& t = d.grupos[0].trazos[0];
    double minY = 1e9, maxY = -1e9;
    for (const PuntoMm& p : t) {
      EXPECT_NEAR(std::hypot(p.x - c.cx, p.y - c.cy), c.radio, 1e-5);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Between its points, no chord leaves the arc by more than the tolerance.
    for (size_t k = 1; k < t.size(); ++k)
      EXPECT_LE(c.radio - std::hypot((t[k - 1].x + t[k].x) / 2 - c.cx, (t[k - 1].y + t[k].y) / 2 - c.cy),
                0.001 + 1e-9)
          << k;
    EXPECT_NEAR(minY, c.minY, 0.002);
    EXPECT_NEAR(maxY, c.maxY, 0.002);
  }
}

TEST(LectorGcode, CambiosDeHerramientaSonPausas) {
  // M6 splits the drawing into groups named by the T word, when there is one.
  const DibujoMm d = leerGcode("G0X1Y1\nG1Z-1\nX2\nG0Z1\nM6\nG0X5Y5\nG1Z-1\nX6\nG0Z1\nT2M6\n"
                               "G0X7Y7\nG1Z-1\nX8\n",
                               {});
  ASSERT_EQ(d.grupos.size(), 3u);
  EXPECT_EQ(d.grupos[1].nombre, "pausa M6");
  EXPECT_EQ(d.grupos[2].nombre, "herramienta T2");
  for (const GrupoMm& g : d.grupos) EXPECT_EQ(g.trazos.size(), 1u);
}

TEST(LectorGcode, NumerosHostilesFallanLimpios) {
  // One '#' after another used to recurse once each and overflow the stack.
  const std::string almohadillas = "G1 X" + std::string(60000, '#') + "1\n";
  EXPECT_NE(error(almohadillas).find("'#' seguidos"), std::string::npos);
  EXPECT_NE(error("#1=" + std::string(60000, '#') + "1\n").find("'#' seguidos"), std::string::npos);
  EXPECT_NE(error("G1 X#7\n").find("#7 no tiene valor"), std::string::npos);
  EXPECT_NE(error("#0=1\n").find("número de parámetro inválido"), std::string::npos);
  EXPECT_NE(error("#1=1.5\nG1 X##1\n").find("#1.5 no tiene valor"), std::string::npos);
  const std::string largo = error("G1 X1" + std::string(5000, '.') + "\n");
  EXPECT_NE(largo.find("no se admite: no es un número"), std::string::npos);
  EXPECT_LT(largo.size(), 200u);  // the number is not echoed whole
}

TEST(LectorGcode, UnaListaCerrada) {
  // Anything outside the list is refused by name and line.
  struct Rechazo {
    const char* texto;
    const char* causa;
  };
  const Rechazo rechazos[] = {
      {"G0X0Y0\nG64 P0.01\n", "línea 2 (byte 7): G64 no se admite"},
      {"G21\nM3 S1000\n", "línea 2 (byte 4): M3 no se admite"},
      {"o100 sub\n", "línea 1 (byte 0): O100 no se admite"},
      {"G18\n", "G18 no se admite: solo el plano XY (G17)"},
      {"G38.2 Z-1\n", "G38.2 no se admite"},
      {"G1 A5\n", "A5 no se admite"},
      {"G1 X[1+2]\n", "las expresiones entre corchetes no se admiten"},
      {"G1 X#<ancho>\n", "los parámetros con nombre (#<...>) no se admiten"},
      {"G0 X1 P2\n", "P y Q solo se admiten en G4 y en los ciclos"},
      {"G1 X1..5\n", "\"1..5\" no se admite: no es un número"},
      {"@G1 X1\n", "el carácter '@' no se admite"},
  };
  for (const Rechazo& r : rechazos) {
    SCOPED_TRACE(r.texto);
    const std::string e = error(r.texto);
    EXPECT_NE(e.find(r.causa), std::string::npos) << e;
    EXPECT_EQ(e.find("número ilegible"), std::string::npos) << e;
  }
  // M2 ends the program: what follows is not read. M0 is a pause; a T word
  // alone changes nothing until M6; F and S are ignored with a note, not a
  // warning.
  const DibujoMm d = leerGcode("G0X0Y0 F300\nG1Z-1\nG1X5 S900\nG0Z1\nM0\nT4\nG0X0Y5\nG1Z-1\nX5\nG0Z1\n"
                               "M6\nG0X0Y9\nG1Z-1\nX5\nM2\nG64\nG1X9\n",
                               {});
  ASSERT_EQ(d.grupos.size(), 3u);
  EXPECT_EQ(d.grupos[1].nombre, "pausa M0");
  EXPECT_EQ(d.grupos[2].nombre, "herramienta T4");
  EXPECT_EQ(puntosDeCadaTrazo(d), (V{{{0, 0}, {5, 0}}, {{0, 5}, {5, 5}}, {{0, 9}, {5, 9}}}));
  for (const char* nota : {"F se ignora (1 vez): la velocidad es la de la máquina",
                           "S se ignora (1 vez): la velocidad es la de la máquina"})
    EXPECT_NE(std::find(d.notas.begin(), d.notas.end(), nota), d.notas.end()) << nota;
  EXPECT_TRUE(d.avisos.empty());
}

}  // namespace
}  // namespace velmora
