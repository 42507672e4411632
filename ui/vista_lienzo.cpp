#include "ui/vista_lienzo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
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
  if (!vistaReal()) {
    marcador_ = pixel;
    return update();
  }
  if (marcador_) update(cuadroMarcador(*marcador_));
  marcador_ = pixel;
  if (marcador_) update(cuadroMarcador(*marcador_));
}

// The image with the layer composed under its points when the layer has
// the image's size; else the image itself.
const QImage& VistaLienzo::conCapa(const QImage& imagen) {
  if (!capa_ || capa_->vacia() || capa_->ancho() != imagen.width() || capa_->alto() != imagen.height())
    return imagen;
  // A private copy each time: the backing image is never written here.
  if (compuesta_.size() != imagen.size() || compuesta_.format() != imagen.format() ||
      compuesta_.bytesPerLine() != imagen.bytesPerLine())
    compuesta_ = imagen.copy();
  else
    std::memcpy(compuesta_.bits(), imagen.constBits(), static_cast<size_t>(imagen.sizeInBytes()));
  capa_->componer(compuesta_, imagen_.fondo());
  return compuesta_;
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
  if (!vistaReal()) return pintarVista(p, area, imagen);
  p.drawImage(area.topLeft(), conCapa(imagen));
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

void VistaLienzo::fijarVista(double zoom, QPointF desplazamiento) {
  if (!std::isfinite(zoom) || !std::isfinite(desplazamiento.x()) || !std::isfinite(desplazamiento.y()))
    return;
  zoom_ = std::clamp(zoom, kZoomMinimo, kZoomMaximo);
  desplazamiento_ = desplazamiento;
  update();
}

void VistaLienzo::ajustar() {
  const QRect area = contentsRect();
  QRectF caja = capa_ ? capa_->extension() : QRectF();
  if (caja.isEmpty()) caja = QRectF(QPointF(0, 0), QSizeF(imagen_.imagen().size()));
  if (caja.isEmpty() || area.isEmpty()) return verReal();
  constexpr double kMargen = 0.95;  // a little room around the drawing
  const double z = std::clamp(
      kMargen * std::min(area.width() / caja.width(), area.height() / caja.height()), kZoomMinimo,
      kZoomMaximo);
  const QPointF centroArea(area.width() / 2.0, area.height() / 2.0);
  fijarVista(z, centroArea - caja.center() * z);
}

void VistaLienzo::wheelEvent(QWheelEvent* evento) {
  const double pasos = evento->angleDelta().y() / 120.0;
  if (pasos == 0) return evento->ignore();
  const double z = std::clamp(zoom_ * std::pow(1.25, pasos), kZoomMinimo, kZoomMaximo);
  // The image pixel under the pointer stays under it.
  const QPointF puntero = evento->position() - contentsRect().topLeft();
  const QPointF bajo = (puntero - desplazamiento_) / zoom_;
  fijarVista(z, puntero - bajo * z);
  evento->accept();
}

void VistaLienzo::mousePressEvent(QMouseEvent* evento) {
  QFrame::mousePressEvent(evento);
  if (evento->button() == Qt::LeftButton) arrastre_ = evento->position();
}

void VistaLienzo::mouseMoveEvent(QMouseEvent* evento) {
  if (!arrastre_ || !(evento->buttons() & Qt::LeftButton)) return QFrame::mouseMoveEvent(evento);
  const QPointF ahora = evento->position();
  fijarVista(zoom_, desplazamiento_ + (ahora - *arrastre_));
  arrastre_ = ahora;
}

void VistaLienzo::mouseReleaseEvent(QMouseEvent* evento) {
  QFrame::mouseReleaseEvent(evento);
  if (evento->button() == Qt::LeftButton) arrastre_.reset();
}

// A zoomed or moved view: the image with its layer scaled, and beyond the
// image's edges the layer's path and area drawn as lines, so a fit shows a
// drawing larger than the canvas whole. The machine's points exist only
// inside the image.
void VistaLienzo::pintarVista(QPainter& p, const QRect& area, const QImage& imagen) {
  p.save();
  p.translate(QPointF(area.topLeft()) + desplazamiento_);
  p.scale(zoom_, zoom_);
  if (capa_) {
    p.save();
    QRegion fuera(p.transform().inverted().mapRect(QRectF(area)).toAlignedRect());
    fuera -= QRegion(QRect(QPoint(0, 0), imagen.size()));
    p.setClipRegion(fuera, Qt::IntersectClip);
    capa_->pintar(p);
    p.restore();
  }
  p.drawImage(QPointF(0, 0), conCapa(imagen));
  // The edge of the drawing area, so the operator sees where the canvas ends.
  QPen borde(QColor::fromRgb(kColorMarcador));
  borde.setWidth(0);
  borde.setStyle(Qt::DotLine);
  p.setPen(borde);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(QPointF(0, 0), QSizeF(imagen.size())));
  p.restore();
  if (marcador_) {
    const QPointF c = QPointF(area.topLeft()) + desplazamiento_ + (QPointF(*marcador_) + QPointF(0.5, 0.5)) * zoom_;
    p.setPen(QColor::fromRgb(kColorMarcador));
    const int r = kRadioMarcadorPx;
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() - 2, c.y()));
    p.drawLine(QPointF(c.x() + 2, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() - 2));
    p.drawLine(QPointF(c.x(), c.y() + 2), QPointF(c.x(), c.y() + r));
  }
}

}  // namespace velmora
