// The HPGL reader on fixtures of its own: asymmetric scaling, arcs and
// circles checked at every point against their exact geometry, labels in the
// single-stroke font, comments, clipping, and instructions passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

struct Caja {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
};

Caja caja(const std::vector<TrazoMm>& ts) {
  Caja c;
  for (const auto& t : ts)
    for (const auto& p : t) {
      c.x0 = std::min(c.x0, p.x), c.x1 = std::max(c.x1, p.x);
      c.y0 = std::min(c.y0, p.y), c.y1 = std::max(c.y1, p.y);
    }
  return c;
}

const std::vector<TrazoMm>& trazos(const DibujoMm& d) { return d.grupos.at(0).trazos; }

bool avisa(const DibujoMm& d, const std::string& texto) {
  return std::any_of(d.avisos.begin(), d.avisos.end(),
                     [&](const std::string& a) { return a.find(texto) != std::string::npos; });
}

std::string error(const std::string& texto) {
  return prueba::textoDeRechazo([&] { leerHpgl(texto, {}); });
}

DibujoMm leer(const std::string& texto) {
  OpcionesLectura op;
  op.toleranciaMm = 0.01;
  return leerHpgl(texto, op);
}

// --- scaling: X and Y differ, so a factor taken from the wrong axis shows ---

TEST(Hpgl, EscalaDistintaEnXYEnPaPrYCi) {
  struct Caso {
    const char* nombre;
    const char* texto;
    PuntoMm fin;  // the first run's last point
  };
  // IP 0,0 .. 100 mm square; SC 0..100 in X, 0..50 in Y: 1 mm per unit in
  // X, 2 mm per unit in Y.
  const char* escala = "IN;IP0,0,4000,4000;SC0,100,0,50;";
  const Caso casos[] = {
      {"PA", "PU0,0;PD50,25;", {50, 50}},
      {"PR en unidades de usuario", "PU10,10;PD;PR10,5;", {20, 30}},
      {"SC de factor", "SC0,40,0,120,2;PU0,0;PD10,10;", {10, 30}},
      {"SC isótropo toma el factor menor", "SC0,100,0,50,1;PU0,0;PD100,50;", {100, 50}},
      {"ER relativo", "PU10,10;ER10,5;", {10, 20}},
      // IP with only P1 keeps P2-P1, 100 x 200 mm: 1 mm per unit in X, 4 in Y.
      {"IP de un punto", "IP0,0,4000,8000;IP400,400;PU0,0;PD100,50;", {110, 210}},
      // RO turns the plotter's axes; (40, 10) mm before the turn.
      {"RO 90", "RO90;PU0,0;PD40,10;", {-20, 40}},
      {"RO 270", "RO270;PU0,0;PD40,10;", {20, -40}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(std::string(escala) + c.texto);
    ASSERT_FALSE(trazos(d).empty());
    EXPECT_NEAR(trazos(d)[0].back().x, c.fin.x, 1e-9);
    EXPECT_NEAR(trazos(d)[0].back().y, c.fin.y, 1e-9);
  }
}

TEST(Hpgl, CirculoEnUnidadesDeUsuarioYRadioNegativo) {
  // 2 mm per user unit on both axes: CI 5 at (50, 20) is a 10 mm circle
  // about (100, 40) mm.
  for (const char* radio : {"5", "-5"}) {
    SCOPED_TRACE(radio);
    const DibujoMm d = leer(std::string("IN;IP0,0,8000,8000;SC0,100,0,100;PU50,20;CI") + radio + ";");
    ASSERT_EQ(trazos(d).size(), 1u);
    const TrazoMm& t = trazos(d)[0];
    for (const PuntoMm& p : t) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 40), 10, 1e-9);
    // Every chord within the tolerance of the circle as drawn, in mm: the
    // user units' scale counts.
    for (size_t k = 1; k < t.size(); ++k)
      EXPECT_LE(10 - std::hypot((t[k - 1].x + t[k].x) / 2 - 100, (t[k - 1].y + t[k].y) / 2 - 40), 0.01 + 1e-9) << k;
    const Caja c = caja(trazos(d));
    EXPECT_NEAR(c.y1, 50, 0.01);
    EXPECT_NEAR(c.x0, 90, 0.01);
    // A negative radius starts at 180 degrees.
    EXPECT_NEAR(t.front().x, radio[0] == '-' ? 90 : 110, 1e-9);
    EXPECT_NEAR(t.front().y, 40, 1e-9);
  }
}

// --- arcs: every point on the exact circle, on the side the arc runs ---

struct Arco {
  const char* nombre;
  const char* texto;
  PuntoMm centro;
  double radio;
  Caja esperada;  // the drawn arc's extent, to the tolerance
  PuntoMm fin;
};

TEST(Hpgl, ArcosEnCadaPunto) {
  const Arco casos[] = {
      // From (10, 0) a quarter turn counter-clockwise about the origin:
      // through the first quadrant, ending at (0, 10).
      {"AA antihorario", "IN;PU400,0;PD;AA0,0,90;", {0, 0}, 10, {0, 0, 10, 10}, {0, 10}},
      {"AA horario", "IN;PU400,0;PD;AA0,0,-90;", {0, 0}, 10, {0, -10, 10, 0}, {0, -10}},
      {"AR relativo", "IN;PU400,0;PD;AR-400,0,180;", {0, 0}, 10, {-10, 0, 10, 10}, {-10, 0}},
      // Through (0, 0), (2, 6) and (20, 0): the circle about (10, 0) of
      // radius 10, clockwise over its top.
      {"AT por arriba", "IN;PU0,0;PD;AT80,240,800,0;", {10, 0}, 10, {0, 0, 20, 10}, {20, 0}},
      // Through (18, -6): counter-clockwise under the bottom.
      {"AT por abajo", "IN;PU0,0;PD;AT720,-240,800,0;", {10, 0}, 10, {0, -10, 20, 0}, {20, 0}},
      // Over the top to (18, -6): the long way round, past (20, 0).
      {"AT la vuelta larga", "IN;PU0,0;PD;AT400,400,720,-240;", {10, 0}, 10, {0, -6, 20, 10}, {18, -6}},
      {"RT relativo", "IN;PU200,200;PD;RT80,240,800,0;", {15, 5}, 10, {5, 5, 25, 15}, {25, 5}},
  };
  for (const Arco& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(c.texto);
    ASSERT_EQ(trazos(d).size(), 1u);
    const TrazoMm& t = trazos(d)[0];
    EXPECT_GT(t.size(), 8u);
    for (const PuntoMm& p : t) EXPECT_NEAR(std::hypot(p.x - c.centro.x, p.y - c.centro.y), c.radio, 1e-9);
    const Caja k = caja(trazos(d));
    EXPECT_NEAR(k.x0, c.esperada.x0, 0.01);
    EXPECT_NEAR(k.y0, c.esperada.y0, 0.01);
    EXPECT_NEAR(k.x1, c.esperada.x1, 0.01);
    EXPECT_NEAR(k.y1, c.esperada.y1, 0.01);
    EXPECT_NEAR(t.back().x, c.fin.x, 1e-12);
    EXPECT_NEAR(t.back().y, c.fin.y, 1e-12);
  }
  // Three points on a line draw the straight segment; with the pen up an arc
  // only moves it.
  EXPECT_EQ(leer("IN;PU0,0;PD;AT400,0,800,0;").grupos[0].trazos.at(0).size(), 2u);
  const DibujoMm arriba = leer("IN;PU400,0;AA0,0,90;PD0,0;");
  EXPECT_NEAR(trazos(arriba).at(0).front().y, 10, 1e-9);
}

// --- labels ---

TEST(Hpgl, EtiquetasEnLaFuenteDeUnTrazo) {
  struct Caso {
    const char* nombre;
    const char* texto;
    Caja esperada;
  };
  // SI 0.4,0.6: capitals 6 mm high and 4 mm wide, in cells of 6 mm; the
  // font's "H" stands in the middle of its cell.
  const double a = 1, b = 5;  // the "H"'s stems, from the cell's left
  const Caso casos[] = {
      {"LO 1", "IN;SI0.4,0.6;PA0,0;LBH\x03", {a, 0, b, 6}},
      {"dos letras", "IN;SI0.4,0.6;PA0,0;LBHH\x03", {a, 0, b + 6, 6}},
      {"DT propio", "IN;SI0.4,0.6;DT@;PA0,0;LBH@", {a, 0, b, 6}},
      {"DI hacia arriba", "IN;SI0.4,0.6;DI0,1;PA0,0;LBH\x03", {-6, a, 0, b}},
      {"DR relativo a P1 P2", "IN;IP0,0,4000,8000;SI0.4,0.6;DR0,1;PA0,0;LBH\x03", {-6, a, 0, b}},
      {"SL inclina", "IN;SI0.4,0.6;SL0.5;PA0,0;LBH\x03", {a, 0, b + 3, 6}},
      {"LO 5 centrado", "IN;SI0.4,0.6;LO5;PA400,400;LBH\x03", {10 - 3 + a, 7, 10 - 3 + b, 13}},
      {"LO 9 arriba a la derecha", "IN;SI0.4,0.6;LO9;PA400,400;LBH\x03", {4 + a, 4, 4 + b, 10}},
      // Every other corner and middle: the columns go left, centre, right,
      // and in each the rows go from the base up.
      {"LO 2 al medio a la izquierda", "IN;SI0.4,0.6;LO2;PA400,400;LBH\x03", {10 + a, 7, 10 + b, 13}},
      {"LO 3 arriba a la izquierda", "IN;SI0.4,0.6;LO3;PA400,400;LBH\x03", {10 + a, 4, 10 + b, 10}},
      {"LO 4 abajo al centro", "IN;SI0.4,0.6;LO4;PA400,400;LBH\x03", {7 + a, 10, 7 + b, 16}},
      {"LO 6 arriba al centro", "IN;SI0.4,0.6;LO6;PA400,400;LBH\x03", {7 + a, 4, 7 + b, 10}},
      {"LO 7 abajo a la derecha", "IN;SI0.4,0.6;LO7;PA400,400;LBH\x03", {4 + a, 10, 4 + b, 16}},
      {"LO 8 al medio a la derecha", "IN;SI0.4,0.6;LO8;PA400,400;LBH\x03", {4 + a, 7, 4 + b, 13}},
      {"LO 11 desplazado", "IN;SI0.4,0.6;LO11;PA0,0;LBH\x03", {2 + a, 3, 2 + b, 9}},
      {"CP dos espacios", "IN;SI0.4,0.6;PA0,0;CP2,0;LBH\x03", {12 + a, 0, 12 + b, 6}},
      {"segunda línea", "IN;SI0.4,0.6;PA0,0;LBH\r\nH\x03", {a, -12, b, 6}},
      {"CP sin parámetros: al inicio de la línea siguiente", "IN;SI0.4,0.6;PA0,0;LBH\x03" "CP;LBH\x03", {a, -12, b, 6}},
      {"SR relativo", "IN;SR2,3;PA0,0;LBH\x03", {1.25, 0, 6.25, 7.5}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(c.texto);
    ASSERT_FALSE(trazos(d).empty());
    const Caja k = caja(trazos(d));
    EXPECT_NEAR(k.x0, c.esperada.x0, 1e-9);
    EXPECT_NEAR(k.y0, c.esperada.y0, 1e-9);
    EXPECT_NEAR(k.x1, c.esperada.x1, 1e-9);
    EXPECT_NEAR(k.y1, c.esperada.y1, 1e-9);
  }
  // CP moves by cells measured on P2-P1, which differ in X and Y: the pen's
  // place after the move is the drawn run's first point.
  struct Movido {
    const char* nombre;
    const char* texto;
    PuntoMm inicio;
  };
  const Movido movidos[] = {
      // SR 2,3 of 100 x 200 mm: cells 2 mm wide, 6 mm high; a line is two
      // heights.
      {"SR alto del eje Y", "IN;IP0,0,4000,8000;SR2,3;PA0,0;CP0,1;PD0,0;", {0, 12}},
      // DR 1,1 on 100 x 200 mm points at atan(2); one cell of 6 mm along it.
      {"DR en P1 P2 no cuadrado", "IN;IP0,0,4000,8000;SI0.4,0.6;DR1,1;PA0,0;CP1,0;PD0,0;",
       {6 / std::sqrt(5.0), 12 / std::sqrt(5.0)}},
  };
  for (const Movido& m : movidos) {
    SCOPED_TRACE(m.nombre);
    const DibujoMm d = leer(m.texto);
    ASSERT_FALSE(trazos(d).empty());
    EXPECT_NEAR(trazos(d)[0].front().x, m.inicio.x, 1e-9);
    EXPECT_NEAR(trazos(d)[0].front().y, m.inicio.y, 1e-9);
  }
  // After a label the pen stands after its last character, in its own state.
  const DibujoMm d = leer("IN;SI0.4,0.6;PA0,0;LBH\x03PD;PA0,40;");
  ASSERT_GE(trazos(d).size(), 2u);
  EXPECT_NEAR(trazos(d).back().front().x, 6, 1e-9);
  EXPECT_NEAR(trazos(d).back().back().x, 0, 1e-9);
  const DibujoMm raro = leer("IN;PA0,0;LB\xC3\xA9H\x03");
  EXPECT_TRUE(avisa(raro, "no tienen glifo"));
}

// --- comments, clipping, instructions passed over ---

TEST(Hpgl, ComentariosVentanaEInstruccionesIlegibles) {
  struct Caso {
    const char* nombre;
    const char* texto;
    std::vector<std::pair<double, double>> tramo;  // the last run's ends
    const char* aviso;
  };
  const Caso casos[] = {
      {"CO entre comillas", "IN;CO \"CI;PD\";PU0,0;PD400,0;", {{0, 0}, {10, 0}}, nullptr},
      {"CO sin comillas", "IN;CO CIRCLE OF PEN 2;PU0,0;PD400,0;", {{0, 0}, {10, 0}}, nullptr},
      {"CO hasta el fin de línea", "IN;CO dibujo\nPU0,0;PD400,0;", {{0, 0}, {10, 0}}, nullptr},
      {"BP con nombre", "BP1,\"a;b\";IN;PU0,0;PD400,0;", {{0, 0}, {10, 0}}, nullptr},
      {"IW recorta", "IN;IW0,0,400,400;PU-400,200;PD800,200;", {{0, 5}, {10, 5}}, "IW recorta 1 tramos"},
      // The window in user units: 100 x 200 plotter units per unit.
      {"IW en unidades de usuario", "IN;SC0,100,0,50;IW0,0,10,10;PU-10,5;PD50,5;", {{0, 25}, {25, 25}}, "IW recorta"},
      {"IW sale y vuelve", "IN;IW0,0,400,400;PU200,200;PD800,200,800,300,200,300;", {{10, 7.5}, {5, 7.5}}, "IW"},
      {"número ilegible", "IN;PU0,0;PD400,0;PD1.2.3;PD400,400;", {{0, 0}, {10, 0}, {10, 10}}, "línea 1 (byte 17): número ilegible"},
      {"coordenadas sin pareja", "IN;PU0,0;PD1,2,3;PU0,0;PD0,400;", {{0, 0}, {0, 10}}, "línea 1 (byte 9)"},
      {"RO fuera de rango", "IN;RO45;PU0,0;PD400,0;", {{0, 0}, {10, 0}}, "RO admite"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(c.texto);
    ASSERT_FALSE(trazos(d).empty());
    const TrazoMm& t = trazos(d).back();
    ASSERT_EQ(t.size(), c.tramo.size());
    for (size_t k = 0; k < t.size(); ++k) {
      EXPECT_NEAR(t[k].x, c.tramo[k].first, 1e-9);
      EXPECT_NEAR(t[k].y, c.tramo[k].second, 1e-9);
    }
    if (c.aviso) {
      EXPECT_TRUE(avisa(d, c.aviso)) << (d.avisos.empty() ? "" : d.avisos.back());
    }
  }
  // Only a file from which nothing can be drawn fails, saying what was left out.
  EXPECT_NE(error("IN;\nPD1,2,3;").find("línea 2"), std::string::npos);
  EXPECT_NE(error("IN;PE<=abc;").find("PE"), std::string::npos);
  EXPECT_NE(error("IN;IW0,0,10,10;PU400,400;PD800,400;").find("IW"), std::string::npos);
  EXPECT_EQ(error("IN;SP1;"), "");  // nothing to draw and nothing left out
  std::string basura = "IN;PU0,0;PD400,0;";
  for (int k = 0; k < 10001; ++k) basura += "PD1.2.3;";
  EXPECT_NE(error(basura).find("más de 10000 instrucciones ilegibles"), std::string::npos);
}

}  // namespace
}  // namespace velmora
