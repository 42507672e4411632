// The preview layer of the canvas: a dry run's tool path drawn dimly, apart
// from the canvas's backing image, so that the machine's red points always
// cover it and the image itself never changes. Qt GUI only.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ensayo.h"
#include "ui/imagen_lienzo.h"

namespace velmora {

class CapaEnsayo {
 public:
  // Tool-down path, pen-up travel (dotted), drill holes (rings).
  static constexpr QRgb kColorTrazo = 0xff5a5a5au;
  static constexpr QRgb kColorViaje = 0xff3c3c3cu;
  static constexpr QRgb kColorTaladro = 0xff787878u;
  static constexpr int kRadioTaladroPx = 3;

  // Draws the path of `vertices` with the mapping the image has now (its
  // size, its scale top, its twips per pixel). Called after every dry run
  // and after every layout, which may move the origin.
  void dibujar(const std::vector<VerticeEnsayo>& vertices, const ImagenLienzo& imagen);
  void vaciar();

  bool vacia() const { return pixeles_.empty(); }
  int ancho() const { return ancho_; }
  int alto() const { return alto_; }
  // The layer's pixels: (row × width + column, colour), in row order.
  const std::vector<std::pair<uint32_t, QRgb>>& pixeles() const { return pixeles_; }

  // Paints into `destino`, a copy of the backing image of the same size:
  // only pixels still showing `fondo` take the layer's colour, so every point
  // the machine drew stays on top. A layer of another size paints nothing.
  void componer(QImage& destino, QRgb fondo) const;

  // The pixel of a plotter position (posX, posY) on the image, by the
  // image's own rule: floored, none outside the drawing area.
  static std::optional<QPoint> pixelDe(float posX, float posY, const ImagenLienzo& imagen);

 private:
  std::vector<std::pair<uint32_t, QRgb>> pixeles_;
  int ancho_ = 0, alto_ = 0;
};

}  // namespace velmora
