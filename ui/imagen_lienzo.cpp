#include "ui/imagen_lienzo.h"

#include "engine/conjunto_salida.h"

#include <QBuffer>
#include <QImageWriter>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {
namespace {

constexpr QRgb kOpaco = 0xff000000u;

// Pixels of the drawing area along one side of the given outer size (twips):
// the whole pixels of the outer size less the border on both sides.
int ladoDibujoPx(int twips, double twipsPorPixel) {
  const double px = std::floor(twips / twipsPorPixel) - 2 * ImagenLienzo::kBordePx;
  return static_cast<int>(std::clamp(px, 0.0, double(ImagenLienzo::kLadoMaximoPx)));
}

QImage imagenVacia(int anchoTwips, int altoTwips, double twipsPorPixel, QRgb fondo) {
  const int ancho = ladoDibujoPx(anchoTwips, twipsPorPixel);
  const int alto = ladoDibujoPx(altoTwips, twipsPorPixel);
  if (ancho == 0 || alto == 0) return QImage();
  QImage imagen(ancho, alto, QImage::Format_RGB32);
  imagen.fill(fondo);  // a null image (no memory) ignores this
  return imagen;
}

// The common top-left part of two images of the same format.
void copiarEsquina(const QImage& desde, QImage& hacia) {
  const int filas = std::min(desde.height(), hacia.height());
  const std::size_t bytes =
      static_cast<std::size_t>(std::min(desde.width(), hacia.width())) * sizeof(QRgb);
  for (int fila = 0; fila < filas; ++fila)
    std::memcpy(hacia.scanLine(fila), desde.constScanLine(fila), bytes);
}

}  // namespace

ImagenLienzo::ImagenLienzo(int anchoTwips, int altoTwips, double twipsPorPixel)
    : anchoTwips_(std::max(anchoTwips, 0)),
      altoTwips_(std::max(altoTwips, 0)),
      twipsPorPixel_(std::isfinite(twipsPorPixel) && twipsPorPixel > 0 ? twipsPorPixel
                                                                        : kTwipsPorPixelComun),
      // The black of the standard scheme until the window reports its own.
      fondo_(kOpaco) {
  // At creation y = 0 lies on the drawing area's bottom edge; ajustarOrigen
  // later moves it one border height below.
  const double altoDibujo = altoTwips_ - 2 * kBordePx * twipsPorPixel_;
  escalaSuperior_ = altoDibujo > 0 ? -altoDibujo : 0.0;
  imagen_ = imagenVacia(anchoTwips_, altoTwips_, twipsPorPixel_, fondo_);
  tomarPixeles();
}

void ImagenLienzo::tomarPixeles() {
  // bits() detaches from any copy handed out; a failed detach leaves the
  // image null, and then every point falls outside.
  pixeles_ = imagen_.isNull() ? nullptr : reinterpret_cast<QRgb*>(imagen_.bits());
  if (pixeles_ == nullptr) {
    pixelesPorLinea_ = 0;
    columnas_ = filas_ = 0;
  } else {
    pixelesPorLinea_ = static_cast<std::size_t>(imagen_.bytesPerLine()) / sizeof(QRgb);
    columnas_ = imagen_.width();
    filas_ = imagen_.height();
  }
  entregada_ = false;
}

void ImagenLienzo::marcarPunto(float x, float y, Color color) {
  // True division, not a product with a stored reciprocal: 150 twips must be
  // exactly column 10 at 15 twips a pixel. The scale left is always 0.
  const double columna = x / twipsPorPixel_;
  const double fila = (y - escalaSuperior_) / twipsPorPixel_;
  // Written so that NaN fails every test; inside the bounds truncation is the
  // floor of the pixel span.
  if (!(columna >= 0 && columna < columnas_ && fila >= 0 && fila < filas_)) return;
  if (entregada_) tomarPixeles();
  pixeles_[static_cast<std::size_t>(fila) * pixelesPorLinea_ + static_cast<std::size_t>(columna)] =
      qRgb(color.rojo, color.verde, color.azul);
}

void ImagenLienzo::fijarFondo(Color color) {
  fondo_ = qRgb(color.rojo, color.verde, color.azul);
  fondoFijado_ = true;
  imagen_.fill(fondo_);
  reserva_ = QImage();
  tomarPixeles();
}

void ImagenLienzo::fijarFondoSistema(QRgb color) {
  color |= kOpaco;
  if (fondoFijado_ || color == fondo_) return;
  // Only the pixels still showing the background take the new colour; a point
  // drawn in exactly the background colour cannot be told apart and goes along.
  if (entregada_) tomarPixeles();
  for (int fila = 0; fila < static_cast<int>(filas_); ++fila) {
    QRgb* linea = pixeles_ + static_cast<std::size_t>(fila) * pixelesPorLinea_;
    std::replace(linea, linea + static_cast<std::size_t>(columnas_), fondo_, color);
  }
  for (int fila = 0; fila < reserva_.height(); ++fila) {
    QRgb* linea = reinterpret_cast<QRgb*>(reserva_.scanLine(fila));
    std::replace(linea, linea + reserva_.width(), fondo_, color);
  }
  fondo_ = color;
}

void ImagenLienzo::redimensionar(int anchoTwips, int altoTwips) {
  anchoTwips_ = std::max(anchoTwips, 0);
  altoTwips_ = std::max(altoTwips, 0);
  const int ancho = ladoDibujoPx(anchoTwips_, twipsPorPixel_);
  const int alto = ladoDibujoPx(altoTwips_, twipsPorPixel_);
  if (ancho == imagen_.width() && alto == imagen_.height()) return;

  // What a shrinking canvas cuts off is kept aside and comes back when the
  // canvas grows again: the reserve holds the last pixels of every place the
  // drawing area has covered since the last clear.
  if (!imagen_.isNull()) {
    const int w = std::max(reserva_.width(), imagen_.width());
    const int h = std::max(reserva_.height(), imagen_.height());
    if (reserva_.width() != w || reserva_.height() != h) {
      QImage mayor(w, h, QImage::Format_RGB32);
      mayor.fill(fondo_);
      if (!mayor.isNull() && !reserva_.isNull()) copiarEsquina(reserva_, mayor);
      reserva_ = std::move(mayor);
    }
    if (!reserva_.isNull()) copiarEsquina(imagen_, reserva_);
  }
  QImage nueva = imagenVacia(anchoTwips_, altoTwips_, twipsPorPixel_, fondo_);
  if (!nueva.isNull() && !reserva_.isNull()) copiarEsquina(reserva_, nueva);
  // Once the area covers all the reserve holds, the reserve has nothing more.
  if (!nueva.isNull() && nueva.width() >= reserva_.width() && nueva.height() >= reserva_.height())
    reserva_ = QImage();
  imagen_ = std::move(nueva);
  tomarPixeles();
}

void ImagenLienzo::ajustarOrigen() { escalaSuperior_ = -static_cast<double>(altoTwips_); }

namespace {

// Qt's PNG quality 0..100 runs from zlib's strongest compression to none;
// 70 is a light level: on a 32,768-line preview it encodes six times as fast
// as the default and the file grows by about half.
constexpr int kCalidadPng = 70;

// The pixels as 8-bit indexes into a table of their colours; a null image
// when there are more than 256 of them.
QImage conPaleta(const QImage& rgb) {
  QImage indices(rgb.size(), QImage::Format_Indexed8);
  QList<QRgb> tabla;
  QRgb ultimo = 0;
  uchar indiceUltimo = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* fila = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* destino = indices.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = fila[x];
      if (tabla.isEmpty() || c != ultimo) {
        const qsizetype i = tabla.indexOf(c);
        if (i >= 0) {
          indiceUltimo = static_cast<uchar>(i);
        } else {
          if (tabla.size() == 256) return {};
          tabla.append(c);
          indiceUltimo = static_cast<uchar>(tabla.size() - 1);
        }
        ultimo = c;
      }
      destino[x] = indiceUltimo;
    }
  }
  indices.setColorTable(tabla);
  return indices;
}

}  // namespace

bool ImagenLienzo::png(std::string& bytes) const {
  const QImage indices = conPaleta(imagen_);
  QByteArray datos;
  QBuffer buffer(&datos);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter escritor(&buffer, "png");
  escritor.setQuality(kCalidadPng);
  // The encoder's own end is checked with the write: a picture it could
  // not finish reports false here.
  if (!escritor.write(indices.isNull() ? imagen_ : indices)) return false;
  buffer.close();
  bytes.assign(datos.constData(), static_cast<size_t>(datos.size()));
  return !bytes.empty();
}

bool ImagenLienzo::guardarPng(const std::string& ruta, std::string* error) const {
  std::string e;
  ConjuntoSalida salida;
  std::string bytes;
  bool bien = salida.agregar(ruta, e);
  if (bien && !png(bytes)) {
    e = "no se puede escribir " + ruta + ": la imagen no se pudo codificar como PNG";
    bien = false;
  }
  bien = bien && salida.escribir(0, {}, bytes, e) && salida.confirmar({}, e);
  if (!bien && error) *error = e;
  return bien;
}

}  // namespace velmora
