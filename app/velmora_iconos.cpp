// Writes the desktop's icons of the window program at build time: PNGs in
// every size the desktops look for and one SVG, all from one vector picture.
//
// The picture is the window's own 32 x 32 icon (ui/velmora_icono.xpm) traced
// as shapes on the same 32-unit grid: the frame, the black canvas, the red
// star and the tool above its top point. Drawn as shapes, it stays sharp at
// 256 pixels, where a scaled-up 32-pixel image would turn into blocks.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct RectanguloIcono {
  QRectF area;  // grid units, y down, on the 32 x 32 grid
  const char* color;
};

// The pixels of the window's icon, pixel (c, r) spanning c..c+1, r..r+1.
const RectanguloIcono kRectangulos[] = {
    {{0, 0, 32, 32}, "#404850"},   // dark outer frame
    {{1, 1, 30, 30}, "#C8CCD0"},   // light inner frame
    {{2, 2, 28, 28}, "#000000"},   // the canvas
    {{15, 3, 1, 2}, "#E0E0E0"},    // the tool: lit side
    {{16, 3, 1, 2}, "#808890"},    //           shaded side
    {{15, 5, 2, 1}, "#00FF00"},    // the tool's tip
};

// The star as the machine draws it, one stroke through the five points, at
// pixel centres; red, one grid unit wide.
const QPointF kEstrella[] = {{15.5, 6.5}, {9.5, 27.5}, {25.5, 14.5}, {5.5, 14.5},
                             {21.5, 27.5}, {15.5, 6.5}};
const char* const kRojo = "#FF0000";

const int kTamanos[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool escribirPng(const QString& ruta, int lado) {
  QImage imagen(lado, lado, QImage::Format_RGB888);
  imagen.fill(Qt::black);
  QPainter p(&imagen);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(lado / 32.0, lado / 32.0);
  for (const RectanguloIcono& r : kRectangulos) p.fillRect(r.area, QColor(r.color));
  QPainterPath trazo;
  trazo.moveTo(kEstrella[0]);
  for (size_t i = 1; i < std::size(kEstrella); ++i) trazo.lineTo(kEstrella[i]);
  // Below 32 pixels a one-unit stroke would be under a pixel wide and fade.
  const double ancho = std::max(1.0, 32.0 / lado);
  p.setPen(QPen(QColor(kRojo), ancho, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPath(trazo);
  p.end();
  return imagen.save(ruta, "PNG");
}

bool escribirSvg(const QString& ruta) {
  QString svg = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
      "viewBox=\"0 0 32 32\">\n");
  for (const RectanguloIcono& r : kRectangulos)
    svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
               .arg(r.area.x())
               .arg(r.area.y())
               .arg(r.area.width())
               .arg(r.area.height())
               .arg(QLatin1String(r.color));
  QString puntos;
  for (const QPointF& q : kEstrella) puntos += QStringLiteral("%1,%2 ").arg(q.x()).arg(q.y());
  svg += QStringLiteral(
             "  <polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"1\" "
             "stroke-linejoin=\"miter\" stroke-linecap=\"square\"/>\n</svg>\n")
             .arg(puntos.trimmed(), QLatin1String(kRojo));
  QFile f(ruta);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(svg.toUtf8()) >= 0 &&
         f.flush();
}

}  // namespace

// Writes DIR/NxN/apps/velmora.png for each size and DIR/scalable/apps/velmora.svg,
// the layout of share/icons/hicolor.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: velmora_iconos CARPETA\n");
    return 2;
  }
  const QString raiz = QString::fromLocal8Bit(argv[1]);
  auto fallo = [](const QString& ruta) {
    std::fprintf(stderr, "velmora_iconos: no se puede escribir %s\n", qPrintable(ruta));
    return 1;
  };
  for (int lado : kTamanos) {
    const QString carpeta = QStringLiteral("%1/%2x%2/apps").arg(raiz).arg(lado);
    const QString ruta = carpeta + QStringLiteral("/velmora.png");
    if (!QDir().mkpath(carpeta) || !escribirPng(ruta, lado)) return fallo(ruta);
  }
  const QString carpeta = raiz + QStringLiteral("/scalable/apps");
  const QString ruta = carpeta + QStringLiteral("/velmora.svg");
  if (!QDir().mkpath(carpeta) || !escribirSvg(ruta)) return fallo(ruta);
  return 0;
}
