// Placement: orientation, scale, the corner at the origin or the page's
// position, --place, refusals, and the points far from the rest.
#include <gtest/gtest.h>

#include <string>

#include "import/colocacion.h"

namespace velmora {
namespace {

DibujoMm cuadrado(double x0, double y0, double lado) {
  DibujoMm d;
  d.grupos.push_back({"", false, {{{x0, y0}, {x0 + lado, y0}, {x0 + lado, y0 + lado}}}});
  return d;
}

TEST(Colocacion, OrientacionEscalaYDesplazamiento) {
  struct Caso {
    const char* nombre;
    OpcionesColocacion op;
    TrazoU esperado;
    PuntoU desplazamiento;
  };
  // With the page's position kept (--keep-page), as the page has it, moved
  // up only out of the negative.
  auto con = [](auto f) {
    OpcionesColocacion o;
    o.mantenerPagina = true;
    f(o);
    return o;
  };
  auto alOrigen = [](auto f) {
    OpcionesColocacion o;
    f(o);
    return o;
  };
  // A right angle from (1, 2) mm, 1 mm a side: at 40 units per mm
  // (40, 80) -> (80, 80) -> (80, 120).
  const Caso casos[] = {
      {"tal cual", con([](auto&) {}), {{40, 80}, {80, 80}, {80, 120}}, {0, 0}},
      {"al origen", alOrigen([](auto&) {}), {{0, 0}, {40, 0}, {40, 40}}, {-40, -80}},
      {"al origen, giro 90", alOrigen([](auto& o) { o.rotacion = 90; }), {{40, 0}, {40, 40}, {0, 40}},
       {120, -40}},
      // Y with its own scale: 40 x 25 units per mm.
      {"Y distinta", alOrigen([](auto& o) { o.unidadesPorMmY = 25; }), {{0, 0}, {40, 0}, {40, 25}},
       {-40, -50}},
      {"Y distinta, ajuste 80x100", alOrigen([](auto& o) {
         o.unidadesPorMmY = 20;
         o.ajustar = true;
         o.ajuste = TamanoU{80, 100};
       }),
       {{0, 0}, {80, 0}, {80, 40}}, {-80, -80}},
      // Here Y binds: 30 units of Y at half the X scale leave 60 per mm.
      {"Y distinta, ajuste 80x30", alOrigen([](auto& o) {
         o.unidadesPorMmY = 20;
         o.ajustar = true;
         o.ajuste = TamanoU{80, 30};
       }),
       {{0, 0}, {60, 0}, {60, 30}}, {-60, -60}},
      {"escala 10", con([](auto& o) { o.unidadesPorMm = 10; }), {{10, 20}, {20, 20}, {20, 30}}, {0, 0}},
      // 90 counter-clockwise: (x, y) -> (-y, x), then moved right by 120.
      {"giro 90", con([](auto& o) { o.rotacion = 90; }), {{40, 40}, {40, 80}, {0, 80}}, {120, 0}},
      {"giro 180", con([](auto& o) { o.rotacion = 180; }), {{40, 40}, {0, 40}, {0, 0}}, {80, 120}},
      {"giro 270", con([](auto& o) { o.rotacion = 270; }), {{80, 40}, {80, 0}, {120, 0}}, {0, 80}},
      {"espejo x", con([](auto& o) { o.espejo = 'x'; }), {{40, 80}, {0, 80}, {0, 120}}, {80, 0}},
      {"espejo y", con([](auto& o) { o.espejo = 'y'; }), {{40, 40}, {80, 40}, {80, 0}}, {0, 120}},
      // Mirrored first, then turned: x mirrored gives (-1, 2) (-2, 2) (-2, 3)
      // mm, turned 90 (-2, -1) (-2, -2) (-3, -2), so the corner stands at the
      // top right: (40, 40) (40, 0) (0, 0). Turned first, it would open the
      // other way: (0, 0) (0, 40) (40, 40). A quarter turn the other way with
      // y mirrored comes to the same place.
      {"espejo x, giro 90", alOrigen([](auto& o) { o.espejo = 'x', o.rotacion = 90; }),
       {{40, 40}, {40, 0}, {0, 0}}, {120, 80}},
      {"espejo y, giro 270", alOrigen([](auto& o) { o.espejo = 'y', o.rotacion = 270; }),
       {{40, 40}, {40, 0}, {0, 0}}, {120, 80}},
      {"lugar", con([](auto& o) { o.lugar = PuntoU{5, 7}; }), {{5, 7}, {45, 7}, {45, 47}}, {-35, -73}},
      {"ajuste 20x10", con([](auto& o) { o.ajustar = true; o.ajuste = TamanoU{20, 10}; }),
       {{0, 0}, {10, 0}, {10, 10}}, {-10, -20}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const ResultadoColocacion r = Colocar(cuadrado(1, 2, 1), c.op);
    ASSERT_EQ(r.dibujo.grupos.size(), 1u);
    EXPECT_EQ(r.dibujo.grupos[0].trazos[0], c.esperado);
    EXPECT_EQ(r.desplazamiento, c.desplazamiento);
    EXPECT_GE(r.minimo.x, 0);
    EXPECT_GE(r.minimo.y, 0);
  }
}

TEST(Colocacion, AjusteCabeEnElAreaSinPasarse) {
  OpcionesColocacion o;
  o.ajustar = true;
  o.area = TamanoU{1000, 500};
  const ResultadoColocacion r = Colocar(cuadrado(-3.3, 7.7, 12.345), o);
  EXPECT_LE(r.maximo.x, 1000);
  EXPECT_LE(r.maximo.y, 500);
  EXPECT_GE(r.maximo.y - r.minimo.y, 495);  // fills the tighter side
  // The extent that is fitted is the turned one: 2 x 1 mm turned is 1 x 2,
  // and in 80 x 40 units its height binds (20 units per mm).
  DibujoMm ancho;
  ancho.grupos.push_back({"", false, {{{0, 0}, {2, 0}, {2, 1}}}});
  OpcionesColocacion girado;
  girado.ajustar = true;
  girado.ajuste = TamanoU{80, 40};
  girado.rotacion = 90;
  EXPECT_EQ(Colocar(ancho, girado).dibujo.grupos.at(0).trazos.at(0), (TrazoU{{20, 0}, {20, 40}, {0, 40}}));
}

TEST(Colocacion, Rechazos) {
  OpcionesColocacion area;
  area.area = TamanoU{100, 100};
  EXPECT_THROW(Colocar(cuadrado(0, 0, 10), area), ErrorImportacion);  // 400 units in a 100 area
  EXPECT_NO_THROW(Colocar(cuadrado(0, 0, 2.5), area));
  // A lopsided drawing, 3 x 1.5 mm (120 x 60 units): it fits an area of
  // exactly its size, and not the same area turned.
  DibujoMm ancho;
  ancho.grupos.push_back({"", false, {{{0, 0}, {3, 0}, {3, 1.5}}}});
  OpcionesColocacion justa, girada;
  justa.area = TamanoU{120, 60};
  girada.area = TamanoU{60, 120};
  EXPECT_NO_THROW(Colocar(ancho, justa));
  EXPECT_THROW(Colocar(ancho, girada), ErrorImportacion);
  // 2^24 units: beyond, a unit step no longer moves a machine position.
  EXPECT_THROW(Colocar(cuadrado(0, 0, 16777216.0 / 40), {}), ErrorImportacion);
  EXPECT_NO_THROW(Colocar(cuadrado(0, 0, 16777215.0 / 40), {}));
  EXPECT_THROW(Colocar(cuadrado(0, 0, 1e300), {}), ErrorImportacion);
  OpcionesColocacion bajo;
  bajo.lugar = PuntoU{-5, 0};
  EXPECT_THROW(Colocar(cuadrado(0, 0, 1), bajo), ErrorImportacion);
  OpcionesColocacion sinTamano;
  sinTamano.ajustar = true;
  EXPECT_THROW(Colocar(cuadrado(0, 0, 1), sinTamano), ErrorImportacion);
  // The refusal gives both sizes, in units and in mm.
  try {
    Colocar(cuadrado(0, 0, 10), area);
    ADD_FAILURE();
  } catch (const ErrorImportacion& e) {
    EXPECT_EQ(e.tipo(), ErrorImportacion::Tipo::NoCabe);
    EXPECT_NE(std::string(e.what()).find("400 x 400 unidades, 10.0 x 10.0 mm"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("100 x 100 unidades (2.5 x 2.5 mm)"), std::string::npos) << e.what();
  }
}

// A lopsided cloud of points 30 x 20 mm, each from its own source line, and
// a few strays far off: the strays are found, named by line, and the extent
// without them is the cloud's.
TEST(Colocacion, PuntosAlejadosDelResto) {
  auto nube = [](int n) {
    DibujoMm d;
    GrupoMm& g = d.grupos.emplace_back();
    TrazoMm t;
    for (int i = 0; i < n; ++i)
      t.push_back({10 + 30.0 * ((i * 37) % n) / (n - 1), 5 + 20.0 * ((i * 53) % n) / (n - 1), i + 1});
    g.trazos.push_back(t);
    return d;
  };
  struct Caso {
    const char* nombre;
    int puntos;
    std::vector<PuntoMm> sueltos;  // added as holes
    int64_t alejados;
    std::vector<int32_t> lineas;
  };
  const Caso casos[] = {
      {"ninguno", 200, {}, 0, {}},
      {"uno a 2 m", 200, {{2000, 2000, 900}}, 1, {900}},
      {"uno abajo a la izquierda", 50, {{-500, 10, 77}}, 1, {77}},
      {"dos en X, uno sin línea", 300, {{900, 10, 0}, {950, 12, 901}}, 2, {901}},
      // More than the few on one side, but at most twice as many over both.
      {"tres a ambos lados", 200, {{2000, 10, 903}, {2100, 12, 904}, {-900, 15, 905}}, 3, {903, 904, 905}},
      // Just beyond the cloud by less than its own size: the drawing's shape.
      {"cerca", 200, {{60, 20, 902}}, 0, {}},
      // Too many to be a few strays: a second part of the drawing.
      {"muchos", 200, std::vector<PuntoMm>(10, PuntoMm{2000, 2000, 5}), 0, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DibujoMm d = nube(c.puntos);
    for (const PuntoMm& p : c.sueltos) d.grupos[0].trazos.push_back({p});
    const ResultadoColocacion r = Colocar(d, {});
    EXPECT_EQ(r.alejados.cuantos, c.alejados);
    EXPECT_EQ(r.alejados.lineas, c.lineas);
    if (c.alejados > 0) {
      // 30 x 20 mm at 40 units per mm, placed with everything else.
      EXPECT_EQ(r.alejados.maximo.x - r.alejados.minimo.x, 1200);
      EXPECT_EQ(r.alejados.maximo.y - r.alejados.minimo.y, 800);
      EXPECT_GT(r.maximo.x - r.minimo.x, 1200 * 3);
    }
  }
}

TEST(Colocacion, AlinearLaCaraSobreSusPasadores) {
  // The program's holes 60 mm apart in Y at 40 units per mm.
  const std::array<PuntoU, 2> programa{PuntoU{400, 0}, PuntoU{400, 2400}};
  struct Caso {
    const char* nombre;
    std::array<PuntoU, 2> medidos;
    bool bien;
    const char* causa;
  };
  const Caso casos[] = {
      {"en su sitio", {PuntoU{1400, 500}, PuntoU{1400, 2900}}, true, ""},
      // 0.075 mm off at the far pin: within the tolerance.
      {"casi recta", {PuntoU{1400, 500}, PuntoU{1403, 2900}}, true, ""},
      // 0.2 mm sideways at 60 mm: turned too far.
      {"girada", {PuntoU{1400, 500}, PuntoU{1408, 2900}}, false, "la placa está girada: el segundo pasador queda a 0.20 mm"},
      {"otra distancia", {PuntoU{1400, 500}, PuntoU{1400, 2960}}, false, "a 61.50 mm uno de otro y los agujeros del programa a 60.00"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const ResultadoAlineacion r = comprobarAlineacion(programa, c.medidos, 40, 40);
    EXPECT_EQ(r.bien, c.bien);
    if (c.bien) {
      EXPECT_EQ(r.origen, (PuntoU{1000, 500}));
    }
    EXPECT_NE(r.causa.find(c.causa), std::string::npos) << r.causa;
  }
}

}  // namespace
}  // namespace velmora
