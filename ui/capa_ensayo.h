// The preview layer of the canvas: a dry run's tool path drawn dimly, apart
// from the canvas's backing image, so that the machine's red points always
// cover it and the image itself never changes. Qt GUI only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ensayo.h"
#include "ui/imagen_lienzo.h"

class QPainter;

namespace velmora {

class CapaEnsayo {
 public:
  // Tool-down path, pen-up travel (dotted), drill holes (rings).
  // Each stands out from the black canvas by at least 3:1, and from the
  // others.
  static constexpr QRgb kColorTrazo = 0xff8c8c8cu;
  static constexpr QRgb kColorViaje = 0xff5e5e5eu;
  static constexpr QRgb kColorTaladro = 0xff787878u;
  static constexpr int kRadioTaladroPx = 3;
  static constexpr QRgb kColorArea = 0xff3c78b4u;
  // Where a real-time run's steps came late: small crosses over the path.
  static constexpr QRgb kColorTarde = 0xff4f9bffu;

  // Draws the path of `vertices` with the mapping the image has now (its
  // size, its scale top, its twips per pixel). Called after every dry run
  // and after every layout, which may move the origin.
  void dibujar(const std::vector<VerticeEnsayo>& vertices, const ImagenLienzo& imagen);
  void vaciar();
  // Draws the last path again on the image it was drawn for, after a
  // setting below changed.
  void redibujar();

  // The machine's work area, 0..ancho by 0..alto plotter units, outlined
  // under the path; none by default.
  void fijarArea(std::optional<QSizeF> area);
  // Drill holes as circles of this radius (plotter units) when the tool is
  // known; otherwise small rings of kRadioTaladroPx.
  void fijarRadioTaladro(std::optional<double> radio);
  // Radii by the line they start at: a hole takes the radius of the last
  // entry at or before its line (none: as above), so each tool's holes
  // are drawn its size. Entries in line order; empty by default.
  using RadioDesde = std::pair<int16_t, std::optional<double>>;
  void fijarRadiosTaladro(std::vector<RadioDesde> radios);
  // The places (plotter units) where the run's steps came late, drawn on
  // the layer and never on the canvas's image; empty clears them.
  void fijarTardios(std::vector<QPointF> lugares);

  // Where the path and the area lie in pixels of the image's drawing area,
  // also beyond its edges; empty when there is neither.
  QRectF extension() const { return extension_; }
  // The same path and area drawn with any painter whose coordinates are the
  // image's pixels (a zoomed view draws what lies beyond the image so).
  void pintar(QPainter& p) const;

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
  void olvidarTrazado();

  std::vector<std::pair<uint32_t, QRgb>> pixeles_;
  int ancho_ = 0, alto_ = 0;
  std::vector<VerticeEnsayo> vertices_;  // the last path drawn
  std::vector<QPointF> tardios_;         // late steps (plotter units)
  const ImagenLienzo* imagen_ = nullptr;  // the image it was drawn for
  std::optional<QSizeF> area_;
  std::optional<double> radioTaladro_;
  std::vector<RadioDesde> radiosTaladro_;
  QRectF extension_;
};

}  // namespace velmora
