#include "ui/capa_ensayo.h"

#include <QPainter>
#include <QPen>
#include <cmath>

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
  constexpr double kLejos = 1e6;
  return QPoint(static_cast<int>(std::floor(std::clamp(p.x(), -kLejos, kLejos))),
                static_cast<int>(std::floor(std::clamp(p.y(), -kLejos, kLejos))));
}

}  // namespace

std::optional<QPoint> CapaEnsayo::pixelDe(float posX, float posY, const ImagenLienzo& imagen) {
  const QImage& img = imagen.imagen();
  const QPointF p = enPixeles(posX, posY, imagen);
  if (!(p.x() >= 0 && p.x() < img.width() && p.y() >= 0 && p.y() < img.height())) return std::nullopt;
  return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

void CapaEnsayo::vaciar() {
  pixeles_.clear();
  ancho_ = alto_ = 0;
}

void CapaEnsayo::dibujar(const std::vector<VerticeEnsayo>& vertices, const ImagenLienzo& imagen) {
  vaciar();
  const QImage& fondo = imagen.imagen();
  if (fondo.isNull() || vertices.empty()) return;
  QImage capa(fondo.size(), QImage::Format_ARGB32);
  capa.fill(0u);
  {
    QPainter p(&capa);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen trazo{QColor::fromRgb(kColorTrazo)};
    trazo.setWidth(0);
    QPen viaje{QColor::fromRgb(kColorViaje)};
    viaje.setWidth(0);
    viaje.setDashPattern({1, 3});
    QPen taladro{QColor::fromRgb(kColorTaladro)};
    taladro.setWidth(0);
    // Travel first, so that a drawn stroke over the same pixels shows as drawn.
    for (const bool abajo : {false, true}) {
      QPoint anterior = centro(enPixeles(vertices.front().x, vertices.front().y, imagen));
      for (const VerticeEnsayo& v : vertices) {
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
          p.drawEllipse(aqui, kRadioTaladroPx, kRadioTaladroPx);
        }
        anterior = aqui;
      }
    }
  }
  ancho_ = capa.width();
  alto_ = capa.height();
  for (int fila = 0; fila < alto_; ++fila) {
    const QRgb* linea = reinterpret_cast<const QRgb*>(capa.constScanLine(fila));
    for (int col = 0; col < ancho_; ++col)
      if (qAlpha(linea[col]) != 0)
        pixeles_.emplace_back(static_cast<uint32_t>(fila) * static_cast<uint32_t>(ancho_) + col,
                              linea[col] | 0xff000000u);
  }
}

void CapaEnsayo::componer(QImage& destino, QRgb fondo) const {
  if (destino.width() != ancho_ || destino.height() != alto_ || destino.depth() != 32) return;
  const qsizetype porLinea = destino.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  QRgb* pix = reinterpret_cast<QRgb*>(destino.bits());
  for (const auto& [i, color] : pixeles_) {
    QRgb& d = pix[(i / static_cast<uint32_t>(ancho_)) * porLinea + i % static_cast<uint32_t>(ancho_)];
    if (d == fondo) d = color;
  }
}

}  // namespace velmora
