#include "ui/ventana_operador.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTranslator>

#include "ui/reloj_preciso.h"
#include "ui/vista_lienzo.h"

namespace velmora {

bool instalarTraduccionQt() {
  auto* traductor = new QTranslator(QCoreApplication::instance());
  if (!traductor->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete traductor;
    return false;
  }
  return QCoreApplication::installTranslator(traductor);
}

VentanaOperador::VentanaOperador(const EntornoVentana& entorno, QWidget* padre)
    : QMainWindow(padre) {
  setObjectName(QStringLiteral("ventanaOperador"));
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("areaCentral"));
  auto* fila = new QHBoxLayout(central);
  fila->setContentsMargins(0, 0, 0, 0);
  fila->setSpacing(0);
  formulario_ = new VentanaPrincipal(entorno, central);
  panel_ = new PanelOperador(central);
  fila->addWidget(formulario_, 1);
  fila->addWidget(panel_, 0);
  setCentralWidget(central);
  setWindowTitle(formulario_->windowTitle());
  setWindowIcon(formulario_->windowIcon());
  lienzo_ = formulario_->findChild<VistaLienzo*>(QStringLiteral("Picture1"));

  // The form lays out from its own size plus this window's decorations, as
  // it would as the window itself.
  formulario_->fijarMedidaExterior(
      [this] { return formulario_->size() + (frameGeometry().size() - size()); });

  panel_->setFixedWidth(formulario_->pixeles(kAnchoPanelTwips));
  resize(formulario_->size().width() + panel_->width(), formulario_->size().height());

  if (auto* lista = formulario_->findChild<QListWidget*>(QStringLiteral("lstCodigo")))
    panel_->seguirLista(lista->model(), lista->selectionModel());

  auto* f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
  connect(f9, &QShortcut::activated, this, [this] { mostrarPanel(!panelVisible()); });
  connect(panel_, &PanelOperador::ocultarPedido, this, [this] { mostrarPanel(false); });

  connect(panel_, &PanelOperador::ajustarVistaPedido, this, [this] { lienzo_->ajustar(); });
  connect(panel_, &PanelOperador::vistaRealPedida, this, [this] { lienzo_->verReal(); });

  // After the form's own tick handler, which was connected first.
  connect(&formulario_->reloj(), &RelojPreciso::tick, this, &VentanaOperador::refrescarPosicion);
  ordenarFoco();
  refrescarPosicion();
}

VentanaOperador::~VentanaOperador() = default;

// The form's order, then the panel's; the canvas keeps the first focus.
void VentanaOperador::ordenarFoco() {
  static constexpr const char* kFormulario[] = {
      "Picture1",   "hscDesplazamiento", "hscPerforacion", "txtProfundidad",
      "txtEscala",  "cmdContinuar",      "cmdDetener",     "cmdLimpiar",
      "cmdCargar",  "lstCodigo",         "cmdSalir",       "cmdTrazar"};
  QList<QWidget*> orden;
  for (const char* nombre : kFormulario)
    if (QWidget* w = formulario_->findChild<QWidget*>(QString::fromLatin1(nombre))) orden << w;
  orden << panel_->ordenFoco();
  for (qsizetype i = 0; i + 1 < orden.size(); ++i) setTabOrder(orden[i], orden[i + 1]);
  if (lienzo_) lienzo_->setFocus();
}

bool VentanaOperador::panelVisible() const { return panel_->isVisibleTo(this); }

void VentanaOperador::mostrarPanel(bool visible) {
  if (visible == panelVisible()) return;
  const bool propio = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  const int ancho = panel_->width();
  if (!visible && panel_->isAncestorOf(QApplication::focusWidget()) && lienzo_) lienzo_->setFocus();
  panel_->setVisible(visible);
  if (propio) {
    // The window's minimum follows the panel, so it is lowered before the
    // window narrows.
    centralWidget()->layout()->activate();
    resize(width() + (visible ? ancho : -ancho), height());
  }
}

void VentanaOperador::refrescarPosicion() {
  const EstadoMaquina& e = formulario_->estado();
  panel_->fijarPosicion({e.posX, e.posY, e.posZ});
}

void VentanaOperador::fijarAreaTrabajo(std::optional<QSizeF> area) {
  formulario_->capaEnsayo().fijarArea(area);
  lienzo_->update();
}

void VentanaOperador::fijarDiametroHerramienta(std::optional<double> mm) {
  std::optional<double> radio;
  if (mm && *mm > 0) radio = *mm * panel_->unidadesPorMm() / 2;
  formulario_->capaEnsayo().fijarRadioTaladro(radio);
  lienzo_->update();
}

void VentanaOperador::moveEvent(QMoveEvent* evento) {
  QMainWindow::moveEvent(evento);
  formulario_->redisponer();
}

void VentanaOperador::changeEvent(QEvent* evento) {
  QMainWindow::changeEvent(evento);
  // Restoring keeps the size the window had, so no resize reports it.
  if (evento->type() == QEvent::WindowStateChange && !isMinimized()) formulario_->redisponer(true);
}

// Closing by the frame runs nothing of the machine's, as the form's own
// close does not; Salir reaches here through the form.
void VentanaOperador::closeEvent(QCloseEvent* evento) {
  formulario_->close();
  evento->accept();
}

}  // namespace velmora
