// Writes the window's icon as the 32 x 32, 24-bit PNG the desktop installs.
#include <QImage>
#include <cstdio>

#include "ui/velmora_icono.xpm"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: velmora_icono_png SALIDA.png\n");
    return 2;
  }
  const QImage icono = QImage(velmora_icono_xpm).convertToFormat(QImage::Format_RGB888);
  if (icono.size() != QSize(32, 32) || !icono.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "velmora_icono_png: no se puede escribir %s\n", argv[1]);
    return 1;
  }
  return 0;
}
