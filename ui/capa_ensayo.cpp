/*
 * Turns a dry run's vertices into a sparse list of coloured pixels that can be laid over a copy of
 * the canvas image. dibujar stores the path and the image's address, measures the extent, has
 * pintar draw on a transparent image and keeps the pixels that were touched; componer later writes
 * those into the copy. The setters store a setting and go through redibujar, which needs an
 * earlier dibujar to have given it an image. That image is held by pointer, so it must outlive its
 * use here.
 */
#include "ui/capa_ensayo.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora {
namespace {

// The position in pixels of the drawing area, not yet floored: Mover hands
// the canvas (posX, -posY).
QPointF enPixeles(float posX, float posY, const ImagenLienzo& imagen) {
  const double t = imagen.twipsPorPixel();
  return QPointF(posX / t, (-static_cast<double>(posY) - imagen.escalaSuperior()) / t);
}

// Pixel centres of the floored position, for QPainter's aliased drawing.
// Far positions are held to a range QPainter draws without overflowing.
QPoint centro(QPointF p) {
  // Clamping comes before the cast because converting a double outside int's range is undefined.
  constexpr double kLejos = 1e6;
  return QPoint(static_cast<int>(std::floor(std::clamp(p.x(), -kLejos, kLejos))),
                static_cast<int>(std::floor(std::clamp(p.y(), -kLejos, kLejos))));
}

}  // namespace

std::optional<QPoint> CapaEnsayo::pixelDe(float posX, float posY, const ImagenLienzo& imagen) {
  const QImage& img = imagen.imagen();
  const QPointF p = enPixeles(posX, posY, imagen);
  // Tested before the cast, which would turn -0.5 into pixel 0. Written as a negation so that a
  // NaN also gives no pixel.
  if (!(p.x() >= 0 && p.x() < img.width() && p.y() >= 0 && p.y() < img.height())) return std::nullopt;
  return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

// No path: the work area's outline alone stays, when there is one.
void CapaEnsayo::vaciar() {
  olvidarTrazado();
  if (area_ && imagen_) dibujar({}, *imagen_);
}

// Forgets only what dibujar derived or copied; the image, area, radii and late places stay for the
// next drawing.
void CapaEnsayo::olvidarTrazado() {
  pixeles_.clear();
  ancho_ = alto_ = 0;
  vertices_.clear();
  extension_ = QRectF();
}

void CapaEnsayo::fijarArea(std::optional<QSizeF> area) {
  area_ = area;
  redibujar();
}

void CapaEnsayo::fijarRadioTaladro(std::optional<double> radio) {
  // Zero, negative, infinite or NaN radii count as unknown, so pintar falls back to
  // kRadioTaladroPx.
  radioTaladro_ = radio && *radio > 0 && std::isfinite(*radio) ? radio : std::nullopt;
  redibujar();
}

void CapaEnsayo::fijarRadiosTaladro(std::vector<RadioDesde> radios) {
  // A bad radius is emptied but its entry stays: holes from that line on take the general radius,
  // not the previous tool's.
  for (RadioDesde& r : radios)
    if (r.second && !(*r.second > 0 && std::isfinite(*r.second))) r.second.reset();
  radiosTaladro_ = std::move(radios);
  redibujar();
}

void CapaEnsayo::fijarTardios(std::vector<QPointF> lugares) {
  tardios_ = std::move(lugares);
  redibujar();
}

void CapaEnsayo::redibujar() {
  if (!imagen_) return;
  // Moved out first because dibujar clears vertices_ before copying its argument; passing
  // vertices_ itself would lose the path.
  const std::vector<VerticeEnsayo> vertices = std::move(vertices_);
  dibujar(vertices, *imagen_);
}

void CapaEnsayo::pintar(QPainter& p) const {
  if (!imagen_) return;
  const ImagenLienzo& imagen = *imagen_;
  // Without antialiasing no faint edge pixels arise, which dibujar would otherwise store as fully
  // opaque.
  p.setRenderHint(QPainter::Antialiasing, false);
  if (area_) {
    QPen borde{QColor::fromRgb(kColorArea)};
    // Width 0 is a cosmetic pen: one pixel wide even under a zoomed painter.
    borde.setWidth(0);
    p.setPen(borde);
    p.setBrush(Qt::NoBrush);
    const QPoint a = centro(enPixeles(0, 0, imagen));
    const QPoint b = centro(enPixeles(static_cast<float>(area_->width()),
                                      static_cast<float>(area_->height()), imagen));
    // Plotter y grows upwards and pixel y downwards, so the corners are sorted before making the
    // rectangle.
    p.drawRect(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))));
  }
  if (!tardios_.empty()) {
    QPen tarde{QColor::fromRgb(kColorTarde)};
    tarde.setWidth(0);
    p.setPen(tarde);
    for (const QPointF& l : tardios_) {
      const QPoint c = centro(enPixeles(static_cast<float>(l.x()), static_cast<float>(l.y()), imagen));
      p.drawLine(c - QPoint(2, 0), c + QPoint(2, 0));
      p.drawLine(c - QPoint(0, 2), c + QPoint(0, 2));
    }
  }
  // The passes below read vertices_.front(), so an empty path must end here.
  if (vertices_.empty()) return;
  QPen trazo{QColor::fromRgb(kColorTrazo)};
  trazo.setWidth(0);
  QPen viaje{QColor::fromRgb(kColorViaje)};
  viaje.setWidth(0);
  viaje.setDashPattern({1, 3});
  QPen taladro{QColor::fromRgb(kColorTaladro)};
  taladro.setWidth(0);
  // A tool's radius in pixels: one plotter unit is one twip.
  const auto enPx = [&](std::optional<double> r) {
    // At 15 twips per pixel, a radius of 40 gives 3 pixels; a radius of 5 rounds to 0 and is
    // raised to 1.
    return r ? std::max(1, static_cast<int>(std::lround(*r / imagen.twipsPorPixel()))) : kRadioTaladroPx;
  };
  const int radio = enPx(radioTaladro_);
  const auto radioEn = [&](int16_t linea) {
    const auto d = std::upper_bound(radiosTaladro_.begin(), radiosTaladro_.end(), linea,
                                    [](int16_t l, const RadioDesde& r) { return l < r.first; });
    if (d == radiosTaladro_.begin() || !std::prev(d)->second) return radio;
    return enPx(std::prev(d)->second);
  };
  // Travel first, so that a drawn stroke over the same pixels shows as drawn.
  for (const bool abajo : {false, true}) {
    QPoint anterior = centro(enPixeles(vertices_.front().x, vertices_.front().y, imagen));
    for (const VerticeEnsayo& v : vertices_) {
      const QPoint aqui = centro(enPixeles(v.x, v.y, imagen));
      const bool esTrazo = v.tipo == VerticeEnsayo::Tipo::Trazo;
      if (v.tipo != VerticeEnsayo::Tipo::Inicio && v.tipo != VerticeEnsayo::Tipo::Taladro &&
          esTrazo == abajo) {
        p.setPen(abajo ? trazo : viaje);
        p.drawLine(anterior, aqui);
        if (abajo) p.drawPoint(aqui);
      }
      if (abajo && v.tipo == VerticeEnsayo::Tipo::Taladro) {
        p.setPen(taladro);
        const int r = radiosTaladro_.empty() ? radio : radioEn(v.linea);
        p.drawEllipse(aqui, r, r);
      }
      // Moves on for every vertex, drawn in this pass or not, so the next segment starts at the
      // right place.
      anterior = aqui;
    }
  }
}

void CapaEnsayo::dibujar(const std::vector<VerticeEnsayo>& vertices, const ImagenLienzo& imagen) {
  olvidarTrazado();
  imagen_ = &imagen;
  vertices_ = vertices;
  QRectF ext;
  for (const VerticeEnsayo& v : vertices_) {
    const QPointF q = enPixeles(v.x, v.y, imagen);
    // Each vertex counts as a 1 by 1 box, so a single point is not a null rectangle. Pixels (2,3)
    // and (10,3) give a box 9 wide and 1 high.
    ext = ext.isNull() ? QRectF(q, QSizeF(1, 1)) : ext.united(QRectF(q, QSizeF(1, 1)));
  }
  if (area_) {
    const QRectF a = QRectF(enPixeles(0, 0, imagen),
                            enPixeles(static_cast<float>(area_->width()),
                                      static_cast<float>(area_->height()), imagen))
                         .normalized();
    ext = ext.isNull() ? a : ext.united(a);
  }
  // Set before the early return, so the extent is known even when the image is null.
  extension_ = ext;
  const QImage& fondo = imagen.imagen();
  if (fondo.isNull() || (vertices_.empty() && !area_ && tardios_.empty())) return;
  QImage capa(fondo.size(), QImage::Format_ARGB32);
  capa.fill(0u);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&capa);
    pintar(p);
  }
  ancho_ = capa.width();
  alto_ = capa.height();
  // Row 2, column 5 of a layer 100 wide is stored as index 205.
  for (int fila = 0; fila < alto_; ++fila) {
    const QRgb* linea = reinterpret_cast<const QRgb*>(capa.constScanLine(fila));
    for (int col = 0; col < ancho_; ++col)
      if (qAlpha(linea[col]) != 0)
        pixeles_.emplace_back(static_cast<uint32_t>(fila) * static_cast<uint32_t>(ancho_) + col,
                              linea[col] | 0xff000000u);
  }
}

void CapaEnsayo::componer(QImage& destino, QRgb fondo) const {
  // The depth check guards the QRgb access below; an undrawn layer has width 0 and matches no real
  // image.
  if (destino.width() != ancho_ || destino.height() != alto_ || destino.depth() != 32) return;
  const qsizetype porLinea = destino.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  // bits() detaches a shared image, so writing here leaves the backing image alone.
  QRgb* pix = reinterpret_cast<QRgb*>(destino.bits());
  for (const auto& [i, color] : pixeles_) {
    // Splits the index again, 205 at width 100 into row 2 and column 5, and steps rows by the
    // image's own stride.
    QRgb& d = pix[(i / static_cast<uint32_t>(ancho_)) * porLinea + i % static_cast<uint32_t>(ancho_)];
    if (d == fondo) d = color;
  }
}

}  // namespace velmora
