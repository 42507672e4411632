// The HPGL reader on fixtures of its own: pens, dialects and refusals,
// asymmetric scaling, arcs and circles checked at every point against their
// exact geometry, labels in the single-stroke font, comments, clipping, and
// instructions passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "import/conversion.h"
#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::archivoDePrueba;
using prueba::avisa;
using prueba::Puntos;
using prueba::puntos;
using prueba::puntosDeCadaTrazo;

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

std::string error(const std::string& texto) {
  return prueba::textoDeRechazo([&] { leerHpgl(texto, {}); });
}

DibujoMm leer(const std::string& texto) {
  OpcionesLectura op;
  op.toleranciaMm = 0.01;
  return leerHpgl(texto, op);
}

// --- pens, dialects, circles and refusals ---

TEST(LectorHpgl, PlumasYComandosJuntosOPartidos) {
  const DibujoMm d = leerHpgl(archivoDePrueba("dos_plumas.plt"), {});
  ASSERT_EQ(d.grupos.size(), 2u);
  EXPECT_EQ(d.grupos[0].nombre, "pluma 1");
  EXPECT_EQ(d.grupos[1].nombre, "pluma 2");
  EXPECT_EQ(puntos(d.grupos[0].trazos.at(0)), (Puntos{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(puntos(d.grupos[1].trazos.at(0)), (Puntos{{20, 20}, {21, 20}, {21, 21}}));
}

TEST(LectorHpgl, Dialectos) {
  struct Caso {
    const char* nombre;
    std::string texto;
    Puntos esperado;  // the last run
  };
  const Caso casos[] = {
      {"sin punto y coma, blancos y decimales", "IN PU 0 0 PD 40.8 , 0 PU", {{0, 0}, {1.02, 0}}},
      {"PD sin pares y luego PA", "IN;PU80,0;PD;PA120,0;", {{2, 0}, {3, 0}}},
      {"escape saltado, etiqueta hasta ETX", "\x1b.(;\x1b%-1BIN;LBPD999,999;\x03PU0,0;PD40,0;", {{0, 0}, {1, 0}}},
      {"DT cambia el terminador", "IN;DT@;LBPD999,999@PU0,0;PD0,40;", {{0, 0}, {0, 1}}},
      {"IP y SC", "IN;IP0,0,4000,4000;SC0,100,0,100;PU0,0;PD100,100;", {{0, 0}, {100, 100}}},
      {"SC de factor", "IN;IP0,0;SC0,2,0,2,2;PU0,0;PD20,0;", {{0, 0}, {1, 0}}},
      {"RO 90", "IN;RO90;PU0,0;PD40,0;", {{0, 0}, {0, 1}}},
      {"EA rectángulo", "IN;PU0,0;EA40,80;", {{0, 0}, {1, 0}, {1, 2}, {0, 2}, {0, 0}}},
      {"ER relativo", "IN;PU40,40;ER40,40;", {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}},
      {"polígono una vez", "IN;PU0,0;PM0;PD40,0,40,40;PM2;EP;FP;", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
      {"minúsculas", "in;pu0,0;pd40,0;", {{0, 0}, {1, 0}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leerHpgl(c.texto, {});
    ASSERT_FALSE(d.grupos[0].trazos.empty());
    EXPECT_EQ(puntos(d.grupos[0].trazos.back()), c.esperado);
  }
  // The polygon is drawn once, not once per EP and FP.
  EXPECT_EQ(leerHpgl("IN;PU0,0;PM0;PD40,0,40,40;PM2;EP;FP;", {}).grupos[0].trazos.size(), 1u);
}

TEST(LectorHpgl, CirculosYArcosDentroDeLaTolerancia) {
  OpcionesLectura op;
  op.toleranciaMm = 0.01;
  const DibujoMm d = leerHpgl("IN;PU400,400;CI200;PU0,0;PD400,0;AA0,0,90;", op);
  ASSERT_EQ(d.grupos[0].trazos.size(), 2u);
  const TrazoMm& ci = d.grupos[0].trazos[0];
  EXPECT_GT(ci.size(), 20u);
  for (size_t i = 0; i < ci.size(); ++i) {
    EXPECT_NEAR(std::hypot(ci[i].x - 10, ci[i].y - 10), 5, 1e-9);
    if (i) {
      // The chord's middle stays within the tolerance of the circle.
      const double mx = (ci[i].x + ci[i - 1].x) / 2, my = (ci[i].y + ci[i - 1].y) / 2;
      EXPECT_LE(5 - std::hypot(mx - 10, my - 10), 0.01 + 1e-12);
    }
  }
  EXPECT_NEAR(ci.front().x, ci.back().x, 1e-9);
  const TrazoMm& aa = d.grupos[0].trazos[1];
  EXPECT_NEAR(aa.back().x, 0, 1e-9);
  EXPECT_NEAR(aa.back().y, 10, 1e-9);
}

TEST(LectorHpgl, AvisosYRechazos) {
  const DibujoMm d = leerHpgl("IN;VS10;VS20;LT;PW0.3;PU0,0;PD40,0;", {});
  EXPECT_TRUE(avisa(d, "VS no afecta al trazado y se ignora (2 veces)"));
  EXPECT_TRUE(avisa(d, "LT"));
  EXPECT_TRUE(avisa(d, "PW"));
  EXPECT_NE(error("IN;PE<=abc;").find("PE"), std::string::npos);
  EXPECT_NE(error("IN;\nPU0,0;PD1,2,3;").find("línea 2"), std::string::npos);
  EXPECT_NE(error("IN;PU0,0;CI999999999999;").find("puntos"), std::string::npos);
}

// --- scaling: X and Y differ, so a factor taken from the wrong axis shows ---

TEST(LectorHpgl, EscalaDistintaEnXYEnPaPrYCi) {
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

TEST(LectorHpgl, CirculoEnUnidadesDeUsuarioYRadioNegativo) {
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

TEST(LectorHpgl, ArcosEnCadaPunto) {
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

TEST(LectorHpgl, EtiquetasEnLaFuenteDeUnTrazo) {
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
      {"SR relativo", "IN;IP0,0,10000,10000;SR2,3;PA0,0;LBH\x03", {1.25, 0, 6.25, 7.5}},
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

TEST(LectorHpgl, ComentariosVentanaEInstruccionesIlegibles) {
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
      {"IW en unidades de usuario", "IN;IP0,0,10000,10000;SC0,100,0,50;IW0,0,10,10;PU-10,5;PD50,5;", {{0, 25}, {25, 25}}, "IW recorta"},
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

// --- polygons, default page, pens, instructions run together ---

TEST(LectorHpgl, PoligonosComoLosTrazaUnTrazador) {
  using V = std::vector<std::vector<std::pair<double, double>>>;
  struct Caso {
    const char* nombre;
    const char* texto;
    V esperado;
  };
  const Caso casos[] = {
      // The open line a figure program writes: the closing point comes after PU.
      {"EP tras PU queda abierto", "IN;PU0,0;PM0;PD400,0,400,400;PU;PM2;EP;", {{{0, 0}, {10, 0}, {10, 10}}}},
      {"EP con la pluma abajo cierra", "IN;PU0,0;PM0;PD400,0,400,400;PM2;EP;", {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
      {"EP salta los tramos con la pluma arriba", "IN;PU0,0;PM0;PD400,0;PU400,400;PD0,400;PM2;EP;",
       {{{0, 0}, {10, 0}}, {{10, 10}, {0, 10}, {0, 0}}}},
      {"FP contornea el relleno cerrado", "IN;PU0,0;PM0;PD400,0,400,400;PU;PM2;FP;",
       {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
      {"PM1 cierra solo con la pluma abajo", "IN;PU0,0;PM0;PD400,0,400,400;PM1;PU800,0;PD1200,0;PU;PM2;EP;",
       {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{20, 0}, {30, 0}}}},
      {"el polígono empieza en la pluma", "IN;PU400,0;PM0;PD800,0;PU;PM2;EP;", {{{10, 0}, {20, 0}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(puntosDeCadaTrazo(leer(c.texto)), c.esperado);
  }
}

TEST(LectorHpgl, ScSinIpTomaLaPaginaA4Apaisada) {
  // P1 (603, 521) and P2 (10603, 7721): 250 x 180 mm from (15.075, 13.025).
  const DibujoMm d = leer("IN;SC0,100,0,100;PU0,0;PD100,100;");
  EXPECT_EQ(puntosDeCadaTrazo(d), (std::vector<Puntos>{{{15.075, 13.025}, {265.075, 193.025}}}));
  EXPECT_TRUE(std::any_of(d.notas.begin(), d.notas.end(), [](const std::string& n) {
    return n.find("SC sin IP: se suponen P1 (603, 521) y P2 (10603, 7721)") != std::string::npos;
  }));
  EXPECT_EQ(leer("IN;IP0,0,4000,4000;SC0,100,0,100;PU0,0;PD100,100;").notas.size(), 1u);
}

TEST(LectorHpgl, InstruccionesSinSeparadores) {
  // Set-up written without ';' after BP: each instruction ends at the next
  // mnemonic, BP's kind and value pairs (a quoted name among them) too.
  const char* casos[] = {
      "BPINPS4000,4000PAIP0,0,4000,4000SC0,100,0,100SP1PU0,0PD100,100",
      "BP1,\"plano;1\",5,1INIP0,0,4000,4000SC0,100,0,100SP1PU0,0PD100,100",
  };
  for (const char* texto : casos) {
    SCOPED_TRACE(texto);
    const DibujoMm d = leer(texto);
    ASSERT_EQ(d.grupos.size(), 1u);
    EXPECT_EQ(d.grupos[0].nombre, "pluma 1");
    EXPECT_EQ(puntosDeCadaTrazo(d), (std::vector<Puntos>{{{0, 0}, {100, 100}}}));
  }
}

TEST(LectorHpgl, UnGrupoPorPlumaEnSuOrden) {
  // Pen 3 draws nothing; pens 2 and 1 come back.
  const std::string texto =
      "IN;SP2;PU0,0;PD400,0;SP1;PU0,400;PD400,400;SP2;PU0,800;PD400,800;SP3;PU;SP1;PU0,1200;PD400,1200;";
  const DibujoMm d = leer(texto);
  ASSERT_EQ(d.grupos.size(), 2u);
  EXPECT_EQ(d.grupos[0].nombre, "pluma 1");
  EXPECT_EQ(d.grupos[1].nombre, "pluma 2");
  EXPECT_EQ(d.grupos[0].trazos.size(), 2u);
  EXPECT_EQ(d.grupos[1].trazos.size(), 2u);
  OpcionesImportacion op;
  const Conversion c = Convertir(texto, "a.plt", op);
  EXPECT_EQ(c.programa.pausas, (std::vector<std::string>{"pluma 2"}));
}

TEST(LectorHpgl, EtiquetasSinFinYTamanosImposibles) {
  // A label with no terminator ends at 1,000 characters; what follows is
  // read as instructions again.
  const std::string larga = "IN;SI0.4,0.6;PA0,0;LB" + std::string(1500, 'H') + "PU0,400;PD400,400;";
  const DibujoMm d = leer(larga);
  EXPECT_TRUE(avisa(d, "1 etiqueta LB no termina antes de 1000 caracteres, la primera en línea 1 (byte 19)"))
      << (d.avisos.empty() ? "" : d.avisos.front());
  EXPECT_NEAR(caja(trazos(d)).x1, 999 * 6 + 5, 1e-6);
  const DibujoMm corta = leer("IN;PU0,0;PD400,0;PU;LBHOLA");
  EXPECT_TRUE(avisa(corta, "1 etiqueta LB no termina"));
  // Sizes that are not numbers or beyond a plotter's are passed over with a
  // warning: the label keeps the size it had (capitals 6 mm high).
  for (const char* tamano : {"SI1e30,1e30;", "SInan,nan;", "SIinf,1;", "SR200,1;", "SI-120,1;"}) {
    SCOPED_TRACE(tamano);
    const DibujoMm t = leer(std::string("IN;SI0.4,0.6;") + tamano + "PA0,0;LBH\x03");
    EXPECT_TRUE(avisa(t, "se salta 1 instrucción ilegible"));
    EXPECT_NEAR(caja(trazos(t)).y1, 6, 1e-9);
  }
  // --text none leaves labels out, and says so.
  OpcionesLectura op;
  op.texto = TextoSvg::Ninguno;
  const DibujoMm sin = leerHpgl("IN;PA0,0;LBH\x03LBOTRA\x03PU0,400;PD400,400;", op);
  EXPECT_EQ(trazos(sin).size(), 1u);
  EXPECT_TRUE(std::any_of(sin.notas.begin(), sin.notas.end(),
                          [](const std::string& n) { return n == "2 etiquetas LB sin dibujar (--text none)"; }));
}

}  // namespace
}  // namespace velmora
