// The plot image: the backing image of the canvas, its coordinate scale in
// twips and the mapping of canvas points to pixels. Qt GUI only, no widgets,
// so the headless runner can draw and save it too.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/modelos.h"

namespace velmora {

// The image is the drawing area alone, one QImage::Format_RGB32 pixel per
// display pixel; the border is not part of it. A pixel covers the half-open
// span [k·twipsPorPixel, (k+1)·twipsPorPixel) of twips from the drawing area's
// left (top) edge, so fractional positions are floored, never rounded to the
// nearest pixel, and a position one twip left of (above) the edge is outside.
class ImagenLienzo final : public Lienzo {
 public:
  // The canvas's outer size in twips and the display's twips per pixel
  // (15 at 96 dpi). The border takes two pixels on each side.
  static constexpr int kBordePx = 2;
  // No side of the image grows beyond this; points past it are outside.
  static constexpr int kLadoMaximoPx = 32767;
  // A density that is not a finite positive number counts as 96 dpi.
  static constexpr double kTwipsPorPixelComun = 15.0;
  ImagenLienzo(int anchoTwips = 8655, int altoTwips = 7815, double twipsPorPixel = 15.0);

  // Called by Mover once per tool-down pass, thousands of times a move: sets
  // one pixel, drops a point outside the drawing area (NaN included) without
  // failing, never repaints, allocates or records.
  void marcarPunto(float x, float y, Color color) override;
  void fijarFondo(Color color) override;

  // A new outer size; the drawing keeps its pixels from the top-left corner,
  // area added shows the background, or the pixels an earlier shrink cut
  // off there, kept aside until the next clear. The scale top is left as it
  // was.
  void redimensionar(int anchoTwips, int altoTwips);
  // Scale top <- minus the outer height.
  void ajustarOrigen();
  // Scale top <- y: the canvas y of the drawing area's top edge (twips).
  void fijarEscalaSuperior(double y) { escalaSuperior_ = y; }

  double escalaSuperior() const { return escalaSuperior_; }
  double twipsPorPixel() const { return twipsPorPixel_; }
  int anchoTwips() const { return anchoTwips_; }
  int altoTwips() const { return altoTwips_; }
  // The drawing area only. A copy taken from it is a snapshot: the next point
  // drawn detaches the canvas's own pixels from it first (and so changes the
  // image's cacheKey). Keep the reference, not a copy, to see the drawing grow.
  const QImage& imagen() const {
    entregada_ = true;
    return imagen_;
  }
  QRgb fondo() const { return fondo_; }
  // True once fijarFondo was called: the background no longer follows the
  // system's window-text colour.
  bool fondoFijado() const { return fondoFijado_; }
  // The window-text colour of the system's scheme, while fondoFijado() is false.
  void fijarFondoSistema(QRgb color);

  // Writes the drawing area as a PNG file, pixel for pixel; false when the
  // file cannot be written. A canvas holds its background and the points'
  // colours only, so it goes out with an exact palette of 8-bit indexes and a
  // light compression: a third the bytes per pixel for zlib, which is where a
  // big preview spent half its time.
  // Through the one output routine (engine/conjunto_salida.h): `error`
  // names the file and the cause.
  bool guardarPng(const std::string& ruta, std::string* error = nullptr) const;
  // The same PNG's bytes; false when the encoder fails.
  bool png(std::string& bytes) const;

 private:
  // Recomputes the pixel pointer and the bounds after the image was replaced
  // or written through Qt; detaches it from any copy handed out.
  void tomarPixeles();

  int anchoTwips_, altoTwips_;  // outer size, border included (twips)
  double twipsPorPixel_;
  double escalaSuperior_;  // y of the drawing area's top edge (twips)
  QImage imagen_;
  QImage reserva_;  // pixels beyond the drawing area that a shrink cut off; null when none
  QRgb fondo_;  // always opaque (alpha 0xff), as Format_RGB32 requires
  bool fondoFijado_ = false;

  // The hot path of marcarPunto writes through a cached pointer instead of
  // QImage::scanLine, whose detach check costs about as much as the rest of
  // the call. imagen() raises entregada_, so a copy the caller may have taken
  // is detached from before the next write.
  mutable bool entregada_ = false;
  QRgb* pixeles_ = nullptr;
  std::size_t pixelesPorLinea_ = 0;
  double columnas_ = 0;  // width of the drawing area (pixels)
  double filas_ = 0;     // height of the drawing area (pixels)
};

}  // namespace velmora
