// The canvas Picture1: a sunken box two pixels deep that shows the plot
// image. It only paints; the window sizes it and the engine draws into the
// image through Lienzo, so a move's points reach the screen at the next
// repaint the window asks for. Over the image it may show the preview layer
// (under the machine's points) and a cross-hair where the tool stands.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <optional>

#include "ui/capa_ensayo.h"
#include "ui/imagen_lienzo.h"

namespace velmora {

class VistaLienzo final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRadioMarcadorPx = 5;
  static constexpr QRgb kColorMarcador = 0xffa0a0a0u;

  VistaLienzo(const ImagenLienzo& imagen, QWidget* padre = nullptr);

  // The layer is the window's; null or empty shows the image alone.
  void fijarCapa(const CapaEnsayo* capa);
  // The tool's pixel in the drawing area, or none; repaints only the two
  // small squares around the old and the new place.
  void fijarMarcador(std::optional<QPoint> pixel);
  std::optional<QPoint> marcador() const { return marcador_; }

  // The view of the image and its layer: a zoom (screen pixels per image
  // pixel) and where the image's corner lies from the drawing area's
  // (screen pixels). At 1:1 with no offset the canvas paints as it always
  // did. The wheel zooms about the pointer, a drag pans.
  static constexpr double kZoomMinimo = 1.0 / 64;
  static constexpr double kZoomMaximo = 64;
  double zoom() const { return zoom_; }
  QPointF desplazamiento() const { return desplazamiento_; }
  bool vistaReal() const { return zoom_ == 1.0 && desplazamiento_.isNull(); }
  void fijarVista(double zoom, QPointF desplazamiento);
  void verReal() { fijarVista(1.0, {}); }
  // Fits the layer's extent (the whole path and the work area), or the image
  // when there is none, into the drawing area.
  void ajustar();

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void wheelEvent(QWheelEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void mouseMoveEvent(QMouseEvent* evento) override;
  void mouseReleaseEvent(QMouseEvent* evento) override;

 private:
  QRect cuadroMarcador(QPoint pixel) const;
  void pintarVista(QPainter& p, const QRect& area, const QImage& imagen);
  const QImage& conCapa(const QImage& imagen);

  const ImagenLienzo& imagen_;
  const CapaEnsayo* capa_ = nullptr;
  std::optional<QPoint> marcador_;
  QImage compuesta_;  // the image with the layer under its points, per paint
  double zoom_ = 1.0;
  QPointF desplazamiento_;
  std::optional<QPointF> arrastre_;  // the pointer where the last drag step was
};

}  // namespace velmora
