#include "ui/vista_lienzo.h"

#include <QPainter>
#include <cstring>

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

void VistaLienzo::fijarCapa(const CapaEnsayo* capa) {
  capa_ = capa;
  update();
}

QRect VistaLienzo::cuadroMarcador(QPoint pixel) const {
  const QPoint centro = contentsRect().topLeft() + pixel;
  return QRect(centro.x() - kRadioMarcadorPx, centro.y() - kRadioMarcadorPx,
               2 * kRadioMarcadorPx + 1, 2 * kRadioMarcadorPx + 1);
}

void VistaLienzo::fijarMarcador(std::optional<QPoint> pixel) {
  if (pixel == marcador_) return;
  if (marcador_) update(cuadroMarcador(*marcador_));
  marcador_ = pixel;
  if (marcador_) update(cuadroMarcador(*marcador_));
}

void VistaLienzo::paintEvent(QPaintEvent* evento) {
  QFrame::paintEvent(evento);  // the border
  QPainter p(this);
  const QRect area = contentsRect();
  p.setClipRect(area);
  // Area the image does not reach (a size not yet followed) shows the
  // background, as the image's own added area does.
  p.fillRect(area, QColor::fromRgb(imagen_.fondo()));
  const QImage& imagen = imagen_.imagen();
  if (capa_ && !capa_->vacia() && capa_->ancho() == imagen.width() &&
      capa_->alto() == imagen.height()) {
    // A private copy each time: the backing image is never written here.
    if (compuesta_.size() != imagen.size() || compuesta_.format() != imagen.format() ||
        compuesta_.bytesPerLine() != imagen.bytesPerLine())
      compuesta_ = imagen.copy();
    else
      std::memcpy(compuesta_.bits(), imagen.constBits(), static_cast<size_t>(imagen.sizeInBytes()));
    capa_->componer(compuesta_, imagen_.fondo());
    p.drawImage(area.topLeft(), compuesta_);
  } else {
    p.drawImage(area.topLeft(), imagen);
  }
  if (marcador_) {
    // A cross-hair with its middle left open, so the point under it shows.
    const QPoint c = area.topLeft() + *marcador_;
    p.setPen(QColor::fromRgb(kColorMarcador));
    const int r = kRadioMarcadorPx;
    p.drawLine(c.x() - r, c.y(), c.x() - 2, c.y());
    p.drawLine(c.x() + 2, c.y(), c.x() + r, c.y());
    p.drawLine(c.x(), c.y() - r, c.x(), c.y() - 2);
    p.drawLine(c.x(), c.y() + 2, c.x(), c.y() + r);
  }
}

}  // namespace velmora
