// The canvas Picture1: a sunken box two pixels deep that shows the plot
// image. It only paints; the window sizes it and the engine draws into the
// image through Lienzo, so a move's points reach the screen at the next
// repaint the window asks for. Over the image it may show the preview layer
// (under the machine's points) and a cross-hair where the tool stands.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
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

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  QRect cuadroMarcador(QPoint pixel) const;

  const ImagenLienzo& imagen_;
  const CapaEnsayo* capa_ = nullptr;
  std::optional<QPoint> marcador_;
  QImage compuesta_;  // the image with the layer under its points, per paint
};

}  // namespace velmora
