#include "ui/imagen_lienzo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace velmora {
namespace {

constexpr QRgb kRojoRgb = 0xffff0000u;
constexpr QRgb kNegroRgb = 0xff000000u;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Pixel {
  int columna, fila;
  QRgb color;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << p.columna << ", " << p.fila << ") #" << std::hex << p.color;
}

// Every pixel that differs from the canvas's background, row by row.
std::vector<Pixel> marcados(const ImagenLienzo& l) {
  std::vector<Pixel> r;
  const QImage& img = l.imagen();
  for (int f = 0; f < img.height(); ++f)
    for (int c = 0; c < img.width(); ++c)
      if (img.pixel(c, f) != l.fondo()) r.push_back({c, f, img.pixel(c, f)});
  return r;
}

bool uniforme(const QImage& img, QRgb color) {
  for (int f = 0; f < img.height(); ++f)
    for (int c = 0; c < img.width(); ++c)
      if (img.pixel(c, f) != color) return false;
  return true;
}

// What Mover hands over for a plotter position.
void marcarPlotter(ImagenLienzo& l, float posX, float posY) { l.marcarPunto(posX, -posY, kRojo); }

TEST(ImagenLienzo, CreacionTamanoEscalaYFondo) {
  struct Caso {
    int ancho, alto;
    double twipsPorPixel;
    int columnas, filas;
    double escalaSuperior, twipsPorPixelTomado;
  } casos[] = {
      {8655, 7815, 15, 573, 517, -7755, 15},   // 96 dpi
      {8655, 7815, 12, 717, 647, -7767, 12},   // 120 dpi: 721.25 px wide outside
      {8655, 7815, 0, 573, 517, -7755, 15},    // no density reported
      {8655, 7815, std::nan(""), 573, 517, -7755, 15},
      {60, 60, 15, 0, 0, 0, 15},               // nothing but border
      {-100, 7815, 15, 0, 0, -7755, 15},       // no columns: no image at all
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.ancho << " x " << c.alto << " @ " << c.twipsPorPixel);
    ImagenLienzo l(c.ancho, c.alto, c.twipsPorPixel);
    EXPECT_EQ(l.imagen().width(), c.columnas);
    EXPECT_EQ(l.imagen().height(), c.filas);
    EXPECT_EQ(l.escalaSuperior(), c.escalaSuperior);
    EXPECT_EQ(l.twipsPorPixel(), c.twipsPorPixelTomado);
    EXPECT_EQ(l.anchoTwips(), std::max(c.ancho, 0));
    EXPECT_EQ(l.fondo(), kNegroRgb);
    EXPECT_FALSE(l.fondoFijado());
    if (!l.imagen().isNull()) {
      EXPECT_EQ(l.imagen().format(), QImage::Format_RGB32);
      EXPECT_TRUE(uniforme(l.imagen(), kNegroRgb));
    }
    l.marcarPunto(0, 0, kRojo);  // an empty area takes no point and does not fail
    l.marcarPunto(30, -30, kRojo);
  }
}

TEST(ImagenLienzo, AntesDelPrimerAjustarOrigenElCeroDelLienzoEstaEnElBordeInferior) {
  ImagenLienzo l;
  l.marcarPunto(0, 0, kRojo);
  EXPECT_TRUE(marcados(l).empty());
  l.marcarPunto(0, -15, kRojo);
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{0, 516, kRojoRgb}}));
}

TEST(ImagenLienzo, EjemploResueltoTrasAjustarOrigen) {
  struct Caso {
    float posX, posY;
    std::optional<Pixel> pixel;
  } casos[] = {
      {150, 300, Pixel{10, 501, kRojoRgb}},
      {0, 75, Pixel{0, 516, kRojoRgb}},  // the bottom row
      {0, 60, std::nullopt},             // row 517
      {0, 0, std::nullopt},              // row 521
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "plotter " << c.posX << ", " << c.posY);
    ImagenLienzo l;
    l.ajustarOrigen();
    ASSERT_EQ(l.escalaSuperior(), -7815);
    ASSERT_EQ(l.imagen().height(), 517);
    marcarPlotter(l, c.posX, c.posY);
    std::vector<Pixel> esperado;
    if (c.pixel) esperado.push_back(*c.pixel);
    EXPECT_EQ(marcados(l), esperado);
  }
}

// Canvas points after ajustarOrigen (scale top -7815, area 573 x 517 pixels,
// 15 twips a pixel): the floor of each pixel span, and every way out of it.
TEST(ImagenLienzo, TramosDePixelYPuntosFueraDelAreaDeDibujo) {
  struct Caso {
    float x, y;
    std::optional<Pixel> pixel;
  } casos[] = {
      {150, -7815, Pixel{10, 0, kRojoRgb}},  // top-left corner of column 10
      {164.99f, -7800.01f, Pixel{10, 0, kRojoRgb}},
      {149.99f, -7815, Pixel{9, 0, kRojoRgb}},
      {8594.99f, -60.01f, Pixel{572, 516, kRojoRgb}},  // bottom-right pixel
      {0.5f, -1000, Pixel{0, 454, kRojoRgb}},
      {8595, -1000, std::nullopt},   // right edge
      {1e9f, -1000, std::nullopt},
      {150, -7815.01f, std::nullopt},  // above the top edge
      {150, -1e9f, std::nullopt},
      {-0.01f, -1000, std::nullopt},  // floored to column -1, not truncated to 0
      {150, kNaN, std::nullopt},
      {kNaN, -1000, std::nullopt},
      {kInf, -1000, std::nullopt},
      {150, -kInf, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "canvas " << c.x << ", " << c.y);
    ImagenLienzo l;
    l.ajustarOrigen();
    l.marcarPunto(c.x, c.y, kRojo);
    std::vector<Pixel> esperado;
    if (c.pixel) esperado.push_back(*c.pixel);
    EXPECT_EQ(marcados(l), esperado);
  }
}

TEST(ImagenLienzo, ElPuntoTomaElColorDadoYReemplazaLoQueHabia) {
  ImagenLienzo l;
  l.ajustarOrigen();
  marcarPlotter(l, 150, 300);
  l.marcarPunto(150, -300, Color{1, 2, 3});
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{10, 501, qRgb(1, 2, 3)}}));
}

TEST(ImagenLienzo, FijarFondoBorraElDibujoYLosPuntosPosterioresDibujanEncima) {
  for (Color fondo : {kNegro, Color{0, 128, 255}}) {
    SCOPED_TRACE(testing::Message() << int(fondo.verde));
    ImagenLienzo l;
    l.ajustarOrigen();
    l.fijarFondoSistema(qRgb(40, 40, 40));
    for (int i = 0; i < 100; ++i) marcarPlotter(l, 150.0f * i, 75.0f * i);
    ASSERT_FALSE(marcados(l).empty());

    l.fijarFondo(fondo);
    const QRgb rgb = qRgb(fondo.rojo, fondo.verde, fondo.azul);
    EXPECT_TRUE(l.fondoFijado());
    EXPECT_EQ(l.fondo(), rgb);
    EXPECT_TRUE(uniforme(l.imagen(), rgb));

    marcarPlotter(l, 150, 300);
    EXPECT_EQ(marcados(l), (std::vector<Pixel>{{10, 501, kRojoRgb}}));
    l.fijarFondoSistema(qRgb(200, 200, 200));  // no longer followed
    EXPECT_EQ(l.fondo(), rgb);
    EXPECT_EQ(l.imagen().pixel(0, 0), rgb);
  }
}

TEST(ImagenLienzo, ElColorDelSistemaRepintaElFondoPeroConservaLosPuntos) {
  ImagenLienzo l;
  l.ajustarOrigen();
  marcarPlotter(l, 150, 300);
  const QRgb gris = qRgb(90, 90, 90);
  l.fijarFondoSistema(gris & 0x00ffffffu);  // alpha is not the caller's to give
  EXPECT_EQ(l.fondo(), gris);
  EXPECT_FALSE(l.fondoFijado());
  EXPECT_EQ(l.imagen().pixel(0, 0), gris);
  EXPECT_EQ(l.imagen().pixel(572, 516), gris);
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{10, 501, kRojoRgb}}));

  l.redimensionar(8655 + 150, 7815);  // the area added takes the new colour
  EXPECT_EQ(l.imagen().pixel(582, 0), gris);
}

TEST(ImagenLienzo, UnLienzoMasAltoConservaLosPixelesViejosYBajaLosPuntosPosteriores) {
  ImagenLienzo l;
  l.ajustarOrigen();
  marcarPlotter(l, 150, 300);
  marcarPlotter(l, 8580, 7800);  // the last column, row 1
  const std::vector<Pixel> antes{{572, 1, kRojoRgb}, {10, 501, kRojoRgb}};

  l.redimensionar(8655, 7815 + 300);
  EXPECT_EQ(l.escalaSuperior(), -7815);  // only ajustarOrigen moves it
  EXPECT_EQ(l.imagen().width(), 573);
  EXPECT_EQ(l.imagen().height(), 537);
  EXPECT_EQ(marcados(l), antes);

  l.ajustarOrigen();
  EXPECT_EQ(l.escalaSuperior(), -8115);
  marcarPlotter(l, 150, 300);
  marcarPlotter(l, 8580, 7800);
  marcarPlotter(l, 0, 75);  // still the bottom row
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{572, 1, kRojoRgb},
                                             {572, 21, kRojoRgb},
                                             {10, 501, kRojoRgb},
                                             {10, 521, kRojoRgb},
                                             {0, 536, kRojoRgb}}));
}

// The drawing survives a smaller window and comes back whole when it grows
// again; points that come while it is small stay outside, as always, and a
// clear forgets what was kept.
TEST(ImagenLienzo, EncogerConservaLoQueRecortaHastaQueElLienzoVuelveACrecer) {
  ImagenLienzo l;
  l.ajustarOrigen();
  marcarPlotter(l, 150, 300);    // column 10, row 501
  marcarPlotter(l, 8400, 7000);  // column 560, row 54

  l.redimensionar(4000, 7815);  // 262 columns
  EXPECT_EQ(l.imagen().width(), 262);
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{10, 501, kRojoRgb}}));
  marcarPlotter(l, 8400, 6000);  // beyond the new right edge: no mark
  EXPECT_EQ(marcados(l).size(), 1u);
  l.redimensionar(8655, 4000);  // narrower then lower, in two steps
  l.redimensionar(8655, 7815);
  EXPECT_EQ(marcados(l), (std::vector<Pixel>{{560, 54, kRojoRgb}, {10, 501, kRojoRgb}}));
  l.redimensionar(4000, 4000);
  l.fijarFondo(kNegro);
  l.redimensionar(8655, 7815);
  EXPECT_TRUE(marcados(l).empty());

  l.redimensionar(-5, -5);
  EXPECT_EQ(l.anchoTwips(), 0);
  EXPECT_EQ(l.altoTwips(), 0);
  EXPECT_TRUE(l.imagen().isNull());
  marcarPlotter(l, 150, 300);
  l.fijarFondo(kNegro);
  l.fijarFondoSistema(qRgb(1, 1, 1));
}

TEST(ImagenLienzo, LaCopiaDeLaImagenEsUnaInstantanea) {
  ImagenLienzo l;
  l.ajustarOrigen();
  marcarPlotter(l, 150, 300);
  const QImage antes = l.imagen();
  const qint64 clave = antes.cacheKey();

  marcarPlotter(l, 300, 300);
  EXPECT_EQ(antes.pixel(20, 501), kNegroRgb);
  EXPECT_EQ(l.imagen().pixel(20, 501), kRojoRgb);
  EXPECT_NE(l.imagen().cacheKey(), clave);

  const QImage limpia = l.imagen();
  l.fijarFondoSistema(qRgb(9, 9, 9));
  EXPECT_EQ(limpia.pixel(0, 0), kNegroRgb);
}

// The PNG holds exactly the canvas's pixels: with the palette for the few
// colours a canvas has, and without it for an image of more than 256.
TEST(ImagenLienzo, ElPngGuardaCadaPixel) {
  const std::string ruta = testing::TempDir() + "lienzo.png";
  struct Caso {
    const char* nombre;
    int colores;  // distinct colours marked besides red
    bool paleta;
  } casos[] = {{"background and red", 0, true}, {"256 colours", 254, true}, {"300 colours", 298, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ImagenLienzo l;
    l.ajustarOrigen();
    l.fijarFondo(Color{0, 0, 128});
    for (int i = 0; i < 200; ++i) marcarPlotter(l, 15.0f * i, 15.0f * (i % 37));
    for (int i = 0; i < c.colores; ++i)
      l.marcarPunto(15.0f * (i % 500), -15.0f * (100 + i / 500),
                    Color{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    ASSERT_TRUE(l.guardarPng(ruta));
    const QImage leida(QString::fromStdString(ruta));
    EXPECT_EQ(leida.format() == QImage::Format_Indexed8, c.paleta) << leida.format();
    EXPECT_EQ(leida.convertToFormat(QImage::Format_RGB32), l.imagen());
  }
  EXPECT_FALSE(ImagenLienzo().guardarPng(testing::TempDir() + "no/existe/lienzo.png"));
}

}  // namespace
}  // namespace velmora
