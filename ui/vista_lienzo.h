// The canvas Picture1: a sunken box two pixels deep that shows the plot
// image. It only paints; the window sizes it and the engine draws into the
// image through Lienzo, so a move's points reach the screen at the next
// repaint the window asks for.
#pragma once

#include <QFrame>

#include "ui/imagen_lienzo.h"

namespace velmora {

class VistaLienzo final : public QFrame {
  Q_OBJECT

 public:
  VistaLienzo(const ImagenLienzo& imagen, QWidget* padre = nullptr);

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  const ImagenLienzo& imagen_;
};

}  // namespace velmora
