// The Hershey font reader and the text layout, on a small font of our own
// and on the installed package's fonts.
#include "import/hershey.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

// Space (advance 16) and "!" drawn as an L: a stem from the cap line down
// to the baseline and a foot to the right, so that a swap, a flip or a
// lost pen lift shows.
constexpr const char* kFuentePropia =
    "12345  1JZ\n"
    "12345  6MWNFN[ RN[V[\n";

void cerca(PuntoMm p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9) << "x";
  EXPECT_NEAR(p.y, y, 1e-9) << "y";
}

TEST(Hershey, LeeGlifosConTrazosSeparadosYLineasPartidas) {
  const FuenteHershey f = leerFuenteHershey(kFuentePropia);
  ASSERT_EQ(f.tamano(), 2u);
  const GlifoHershey* g = f.glifo(U'!');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->izquierda, -5);
  EXPECT_EQ(g->derecha, 5);
  ASSERT_EQ(g->trazos.size(), 2u);
  cerca(g->trazos[0][0], -4, -12);
  cerca(g->trazos[1][1], 4, 9);
  EXPECT_EQ(f.glifo(U'"'), nullptr);
  EXPECT_EQ(f.glifo(U'\n'), nullptr);
  // A glyph that goes on over the next line reads the same.
  const FuenteHershey partida = leerFuenteHershey("12345  1JZ\r\n12345  6MWNFN[ R\r\nN[V[\r\n");
  ASSERT_EQ(partida.tamano(), 2u);
  EXPECT_EQ(partida.glifo(U'!')->trazos.size(), 2u);
}

TEST(Hershey, FuentesMalFormadasSeRechazan) {
  for (const char* datos : {"", "\n\n", "12345  9MWNF\n", "12345  xMWNF\n", "12345  0\x01\n", "12345  2MW\x01\x02\n"}) {
    SCOPED_TRACE(datos);
    EXPECT_THROW(leerFuenteHershey(datos), ErrorImportacion);
  }
}

TEST(Hershey, TrazaUnaLineaEnSuMarco) {
  const FuenteHershey f = leerFuenteHershey(kFuentePropia);
  ContadorPuntos n;
  EstiloTexto e;
  e.altura = 21;  // one font unit to the millimetre
  const TextoTrazado t = trazarTexto(f, "!!", {100, 50}, e, n);
  ASSERT_EQ(t.trazos.size(), 4u);
  cerca(t.trazos[0][0], 101, 71);
  cerca(t.trazos[0][1], 101, 50);
  cerca(t.trazos[1][1], 109, 50);
  cerca(t.trazos[2][0], 111, 71);  // the second glyph one advance (10) on
  EXPECT_DOUBLE_EQ(t.avance, 20);
  cerca(t.fin, 120, 50);
}

TEST(Hershey, TamanoDireccionInclinacionYAnclas) {
  const FuenteHershey f = leerFuenteHershey(kFuentePropia);
  struct Caso {
    const char* nombre;
    EstiloTexto e;
    PuntoMm arriba, pie;  // the stem's top and the foot's end
  };
  auto estilo = [](auto cambiar) {
    EstiloTexto e;
    e.altura = 21;
    cambiar(e);
    return e;
  };
  const Caso casos[] = {
      {"mitad", estilo([](EstiloTexto& e) { e.altura = 10.5; }), {0.5, 10.5}, {4.5, 0}},
      {"estirado", estilo([](EstiloTexto& e) { e.proporcion = 2; }), {2, 21}, {18, 0}},
      {"vertical", estilo([](EstiloTexto& e) { e.direccion = M_PI / 2; }), {-21, 1}, {0, 9}},
      {"inclinado", estilo([](EstiloTexto& e) { e.inclinacion = 0.5; }), {11.5, 21}, {9, 0}},
      {"centrado", estilo([](EstiloTexto& e) { e.horizontal = EstiloTexto::Horizontal::Centro; }), {-4, 21}, {4, 0}},
      {"al final, arriba",
       estilo([](EstiloTexto& e) {
         e.horizontal = EstiloTexto::Horizontal::Fin;
         e.vertical = EstiloTexto::Vertical::Arriba;
       }),
       {-9, 0},
       {-1, -21}},
      {"en medio", estilo([](EstiloTexto& e) { e.vertical = EstiloTexto::Vertical::Centro; }), {1, 10.5}, {9, -10.5}},
      {"paso fijo", estilo([](EstiloTexto& e) { e.paso = 30; }), {11, 21}, {19, 0}},
      {"paso más estrecho que los trazos", estilo([](EstiloTexto& e) { e.paso = 4; }), {0, 21}, {4, 0}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ContadorPuntos n;
    const TextoTrazado t = trazarTexto(f, "!", {0, 0}, c.e, n);
    ASSERT_EQ(t.trazos.size(), 2u);
    cerca(t.trazos[0][0], c.arriba.x, c.arriba.y);
    cerca(t.trazos[1][1], c.pie.x, c.pie.y);
  }
}

TEST(Hershey, CaracteresSinGlifoAvanzanComoUnEspacio) {
  const FuenteHershey f = leerFuenteHershey(kFuentePropia);
  ContadorPuntos n;
  EstiloTexto e;
  e.altura = 21;
  // "é" (two bytes), a malformed byte and a tab: two without a glyph, the
  // tab skipped.
  const TextoTrazado t = trazarTexto(f, "\xC3\xA9\xFF\t!", {0, 0}, e, n);
  EXPECT_EQ(t.sinGlifo, 2);
  ASSERT_EQ(t.trazos.size(), 2u);
  cerca(t.trazos[0][0], 33, 21);
}

TEST(Hershey, FuentesInstaladas) {
  const auto f = cargarFuenteHershey();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->tamano(), 96u);  // the printable ASCII range and one more
  EXPECT_DOUBLE_EQ(f->alturaMayuscula(), 21);
  EXPECT_EQ(cargarFuenteHershey("futural"), f);  // read once
  ContadorPuntos n;
  EstiloTexto e;
  e.altura = 5;
  const TextoTrazado t = trazarTexto(*f, "Velmora", {0, 0}, e, n);
  double alto = 0;
  for (const auto& tr : t.trazos)
    for (const auto& p : tr) alto = std::max(alto, p.y);
  EXPECT_NEAR(alto, 5, 1e-9);  // "V" and "l" reach the capitals' height
  EXPECT_GT(t.avance, 15);
  for (const char* nombre : {"../etc/passwd", "futural.jhf", "", "no_existe"}) {
    SCOPED_TRACE(nombre);
    EXPECT_THROW(cargarFuenteHershey(nombre), ErrorImportacion);
  }
}

}  // namespace
}  // namespace velmora
