// The operator window's events: resizing, moving, state and palette changes,
// closing, the first showing, dropped files, and the end a signal asks for.
#include "ui/ventana.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <optional>
#include <utility>

#include "ui/reloj_preciso.h"
#include "ui/ventana_interno.h"

namespace velmora {

void VentanaPrincipal::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  if (movimiento_) redimensionPendiente_ = true;
  else redimensionar();
}

// The frame's size may become known only after the client area was laid out
// (a window manager reports its decorations late); it comes with a move.
void VentanaPrincipal::moveEvent(QMoveEvent* evento) {
  QWidget::moveEvent(evento);
  redisponer();
}

void VentanaPrincipal::redisponer(bool siempre) {
  if (movimiento_) {
    redimensionPendiente_ = true;
    return;
  }
  const QSize exterior = medidaExterior_ ? medidaExterior_() : frameGeometry().size();
  if (siempre || exterior != exteriorDispuesto_) redimensionar();
}

void VentanaPrincipal::changeEvent(QEvent* evento) {
  QWidget::changeEvent(evento);
  switch (evento->type()) {
    case QEvent::WindowStateChange:
      // Restoring keeps the size the window had, so no resize reports it.
      if (movimiento_) redimensionPendiente_ = true;
      else if (!isMinimized()) redimensionar();
      break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
      if (picture1_) aplicarColoresSistema();
      break;
    default:
      break;
  }
}

// Closing by the frame runs nothing of the machine's: no port write. The
// clock stops so that no tick comes while the program ends.
void VentanaPrincipal::closeEvent(QCloseEvent* evento) {
  // During a move the close waits for its end, as every other request does;
  // a move held by the immediate stop ends there.
  if (movimiento_) {
    cierrePendiente_ = true;
    sesion_->abortarParada();
    evento->ignore();
    return;
  }
  terminar();
  evento->accept();
}

// The warning of a command-line load that failed, once the window shows.
void VentanaPrincipal::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  if (avisoAlMostrar_.isEmpty()) return;
  QTimer::singleShot(0, this, [this, texto = std::exchange(avisoAlMostrar_, {})] {
    atender([&] { sesion_->maquina().avisos.advertencia(texto.toStdString()); });
  });
}

namespace {

// The one local file a drop carries; anything else (several files, a link,
// text) is no program file.
std::optional<QString> archivoSoltado(const QMimeData* datos) {
  if (!datos || !datos->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = datos->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  return urls.front().toLocalFile();
}

}  // namespace

// During a move a drop is refused: its data lasts no longer than the drop,
// so it cannot wait for the move's end as a click does.
void VentanaPrincipal::dragEnterEvent(QDragEnterEvent* evento) {
  if (!movimiento_ && archivoSoltado(evento->mimeData())) evento->acceptProposedAction();
}

// A program file dropped loads as Cargar loads the file its dialog names:
// the clock off, then the same steps from opening the file on.
void VentanaPrincipal::dropEvent(QDropEvent* evento) {
  const std::optional<QString> ruta = archivoSoltado(evento->mimeData());
  if (!ruta || terminado_ || movimiento_) return;
  evento->acceptProposedAction();
  const QByteArray nombre = QFile::encodeName(*ruta);
  atender([&] {
    causaCarga_ = CausaPausa::Soltar;
    ordenCargarArchivo(std::string(nombre.constData(), static_cast<size_t>(nombre.size())));
  });
}

// The text fields take dropped text of their own; a dropped file is the
// window's, wherever it lands.
bool VentanaPrincipal::eventFilter(QObject* objeto, QEvent* evento) {
  switch (evento->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(evento);
      if (!archivoSoltado(e->mimeData())) break;
      if (movimiento_) {  // refused, and not taken as text by the field either
        e->ignore();
        return true;
      }
      e->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(evento);
      if (!archivoSoltado(e->mimeData())) break;
      dropEvent(e);
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(objeto, evento);
}

void VentanaPrincipal::terminarPorSenal() {
  // The flag stops the move running at its next step; its end is handled
  // here, so the idle bytes follow before the program ends.
  if (movimiento_) {
    sesion_->abortarParada();
    // At most a few seconds: a job that waits for a box of this thread's
    // (a refused depth) cannot end while it is up.
    for (int i = 0; i < 30000 && hilo_->ocupado(); ++i) QThread::usleep(100);
    if (hilo_->ocupado()) {
      std::fprintf(stderr, "velmora: el movimiento no terminó; los puertos quedan como estaban\n");
      terminar();
      window()->close();
      return;
    }
    alTerminarMovimiento();
    retenidos_.clear();
  }
  reposarYCerrar(true);
}

void VentanaPrincipal::terminar() {
  terminado_ = true;
  reloj_->apagar();  // the clock itself, not the logged model: no event
}

}  // namespace velmora
