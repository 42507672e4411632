#include "ui/ventana_operador.h"

#include <QApplication>
#include <QLineEdit>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTranslator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/avisos_marcha.h"
#include "engine/falla.h"
#include "engine/herramientas.h"
#include "engine/interprete.h"
#include "ui/reloj_preciso.h"
#include "ui/vista_lienzo.h"

namespace velmora {
namespace {

// The diameter a tool's name gives in mm: the number before "mm", as the
// converter writes it ("T2 0.80 mm", also "0.8mm"); none for a pen's name or
// any other text.
std::optional<double> diametroDeNombre(const std::string& nombre) {
  size_t fin = nombre.find("mm");
  while (fin != std::string::npos) {
    size_t finNumero = fin;
    while (finNumero > 0 && nombre[finNumero - 1] == ' ') --finNumero;
    size_t inicio = finNumero;
    while (inicio > 0 && nombre[inicio - 1] != ' ') --inicio;
    double v = 0;
    const char* a = nombre.data() + inicio;
    const char* b = nombre.data() + finNumero;
    const auto [p, ec] = std::from_chars(a, b, v);
    if (a != b && ec == std::errc() && p == b && v > 0 && v < 1000) return v;
    fin = nombre.find("mm", fin + 2);
  }
  return std::nullopt;
}

// The central area's row: the form keeps the width it has alone while the
// window has room for it, and the panel's column takes the rest, from its
// full width down to its least; only below that does the form narrow. A
// hidden column takes nothing.
class FilaFormularioPanel final : public QLayout {
 public:
  FilaFormularioPanel(QWidget* padre, QWidget* formulario, QWidget* columna, int anchoFormulario,
                      int anchoColumna, int anchoColumnaMinimo)
      : QLayout(padre),
        anchoFormulario_(anchoFormulario),
        anchoColumna_(anchoColumna),
        anchoColumnaMinimo_(anchoColumnaMinimo) {
    setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : {formulario, columna}) {
      addChildWidget(w);
      items_.push_back(new QWidgetItem(w));
    }
  }
  ~FilaFormularioPanel() override {
    for (QLayoutItem* i : items_) delete i;
  }
  void addItem(QLayoutItem* item) override { delete item; }  // the row holds its two alone
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override {
    return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr;
  }
  QLayoutItem* takeAt(int) override { return nullptr; }
  QSize sizeHint() const override {
    return QSize(anchoFormulario_ + (columnaVisible() ? anchoColumna_ : 0),
                 items_[0]->widget()->height());
  }
  QSize minimumSize() const override {
    const QSize f = items_[0]->minimumSize();
    return QSize(f.width() + (columnaVisible() ? anchoColumnaMinimo_ : 0), f.height());
  }
  // The column's width in a row this wide, when it is shown.
  int anchoColumna(int fila) const { return std::clamp(fila - anchoFormulario_, anchoColumnaMinimo_, anchoColumna_); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    const int columna = columnaVisible() ? anchoColumna(r.width()) : 0;
    items_[0]->setGeometry(QRect(r.left(), r.top(), r.width() - columna, r.height()));
    if (columna > 0) items_[1]->setGeometry(QRect(r.right() + 1 - columna, r.top(), columna, r.height()));
  }

 private:
  bool columnaVisible() const { return !items_[1]->isEmpty(); }

  std::vector<QLayoutItem*> items_;
  int anchoFormulario_, anchoColumna_, anchoColumnaMinimo_;
};

}  // namespace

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
  formulario_ = new VentanaPrincipal(entorno, central);
  panel_ = new PanelOperador;
  columna_ = new QScrollArea(central);
  columna_->setObjectName(QStringLiteral("columnaPanel"));
  columna_->setFrameShape(QFrame::NoFrame);
  columna_->setFocusPolicy(Qt::NoFocus);  // its controls take the focus, and it follows them
  columna_->setWidgetResizable(true);
  columna_->setWidget(panel_);
  new FilaFormularioPanel(central, formulario_, columna_, formulario_->width(),
                          formulario_->pixeles(kAnchoPanelTwips), formulario_->pixeles(kAnchoPanelMinimoTwips));
  setCentralWidget(central);
  // A control of the panel that takes the focus, by Tab from the form too,
  // is scrolled into view.
  connect(qApp, &QApplication::focusChanged, columna_, [this](QWidget*, QWidget* ahora) {
    if (ahora && panel_->isAncestorOf(ahora)) columna_->ensureWidgetVisible(ahora, 0, 0);
  });
  setWindowTitle(formulario_->windowTitle());
  setWindowIcon(formulario_->windowIcon());
  lienzo_ = formulario_->findChild<VistaLienzo*>(QStringLiteral("Picture1"));

  // The form lays out from its own size plus this window's decorations, as
  // it would as the window itself.
  formulario_->fijarMedidaExterior(
      [this] { return formulario_->size() + (frameGeometry().size() - size()); });

  // At most its full width; a column that must also scroll down (a short
  // window) narrows it by the scroll bar, down to its layout's least.
  panel_->setMaximumWidth(formulario_->pixeles(kAnchoPanelTwips));
  resize(formulario_->size().width() + formulario_->pixeles(kAnchoPanelTwips), formulario_->size().height());

  if (auto* lista = formulario_->findChild<QListWidget*>(QStringLiteral("lstCodigo")))
    panel_->seguirLista(lista->model(), lista->selectionModel());

  // Detener and Continuar from anywhere in the window, on two keys the form
  // and its fields give no meaning.
  for (auto [tecla, boton] : {std::pair{Qt::Key_F7, "cmdDetener"}, std::pair{Qt::Key_F8, "cmdContinuar"}}) {
    auto* atajo = new QShortcut(QKeySequence(tecla), this);
    QPushButton* b = formulario_->findChild<QPushButton*>(QString::fromLatin1(boton));
    connect(atajo, &QShortcut::activated, b, [b] { b->click(); });
  }
  auto* f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
  connect(f9, &QShortcut::activated, this, [this] { mostrarPanel(!panelVisible()); });
  connect(panel_, &PanelOperador::ocultarPedido, this, [this] { mostrarPanel(false); });

  connect(panel_, &PanelOperador::ajustarVistaPedido, this, [this] { lienzo_->ajustar(); });
  connect(panel_, &PanelOperador::vistaRealPedida, this, [this] { lienzo_->verReal(); });

  enlazarPanel();
  // A start from the top of a program that names its first tool asks first
  // whether that tool is fitted.
  formulario_->fijarAntesDeTrazar([this] {
    Sesion& s = formulario_->sesion();
    if (s.relojEncendido() || s.maquina().lista.indice() > 0) return true;
    const std::string primera = leerHerramientas(s.maquina().lista).primera;
    return primera.empty() || s.maquina().avisos.confirmar("¿Está colocada la herramienta " + primera + "?");
  });
  formulario_->eximir(panel_->botonParada());
  connect(panel_, &PanelOperador::paradaInmediataPedida, this,
          [this] { formulario_->pedirParadaInmediata(); });
  // The position follows every job's end at once, the rest at its next look.
  connect(formulario_, &VentanaPrincipal::movimientoTerminado, this, &VentanaOperador::refrescarPosicion);
  connect(formulario_, &VentanaPrincipal::cargaTerminada, this, &VentanaOperador::trasCarga);
  // After the form's own handlers, which were connected first.
  for (const char* nombre : {"txtEscala", "txtProfundidad"})
    if (auto* campo = formulario_->findChild<QLineEdit*>(QString::fromLatin1(nombre)))
      connect(campo, &QLineEdit::textChanged, this, &VentanaOperador::revisarAvisos);
  // A clear empties the log: every warning may be told again.
  if (auto* botonLimpiar = formulario_->findChild<QPushButton*>(QStringLiteral("cmdLimpiar")))
    connect(botonLimpiar, &QPushButton::clicked, this, [this] { avisos_.clear(); });
  // After the form's own tick handler, which was connected first.
  connect(&formulario_->reloj(), &RelojPreciso::tick, this, &VentanaOperador::refrescarPosicion);
  // The rest of the panel: texts that change at most a few times a second,
  // not worth a repaint on every tick.
  refresco_ = new QTimer(this);
  refresco_->setInterval(kRefrescoMs);
  connect(refresco_, &QTimer::timeout, this, &VentanaOperador::refrescarPanel);
  refresco_->start();
  ordenarFoco();
  refrescarPanel();
}

// The panel's operations move the machine: they run on the motion thread,
// and the form and the panel follow at their end.
template <typename F>
void VentanaOperador::operar(F&& accion) {
  Sesion& s = formulario_->sesion();
  formulario_->enHilo(
      [&s, accion = std::forward<F>(accion)]() mutable {
        try {
          accion(s);
        } catch (const Falla& f) {
          s.anotar(NivelMensaje::Parada, f.what());
        }
      },
      [this] {
        formulario_->trasOperacionExterna();
        refrescarPanel();
      });
}

void VentanaOperador::enlazarPanel() {
  connect(panel_, &PanelOperador::moverPedido, this, [this](int dx, int dy) {
    operar([dx, dy](Sesion& s) {
      if (dx != 0) s.moverEje('X', static_cast<float>(dx));
      if (dy != 0) s.moverEje('Y', static_cast<float>(dy));
    });
  });
  connect(panel_, &PanelOperador::subirPedido, this, [this] { operar([](Sesion& s) { s.subirHerramienta(); }); });
  // The tool up first, then Salir as the form's button runs it.
  connect(panel_, &PanelOperador::subirYSalirPedido, this, [this] {
    Sesion& s = formulario_->sesion();
    formulario_->enHilo([&s] { if (s.admiteJog()) s.subirHerramienta(); }, [this] {
      if (auto* salir = formulario_->findChild<QPushButton*>(QStringLiteral("cmdSalir"))) salir->click();
    });
  });
  connect(panel_, &PanelOperador::bajarPedido, this, [this] { operar([](Sesion& s) { s.bajarHerramienta(); }); });
  connect(panel_, &PanelOperador::fijarOrigenPedido, this, [this] { operar([](Sesion& s) { s.fijarOrigen(); }); });
  connect(panel_, &PanelOperador::irAlOrigenPedido, this, [this] { operar([](Sesion& s) { s.irAlOrigen(); }); });
  connect(panel_, &PanelOperador::recorrerContornoPedido, this,
          [this] { operar([](Sesion& s) { s.ordenRecorrerContorno(); }); });
  connect(panel_, &PanelOperador::alinearCaraPedido, this, &VentanaOperador::alinearCara);
  connect(panel_, &PanelOperador::reanudarPedido, this, [this] {
    // A line clicked in the panel's program becomes the list's, as a click
    // there would choose it, now that the operator asks to start from it.
    Sesion& sesion = formulario_->sesion();
    if (const int elegida = panel_->lineaElegida(); elegida >= 0 && !formulario_->enMovimiento()) {
      panel_->olvidarLineaElegida();
      if (auto* lista = formulario_->findChild<QListWidget*>(QStringLiteral("lstCodigo"));
          lista && elegida < lista->count())
        lista->setCurrentRow(elegida);
    }
    // A run from the chosen line is a job of its own for the journal.
    if (!formulario_->enMovimiento() && sesion.admiteJog() && sesion.maquina().lista.indice() >= 0 &&
        !formulario_->empezarDiario())
      return;
    operar([this](Sesion& s) {
      const int16_t linea = s.maquina().lista.indice();
      if (linea < 0)
        s.anotar(NivelMensaje::Aviso, "Elija en la lista la línea desde la que reanudar.");
      else
        s.reanudarDesde(linea);
    });
  });
}

void VentanaOperador::fijarUnidadesPorMm(double x, double y) {
  panel_->fijarUnidadesPorMm(x, y);
  if (x > 0 && std::isfinite(x) && y > 0 && std::isfinite(y)) unidadesPorMmX_ = x, unidadesPorMmY_ = y;
}

void VentanaOperador::alinearCara() {
  Sesion& s = formulario_->sesion();
  formulario_->enHilo([this, &s] { pasoAlineacion(s); }, [this] {
    static const char* const kPasos[] = {"", "Lleve la herramienta sobre el pasador 1 y pulse.",
                                         "Lleve la herramienta sobre el pasador 2 y pulse."};
    panel_->fijarPasoAlineacion(QString::fromUtf8(kPasos[alineacion_.paso]));
    formulario_->trasOperacionExterna();
    refrescarPanel();
  });
}

// After the board is turned over onto its pins. The tool goes from pin to
// pin raised: a jog raises it first, and a pin is not taken with it down.
void VentanaOperador::pasoAlineacion(Sesion& s) {
  Alineacion& a = alineacion_;
  auto textoLugar = [](const PuntoU& p) { return "X " + std::to_string(p.x) + ", Y " + std::to_string(p.y); };
  auto enUnidades = [](float x, float y) {
    return "(" + QString::number(x, 'f', 0).toStdString() + ", " + QString::number(y, 'f', 0).toStdString() + ")";
  };
  if (!s.admiteJog() || s.estado() == EstadoSesion::EnPausa) {
    s.anotar(NivelMensaje::Parada, "Alinear cara: no durante la marcha ni en pausa.");
    a.paso = 0;
    return;
  }
  if (a.paso == 0) {
    const ListaPrograma& lista = s.maquina().lista;
    std::optional<std::array<LugarPasador, 2>> pasadores;
    for (int32_t i = 0; i < lista.numeroLineas() && !pasadores; ++i) pasadores = pasadoresDeLinea(lista.textoLinea(i));
    if (!pasadores) {
      s.anotar(NivelMensaje::Aviso,
               "Alinear cara: el programa no nombra pasadores de alineación (conviértalo con --alignment-holes).");
      return;
    }
    int16_t escala = 1;
    try {
      escala = redondear16(numeroInicial(s.maquina().ajustes.textoEscala()));
    } catch (const Falla&) {
      s.anotar(NivelMensaje::Parada, "Alinear cara: la escala está fuera de rango.");
      return;
    }
    for (size_t k = 0; k < 2; ++k) a.programa[k] = {(*pasadores)[k].x * escala, (*pasadores)[k].y * escala};
    if (s.posicion().z > 0 && !s.subirHerramienta()) return;
    a.paso = 1;
    s.anotar(NivelMensaje::Informacion, "Alinear cara: con la herramienta arriba, llévela sobre el pasador 1 (" +
                                            textoLugar(a.programa[0]) + " del programa) y pulse \"Alinear cara\".");
    return;
  }
  const PosicionHerramienta p = s.posicion();
  if (p.z > 0) {
    s.anotar(NivelMensaje::Aviso, "Alinear cara: suba la herramienta antes de tomar el pasador " +
                                      std::to_string(a.paso) + ".");
    return;
  }
  if (a.paso == 1) {
    a.primero = p;
    a.paso = 2;
    s.anotar(NivelMensaje::Informacion, "Alinear cara: pasador 1 tomado en " + enUnidades(p.x, p.y) +
                                            ". Lleve la herramienta sobre el pasador 2 (" + textoLugar(a.programa[1]) +
                                            " del programa) y pulse \"Alinear cara\".");
    return;
  }
  a.paso = 0;
  auto entero = [](float v) { return static_cast<int64_t>(std::llround(v)); };
  const ResultadoAlineacion r =
      comprobarAlineacion(a.programa, {PuntoU{entero(a.primero.x), entero(a.primero.y)}, PuntoU{entero(p.x), entero(p.y)}},
                          unidadesPorMmX_, unidadesPorMmY_);
  if (!r.bien) {
    s.anotar(NivelMensaje::Parada, "Alinear cara: " + r.causa + ". El origen no cambia; pulse \"Alinear cara\" para empezar de nuevo.");
    return;
  }
  // Where the program's origin lies with the first pin where it was taken.
  const float x = a.primero.x - static_cast<float>(a.programa[0].x);
  const float y = a.primero.y - static_cast<float>(a.programa[0].y);
  if (s.fijarOrigenEn(x, y))
    s.anotar(NivelMensaje::Informacion, "Alinear cara: pasador 2 tomado en " + enUnidades(p.x, p.y) +
                                            "; la cara está alineada y el origen (0, 0) es el del programa.");
}

void VentanaOperador::refrescarPanel() {
  // The log on disk follows the session's between jobs, panel shown or not.
  if (!formulario_->enMovimiento()) archivoMensajes_.seguir(formulario_->sesion().mensajes());
  if (!panelVisible()) return;
  const Sesion& s = formulario_->sesion();
  panel_->fijarRetrasos(s.retrasosEnVivo());
  // While a job runs the session is the motion thread's: the panel shows
  // its run record, live.
  if (formulario_->enMovimiento()) {
    const SituacionMarcha r = s.situacionMarcha();
    panel_->fijarPosicion(r.posicion);
    panel_->fijarEstado(r.estado, QString::fromStdString(r.texto));
    panel_->fijarProgreso(ProgresoMarcha{r.lineasHechas, r.lineasMarcha, r.transcurridoS, r.restanteS, r.conocido});
    return;
  }
  panel_->fijarPosicion(s.posicion());
  panel_->fijarEstado(s.estado(), QString::fromStdString(s.textoEstado()));
  panel_->fijarProgreso(s.progreso());
  const AjustesOperador& a = formulario_->sesion().maquina().ajustes;
  panel_->fijarVelocidades(a.velocidadPerforacion(), a.velocidadDesplazamiento(), formulario_->unidadUs(), a.rampa());
  panel_->seguirMensajes(s.mensajes());
}

VentanaOperador::~VentanaOperador() {
  if (!formulario_->enMovimiento()) archivoMensajes_.seguir(formulario_->sesion().mensajes());
}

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

void VentanaOperador::caberEn(const QRect& disponible) {
  if (disponible.isEmpty()) return;
  const QSize medida = size().boundedTo(disponible.size()).expandedTo(minimumSizeHint());
  if (medida != size()) resize(medida);
}

bool VentanaOperador::panelVisible() const { return columna_->isVisibleTo(this); }

void VentanaOperador::mostrarPanel(bool visible) {
  if (visible == panelVisible()) return;
  const bool propio = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  const int ancho = visible ? formulario_->pixeles(kAnchoPanelTwips)
                            : static_cast<FilaFormularioPanel*>(centralWidget()->layout())->anchoColumna(width());
  if (!visible && panel_->isAncestorOf(QApplication::focusWidget()) && lienzo_) lienzo_->setFocus();
  columna_->setVisible(visible);
  refrescarPanel();
  if (propio) {
    // The window's minimum follows the panel, so it is lowered before the
    // window narrows.
    centralWidget()->layout()->activate();
    resize(width() + (visible ? ancho : -ancho), height());
  }
}

// Hidden, the panel costs the run nothing; it catches up when shown.
void VentanaOperador::refrescarPosicion() {
  if (panelVisible() && !formulario_->enMovimiento()) panel_->fijarPosicion(formulario_->sesion().posicion());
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

void VentanaOperador::anunciar(const std::string& texto) {
  formulario_->sesion().anotar(NivelMensaje::Informacion, texto);
  refrescarPanel();
}

void VentanaOperador::trasCarga() {
  Sesion& s = formulario_->sesion();
  const HerramientasPrograma h = leerHerramientas(s.maquina().lista);
  if (const std::string t = textoHerramientas(h); !t.empty()) s.anotar(NivelMensaje::Informacion, t);
  // Each hole at the diameter of the tool named before it.
  std::vector<CapaEnsayo::RadioDesde> radios;
  const ListaPrograma& lista = s.maquina().lista;
  for (int32_t i = 0; i < lista.numeroLineas(); ++i)
    if (const std::string t = herramientaDeLinea(lista.textoLinea(i)); !t.empty()) {
      std::optional<double> radio;
      if (const auto mm = diametroDeNombre(t)) radio = *mm * panel_->unidadesPorMm() / 2;
      radios.emplace_back(static_cast<int16_t>(i), radio);
    }
  formulario_->capaEnsayo().fijarRadiosTaladro(std::move(radios));
  fijarDiametroHerramienta(std::nullopt);
  // A new program has pins of its own.
  alineacion_ = {};
  panel_->fijarPasoAlineacion({});
  // The load cleared the log: every warning is told again.
  avisos_.clear();
  revisarAvisos();
}

// A warning is told when it comes up, not again while it stays: its kind is
// its words before the first quote (the scale, the depth, the first line
// that leaves the area), so a scale typed digit by digit that keeps
// rounding to 0 is told once.
void VentanaOperador::revisarAvisos() {
  Sesion& s = formulario_->sesion();
  const AjustesOperador& a = s.maquina().ajustes;
  std::vector<std::string> clases;
  for (std::string& aviso :
       avisosMarcha(s.maquina().lista, a.textoEscala(), a.textoProfundidad(), s.area())) {
    std::string clase = aviso.substr(0, aviso.find('"'));
    if (std::find(avisos_.begin(), avisos_.end(), clase) == avisos_.end())
      s.anotar(NivelMensaje::Aviso, std::move(aviso));
    clases.push_back(std::move(clase));
  }
  if (clases == avisos_) return;
  avisos_ = std::move(clases);
  refrescarPanel();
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
  // During a move the form closes at its end, and the window with it.
  if (!formulario_->close() && formulario_->enMovimiento()) {
    evento->ignore();
    return;
  }
  evento->accept();
}

}  // namespace velmora
