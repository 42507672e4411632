// The SVG reader on drawings of its own, each with the outline it must give.
// Pages are 200 x 100 mm with one user unit a millimetre unless a case says
// otherwise, so a point (x, y) of the file lands at (x, 100 - y); fixtures
// are asymmetric so that a swapped axis shows, and curves are checked at
// their inner points against their exact geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/construccion_prueba.h"
#include "import/fuentes.h"
#include "import/lectores.h"
#include "import/prueba_comun.h"
#include "import/svg_interno.h"

namespace velmora {
namespace {

using prueba::anota;
using prueba::archivoDePrueba;
using prueba::avisa;
using prueba::Puntos;
using prueba::puntos;

// Only DejaVu fonts, whatever the machine has installed.
const bool fuentesDePrueba = [] { return setenv("FONTCONFIG_FILE", VELMORA_FUENTES_PRUEBA, 1) == 0; }();

std::string pagina(const std::string& cuerpo,
                   const std::string& atributos = "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 200 100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + atributos +
         ">" + cuerpo + "</svg>";
}
// A page of the same 200 x 100 user units on 100 x 50 mm, half a millimetre
// each.
const char* const medioMilimetro = "width=\"100mm\" height=\"50mm\" viewBox=\"0 0 200 100\"";

DibujoMm leer(const std::string& texto, bool recortar = true, Presupuesto* presupuesto = nullptr,
             TextoSvg modo = TextoSvg::Contorno) {
  EXPECT_TRUE(fuentesDePrueba);
  OpcionesLectura op;
  op.texto = modo;
  op.toleranciaMm = 0.01;
  op.recortarPagina = recortar;
  op.presupuesto = presupuesto;
  return leerSvg(texto, op);
}

const std::vector<TrazoMm>& trazos(const DibujoMm& d) { return d.grupos.at(0).trazos; }

// The file's user point of a page point (the page's y flipped back).
PuntoMm usuario(const PuntoMm& p) { return {p.x, 100 - p.y}; }

void cerca(const PuntoMm& p, PuntoMm esperado, double tol = 1e-6) {
  EXPECT_NEAR(p.x, esperado.x, tol);
  EXPECT_NEAR(p.y, esperado.y, tol);
}
// A run's ends, in page millimetres.
void extremos(const TrazoMm& t, PuntoMm a, PuntoMm b, double tol = 1e-6) {
  ASSERT_GE(t.size(), 2u);
  cerca(t.front(), a, tol);
  cerca(t.back(), b, tol);
}

std::string error(const std::function<void()>& f) { return prueba::textoDeRechazo(f); }

struct Caja {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  double ancho() const { return x1 - x0; }
  double alto() const { return y1 - y0; }
};

// The smallest upright box around every point drawn.
Caja caja(const DibujoMm& d) {
  Caja c;
  for (const TrazoMm& t : trazos(d))
    for (const PuntoMm& p : t) {
      c.x0 = std::min(c.x0, p.x);
      c.y0 = std::min(c.y0, p.y);
      c.x1 = std::max(c.x1, p.x);
      c.y1 = std::max(c.y1, p.y);
    }
  return c;
}

// The distance from p to a curve given by its points at parameter 0..1.
double distanciaACurva(const PuntoMm& p, const std::function<PuntoMm(double)>& curva) {
  double mejor = INFINITY;
  for (int k = 0; k <= 20000; ++k) {
    const PuntoMm q = curva(k / 20000.0);
    mejor = std::min(mejor, std::hypot(q.x - p.x, q.y - p.y));
  }
  return mejor;
}

PuntoMm cubica(PuntoMm a, PuntoMm b, PuntoMm c, PuntoMm d, double u) {
  const double v = 1 - u;
  return {v * v * v * a.x + 3 * v * v * u * b.x + 3 * v * u * u * c.x + u * u * u * d.x,
          v * v * v * a.y + 3 * v * v * u * b.y + 3 * v * u * u * c.y + u * u * u * d.y};
}
PuntoMm cuadratica(PuntoMm a, PuntoMm b, PuntoMm c, double u) {
  const double v = 1 - u;
  return {v * v * a.x + 2 * v * u * b.x + u * u * c.x, v * v * a.y + 2 * v * u * b.y + u * u * c.y};
}

// --- shapes, units and path geometry ---

TEST(LectorSvg, FormasTransformacionesUsosYEstilos) {
  OpcionesLectura op;
  op.toleranciaMm = 0.01;
  op.texto = TextoSvg::Ninguno;  // its text is drawn in the text cases below
  const DibujoMm d = leerSvg(archivoDePrueba("formas.svg"), op);
  const auto& t = d.grupos.at(0).trazos;
  ASSERT_EQ(t.size(), 7u);  // line, rect, circle, polyline, symbol, path in defs, rounded rect
  EXPECT_EQ(puntos(t[0]), (Puntos{{0, 50}, {100, 0}}));  // Y flipped about the 50 mm page
  EXPECT_EQ(puntos(t[1]), (Puntos{{5, 45}, {15, 45}, {15, 40}, {5, 40}, {5, 45}}));
  for (const PuntoMm& p : t[2]) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 25), 10, 1e-9);
  EXPECT_EQ(puntos(t[3]), (Puntos{{5, 50}, {10, 50}, {10, 45}}));  // translate then scale
  EXPECT_EQ(puntos(t[4]), (Puntos{{75, 10}, {80, 10}, {80, 5}}));   // the symbol at x, y
  EXPECT_EQ(puntos(t[5]), (Puntos{{0, 50}, {0, 48}}));              // rotate(90): +x goes down the page
  // The rounded rectangle: closed, inside its box, its corners cut.
  const TrazoMm& r = t[6];
  EXPECT_NEAR(r.front().x, r.back().x, 1e-9);
  EXPECT_NEAR(r.front().y, r.back().y, 1e-9);
  for (const PuntoMm& p : r) {
    EXPECT_GE(p.x, 20 - 1e-9);
    EXPECT_LE(p.x, 40 + 1e-9);
    EXPECT_GT(std::hypot(p.x - 20, p.y - 10), 0.5);  // no point on the sharp corner
  }
  EXPECT_TRUE(avisa(d, "texto"));
  EXPECT_TRUE(anota(d, "100 x 50 mm"));
}

TEST(LectorSvg, GramaticaDeTrayectos) {
  struct Caso {
    const char* d;
    Puntos fin;  // the last point of the last run, in user units of this page (1 mm each)
    size_t trazos;
  };
  const Caso casos[] = {
      {"M0,0 L10,0 20,10", {{20, 90}}, 1},                 // implicit L repeats
      {"m10 10 10 0 0 10z", {{10, 90}}, 1},                // relative, implicit l, closed
      {"M0-0L.5.5-1-1", {{-1, 101}}, 1},                   // numbers run together
      {"M0,0 H5 V5 h-5 v-5", {{0, 100}}, 1},
      {"M0 0 1e1 0", {{10, 100}}, 1},                      // exponent
      {"M0,0 Q5,10 10,0 T20,0", {{20, 100}}, 1},
      {"M0,0 C0,10 10,10 10,0 S20,-10 20,0", {{20, 100}}, 1},
      {"M0,0 A5,5 0 0,1 10,0", {{10, 100}}, 1},
      {"M0,0 a5 5 0 1110 0", {{10, 100}}, 1},              // compact arc flags
      {"M0,0 L1,1 M5,5 L6,6", {{6, 94}}, 2},
      {"M0,0 L1,1 Z L3,3", {{3, 97}}, 2},                  // after Z from the start again
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.d);
    // Some of these leave the page: not clipped here.
    const DibujoMm d = leer(pagina(std::string("<path d=\"") + c.d + "\"/>",
                                   "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""),
                            false);
    ASSERT_EQ(d.grupos[0].trazos.size(), c.trazos);
    EXPECT_EQ(puntos({d.grupos[0].trazos.back().back()}), c.fin);
  }
  // A malformed path is drawn up to its error, with a warning naming it.
  EXPECT_TRUE(avisa(leer(pagina("<path d=\"L10,10\"/><path d=\"M0,0 H1\"/>", medioMilimetro)), "no empiezan con M"));
  EXPECT_TRUE(avisa(leer(pagina("<path d=\"M0,0 H1 X10\"/>", medioMilimetro)), "desconocida"));
  // Only a file from which nothing can be drawn is refused.
  EXPECT_NE(error([] { leer(pagina("<path d=\"M0,0 X10\"/>", medioMilimetro)); }).find("desconocida"),
            std::string::npos);
  const DibujoMm cortado = leer(pagina("<path d=\"M0,0 L10,0 L10\"/>", medioMilimetro));
  EXPECT_TRUE(avisa(cortado, "ilegibles"));
  ASSERT_EQ(cortado.grupos[0].trazos.size(), 1u);
  EXPECT_EQ(puntos(cortado.grupos[0].trazos[0]), (Puntos{{0, 50}, {5, 50}}));
}

TEST(LectorSvg, CurvasDentroDeLaTolerancia) {
  for (double tol : {0.5, 0.05, 0.005}) {
    SCOPED_TRACE(tol);
    OpcionesLectura op;
    op.toleranciaMm = tol;
    op.recortarPagina = false;
    const DibujoMm d = leerSvg(pagina("<path d=\"M0,0 C0,100 100,100 100,0 A50,30 20 0,1 0,0\"/>",
                                      "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""),
                               op);
    const TrazoMm& t = d.grupos[0].trazos.at(0);
    // The true curves, densely sampled (y flipped as the reader flips it).
    std::vector<PuntoMm> verdad;
    for (int k = 0; k <= 20000; ++k) {
      const double u = k / 20000.0, v = 1 - u;
      verdad.push_back({3 * v * u * u * 100 + u * u * u * 100, 100 - (3 * v * v * u * 100 + 3 * v * u * u * 100)});
    }
    size_t enCubica = 0;
    for (size_t i = 1; i < t.size() && t[i].x > 0 && t[i - 1].y <= 100; ++i) {
      if (t[i - 1].y < 100 - 1e-9 && t[i].y >= 100 - 1e-9 && i > 1) break;
      const PuntoMm medio{(t[i].x + t[i - 1].x) / 2, (t[i].y + t[i - 1].y) / 2};
      double mejor = INFINITY;
      for (const PuntoMm& p : verdad) mejor = std::min(mejor, std::hypot(p.x - medio.x, p.y - medio.y));
      EXPECT_LE(mejor, tol * 1.01 + 0.006);
      ++enCubica;
    }
    EXPECT_GT(enCubica, 3u);
    EXPECT_NEAR(t.back().x, 0, 1e-9);
    EXPECT_NEAR(t.back().y, 100, 1e-9);
  }
}

TEST(LectorSvg, ArcosSobreSuElipseExactaConBanderasYGiroEnGrados) {
  // An ellipse about (100, 50), radii 60 and 25, its axes turned 30 degrees;
  // the arc runs from its angle 0 to its angle 120. The small arc in the
  // positive sense and the large one in the negative sense are on this
  // ellipse; the other two flag pairs take the mirrored centre.
  const double cx = 100, cy = 50, rx = 60, ry = 25, phi = 30 * M_PI / 180;
  auto punto = [&](double grados) {
    const double a = grados * M_PI / 180;
    return PuntoMm{cx + rx * std::cos(a) * std::cos(phi) - ry * std::sin(a) * std::sin(phi),
                   cy + rx * std::cos(a) * std::sin(phi) + ry * std::sin(a) * std::cos(phi)};
  };
  auto enElipse = [&](PuntoMm p) {
    const double dx = p.x - cx, dy = p.y - cy;
    const double u = std::cos(phi) * dx + std::sin(phi) * dy, v = -std::sin(phi) * dx + std::cos(phi) * dy;
    return std::fabs(std::hypot(u / rx, v / ry) - 1) < 1e-9;
  };
  const PuntoMm a = punto(0), b = punto(120);
  struct Caso {
    int grande, positivo;
    bool mismaElipse;
    double medio;  // the arc's middle angle on this ellipse
  };
  for (const Caso& c : {Caso{0, 1, true, 60}, Caso{1, 0, true, -120}, Caso{0, 0, false, 0}, Caso{1, 1, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "banderas " << c.grande << "," << c.positivo);
    char d[200];
    std::snprintf(d, sizeof d, "<path d=\"M%.12g,%.12g A60,25 30 %d,%d %.12g,%.12g\"/>", a.x, a.y, c.grande,
                  c.positivo, b.x, b.y);
    const DibujoMm dib = leer(pagina(d), false);
    ASSERT_EQ(trazos(dib).size(), 1u);
    const TrazoMm& t = trazos(dib)[0];
    ASSERT_GT(t.size(), 8u);
    cerca(usuario(t.front()), a);
    cerca(usuario(t.back()), b);
    int fuera = 0;
    for (const PuntoMm& p : t) fuera += !enElipse(usuario(p));
    if (!c.mismaElipse) {
      EXPECT_GT(fuera, 4);
      continue;
    }
    EXPECT_EQ(fuera, 0);
    // The run passes through the arc's middle within the tolerance.
    const PuntoMm m = punto(c.medio);
    double mejor = INFINITY;
    for (size_t i = 1; i < t.size(); ++i) {
      const PuntoMm p = usuario(t[i - 1]), q = usuario(t[i]);
      for (int k = 0; k <= 100; ++k) {
        const double u = k / 100.0;
        mejor = std::min(mejor, std::hypot(p.x + (q.x - p.x) * u - m.x, p.y + (q.y - p.y) * u - m.y));
      }
    }
    EXPECT_LT(mejor, 0.011);
  }
}

TEST(LectorSvg, CurvasSuavesReflejanElPuntoDeControl) {
  struct Caso {
    const char* d;
    std::function<PuntoMm(double)> segunda;  // the exact second curve, user units
  };
  const Caso casos[] = {
      {"M10,10 C20,0 40,0 50,10 S80,30 90,10",
       [](double u) { return cubica({50, 10}, {60, 20}, {80, 30}, {90, 10}, u); }},
      {"M10,10 c10,-10 30,-10 40,0 s30,20 40,0",
       [](double u) { return cubica({50, 10}, {60, 20}, {80, 30}, {90, 10}, u); }},
      // S after a line: its first control point is the current point.
      {"M10,10 L50,10 S80,30 90,10", [](double u) { return cubica({50, 10}, {50, 10}, {80, 30}, {90, 10}, u); }},
      {"M10,60 Q30,40 50,60 T90,60", [](double u) { return cuadratica({50, 60}, {70, 80}, {90, 60}, u); }},
      {"M10,60 Q30,40 50,60 T90,60 T130,60",
       [](double u) { return cuadratica({90, 60}, {110, 40}, {130, 60}, u); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.d);
    const DibujoMm d = leer(pagina(std::string("<path d=\"") + c.d + "\"/>"));
    ASSERT_EQ(trazos(d).size(), 1u);
    const TrazoMm& t = trazos(d)[0];
    const PuntoMm inicio = c.segunda(0), fin = c.segunda(1);
    size_t enSegunda = 0;
    bool dentro = false;
    for (const PuntoMm& p : t) {
      const PuntoMm q = usuario(p);
      if (std::hypot(q.x - inicio.x, q.y - inicio.y) < 1e-9) dentro = true;
      if (!dentro) continue;
      EXPECT_LT(distanciaACurva(q, c.segunda), 5e-3) << q.x << "," << q.y;
      ++enSegunda;
    }
    EXPECT_GT(enSegunda, 4u);
    cerca(usuario(t.back()), fin);
    // The curve's middle is among its chords' reach.
    const PuntoMm m = c.segunda(0.5);
    double mejor = INFINITY;
    for (const PuntoMm& p : t) mejor = std::min(mejor, std::hypot(usuario(p).x - m.x, usuario(p).y - m.y));
    EXPECT_LT(mejor, 1.0);
  }
}

TEST(LectorSvg, TransformacionesEnGrados) {
  struct Caso {
    const char* transform;
    PuntoMm fin;  // user units of the end of "M0,0 H10"
  };
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const Caso casos[] = {
      {"translate(50,20) rotate(30)", {50 + 10 * c30, 20 + 10 * s30}},
      {"rotate(30 50 20) translate(50,20)", {50 + 10 * c30, 20 + 10 * s30}},
      {"translate(50,20) skewY(30)", {60, 20 + 10 * std::tan(M_PI / 6)}},
      {"matrix(1 2 3 4 50 20)", {60, 40}},
      {"translate(50 20) scale(2 3)", {70, 20}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.transform);
    const DibujoMm d = leer(pagina(std::string("<path transform=\"") + c.transform + "\" d=\"M0,0 H10\"/>"));
    ASSERT_EQ(trazos(d).size(), 1u);
    cerca(usuario(trazos(d)[0].front()), {50, 20});
    cerca(usuario(trazos(d)[0].back()), c.fin);
  }
}

// --- the page ---

TEST(LectorSvg, TamanosDePaginaDeTodaForma) {
  // The viewBox's diagonal, 400 x 200 user units, gives the page's corners.
  const double px = 25.4 / 96;
  struct Caso {
    const char* atributos;
    double ancho, alto;  // the page in millimetres
  };
  const Caso casos[] = {
      {"viewBox=\"0 0 400 200\"", 400 * px, 200 * px},
      {"width=\"100%\" height=\"100%\" viewBox=\"0 0 400 200\"", 400 * px, 200 * px},
      {"width=\"50%\" height=\"50%\" viewBox=\"0 0 400 200\"", 200 * px, 100 * px},
      {"width=\"200mm\" viewBox=\"0 0 400 200\"", 200, 100},
      {"height=\"50mm\" viewBox=\"0 0 400 200\"", 100, 50},
      {"width=\"8in\" height=\"4in\" viewBox=\"0 0 400 200\"", 203.2, 101.6},
      {"width=\"400pt\" height=\"200pt\" viewBox=\"0 0 400 200\"", 400 * 25.4 / 72, 200 * 25.4 / 72},
      {"width=\"40cm\" height=\"20cm\" viewBox=\"0 0 400 200\"", 400, 200},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos);
    const DibujoMm d = leer(pagina("<path d=\"M0,0 L400,200\"/>", c.atributos));
    ASSERT_EQ(trazos(d).size(), 1u);
    extremos(trazos(d)[0], {0, c.alto}, {c.ancho, 0});
  }
}

TEST(LectorSvg, AspectoDelViewBox) {
  // A 100 x 50 viewBox on a 300 x 100 mm page; the line from its lower left
  // to its upper right corner.
  struct Caso {
    const char* aspecto;
    PuntoMm a, b;  // page millimetres
  };
  const Caso casos[] = {
      {"", {50, 0}, {250, 100}},  // meet, centred: one scale, the smaller
      {"xMinYMin meet", {0, 0}, {200, 100}},
      {"xMaxYMax", {100, 0}, {300, 100}},
      {"none", {0, 0}, {300, 100}},
      // slice: the larger scale, from the top; the page clips the rest.
      {"xMinYMin slice", {100, 0}, {300, 100}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.aspecto);
    const DibujoMm d = leer(pagina("<path d=\"M0,50 L100,0\"/>",
                                   std::string("width=\"300mm\" height=\"100mm\" viewBox=\"0 0 100 50\" "
                                               "preserveAspectRatio=\"") + c.aspecto + "\""));
    ASSERT_EQ(trazos(d).size(), 1u);
    extremos(trazos(d)[0], c.a, c.b);
  }
}

TEST(LectorSvg, SimbolosYSvgAnidadosConSuAspectoYSuRecorte) {
  const DibujoMm d = leer(pagina(
      // 10 x 10 units shown in 40 x 20 from the top left: a scale of 2; what
      // leaves the symbol's viewport (x beyond 50) is cut.
      "<symbol id=\"s\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMinYMin meet\">"
      "<path d=\"M0,0 L10,10\"/><path d=\"M0,5 H30\"/></symbol>"
      "<use href=\"#s\" x=\"10\" y=\"10\" width=\"40\" height=\"20\"/>"
      // Stretched: 5 across, 4 down.
      "<svg x=\"100\" y=\"0\" width=\"50\" height=\"40\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">"
      "<path d=\"M0,0 L10,10\"/></svg>"
      // A nested viewport shown whole when its overflow is visible.
      "<svg x=\"160\" y=\"50\" width=\"10\" height=\"10\" overflow=\"visible\"><path d=\"M0,0 H30\"/></svg>"));
  const auto& t = trazos(d);
  ASSERT_EQ(t.size(), 4u);
  extremos(t[0], {10, 90}, {30, 70});
  extremos(t[1], {10, 80}, {50, 80});
  extremos(t[2], {100, 100}, {150, 60});
  extremos(t[3], {160, 50}, {190, 50});
}

TEST(LectorSvg, LaPaginaRecortaComoUnaPantalla) {
  const std::string texto =
      pagina("<path d=\"M-50,30 L250,30\"/><path d=\"M10,-40 V20 H-30\"/><path d=\"M300,300 H400\"/>");
  const DibujoMm d = leer(texto);
  const auto& t = trazos(d);
  ASSERT_EQ(t.size(), 2u);
  extremos(t[0], {0, 70}, {200, 70});
  ASSERT_EQ(t[1].size(), 3u);
  extremos(t[1], {10, 100}, {0, 80});
  cerca(t[1][1], {10, 80});
  EXPECT_TRUE(avisa(d, "fuera de la página"));
  // Without the clip every point stays where the file puts it.
  const DibujoMm entero = leer(texto, false);
  ASSERT_EQ(trazos(entero).size(), 3u);
  extremos(trazos(entero)[0], {-50, 70}, {250, 70});
  extremos(trazos(entero)[2], {300, -200}, {400, -200});
}

TEST(LectorSvg, LongitudesEnPorcentajeDeLaVentanaGrafica) {
  const DibujoMm d = leer(pagina("<rect x=\"10%\" y=\"20%\" width=\"50%\" height=\"30%\"/>"
                                 "<circle cx=\"50%\" cy=\"50%\" r=\"10%\"/>"
                                 "<line x1=\"0\" y1=\"10%\" x2=\"25%\" y2=\"10%\"/>"));
  const auto& t = trazos(d);
  ASSERT_EQ(t.size(), 3u);
  ASSERT_EQ(t[0].size(), 5u);
  cerca(t[0][0], {20, 80});
  cerca(t[0][1], {120, 80});
  cerca(t[0][2], {120, 50});
  // r: 10 % of the viewport's normalised diagonal, sqrt((200² + 100²) / 2).
  const double r = 0.1 * std::sqrt((200.0 * 200 + 100 * 100) / 2);
  for (const PuntoMm& p : t[1]) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 50), r, 1e-9);
  extremos(t[2], {0, 90}, {50, 90});
}

TEST(LectorSvg, ViewBoxDeSimbolosYSvgAnidados) {
  // Page: 100 x 100 mm, one user unit a millimetre. The symbol's 10-unit
  // viewBox shown 40 units wide: a scale of 4 from its own origin (5, 5).
  const DibujoMm d = leer(pagina(
      "<symbol id=\"s\" viewBox=\"5 5 10 10\"><path d=\"M5,5 H15\"/></symbol>"
      "<use href=\"#s\" x=\"10\" y=\"0\" width=\"40\" height=\"40\"/>"
      "<svg x=\"50\" y=\"0\" width=\"20\" height=\"20\" viewBox=\"0 0 2 2\"><path d=\"M0,0 H2\"/></svg>",
      "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""));
  ASSERT_EQ(d.grupos[0].trazos.size(), 2u);
  EXPECT_EQ(puntos(d.grupos[0].trazos[0]), (Puntos{{10, 100}, {50, 100}}));
  EXPECT_EQ(puntos(d.grupos[0].trazos[1]), (Puntos{{50, 100}, {70, 100}}));
}

TEST(LectorSvg, Unidades) {
  struct Caso {
    const char* atributos;
    double largoMm;  // of a line 96 user units long
  };
  const Caso casos[] = {
      {"height=\"1in\"", 25.4},
      {"height=\"10cm\"", 25.4},
      {"height=\"72pt\"", 25.4},
      {"width=\"192mm\" height=\"10mm\" viewBox=\"0 0 96 5\"", 192},
      {"width=\"2in\" height=\"1in\" viewBox=\"0 0 96 48\"", 50.8},
      {"width=\"12pc\" height=\"12pc\" viewBox=\"0 0 96 96\"", 50.8},
      {"viewBox=\"0 0 96 96\"", 25.4},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos);
    const DibujoMm d = leer(pagina("<path d=\"M0,0 H96\"/>", c.atributos));
    const TrazoMm& t = d.grupos[0].trazos.at(0);
    EXPECT_NEAR(t[1].x - t[0].x, c.largoMm, 1e-9);
  }
}

// --- what is drawn ---

TEST(LectorSvg, SwitchVisibilidadYEstilos) {
  const DibujoMm d = leer(pagina(
      "<style>.fuera { visibility: hidden } #nada { display: none } path.x { display: none }</style>"
      "<switch><path systemLanguage=\"fr\" d=\"M0,0 H10\"/><foreignObject/>"
      "<path systemLanguage=\"de, es-ES\" d=\"M0,10 H20\"/><path d=\"M0,20 H30\"/></switch>"
      "<g visibility=\"hidden\"><path d=\"M0,30 H40\"/><path visibility=\"visible\" d=\"M0,40 H50\"/></g>"
      "<path style=\"visibility:hidden\" d=\"M0,50 H60\"/><path class=\"fuera\" d=\"M0,60 H70\"/>"
      "<path id=\"nada\" d=\"M0,70 H80\"/><path style=\"stroke:red ; display : none\" d=\"M0,80 H90\"/>"
      // The rule declared last holds.
      "<style>.b { display: none } .b { stroke: blue; display: inline }</style><path class=\"b\" d=\"M0,90 H5\"/>"));
  const auto& t = trazos(d);
  ASSERT_EQ(t.size(), 3u);
  extremos(t[0], {0, 90}, {20, 90});
  extremos(t[1], {0, 60}, {50, 60});
  extremos(t[2], {0, 10}, {5, 10});
}

// What paints nothing is left out; each case draws the line y = 10 and
// holds one more thing, drawn or not.
TEST(LectorSvg, LoQueNoPintaNadaSeDejaFuera) {
  const struct {
    const char* nombre;
    std::string elemento;
    bool dibujado;
  } casos[] = {
      {"sin relleno ni trazo", "<path d=\"M0,50 H9\" fill=\"none\" stroke=\"none\"/>", false},
      {"sin relleno ni trazo por estilo heredado", "<g style=\"fill:none\"><path d=\"M0,50 H9\"/></g>", false},
      {"solo el trazo", "<path d=\"M0,50 H9\" fill=\"none\" stroke=\"red\"/>", true},
      {"solo el relleno, por omisión", "<path d=\"M0,50 H9\"/>", true},
      {"trazo sin anchura", "<path d=\"M0,50 H9\" fill=\"none\" stroke=\"red\" stroke-width=\"0\"/>", false},
      {"opacidad cero", "<path d=\"M0,50 H9\" stroke=\"red\" opacity=\"0\"/>", false},
      {"opacidad cero de un antepasado", "<g opacity=\"0.5\"><g style=\"opacity:0%\"><path d=\"M0,50 H9\"/></g></g>", false},
      {"opacidad baja", "<g opacity=\"0.01\"><path d=\"M0,50 H9\"/></g>", true},
      {"pintura transparente", "<path d=\"M0,50 H9\" fill=\"transparent\" stroke=\"#ff000000\"/>", false},
      {"rgba de alfa cero", "<path d=\"M0,50 H9\" fill=\"rgba(0, 0, 0, 0)\" stroke=\"none\"/>", false},
      {"opacidades del relleno y el trazo", "<path d=\"M0,50 H9\" fill-opacity=\"0\" stroke=\"red\" stroke-opacity=\"0\"/>", false},
      {"currentColor transparente", "<g color=\"transparent\"><path d=\"M0,50 H9\" fill=\"currentColor\"/></g>", false},
      {"texto de opacidad cero", "<text x=\"0\" y=\"50\" opacity=\"0\">R1</text>", false},
      {"texto sin relleno", "<text x=\"0\" y=\"50\" fill=\"none\">R1</text>", false},
      {"texto sin relleno con un tramo que pinta", "<text x=\"0\" y=\"50\" fill=\"none\"><tspan fill=\"blue\">R1</tspan></text>", true},
      {"uso de un grupo invisible", "<defs><g id=\"u\" opacity=\"0\"><path d=\"M0,50 H9\"/></g></defs><use href=\"#u\"/>", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(pagina("<path d=\"M0,10 H20\"/>" + c.elemento));
    EXPECT_EQ(trazos(d).size() > 1, c.dibujado);
    EXPECT_EQ(avisa(d, "lo que no pinta nada"), !c.dibujado);
  }
}

// A rectangle without a stroke, of the page's size and colour, is the
// page's background: left out, and said.
TEST(LectorSvg, ElFondoDeLaPaginaSeDejaFuera) {
  const std::string pagecolor = "<namedview xmlns=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" pagecolor=\"#eeeeee\"/>";
  const struct {
    const char* nombre;
    std::string cuerpo;
    bool fondo;
  } casos[] = {
      {"blanco de la página", "<rect width=\"200\" height=\"100\" fill=\"white\"/>", true},
      {"más grande que la página", "<rect x=\"-5\" y=\"-5\" width=\"210\" height=\"110\" style=\"fill:#FFF\"/>", true},
      {"en porcentajes", "<rect width=\"100%\" height=\"100%\" fill=\"rgb(255,255,255)\"/>", true},
      {"del color de página del editor", pagecolor + "<rect width=\"200\" height=\"100\" fill=\"#eee\"/>", true},
      {"blanco sobre otra página", pagecolor + "<rect width=\"200\" height=\"100\" fill=\"white\"/>", false},
      {"con trazo", "<rect width=\"200\" height=\"100\" fill=\"white\" stroke=\"black\"/>", false},
      {"de otro color", "<rect width=\"200\" height=\"100\" fill=\"black\"/>", false},
      {"más pequeño que la página", "<rect x=\"10\" width=\"190\" height=\"100\" fill=\"white\"/>", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(pagina(c.cuerpo + "<path d=\"M0,10 H20\"/>"));
    EXPECT_EQ(trazos(d).size(), c.fondo ? 1u : 2u);
    EXPECT_EQ(anota(d, "el rectángulo de fondo (del tamaño y el color de la página) se deja fuera"), c.fondo);
  }
}

// Pens by stroke colour (the fill's without a stroke) in the order of first
// use, or by top-level layer; one pen unless asked.
TEST(LectorSvg, PlumasPorColorOPorCapa) {
  const std::string cuerpo =
      "<g xmlns:i=\"http://www.inkscape.org/namespaces/inkscape\" i:groupmode=\"layer\" i:label=\"A\">"
      "<path d=\"M0,10 H5\" stroke=\"#D40000\"/><path d=\"M0,20 H5\" fill=\"blue\"/>"
      "<g i:groupmode=\"layer\" i:label=\"dentro\"><path d=\"M0,30 H5\" stroke=\"rgb(212,0,0)\"/></g></g>"
      "<path d=\"M0,40 H5\" stroke=\"blue\"/>"
      "<g xmlns:i=\"http://www.inkscape.org/namespaces/inkscape\" i:groupmode=\"layer\" i:label=\"B\">"
      "<path d=\"M0,50 H5\" stroke=\"#d40000\"/></g>";
  const struct {
    PlumasSvg modo;
    std::vector<std::pair<std::string, size_t>> plumas;  // name, strokes
  } casos[] = {
      {PlumasSvg::Una, {{"", 5}}},
      {PlumasSvg::Color, {{"pluma 1 #d40000 capa A", 3}, {"pluma 2 #0000ff capa A", 2}}},
      {PlumasSvg::Capa, {{"pluma 1 #d40000 capa A", 3}, {"pluma 2 #0000ff", 1}, {"pluma 3 #d40000 capa B", 1}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.modo));
    OpcionesLectura op;
    op.plumas = c.modo;
    const DibujoMm d = leerSvg(pagina(cuerpo), op);
    std::vector<std::pair<std::string, size_t>> plumas;
    for (const GrupoMm& g : d.grupos) plumas.push_back({g.nombre, g.trazos.size()});
    EXPECT_EQ(plumas, c.plumas);
  }
  // A label's commas, line ends and control characters become one blank
  // each run, and it is cut after 40 bytes, never inside a character.
  OpcionesLectura op;
  op.plumas = PlumasSvg::Capa;
  const DibujoMm d = leerSvg(
      pagina("<g xmlns:i=\"http://www.inkscape.org/namespaces/inkscape\" i:groupmode=\"layer\" "
             "i:label=\" Texto,&#13;&#10;\x01rojo\tcon \xc3\xb1 y unas etiquetas de m\xc3\xa1s de cuarenta bytes\">"
             "<path d=\"M0,10 H5\" stroke=\"red\"/></g>"),
      op);
  ASSERT_EQ(d.grupos.size(), 1u);
  EXPECT_EQ(d.grupos[0].nombre, "pluma 1 #ff0000 capa Texto rojo con \xc3\xb1 y unas etiquetas de m\xc3\xa1");
}

TEST(LectorSvg, RecortesYMascarasSobreLaGeometria) {
  // The clip: an ellipse about (100, 50), 40 across and 20 down, made with
  // the tolerance of 0.01 mm.
  const std::string recorte =
      "<clipPath id=\"c\"><ellipse cx=\"100\" cy=\"50\" rx=\"40\" ry=\"20\"/></clipPath>"
      "<mask id=\"m\"><rect x=\"0\" y=\"0\" width=\"50\" height=\"100\"/>"
      "<rect x=\"150\" y=\"0\" width=\"50\" height=\"100\"/></mask>";
  const DibujoMm d = leer(pagina(recorte +
                                 "<path clip-path=\"url(#c)\" d=\"M0,50 H200 M100,0 V100\"/>"
                                 "<g transform=\"translate(0,10)\"><path mask=\"url(#m)\" d=\"M0,20 H200\"/></g>"
                                 "<g clip-path=\"url(#c)\"><path d=\"M0,0 L200,100\"/></g>"));
  const auto& t = trazos(d);
  ASSERT_EQ(t.size(), 5u);
  extremos(t[0], {60, 50}, {140, 50}, 0.02);
  extremos(t[1], {100, 70}, {100, 30}, 0.02);
  // The mask moves with the element that names it.
  extremos(t[2], {0, 70}, {50, 70});
  extremos(t[3], {150, 70}, {200, 70});
  // The diagonal y = x / 2 meets the ellipse where (x-100)²/1600 + (x/2-50)²/400 = 1.
  const double dx = 40 / std::sqrt(2.0);
  extremos(t[4], {100 - dx, 100 - (100 - dx) / 2}, {100 + dx, 100 - (100 + dx) / 2}, 0.02);
  // In the units of the shape's own box: the left half of a 100 x 40 rectangle.
  const Caja cb = caja(leer(pagina(
      "<clipPath id=\"b\" clipPathUnits=\"objectBoundingBox\"><rect width=\"0.5\" height=\"1\"/></clipPath>"
      "<rect clip-path=\"url(#b)\" x=\"20\" y=\"10\" width=\"100\" height=\"40\"/>")));
  EXPECT_NEAR(cb.x0, 20, 1e-9);
  EXPECT_NEAR(cb.x1, 70, 1e-9);
  EXPECT_NEAR(cb.y0, 50, 1e-9);
  EXPECT_NEAR(cb.y1, 90, 1e-9);
  // A clip that holds nothing leaves nothing.
  EXPECT_TRUE(trazos(leer(pagina("<clipPath id=\"v\"/><path clip-path=\"url(#v)\" d=\"M0,0 H10\"/>"))).empty());
}

// A region's grid and its rays in four directions against the plain
// winding of every ring: random self-crossing rings of several shapes, a
// far cluster and a stray edge among them, points inside, outside and on
// vertices' lines.
TEST(LectorSvg, RegionesComoLaVueltaDeSusAnillos) {
  std::mt19937 g(7);
  std::uniform_real_distribution<double> u(0, 100);
  struct Forma {
    std::vector<svg::Subtrazo> anillos;
    bool par;
  };
  std::vector<Forma> formas;
  for (int f = 0; f < 40; ++f) {
    Forma forma{{}, f % 3 == 0};
    const double cx = f == 39 ? 1e9 : u(g), cy = u(g);
    for (int a = 0; a < 1 + f % 2; ++a) {
      svg::Subtrazo s;
      const int n = 3 + static_cast<int>(g() % 7);
      for (int k = 0; k < n; ++k) s.puntos.push_back({std::round(cx + u(g) / 5), std::round(cy + u(g) / 5)});
      forma.anillos.push_back(std::move(s));
    }
    formas.push_back(std::move(forma));
  }
  svg::Region r;
  for (const Forma& f : formas) r.unir(f.anillos, f.par);
  Presupuesto trabajo;
  r.preparar(trabajo);
  auto vuelta = [](const svg::Subtrazo& s, PuntoMm p) {
    int w = 0;
    for (size_t i = 0; i < s.puntos.size(); ++i) {
      const PuntoMm a = s.puntos[i], b = s.puntos[(i + 1) % s.puntos.size()];
      if ((a.y <= p.y) == (b.y <= p.y)) continue;
      if (a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y) > p.x) w += b.y > a.y ? 1 : -1;
    }
    return w;
  };
  int dentro = 0;
  for (int i = 0; i < 20000; ++i) {
    // Off the integer grid the corners sit on by amounts no edge between
    // them passes through; every other point on the line of its corners.
    const PuntoMm p{std::floor(u(g) * 1.3) + 0.123457, std::floor(u(g) * 1.3) + (i % 2) * 0.654321};
    bool esperado = false;
    for (const Forma& f : formas) {
      int w = 0;
      for (const svg::Subtrazo& s : f.anillos) {
        w += vuelta(s, p);
        // The boundary is inside: a horizontal edge the point lies on.
        for (size_t k = 0; k < s.puntos.size(); ++k) {
          const PuntoMm a = s.puntos[k], b = s.puntos[(k + 1) % s.puntos.size()];
          esperado = esperado || (a.y == p.y && b.y == p.y && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x));
        }
      }
      esperado = esperado || (f.par ? w % 2 != 0 : w != 0);
    }
    dentro += esperado;
    ASSERT_EQ(!r.recortar({p}, trabajo).empty(), esperado) << p.x << " " << p.y;
  }
  EXPECT_GT(dentro, 1000);
}

// A clip's shapes each filled by their own rule (nonzero unless the file
// says evenodd), self-crossing rings read by their winding as renderers read
// them; a mask's content by its fill rule. The line y = 50 is cut by each.
TEST(LectorSvg, ReglasDeRecorteYAnillosQueSeCruzan) {
  const std::string dos = "d=\"M20,40 H100 V60 H20 Z M80,40 H180 V60 H80 Z\"";
  const std::string estrella = "points=\"100,10 123.5114,82.3607 61.9577,37.6393 138.0423,37.6393 76.4886,82.3607\"";
  const std::string lazo = "d=\"M20,30 L180,70 L180,30 L20,70 Z\"";
  const struct {
    const char* nombre;
    std::string region;  // the element's clip-path or mask, #r
    std::vector<std::pair<double, double>> piezas;  // x extent of each piece
  } casos[] = {
      {"dos rectángulos que se solapan, nonzero", "<clipPath id=\"r\"><path " + dos + "/></clipPath>", {{20, 180}}},
      {"dos rectángulos que se solapan, evenodd", "<clipPath id=\"r\"><path clip-rule=\"evenodd\" " + dos + "/></clipPath>",
       {{20, 80}, {100, 180}}},
      {"la regla heredada del recorte", "<clipPath id=\"r\" style=\"clip-rule:evenodd\"><path " + dos + "/></clipPath>",
       {{20, 80}, {100, 180}}},
      {"la regla de relleno no recorta", "<clipPath id=\"r\"><path fill-rule=\"evenodd\" " + dos + "/></clipPath>",
       {{20, 180}}},
      {"dos formas se suman", "<clipPath id=\"r\" clip-rule=\"evenodd\"><rect x=\"20\" y=\"40\" width=\"80\" height=\"20\"/>"
       "<rect x=\"80\" y=\"40\" width=\"100\" height=\"20\"/></clipPath>", {{20, 180}}},
      {"estrella, nonzero", "<clipPath id=\"r\"><polygon " + estrella + "/></clipPath>", {{78.97076, 121.02924}}},
      {"estrella, evenodd", "<clipPath id=\"r\"><polygon clip-rule=\"evenodd\" " + estrella + "/></clipPath>",
       {{78.97076, 87.00321}, {112.99679, 121.02924}}},
      // Crossed at (100, 50): the line y = 40 meets each half once.
      {"lazo", "<clipPath id=\"r\"><path " + lazo + " transform=\"translate(0,10)\"/></clipPath>", {{20, 60}, {140, 180}}},
      {"máscara por su regla de relleno", "<mask id=\"r\"><path fill=\"white\" fill-rule=\"evenodd\" " + dos + "/></mask>",
       {{20, 80}, {100, 180}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string uso = c.region.find("<mask") == 0 ? "mask" : "clip-path";
    const DibujoMm d = leer(pagina("<defs>" + c.region + "</defs><path " + uso + "=\"url(#r)\" d=\"M0,50 H200\"/>"));
    const auto& t = trazos(d);
    ASSERT_EQ(t.size(), c.piezas.size());
    for (size_t i = 0; i < t.size(); ++i) extremos(t[i], {c.piezas[i].first, 50}, {c.piezas[i].second, 50}, 1e-4);
  }
}

TEST(LectorSvg, RecortesEnLaCajaDeGruposYUsos) {
  // A box of fractions 0.1..0.9 across and 0.25..1.25 down, on the box of
  // what a group or a use draws, each child through its own transform.
  const std::string defs =
      "<clipPath id=\"b\" clipPathUnits=\"objectBoundingBox\"><rect x=\"0.1\" y=\"0.25\" width=\"0.8\" height=\"1\"/></clipPath>"
      "<mask id=\"mb\" maskContentUnits=\"objectBoundingBox\"><rect x=\"0.1\" y=\"0.25\" width=\"0.8\" height=\"1\"/></mask>"
      // Regions of masks whose content covers everything: the left half of
      // the box, and a band in user units.
      "<mask id=\"mz\" x=\"0\" y=\"0\" width=\"0.5\" height=\"1\"><rect x=\"-500\" y=\"-500\" width=\"1000\" height=\"1000\"/></mask>"
      "<mask id=\"mu\" maskUnits=\"userSpaceOnUse\" x=\"150\" y=\"0\" width=\"20\" height=\"100\">"
      "<rect x=\"-500\" y=\"-500\" width=\"1000\" height=\"1000\"/></mask>"
      "<g id=\"u\" transform=\"scale(2,1)\"><path d=\"M0,0 H30 V40 H10\"/></g>";
  // The group's box in its own units: x 0..100, y 0..70, so the clip keeps
  // x 10..90 and y from 17.5 on; the group then moves by (30, 10).
  const std::string grupo = "<rect width=\"40\" height=\"20\"/><path transform=\"translate(50,0)\" d=\"M10,30 L50,70\"/>";
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::vector<std::vector<PuntoMm>> trazos;  // page millimetres
  };
  const std::vector<std::vector<PuntoMm>> enGrupo{{{70, 72.5}, {70, 70}, {40, 70}}, {{90, 60}, {120, 30}}};
  // The use draws (120,5) (180,5) (180,45) (140,45): box x 120..180, y 5..45,
  // so the clip keeps x 126..174 and y 15..55: the bottom stroke alone.
  const std::vector<std::vector<PuntoMm>> enUso{{{174, 55}, {140, 55}}};
  const Caso casos[] = {
      {"recorte de un grupo", "<g clip-path=\"url(#b)\" transform=\"translate(30,10)\">" + grupo + "</g>", enGrupo},
      {"máscara de un grupo", "<g transform=\"translate(30,10)\"><g mask=\"url(#mb)\">" + grupo + "</g></g>", enGrupo},
      {"recorte de un uso", "<use href=\"#u\" x=\"120\" y=\"5\" clip-path=\"url(#b)\"/>", enUso},
      {"máscara de un uso", "<use xlink:href=\"#u\" x=\"120\" y=\"5\" mask=\"url(#mb)\"/>", enUso},
      // The group's box: x 0..120, y 90..95; its left half is x 0..60.
      {"zona en la caja", "<g mask=\"url(#mz)\"><path d=\"M0,90 H80\"/><path d=\"M100,95 H120\"/></g>", {{{0, 10}, {60, 10}}}},
      {"zona en unidades de usuario", "<path mask=\"url(#mu)\" d=\"M140,80 H190\"/>", {{{150, 20}, {170, 20}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leer(pagina("<defs>" + defs + "</defs>" + c.cuerpo));
    const auto& t = trazos(d);
    ASSERT_EQ(t.size(), c.trazos.size());
    for (size_t k = 0; k < t.size(); ++k) {
      ASSERT_EQ(t[k].size(), c.trazos[k].size()) << "trazo " << k;
      for (size_t i = 0; i < t[k].size(); ++i) cerca(t[k][i], c.trazos[k][i], 1e-9);
    }
    EXPECT_FALSE(avisa(d, "caja"));
  }
}

TEST(LectorSvg, RayasConSuDesfase) {
  struct Caso {
    const char* atributos;
    std::vector<std::pair<double, double>> rayas;  // along x, from the run's start at 0
  };
  const Caso casos[] = {
      {"stroke-dasharray=\"10 5\"", {{0, 10}, {15, 25}, {30, 40}}},
      {"stroke-dasharray=\"10 5\" stroke-dashoffset=\"3\"", {{0, 7}, {12, 22}, {27, 37}}},
      {"stroke-dasharray=\"10\" stroke-dashoffset=\"-4\"", {{4, 14}, {24, 34}}},  // odd: repeated
      {"style=\"stroke-dasharray: 4, 2, 6\"", {{0, 4}, {6, 12}, {16, 18}}},
      {"stroke-dasharray=\"5 5\" transform=\"scale(2 2)\"", {{0, 10}, {20, 30}}},  // lengths scale too
      {"stroke-dasharray=\"none\"", {{0, 40}}},
      {"stroke-dasharray=\"5 -1\"", {{0, 40}}},  // a negative entry: solid
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos);
    const bool doble = std::string(c.atributos).find("scale") != std::string::npos;
    const std::string d = doble ? "M0,10 H20" : "M0,20 H40";
    const DibujoMm dib = leer(pagina(std::string("<path ") + c.atributos + " d=\"" + d + "\"/>"));
    const auto& t = trazos(dib);
    ASSERT_GE(t.size(), c.rayas.size());
    for (size_t i = 0; i < c.rayas.size(); ++i) extremos(t[i], {c.rayas[i].first, 80}, {c.rayas[i].second, 80});
  }
  // Inherited from a group.
  EXPECT_EQ(trazos(leer(pagina("<g stroke-dasharray=\"10 10\"><path d=\"M0,0 H100\"/></g>"))).size(), 5u);
}

TEST(LectorSvg, LoQueNoTieneLargoSoloConExtremosRedondosOCuadrados) {
  // A run or dash of no length shows nothing with butt ends (the initial
  // value), a dot with round or square ones: the machine makes the dot only
  // where the page shows one.
  struct Caso {
    const char* cuerpo;
    std::vector<double> inicios;  // where each run starts, along x at page y 80
  };
  const Caso casos[] = {
      {"<path d=\"M10,20 L10,20 M30,20 H60\"/>", {30}},
      {"<path stroke-linecap=\"round\" d=\"M10,20 L10,20 M30,20 H60\"/>", {10, 30}},
      {"<g style=\"stroke-linecap:square\"><path d=\"M10,20 L10,20\"/></g>", {10}},
      {"<g stroke-linecap=\"round\"><path stroke-linecap=\"butt\" d=\"M10,20 L10,20\"/></g>", {}},
      {"<g stroke-linecap=\"round\"><path stroke-linecap=\"bogus\" d=\"M10,20 L10,20\"/></g>", {10}},
      // 30 long in dashes of 4 and gaps of 2: the arithmetic leaves a sixth
      // dash at the very end, of no length.
      {"<path stroke-dasharray=\"4 2\" d=\"M85,20 H115\"/>", {85, 91, 97, 103, 109}},
      // A dotted line: dashes of no length, round ends.
      {"<path stroke-dasharray=\"0 4\" stroke-linecap=\"round\" d=\"M0,20 H10\"/>", {0, 4, 8}},
      {"<path stroke-dasharray=\"0 4\" stroke-linecap=\"round\" stroke-dashoffset=\"2\" d=\"M0,20 H10\"/>", {2, 6}},
      {"<path stroke-dasharray=\"0 4\" d=\"M0,20 H10\"/>", {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.cuerpo);
    // A run elsewhere, so that no case leaves the drawing empty.
    const DibujoMm d = leer(pagina(std::string(c.cuerpo) + "<path d=\"M100,90 H150\"/>"));
    const auto& t = trazos(d);
    ASSERT_EQ(t.size(), c.inicios.size() + 1);
    for (size_t i = 0; i < c.inicios.size(); ++i) cerca(t[i].front(), {c.inicios[i], 80});
  }
}

TEST(LectorSvg, MarcadoresEnSusVerticesYSuOrientacion) {
  // An arrowhead 10 long and 6 wide, its back's middle on the vertex, in
  // user units; and a dot for the middle vertices, scaled by stroke-width.
  const std::string marcas =
      "<defs><marker id=\"f\" markerWidth=\"10\" markerHeight=\"6\" refX=\"0\" refY=\"3\" orient=\"auto\" "
      "markerUnits=\"userSpaceOnUse\"><path d=\"M0,0 L10,3 L0,6 Z\"/></marker>"
      "<marker id=\"r\" markerWidth=\"10\" markerHeight=\"6\" refX=\"0\" refY=\"3\" orient=\"auto-start-reverse\" "
      "markerUnits=\"userSpaceOnUse\"><path d=\"M0,0 L10,3 L0,6 Z\"/></marker>"
      "<marker id=\"g\" markerWidth=\"4\" markerHeight=\"4\" viewBox=\"0 0 2 2\" refX=\"1\" refY=\"1\" orient=\"30\">"
      "<path d=\"M0,1 H2\"/></marker></defs>";
  struct Caso {
    const char* forma;
    std::vector<std::vector<PuntoMm>> marcas;  // user units of the marks' points, after the shape's own runs
  };
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const Caso casos[] = {
      // Along +x, then down the page: the tip points along the line.
      {"<line x1=\"50\" y1=\"50\" x2=\"100\" y2=\"50\" marker-end=\"url(#f)\"/>",
       {{{100, 47}, {110, 50}, {100, 53}, {100, 47}}}},
      {"<path d=\"M50,20 V60\" marker-end=\"url(#f)\"/>", {{{53, 60}, {50, 70}, {47, 60}, {53, 60}}}},
      // At the start, reversed: pointing back along the line.
      {"<path d=\"M50,20 H90\" marker-start=\"url(#r)\"/>", {{{50, 23}, {40, 20}, {50, 17}, {50, 23}}}},
      // The same marker at the end is not reversed: only the start's is.
      {"<path d=\"M50,20 H90\" marker-end=\"url(#r)\"/>", {{{90, 17}, {100, 20}, {90, 23}, {90, 17}}}},
      // A middle vertex: the bisector of up and right is 45 degrees... here
      // of +x and +y (down the page in user units).
      {"<polyline points=\"10,10 40,10 40,40\" marker-mid=\"url(#f)\"/>",
       {{{40 + 3 * std::sqrt(0.5), 10 - 3 * std::sqrt(0.5)}, {40 + 10 * std::sqrt(0.5), 10 + 10 * std::sqrt(0.5)},
         {40 - 3 * std::sqrt(0.5), 10 + 3 * std::sqrt(0.5)}, {40 + 3 * std::sqrt(0.5), 10 - 3 * std::sqrt(0.5)}}}},
      // A fixed 30 degrees, scaled by a stroke 2 wide: 4 x 4 viewport for a
      // 2-unit viewBox, so 2 x 2 x 2 per unit: a line of 8 about the vertex.
      {"<path d=\"M120,50 H180\" stroke-width=\"2\" marker-end=\"url(#g)\"/>",
       {{{180 - 4 * c30, 50 - 4 * s30}, {180 + 4 * c30, 50 + 4 * s30}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.forma);
    const DibujoMm d = leer(pagina(marcas + c.forma));
    const auto& t = trazos(d);
    ASSERT_EQ(t.size(), 1 + c.marcas.size());
    for (size_t k = 0; k < c.marcas.size(); ++k) {
      const TrazoMm& m = t[1 + k];
      ASSERT_EQ(m.size(), c.marcas[k].size());
      for (size_t i = 0; i < m.size(); ++i) cerca(usuario(m[i]), c.marcas[k][i]);
    }
  }
  // Every vertex of a path gets its marker: start, mids and end.
  const DibujoMm todos = leer(pagina(marcas + "<path d=\"M10,10 L20,10 L30,20 Q40,30 50,20\" marker=\"url(#f)\"/>"));
  EXPECT_EQ(trazos(todos).size(), 1u + 4u);
  // What leaves the marker's viewport is cut.
  const DibujoMm grande = leer(pagina(
      "<defs><marker id=\"c\" markerWidth=\"5\" markerHeight=\"5\" markerUnits=\"userSpaceOnUse\">"
      "<path d=\"M0,2 H20\"/></marker></defs><path d=\"M50,50 H80\" marker-end=\"url(#c)\"/>"));
  ASSERT_EQ(trazos(grande).size(), 2u);
  extremos(trazos(grande)[1], {80, 48}, {85, 48});
}

// --- hostile input ---

TEST(LectorSvg, TrabajoAcotado) {
  // Nodes are bounded before the XML is read into a tree.
  std::string grupos = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  grupos.reserve(4 * 2'000'100);
  for (int i = 0; i < 2'000'001; ++i) grupos += "<g/>";
  grupos += "</svg>";
  EXPECT_NE(error([&] { leer(grupos); }).find("nodos XML"), std::string::npos);
  // Uses of uses: every visit of the referenced subtree counts.
  std::string usos = "<defs><path id=\"a\" d=\"M0,0 H1\"/><g id=\"b\">";
  for (int i = 0; i < 100; ++i) usos += "<use href=\"#a\"/>";
  usos += "</g></defs>";
  for (int i = 0; i < 100; ++i) usos += "<use href=\"#b\"/>";
  Presupuesto poco(50'000);
  EXPECT_NE(error([&] { leer(pagina(usos), true, &poco); }).find("trabajo"), std::string::npos);
  Presupuesto bastante(1'000'000);
  EXPECT_EQ(trazos(leer(pagina(usos), true, &bastante)).size(), 10'000u);
  // A long style read at every use of its group.
  const std::string estilo = "<defs><g id=\"e\" style=\"stroke:red;" + std::string(64 * 1024, ' ') +
                             "\"><path d=\"M0,0 H1\"/></g></defs>";
  std::string usosEstilo;
  for (int i = 0; i < 100; ++i) usosEstilo += "<use href=\"#e\"/>";
  Presupuesto justo(1'000'000);
  EXPECT_NE(error([&] { leer(pagina(estilo + usosEstilo), true, &justo); }).find("estilos"), std::string::npos);
  // Dashes far finer than the line is long.
  EXPECT_NE(error([] { leer(pagina("<path stroke-dasharray=\"1e-6\" d=\"M0,0 H200\"/>")); }).find("puntos"),
            std::string::npos);
  // A clip path whose shape names that clip path itself: its shapes are
  // taken without their own clips, so this ends.
  const DibujoMm propio = leer(pagina("<clipPath id=\"c\"><use href=\"#r\"/></clipPath>"
                                      "<rect id=\"r\" clip-path=\"url(#c)\" width=\"10\" height=\"10\"/>"));
  EXPECT_EQ(trazos(propio).size(), 1u);
}

// Nests as deep as renderers draw them, in groups, text and clip paths, up
// to ten thousand levels; one deeper is refused, never a crash.
TEST(LectorSvg, AnidamientoProfundo) {
  auto nido = [](int n, const std::string& abre, const std::string& dentro, const std::string& cierra) {
    std::string s;
    for (int i = 0; i < n; ++i) s += abre;
    s += dentro;
    for (int i = 0; i < n; ++i) s += cierra;
    return s;
  };
  for (int n : {68, 9990, 10001}) {
    SCOPED_TRACE(n);
    const std::string cuerpos[] = {
        nido(n, "<g>", "<path d=\"M0,10 H20\"/>", "</g>"),
        "<text x=\"10\" y=\"50\" font-family=\"DejaVu Sans\">" + nido(n, "<tspan>", "I", "</tspan>") + "</text>",
        "<clipPath id=\"c\">" + nido(n, "<g>", "<rect width=\"50\" height=\"50\"/>", "</g>") +
            "</clipPath><path clip-path=\"url(#c)\" d=\"M0,10 H100\"/>",
    };
    for (const std::string& c : cuerpos) {
      if (n > 10000) {
        EXPECT_NE(error([&] { leer(pagina(c)); }).find("los elementos se anidan más de 10000 niveles"), std::string::npos);
      } else {
        EXPECT_FALSE(trazos(leer(pagina(c))).empty());
      }
    }
  }
}

TEST(LectorSvg, RegionesDeMedidasDesmesuradas) {
  // Clip and mask coordinates beyond any reach, where the region's grid
  // could not tell its edges apart, refuse the file at the clip or mask
  // that holds them.
  const struct {
    const char* elemento;
    std::string cuerpo;
  } casos[] = {
      {"clipPath", "<clipPath id=\"r\"><rect width=\"1e30\" height=\"1\"/></clipPath>"
                   "<path clip-path=\"url(#r)\" d=\"M0,0 H10\"/>"},
      {"mask", "<mask id=\"r\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"1e30\" height=\"10\">"
               "<rect width=\"50\" height=\"50\"/></mask><path mask=\"url(#r)\" d=\"M0,0 L40,40\"/>"},
      {"mask", "<mask id=\"r\" maskContentUnits=\"objectBoundingBox\"><rect width=\"7e25\" height=\"1\"/></mask>"
               "<g mask=\"url(#r)\"><path d=\"M0,0 L40,40\"/></g>"},
  };
  for (const auto& c : casos)
    EXPECT_NE(error([&] { leer(pagina(c.cuerpo)); }).find(std::string("<") + c.elemento + ">: coordenadas demasiado"),
              std::string::npos)
        << c.cuerpo;
  // Far beyond the page but within reach, a clip still cuts.
  const DibujoMm ancho = leer(pagina("<clipPath id=\"r\"><rect width=\"1e15\" height=\"1\"/></clipPath>"
                                     "<path clip-path=\"url(#r)\" d=\"M0,0 V10 H10\"/>"));
  ASSERT_EQ(trazos(ancho).size(), 1u);
  extremos(trazos(ancho)[0], {0, 100}, {0, 99});
}

TEST(LectorSvg, LimitesYRechazos) {
  EXPECT_NE(error([] { leer("<svg><path d=\"M0 0\"></svg>"); }).find("XML"), std::string::npos);
  EXPECT_NE(error([] { leer("<html/>"); }).find("SVG"), std::string::npos);
  EXPECT_NE(error([] {
              leer(pagina("<g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g>", medioMilimetro));
            }).find("ciclo"),
            std::string::npos);
  // Deeper than the walk's bound of ten thousand levels.
  std::string hondo;
  for (int i = 0; i < 10001; ++i) hondo += "<g>";
  for (int i = 0; i < 10001; ++i) hondo += "</g>";
  EXPECT_NE(error([&] { leer(pagina(hondo, medioMilimetro)); }).find("niveles"), std::string::npos);
  EXPECT_NE(error([] { leer(pagina("<circle cx=\"0\" cy=\"0\" r=\"1e12\"/>", medioMilimetro)); }).find("puntos"),
            std::string::npos);
}

// The slowest refusal, a test of its own so that it runs beside the others.
TEST(LectorSvg, BombaDeUsos) {
  // Each level uses the one below ten times: 10^9 copies, refused early.
  std::string bomba = "<defs><path id=\"n0\" d=\"M0 0 L1 1\"/>";
  for (int i = 1; i <= 9; ++i) {
    bomba += "<g id=\"n" + std::to_string(i) + "\">";
    for (int k = 0; k < 10; ++k) bomba += "<use href=\"#n" + std::to_string(i - 1) + "\"/>";
    bomba += "</g>";
  }
  bomba += "</defs><use href=\"#n9\"/>";
  EXPECT_NE(error([&] { leer(pagina(bomba, medioMilimetro)); }).find("usos de elementos"), std::string::npos);
  // Used where a hidden group holds it, it is never shown: it counts for nothing.
  const std::string oculta = bomba.substr(0, bomba.rfind("</defs>")) +
                             "<g id=\"t\"><g style=\"display:none\"><use href=\"#n9\"/></g>"
                             "<path d=\"M0,0 L10,5\"/></g></defs><use href=\"#t\"/>";
  EXPECT_EQ(leer(pagina(oculta, medioMilimetro)).grupos.at(0).trazos.size(), 1u);
  // The same nest with a marker inherited at every level: its markers are
  // counted with the uses, each element once for the markers in force.
  std::string marcada = "<defs><marker id=\"m\"><path d=\"M0,0 H1\"/></marker>"
                        "<g id=\"g0\" marker-mid=\"url(#m)\"><polyline points=\"0,0 1,1 2,0\"/></g>";
  for (int i = 1; i <= 24; ++i) {
    marcada += "<g id=\"g" + std::to_string(i) + "\" marker-mid=\"url(#m)\">";
    for (int k = 0; k < 10; ++k) marcada += "<use href=\"#g" + std::to_string(i - 1) + "\"/>";
    marcada += "</g>";
  }
  marcada += "</defs><use href=\"#g24\"/>";
  EXPECT_NE(error([&] { leer(pagina(marcada, medioMilimetro)); }).find("usos de elementos"), std::string::npos);
}

TEST(LectorSvg, NadaDeFueraDelArchivo) {
  const std::string ruta = testing::TempDir() + "velmora-entidad.txt";
  std::ofstream(ruta) << "M0 0 L10 10";
  const std::string texto = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY fuera SYSTEM \"file://" + ruta +
                            "\">]>\n" + pagina("<path d=\"&fuera;\"/><use href=\"" + ruta + "#x\"/>", medioMilimetro);
  std::string e;
  size_t trazos = 0;
  try {
    trazos = leer(texto).grupos[0].trazos.size();
  } catch (const ErrorImportacion& x) {
    e = x.what();
  }
  EXPECT_EQ(trazos, 0u) << "the entity was expanded";
  std::remove(ruta.c_str());
}

// --- compressed files ---

// A gzip stream made here with zlib's own deflate.
std::string comprimir(const std::string& claro) {
  std::string gz(compressBound(static_cast<uLong>(claro.size())) + 64, '\0');
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(claro.data()));
  z.avail_in = static_cast<uInt>(claro.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  const int r = deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END ? gz : "";
}

TEST(LectorSvg, Svgz) {
  const std::string claro = pagina("<path d=\"M0,0 L200,100\"/>", medioMilimetro);
  const std::string gz = comprimir(claro);
  ASSERT_FALSE(gz.empty());
  const DibujoMm d = leerDibujo(gz, Formato::Svgz, {});
  EXPECT_EQ(d.formato, "SVGZ");
  EXPECT_EQ(puntos(d.grupos[0].trazos.at(0)), (Puntos{{0, 50}, {100, 0}}));
  EXPECT_NE(error([&] { descomprimirGzip(gz, 100); }).find("MB"), std::string::npos);
  EXPECT_NE(error([&] { descomprimirGzip(gz.substr(0, gz.size() / 2)); }).find("gzip"), std::string::npos);
  EXPECT_NE(error([] { descomprimirGzip("\x1f\x8b no es gzip"); }).find("gzip"), std::string::npos);
}

// The bound on what a compressed file unpacks into, to the byte, across
// zlib's blocks; a file past it is refused as soon as it is past, before the
// rest of it is unpacked.
TEST(LectorSvg, SvgzLimiteDeLoDescomprimido) {
  std::string claro = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  for (int i = 0; claro.size() < 200000; ++i) claro += "<path d=\"M" + std::to_string(i % 977) + " 0h5\"/>\n";
  claro += "</svg>";
  const size_t n = claro.size();
  const std::string gz = comprimir(claro);
  ASSERT_FALSE(gz.empty());
  const struct {
    size_t limite;
    bool cabe;
  } casos[] = {{n, true}, {n + 1, true}, {n - 1, false}, {n / 2, false}, {64 * 1024, false}, {1, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE("limit " + std::to_string(c.limite) + " for " + std::to_string(n) + " bytes");
    if (c.cabe) {
      EXPECT_EQ(descomprimirGzip(gz, c.limite), claro);
    } else {
      EXPECT_NE(error([&] { descomprimirGzip(gz, c.limite); }).find("se descomprime en más de"), std::string::npos);
    }
  }
  // Whatever the last four bytes claim (here 4 GiB less one, after the
  // stream's end), the room taken follows the limit.
  const std::string miente = gz + "\xff\xff\xff\xff";
  EXPECT_LT(descomprimirGzip(miente, n).capacity(), 2 * n);
  // 16 MiB of zeros, whole and cut in the middle: past 1 MiB the cut one is
  // refused for its size, never read far enough to find the cut.
  const std::string bomba = comprimir(std::string(16u << 20, '\0'));
  ASSERT_GT(bomba.size(), 1000u);
  EXPECT_EQ(descomprimirGzip(bomba).size(), 16u << 20);  // well within the files' own bound
  const std::string cortada = bomba.substr(0, bomba.size() / 2);
  EXPECT_EQ(error([&] { descomprimirGzip(cortada, 1u << 20); }), "el SVGZ se descomprime en más de 1 MB");
  EXPECT_NE(error([&] { descomprimirGzip(cortada); }).find("cortados"), std::string::npos);
}

// A stop asked while a bomb unpacks ends the unpacking, the conversion's
// cancel as well as Ctrl+C's request to the whole process: it is not held
// up until the bound is met.
TEST(LectorSvg, SvgzSeDetieneAlPedirlo) {
  const std::string bomba = comprimir(std::string(16u << 20, '\0'));
  ASSERT_GT(bomba.size(), 1000u);
  auto tipo = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const ErrorImportacion& e) {
      return e.tipo();
    }
    return ErrorImportacion::Tipo::Opcion;  // no refusal at all
  };
  Presupuesto cancelado;
  cancelado.cancelar();
  OpcionesLectura op;
  op.presupuesto = &cancelado;
  EXPECT_EQ(tipo([&] { descomprimirGzip(bomba, 1u << 20, &cancelado); }), ErrorImportacion::Tipo::Interrumpida);
  EXPECT_EQ(tipo([&] { leerDibujo(bomba, Formato::Svgz, op); }), ErrorImportacion::Tipo::Interrumpida);
  pedirInterrupcion();
  EXPECT_EQ(tipo([&] { descomprimirGzip(bomba, 1u << 20); }), ErrorImportacion::Tipo::Interrumpida);
  olvidarInterrupcion();
  EXPECT_EQ(descomprimirGzip(bomba).size(), 16u << 20);
}


// --- text ---

// The fonts the summary names for the text.
std::vector<std::string> fuentesUsadas(const DibujoMm& d) {
  std::vector<std::string> r;
  for (const std::string& n : d.notas) {
    const std::string inicio = "texto con el contorno de su fuente: ";
    if (n.rfind(inicio, 0) != 0) continue;
    size_t i = inicio.size();
    while (i <= n.size()) {
      const size_t coma = std::min(n.find(", ", i), n.size());
      r.push_back(n.substr(i, coma - i));
      i = coma + 2;
    }
  }
  return r;
}
DibujoMm texto(const std::string& atributos, const std::string& contenido, TextoSvg modo = TextoSvg::Contorno) {
  return leer(pagina("<text " + atributos + ">" + contenido + "</text>"), true, nullptr, modo);
}

TEST(LectorSvg, ContornoDelTextoEnSuSitioYSuTamano) {
  // An "L" 40 units high from (20, 60): its stem rises from the baseline to
  // a capital's height (about 0.73 em in DejaVu Sans), its foot reaches out
  // to the right at the bottom only.
  const DibujoMm d = texto("x=\"20\" y=\"60\" font-size=\"40\" font-family=\"DejaVu Sans\"", "L");
  ASSERT_FALSE(trazos(d).empty());
  const Caja c = caja(d);
  EXPECT_NEAR(c.y0, 40, 1e-6);  // the baseline, page y = 100 - 60
  EXPECT_NEAR(c.alto(), 0.729 * 40, 0.4);
  EXPECT_GT(c.x0, 20);
  EXPECT_LT(c.x0, 20 + 0.15 * 40);
  double derechaArriba = -INFINITY, derechaAbajo = -INFINITY;
  for (const TrazoMm& t : trazos(d)) {
    EXPECT_EQ(t.front().x, t.back().x);  // outlines are closed
    EXPECT_EQ(t.front().y, t.back().y);
    for (const PuntoMm& p : t) {
      if (p.y > c.y1 - 2) derechaArriba = std::max(derechaArriba, p.x);
      if (p.y < c.y0 + 2) derechaAbajo = std::max(derechaAbajo, p.x);
    }
  }
  EXPECT_GT(derechaAbajo, derechaArriba + 10);
  EXPECT_TRUE(anota(d, "DejaVu Sans"));
}

TEST(LectorSvg, UnPuntoSueltoDelGlifoNoSeDibuja) {
  // DejaVu Sans keeps a lone point above "u" and the dotless "ı" as an
  // anchor: a contour of one point, which shows nothing on the page and
  // must not become a dot of the machine. One closed outline each.
  const DibujoMm d = texto("x=\"20\" y=\"60\" font-size=\"40\" font-family=\"DejaVu Sans\"", "u\xc4\xb1");
  ASSERT_EQ(trazos(d).size(), 2u);
  for (const TrazoMm& t : trazos(d)) EXPECT_GT(t.size(), 4u);
}

TEST(LectorSvg, FuenteElegidaYNombrada) {
  struct Caso {
    std::string atributos;
    const char* fuente;
  };
  // Long lists are read in linear time and still find the family they name.
  std::string muchas, repetida;
  for (int i = 0; i < 100000; ++i) muchas += "F" + std::to_string(i) + ",";
  for (int i = 0; i < 50000; ++i) repetida += "'Una que no hay', ";
  const Caso casos[] = {
      {"font-family=\"" + muchas + "DejaVu Serif\"", "DejaVu Serif"},
      {"font-family=\"" + repetida + "monospace\"", "DejaVu Sans Mono"},
      {"font-family=\"serif\"", "DejaVu Serif"},
      {"font-family=\"'Una que no hay', monospace\"", "DejaVu Sans Mono"},
      {"style=\"font-family: sans-serif; font-weight: bold\"", "DejaVu Sans Bold"},
      {"font-family=\"DejaVu Serif\" font-style=\"italic\"", "DejaVu Serif Italic"},
      {"style=\"font: italic bold 12px sans-serif\"", "DejaVu Sans Bold Oblique"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos.substr(0, 80));
    const DibujoMm d = texto("x=\"10\" y=\"50\" " + c.atributos, "Lg");
    EXPECT_FALSE(trazos(d).empty());
    EXPECT_EQ(fuentesUsadas(d), std::vector<std::string>{c.fuente});
  }
}

TEST(LectorSvg, CaracteresQueLaFuenteNoTieneDeOtraQueLosTiene) {
  // U+1D49C, a script capital A, is only in DejaVu Math TeX Gyre among the
  // test fonts: it comes from there, between two L of DejaVu Sans; U+0E01 is
  // in none of them and leaves its advance blank.
  const std::string f = "x=\"10\" y=\"50\" font-size=\"20\" font-family=\"DejaVu Sans\"";
  const DibujoMm mixto = texto(f, "L\xF0\x9D\x92\x9CL");
  EXPECT_EQ(fuentesUsadas(mixto), (std::vector<std::string>{"DejaVu Math TeX Gyre", "DejaVu Sans"}));
  EXPECT_FALSE(avisa(mixto, "ninguna fuente"));
  const Caja l = caja(texto(f, "L")), ll = caja(texto(f, "LL")), m = caja(mixto);
  // Outlines between the two L: the borrowed letter, wider than the gap
  // the first L leaves.
  int enMedio = 0;
  for (const TrazoMm& t : trazos(mixto))
    for (const PuntoMm& p : t) enMedio += p.x > l.x1 + 1 && p.x < m.x1 - l.ancho() - 1;
  EXPECT_GT(enMedio, 20);
  EXPECT_GT(m.ancho(), ll.ancho() + 5);
  const DibujoMm ninguna = texto(f, "L\xE0\xB8\x81L");
  EXPECT_EQ(fuentesUsadas(ninguna), std::vector<std::string>{"DejaVu Sans"});
  EXPECT_TRUE(avisa(ninguna, "ninguna fuente instalada tiene"));
  EXPECT_GT(caja(ninguna).ancho(), ll.ancho());
}

TEST(LectorSvg, UnaLineaDeTextoCortadaPorElLimiteDePuntos) {
  // The bound on points is met in the middle of a glyph's outline: the line
  // is refused, what it held is freed, and the font serves the next line.
  ASSERT_TRUE(fuentesDePrueba);
  const auto fuentes = buscarFuentes({{"DejaVu Sans"}, 400, false});
  ContadorPuntos casiLleno;
  casiLleno.sumar(kMaximoPuntos - 10);
  EXPECT_NE(error([&] { trazarContorno(*fuentes, "gggg", 1e-4, casiLleno); }).find("puntos"), std::string::npos);
  ContadorPuntos nuevo;
  const LineaContorno l = trazarContorno(*fuentes, "gggg", 1e-4, nuevo);
  ASSERT_EQ(l.glifos.size(), 4u);
  EXPECT_FALSE(l.glifos[3].contornos.empty());
}

TEST(LectorSvg, EleccionDeFuentePorCaracter) {
  // Three fonts and what each has; U+0301 is a combining acute accent.
  const std::u32string tiene[] = {U"ab ", U"bc\u0301", U"d\u0301"};
  auto buscar = [&](const std::u32string& s) {
    return fuentePorCaracter(s, 3, [&](size_t k, char32_t c) { return tiene[k].find(c) != std::u32string::npos; });
  };
  struct Caso {
    std::u32string texto;
    std::vector<size_t> fuentes;
  };
  const Caso casos[] = {
      {U"ab", {0, 0}},
      {U"acd", {0, 1, 2}},
      {U"c\u0301", {1, 1}},  // the accent stays with its letter's font
      {U"d\u0301", {2, 2}},  // though the first font that has it comes earlier
      {U"a\u0301", {0, 1}},  // the letter's font lacks it: the first that has it
      {U"z\u0301z", {0, 1, 0}},  // in no font: the first font's blank glyph
      {U"", {}},
  };
  for (const Caso& c : casos) EXPECT_EQ(buscar(c.texto), c.fuentes);
}

TEST(LectorSvg, AnclaEspaciadoYPosicionesDelTexto) {
  const std::string f = "y=\"50\" font-size=\"20\" font-family=\"DejaVu Sans\" ";
  const Caja inicio = caja(texto(f + "x=\"100\"", "LLL"));
  const Caja medio = caja(texto(f + "x=\"100\" text-anchor=\"middle\"", "LLL"));
  const Caja fin = caja(texto(f + "x=\"100\" style=\"text-anchor:end\"", "LLL"));
  const double avance = inicio.x0 - fin.x0;  // the line's whole advance
  EXPECT_GT(avance, inicio.ancho());
  EXPECT_NEAR(inicio.x0 - medio.x0, avance / 2, 1e-6);
  EXPECT_NEAR(medio.y0, inicio.y0, 1e-9);
  // Letter spacing adds after every character; word spacing after spaces.
  EXPECT_NEAR(caja(texto(f + "x=\"10\" letter-spacing=\"7\"", "LLL")).ancho(), inicio.ancho() + 14, 1e-6);
  EXPECT_NEAR(caja(texto(f + "x=\"10\" word-spacing=\"9\"", "L L")).ancho(),
              caja(texto(f + "x=\"10\"", "L L")).ancho() + 9, 1e-6);
  // White space collapses as on a screen.
  EXPECT_NEAR(caja(texto(f + "x=\"10\"", "\n  L \t  L  ")).ancho(), caja(texto(f + "x=\"10\"", "L L")).ancho(), 1e-9);
  // A position per character, and tspans that move the pen.
  const DibujoMm lista = texto(f + "x=\"10 60 150\"", "LLL");
  const Caja l = caja(lista);
  EXPECT_NEAR(l.x1 - l.x0, 140 + caja(texto(f + "x=\"0\"", "L")).ancho(), 1e-6);
  const DibujoMm salto = texto(f + "x=\"10\"", "L<tspan x=\"120\" y=\"80\" font-size=\"10\">L</tspan><tspan dy=\"-30\">L</tspan>");
  const Caja s = caja(salto);
  EXPECT_NEAR(s.y0, 20, 1e-6);   // the tspan's baseline, page y = 100 - 80
  EXPECT_NEAR(s.y1, 50 + 0.729 * 20, 0.3);  // the first L's top
  EXPECT_GT(s.x1, 120);
  EXPECT_LT(s.x1, 140);
}

TEST(LectorSvg, TextoConTransformacionYCamino) {
  const std::string f = "font-size=\"10\" font-family=\"DejaVu Sans\" ";
  const Caja recto = caja(texto(f + "x=\"100\" y=\"50\"", "LLLL"));
  const Caja girado = caja(texto(f + "x=\"0\" y=\"0\" transform=\"translate(100,20) rotate(90)\"", "LLLL"));
  EXPECT_NEAR(girado.alto(), recto.ancho(), 1e-6);
  EXPECT_NEAR(girado.ancho(), recto.alto(), 1e-6);
  EXPECT_LT(girado.y1, 80 + 1e-6);  // rotated to run down the page from y = 20
  EXPECT_NEAR(girado.x0, 100, 1e-6);  // the baseline; the letters' tops turned to +x
  // Along a path going down: each glyph turned with it, all within its length.
  const DibujoMm c = leer(pagina("<defs><path id=\"p\" d=\"M50,10 V90\" transform=\"translate(20,0)\"/></defs>"
                                 "<text " + f + "><textPath href=\"#p\" startOffset=\"10%\">LLLL</textPath></text>"));
  const Caja k = caja(c);
  ASSERT_FALSE(trazos(c).empty());
  EXPECT_GT(k.alto(), k.ancho());
  EXPECT_NEAR(k.x0, 70, 1e-6);
  EXPECT_NEAR(k.ancho(), recto.alto(), 1e-6);
  EXPECT_LT(k.y1, 100 - 18);  // from 10 % of the path's 80 units on
  EXPECT_GT(k.y0, 100 - 90);
}

TEST(LectorSvg, LineasBaseDeLaFuente) {
  // DejaVu Sans in em: ascender 1901/2048, descender -483/2048. An "L" 40
  // high stands on its baseline, which moves down by the chosen baseline's
  // height above the alphabetic one so that it sits on y = 60, and up by
  // its baseline-shift.
  const double asc = 1901.0 / 2048, desc = -483.0 / 2048;
  const std::string f = "x=\"20\" y=\"60\" font-size=\"40\" font-family=\"DejaVu Sans\" ";
  struct Caso {
    std::string atributos, contenido;
    double alto;  // how far the baseline moves down, in em of 40
  };
  const Caso casos[] = {
      {"", "L", 0},
      {"dominant-baseline=\"auto\"", "L", 0},
      {"dominant-baseline=\"alphabetic\"", "L", 0},
      {"dominant-baseline=\"central\"", "L", (asc + desc) / 2},
      {"dominant-baseline=\"hanging\"", "L", 0.8 * asc},
      {"style=\"dominant-baseline: mathematical\"", "L", 0.5 * asc},
      {"dominant-baseline=\"ideographic\"", "L", desc},
      {"dominant-baseline=\"text-before-edge\"", "L", asc},
      {"dominant-baseline=\"text-after-edge\"", "L", desc},
      // Inherited by a tspan; alignment-baseline of the tspan wins.
      {"dominant-baseline=\"hanging\"", "<tspan>L</tspan>", 0.8 * asc},
      {"dominant-baseline=\"hanging\"", "<tspan alignment-baseline=\"text-after-edge\">L</tspan>", desc},
      {"", "<tspan alignment-baseline=\"before-edge\">L</tspan>", asc},
      {"dominant-baseline=\"central\"", "<tspan alignment-baseline=\"baseline\">L</tspan>", (asc + desc) / 2},
      // baseline-shift: the parent font's superscript and subscript places
      // (983/2048 and 286/2048 em), a length, a share of the parent's size;
      // nested shifts add up.
      {"", "<tspan baseline-shift=\"super\" font-size=\"20\">L</tspan>", -983.0 / 2048},
      {"", "<tspan style=\"baseline-shift:sub\">L</tspan>", 286.0 / 2048},
      {"", "<tspan baseline-shift=\"-25%\" font-size=\"10\">L</tspan>", 0.25},
      {"", "<tspan baseline-shift=\"5\"><tspan baseline-shift=\"0.125em\">L</tspan></tspan>", -10.0 / 40},
      {"dominant-baseline=\"hanging\"", "<tspan baseline-shift=\"4\">L</tspan>", 0.8 * asc - 0.1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos + " " + c.contenido);
    EXPECT_NEAR(caja(texto(f + c.atributos, c.contenido)).y0, 100 - (60 + c.alto * 40), 1e-6);
  }
  // middle: half an x-height, so an "x" has its middle on y.
  const Caja x = caja(texto(f + "dominant-baseline=\"middle\"", "x"));
  EXPECT_NEAR((x.y0 + x.y1) / 2, 40, 1e-6);
  EXPECT_NEAR(x.alto(), 1120.0 / 2048 * 40, 0.05);
  // Runs of two baselines in one line: each keeps its own; the pen is not moved.
  const DibujoMm dos = texto(f, "L<tspan alignment-baseline=\"text-before-edge\">L</tspan>L");
  const Caja l = caja(texto(f, "L")), lll = caja(texto(f, "LLL"));
  const double paso = (lll.ancho() - l.ancho()) / 2;
  for (int k = 0; k < 3; ++k) {
    Caja letra;
    for (const TrazoMm& t : trazos(dos))
      if (t.front().x > l.x0 + k * paso - 1 && t.front().x < l.x1 + k * paso + 1)
        for (const PuntoMm& p : t) letra.y0 = std::min(letra.y0, p.y);
    EXPECT_NEAR(letra.y0, k == 1 ? 100 - (60 + asc * 40) : 40, 1e-6) << "letra " << k;
  }
  // Single-stroke letters take the same font's metrics.
  EXPECT_NEAR(caja(texto(f + "dominant-baseline=\"text-before-edge\"", "L", TextoSvg::Trazo)).y0, 100 - (60 + asc * 40),
              1e-6);
}

TEST(LectorSvg, TextoSobreCaminos) {
  // On a straight path from (20, 50) to the right, text set 40 along it
  // gives the outline of the same text set straight at x = 60.
  const std::string f = "font-size=\"12\" font-family=\"DejaVu Sans\" ";
  const std::string defs =
      "<defs><path id=\"h\" d=\"M20,50 H180\"/><path id=\"l\" d=\"M20,50 H180\" pathLength=\"80\"/>"
      "<path id=\"r\" d=\"M180,50 H20\"/><path id=\"s\" d=\"M20,50 H60 M100,50 H180\"/></defs>";
  auto enCamino = [&](const std::string& atributosTexto, const std::string& textPath, const std::string& contenido) {
    return leer(pagina(defs + "<text " + f + atributosTexto + "><textPath " + textPath + ">" + contenido +
                       "</textPath></text>"));
  };
  auto recto = [&](const std::string& atributosTexto, const std::string& contenido, double x = 60) {
    return caja(leer(pagina("<text " + f + atributosTexto + " x=\"" + std::to_string(x) + "\" y=\"50\">" + contenido +
                            "</text>")));
  };
  struct Caso {
    std::string nombre, atributosTexto, textPath, contenido;
    double x;  // where the straight text starts
  };
  const Caso casos[] = {
      {"desfase en unidades", "", "href=\"#h\" startOffset=\"40\"", "LgLT", 60},
      {"desfase en porcentaje", "", "href=\"#h\" startOffset=\"25%\"", "LgLT", 60},
      {"desfase en unidades de pathLength", "", "href=\"#l\" startOffset=\"20\"", "LgLT", 60},
      {"stretch y auto como align y exact", "", "href=\"#h\" startOffset=\"40\" method=\"stretch\" spacing=\"auto\"",
       "LgLT", 60},
      {"al revés del camino", "", "href=\"#r\" side=\"right\" startOffset=\"40\"", "LgLT", 60},
      {"el salto entre tramos no cuenta", "", "href=\"#s\" startOffset=\"40\"", "LgLT", 100},
      {"varios estilos en un trozo", "text-anchor=\"middle\"", "href=\"#h\" startOffset=\"40\"",
       "Lg<tspan font-weight=\"bold\">LT</tspan>", 60},
      {"dx a lo largo y dy de través", "", "href=\"#h\" startOffset=\"40\"", "L<tspan dx=\"5\" dy=\"-3\">gL</tspan>T", 60},
      {"línea base", "dominant-baseline=\"central\"", "href=\"#h\" startOffset=\"40\"", "LgLT", 60},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Caja k = caja(enCamino(c.atributosTexto, c.textPath, c.contenido));
    const Caja e = recto(c.atributosTexto, c.contenido, c.x);
    EXPECT_NEAR(k.x0, e.x0, 1e-6);
    EXPECT_NEAR(k.x1, e.x1, 1e-6);
    EXPECT_NEAR(k.y0, e.y0, 1e-6);
    EXPECT_NEAR(k.y1, e.y1, 1e-6);
  }
  // Glyphs whose middle falls past the path's end are left out.
  EXPECT_LT(caja(enCamino("", "href=\"#h\" startOffset=\"150\"", "LLLLLLLL")).x1, 180 + 12);
  // Round the top of a circle of radius 40 about (100, 60): every glyph
  // stands on the arc, outside it, and none reaches beyond its own height.
  const DibujoMm arco = leer(pagina("<defs><path id=\"a\" d=\"M60,60 A40,40 0 0 1 140,60\"/></defs><text " + f +
                                    "><textPath href=\"#a\">LLLLLLLLLL</textPath></text>"));
  ASSERT_FALSE(trazos(arco).empty());
  double cerca = INFINITY, lejos = 0;
  for (const TrazoMm& t : trazos(arco))
    for (const PuntoMm& p : t) {
      const PuntoMm u = usuario(p);
      cerca = std::min(cerca, std::hypot(u.x - 100, u.y - 60));
      lejos = std::max(lejos, std::hypot(u.x - 100, u.y - 60));
    }
  EXPECT_GT(cerca, 40 - 0.02);
  EXPECT_LT(cerca, 40 + 0.2);
  EXPECT_LT(lejos, std::hypot(40 + 0.73 * 12, 0.3 * 12));
}

TEST(LectorSvg, TextoEnMarcosComoLineasPartidas) {
  // A frame 45 wide and 60 high at (20, 10), lines 15 high: the first
  // paragraph breaks after its second word, the empty one takes a line, the
  // third is centred, the fourth finds no room. Each line is the same as
  // straight text on its baseline, half the leading above the ascender of
  // DejaVu Sans (1901/2048 em, descender -483/2048 em).
  const std::string marco =
      "<flowRoot style=\"font-family:DejaVu Sans;font-size:10px;line-height:150%\" transform=\"translate(5,0)\">"
      "<flowRegion><rect x=\"20\" y=\"10\" width=\"45\" height=\"60\"/></flowRegion>"
      "<flowPara>LLL <flowSpan font-weight=\"bold\">LgL</flowSpan>  LLL</flowPara><flowPara/>"
      "<flowDiv><flowPara text-anchor=\"middle\">LL</flowPara><flowPara>L</flowPara></flowDiv></flowRoot>";
  auto base = [](int linea) {
    char v[40];
    std::snprintf(v, sizeof v, "%.12g", 10 + 15 * linea + (15 + (1901.0 - 483) / 2048 * 10) / 2);
    return std::string(v);
  };
  const std::string rectas = "<g transform=\"translate(5,0)\" font-family=\"DejaVu Sans\" font-size=\"10\">"
                             "<text x=\"20\" y=\"" + base(0) + "\">LLL <tspan font-weight=\"bold\">LgL</tspan></text>"
                             "<text x=\"20\" y=\"" + base(1) + "\">LLL</text>"
                             "<text x=\"42.5\" y=\"" + base(3) + "\" text-anchor=\"middle\">LL</text></g>";
  const DibujoMm d = leer(pagina(marco)), esperado = leer(pagina(rectas));
  ASSERT_EQ(trazos(d).size(), trazos(esperado).size());
  for (size_t k = 0; k < trazos(d).size(); ++k) {
    ASSERT_EQ(trazos(d)[k].size(), trazos(esperado)[k].size());
    for (size_t i = 0; i < trazos(d)[k].size(); ++i) cerca(trazos(d)[k][i], trazos(esperado)[k][i], 1e-9);
  }
  EXPECT_TRUE(avisa(d, "no cabe en su marco"));
  EXPECT_TRUE(anota(d, "DejaVu Sans Bold"));
  // A frame of another shape is skipped, and said.
  const DibujoMm otro = leer(pagina("<flowRoot><flowRegion><path d=\"M0,0 H50 V50 Z\"/></flowRegion>"
                                    "<flowPara>L</flowPara></flowRoot>"));
  EXPECT_TRUE(trazos(otro).empty());
  EXPECT_TRUE(avisa(otro, "no son un rectángulo"));
}

TEST(LectorSvg, RecortesConTextoYDeTexto) {
  const double asc = 1901.0 / 2048, desc = -483.0 / 2048;
  const std::string f = "font-size=\"40\" font-family=\"DejaVu Sans\"";
  // A text's box is its glyphs' cells: advances across, the font's
  // ascender to its descender down. Its right 55 % and upper half cut.
  const Caja entera = caja(texto("x=\"20\" y=\"60\" " + f, "LLLL"));
  const double avance = caja(texto("x=\"150\" y=\"60\" " + f, "LLLL")).x0 -
                        caja(texto("x=\"150\" y=\"60\" text-anchor=\"end\" " + f, "LLLL")).x0;
  const DibujoMm cortado = leer(pagina(
      "<clipPath id=\"b\" clipPathUnits=\"objectBoundingBox\"><rect y=\"0.5\" width=\"0.45\" height=\"0.5\"/></clipPath>"
      "<text x=\"20\" y=\"60\" " + f + " clip-path=\"url(#b)\">LLLL</text>"));
  const Caja c = caja(cortado);
  EXPECT_NEAR(c.x1, 20 + 0.45 * avance, 1e-6);
  EXPECT_NEAR(c.y1, 100 - (60 - 40 * (asc + desc) / 2), 1e-6);
  EXPECT_NEAR(c.y0, entera.y0, 1e-9);
  EXPECT_FALSE(avisa(cortado, "caja"));
  // Text as the clip: a line through the L's stem keeps the stem's width,
  // one through its foot the foot's length.
  const Caja l = caja(texto("x=\"20\" y=\"60\" " + f, "L"));
  const DibujoMm letra = leer(pagina("<clipPath id=\"t\"><text x=\"20\" y=\"60\" " + f + ">L</text></clipPath>"
                                     "<path clip-path=\"url(#t)\" d=\"M0,40 H200 M0,59 H200\"/>"));
  ASSERT_EQ(trazos(letra).size(), 2u);
  cerca(trazos(letra)[0].front(), {l.x0, 60}, 1e-6);
  EXPECT_GT(trazos(letra)[0].back().x, l.x0 + 2);
  EXPECT_LT(trazos(letra)[0].back().x, l.x0 + 8);
  extremos(trazos(letra)[1], {l.x0, 41}, {l.x1, 41}, 1e-6);
}

TEST(LectorSvg, TextoDeTrazoSencilloONada) {
  const std::string f = "x=\"20\" y=\"60\" font-size=\"40\" ";
  const DibujoMm d = texto(f, "L", TextoSvg::Trazo);
  ASSERT_FALSE(trazos(d).empty());
  const Caja c = caja(d);
  EXPECT_NEAR(c.y0, 40, 1e-6);
  EXPECT_NEAR(c.alto(), 0.72 * 40, 1e-6);
  EXPECT_TRUE(anota(d, "Hershey"));
  const DibujoMm nada = texto(f, "L", TextoSvg::Ninguno);
  EXPECT_TRUE(trazos(nada).empty());
  EXPECT_TRUE(avisa(nada, "--text none"));
  // Hidden text is not drawn; clipped text is cut at the page.
  EXPECT_TRUE(trazos(texto(f + "visibility=\"hidden\"", "L")).empty());
  EXPECT_LE(caja(texto("x=\"190\" y=\"60\" font-size=\"40\"", "LLL")).x1, 200 + 1e-9);
}

}  // namespace
}  // namespace velmora
