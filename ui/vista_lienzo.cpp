#include "ui/vista_lienzo.h"

#include <QPainter>

namespace velmora {

VistaLienzo::VistaLienzo(const ImagenLienzo& imagen, QWidget* padre)
    : QFrame(padre), imagen_(imagen) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(ImagenLienzo::kBordePx);
  // A tab stop that takes the window's first focus, as the canvas is first
  // in the focus order; it handles no key itself.
  setFocusPolicy(Qt::StrongFocus);
  // The image covers the whole drawing area and is painted opaque.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void VistaLienzo::paintEvent(QPaintEvent* evento) {
  QFrame::paintEvent(evento);  // the border
  QPainter p(this);
  const QRect area = contentsRect();
  p.setClipRect(area);
  // Area the image does not reach (a size not yet followed) shows the
  // background, as the image's own added area does.
  p.fillRect(area, QColor::fromRgb(imagen_.fondo()));
  p.drawImage(area.topLeft(), imagen_.imagen());
}

}  // namespace velmora
