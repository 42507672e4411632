// The plot image: the backing image of the canvas, its coordinate scale in
// twips and the mapping of canvas points to pixels. Qt GUI only, no widgets,
// so the headless runner can draw and save it too.
#pragma once

#include <QImage>

#include "engine/modelos.h"

namespace velmora {

class ImagenLienzo final : public Lienzo {
 public:
  // The canvas's outer size in twips and the display's twips per pixel
  // (15 at 96 dpi). The border takes two pixels on each side.
  static constexpr int kBordePx = 2;
  ImagenLienzo(int anchoTwips = 8655, int altoTwips = 7815, double twipsPorPixel = 15.0);

  void marcarPunto(float x, float y, Color color) override;
  void fijarFondo(Color color) override;

  // A new outer size; the drawing keeps its pixels from the top-left corner,
  // area added shows the background.
  void redimensionar(int anchoTwips, int altoTwips);
  // Scale top <- minus the outer height.
  void ajustarOrigen();

  double escalaSuperior() const { return escalaSuperior_; }
  double twipsPorPixel() const { return twipsPorPixel_; }
  int anchoTwips() const { return anchoTwips_; }
  int altoTwips() const { return altoTwips_; }
  const QImage& imagen() const { return imagen_; }  // the drawing area only
  QRgb fondo() const { return fondo_; }
  // True once fijarFondo was called: the background no longer follows the
  // system's window-text colour.
  bool fondoFijado() const { return fondoFijado_; }
  // The window-text colour of the system's scheme, while fondoFijado() is false.
  void fijarFondoSistema(QRgb color);

 private:
  int anchoTwips_, altoTwips_;
  double twipsPorPixel_;
  double escalaSuperior_;
  QImage imagen_;
  QRgb fondo_;
  bool fondoFijado_ = false;
};

}  // namespace velmora
