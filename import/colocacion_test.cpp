// Placement: orientation, scale, the shift above 0, --place, and refusals.
#include <gtest/gtest.h>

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
  auto con = [](auto f) {
    OpcionesColocacion o;
    f(o);
    return o;
  };
  // A right angle from (1, 2) mm, 1 mm a side: at 40 units per mm
  // (40, 80) -> (80, 80) -> (80, 120).
  const Caso casos[] = {
      {"tal cual", {}, {{40, 80}, {80, 80}, {80, 120}}, {0, 0}},
      {"escala 10", con([](auto& o) { o.unidadesPorMm = 10; }), {{10, 20}, {20, 20}, {20, 30}}, {0, 0}},
      // 90 counter-clockwise: (x, y) -> (-y, x), then moved right by 120.
      {"giro 90", con([](auto& o) { o.rotacion = 90; }), {{40, 40}, {40, 80}, {0, 80}}, {120, 0}},
      {"giro 180", con([](auto& o) { o.rotacion = 180; }), {{40, 40}, {0, 40}, {0, 0}}, {80, 120}},
      {"giro 270", con([](auto& o) { o.rotacion = 270; }), {{80, 40}, {80, 0}, {120, 0}}, {0, 80}},
      {"espejo x", con([](auto& o) { o.espejo = 'x'; }), {{40, 80}, {0, 80}, {0, 120}}, {80, 0}},
      {"espejo y", con([](auto& o) { o.espejo = 'y'; }), {{40, 40}, {80, 40}, {80, 0}}, {0, 120}},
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
}

TEST(Colocacion, Rechazos) {
  OpcionesColocacion area;
  area.area = TamanoU{100, 100};
  EXPECT_THROW(Colocar(cuadrado(0, 0, 10), area), ErrorImportacion);  // 400 units in a 100 area
  EXPECT_NO_THROW(Colocar(cuadrado(0, 0, 2.5), area));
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
}

}  // namespace
}  // namespace velmora
