// The operator window's form: its controls and their geometry, the bindings
// of its buttons, fields and sliders, the system colours, the focus order,
// start-up and the layout that follows the window's size.
#include "ui/ventana.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

#include "engine/ajustes_iniciales.h"
#include "engine/sesion.h"
#include "ui/modelos_hilo.h"
#include "ui/modelos_ventana.h"
#include "ui/reloj_preciso.h"
#include "ui/ventana_interno.h"
#include "ui/vista_lienzo.h"

#include "ui/velmora_icono.xpm"

namespace velmora {
namespace {

constexpr const char* kTitulo = kTituloVentana;

// Geometry in twips: left, top, width, height, from the client area's
// top-left corner, or from the frame's for a control inside a frame.
struct Caja {
  int izquierda, arriba, ancho, alto;
};

constexpr int kAnchoCliente = 11745;
constexpr int kAltoCliente = 8265;
constexpr Caja kPicture1{240, 240, 8655, 7815};
constexpr Caja kFrame2{9120, 120, 2415, 5775};
constexpr Caja kFrame1{9120, 6120, 2415, 1935};
// The layout keeps the canvas this much narrower and lower than the window's
// outer size, and the frames this far left of its right edge.
constexpr int kMargenAnchoLienzo = 3210;
constexpr int kMargenAltoLienzo = 960;
constexpr int kMargenFrames = 2790;
// The machine line fills the gap between the frames, which always stays
// free: both frames move together and keep their tops.
constexpr Caja kLineaMaquina{9120, 120 + 5775, 2415, 6120 - (120 + 5775)};
// Small enough for any use, large enough that the canvas size the layout
// gives (outer size less the margins above) is never negative: the outer
// size is never below the client area's.
constexpr int kAnchoMinimo = 4800;
constexpr int kAltoMinimo = 2400;


const QColor kVerde(0, 255, 0);
const QColor kFondoProfundidad(0, 0, 0);

// The system colours: the menu-text colour is the WindowText role of the
// palette the platform theme gives menus (the QMenu class palette, which is
// the application palette where the theme has none); the window-text colour
// is the application palette's WindowText.
QColor colorTextoMenu() { return QApplication::palette("QMenu").color(QPalette::WindowText); }
QColor colorTextoVentana() { return QApplication::palette().color(QPalette::WindowText); }

double twipsPorPixelPantalla() {
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  const double dpi = pantalla ? pantalla->logicalDotsPerInch() : 0.0;
  return dpi > 0.0 ? 1440.0 / dpi : 15.0;
}

void colorearCampo(QWidget* w, const QColor& fondo, const QColor& texto) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, fondo);
  p.setColor(QPalette::Text, texto);
  w->setPalette(p);
}

// lstCodigo: a single-selection list whose one selected line only the
// program changes away from nothing. A press below the last line, a
// Ctrl+click or Ctrl+Space on the selected line would clear it, and a paused
// run would then start again from the top; they select nothing instead.
class ListaCodigo final : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& indice,
                                                       const QEvent* evento) const override {
    const auto orden = QListWidget::selectionCommand(indice, evento);
    if (!indice.isValid()) return QItemSelectionModel::NoUpdate;
    if ((orden & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) &&
        selectionModel()->isSelected(indice))
      return QItemSelectionModel::NoUpdate;
    return orden;
  }
};

}  // namespace

// Holds the operator's input to the window while a job runs on the motion
// thread; installed on the application, so it sees every event first.
class RetenedorEventos final : public QObject {
 public:
  explicit RetenedorEventos(VentanaPrincipal& v) : v_(v) {}
  bool eventFilter(QObject* objeto, QEvent* evento) override { return v_.retener(objeto, evento); }

 private:
  VentanaPrincipal& v_;
};

QFont fuenteVentana() {
  QFont f(QStringLiteral("DejaVu Sans Condensed"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(7.5);
  return f;
}

// ---- the window ----

VentanaPrincipal::VentanaPrincipal(const EntornoVentana& entorno, QWidget* padre)
    : QWidget(padre),
      twipsPorPixel_(twipsPorPixelPantalla()),
      imagen_(kPicture1.ancho, kPicture1.alto, twipsPorPixel_),
      unidadUs_(entorno.unidadUs),
      perforacionInicial_(kPerforacionInicial),
      desplazamientoInicial_(kDesplazamientoInicial),
      registro_(entorno.registro) {
  setObjectName("Form1");
  setWindowTitle(kTitulo);
  setWindowIcon(QIcon(QPixmap(velmora_icono_xpm)));
  resize(pixeles(kAnchoCliente), pixeles(kAltoCliente));
  setMinimumSize(pixeles(kAnchoMinimo), pixeles(kAltoMinimo));

  crearControles();
  ordenarFoco();
  aplicarColoresSistema();

  lista_ = std::make_unique<ListaVentana>(*lstCodigo_);
  ajustes_ = std::make_unique<AjustesVentana>(*txtEscala_, *txtProfundidad_, *hscPerforacion_,
                                              *hscDesplazamiento_);
  lienzo_ = std::make_unique<LienzoVentana>(imagen_);
  reloj_ = std::make_unique<RelojPreciso>();
  Avisos* avisos = entorno.avisos;
  if (!avisos) {
    avisosPropios_ = std::make_unique<AvisosVentana>(this);
    avisos = avisosPropios_.get();
  }
  dialogo_ = entorno.dialogo;
  if (!dialogo_) {
    dialogoPropio_ = std::make_unique<DialogoArchivos>(this);
    dialogo_ = dialogoPropio_.get();
  }

  // What a job on the motion thread reads and changes goes through these.
  listaHilo_ = std::make_unique<ListaHilo>(*lista_);
  ajustesHilo_ = std::make_unique<AjustesHilo>(*ajustes_);
  relojHilo_ = std::make_unique<RelojHilo>(*reloj_);
  lienzoHilo_ = std::make_unique<LienzoHilo>(*lienzo_, imagen_);
  avisosHilo_ = std::make_unique<AvisosHilo>(*avisos, *this);

  hilo_ = std::make_unique<HiloMovimiento>();
  puertoHilo_ = std::make_unique<PuertoHilo>(entorno.puerto, *hilo_);

  // The session wires the log, the counts and the stop between the engine
  // and the models.
  ModelosSesion modelos{*listaHilo_, *ajustesHilo_, *relojHilo_, *lienzoHilo_, *puertoHilo_,
                        entorno.retardo, *avisosHilo_, registro_, entorno.parar, unidadUs_, {},
                        true, entorno.vigilancia};
  modelos.puertoReal = true;  // the window drives the machine
  sesion_ = std::make_unique<Sesion>(modelos);
  // The late steps' places are the record's, read by the thread that writes.
  puntual_ = entorno.puntual;
  if (puntual_) puntual_->seguir(&sesion_->estadoMaquina().posX, &sesion_->estadoMaquina().posY);
  retenedor_ = std::make_unique<RetenedorEventos>(*this);
  QCoreApplication::instance()->installEventFilter(retenedor_.get());

  connect(reloj_.get(), &RelojPreciso::tick, this, &VentanaPrincipal::alTick);
  connect(cmdTrazar_, &QPushButton::clicked, this, [this] {
    if (!movimiento_ && !sesion_->relojEncendido() && !empezarDiario()) return;
    bool sigue = true;
    if (antesDeTrazar_) atender([&] { sigue = antesDeTrazar_(); });
    if (!sigue) return;
    if (sesion_->trazarMueve()) return trazarEnHilo();
    atender([this] {
      if (sesion_->ordenTrazar()) {
        alEmpezar(true);
      } else {
        indicador_->fijar(LineaIndicadora::Parte::Motivo,
                          QStringLiteral("No empieza: la profundidad está fuera de rango"));
      }
    });
  });
  connect(cmdDetener_, &QPushButton::clicked, this, [this] {
    atender([this] { sesion_->ordenDetener(); });
    if (enMarcha_ && lista_->indice() >= 0)
      indicador_->fijar(LineaIndicadora::Parte::Progreso, QStringLiteral("en pausa, ") + textoProgreso());
  });
  connect(cmdContinuar_, &QPushButton::clicked, this, [this] {
    // Stopped inside a move: the tool goes down again where it was and the
    // move goes on; the rest follows at its end.
    if (sesion_->enParadaInmediata()) return sesion_->seguirTrasParada();
    if (sesion_->continuarMueve()) return continuarEnHilo();
    atender([this] {
      sesion_->ordenContinuar();
      alEmpezar(false);
    });
  });
  // A load that fails stays silent; one cut at its line limit is told in
  // the indicator line.
  connect(cmdCargar_, &QPushButton::clicked, this, [this] {
    atender([this] {
      cargarConAviso(CausaPausa::Carga, [this](Maquina& m) {
        // The dialog pauses a run on: the state says so while it is up.
        sesion_->abrirDialogo();
        struct Cierre {
          Sesion& s;
          ~Cierre() { s.cerrarDialogo(); }
        } cierre{*sesion_};
        return Cargar(m, *dialogo_, &convertidorEnFondo_);
      });
    });
  });
  connect(cmdLimpiar_, &QPushButton::clicked, this, [this] {
    ocupado_ = true;
    atender([this] { Limpiar(sesion_->maquina()); });
    ocupado_ = false;
    sesion_->trasLimpiar();
    soltarDiario();
    if (lienzo_->tomarPendiente()) picture1_->update();
    recalcularEnsayo();
  });
  // The preview follows the texts it depends on; the speeds change only the
  // time, which the dry run's counts give without running again (but for
  // the ramp's share, counted at the speeds of the dry run: it runs again).
  for (QLineEdit* campo : {txtEscala_, txtProfundidad_}) {
    connect(campo, &QLineEdit::textChanged, this, [this] { recalcularEnsayo(); });
    campo->installEventFilter(this);  // a file dropped on a field loads too
  }
  for (QScrollBar* barra : {hscPerforacion_, hscDesplazamiento_})
    connect(barra, &QScrollBar::valueChanged, this, [this] {
      if (ajustes_->rampa() && !sesion_->relojEncendido() && !ocupado_ && !enTick_)
        recalcularEnsayo();
      else
        mostrarResumen();
    });
  // A line chosen while idle: the session's dry run starts there, and the
  // layer shows it.
  // A click makes the line current before it selects it, and the current
  // line counts only once selected: the selection's change follows too.
  const auto lineaElegida = [this] {
    if (ocupado_ || enTick_ || movimiento_ || sesion_->relojEncendido()) return;
    sesion_->recalcularPrevia();
    dibujarCapa();
  };
  connect(lstCodigo_, &QListWidget::currentRowChanged, this, lineaElegida);
  connect(lstCodigo_, &QListWidget::itemSelectionChanged, this, lineaElegida);
  setAcceptDrops(true);
  picture1_->fijarCapa(&capa_);
  connect(cmdSalir_, &QPushButton::clicked, this, &VentanaPrincipal::salir);

  // The value label follows every completed change: an arrow, a click into
  // the track, a key, a value set by the program, and a dragged thumb once
  // it is let go.
  for (auto [barra, etiqueta] : {std::pair{hscPerforacion_, label8_},
                                 std::pair{hscDesplazamiento_, label9_}}) {
    connect(barra, &QScrollBar::valueChanged, etiqueta, [barra = barra, etiqueta = etiqueta](int v) {
      if (!barra->isSliderDown()) etiqueta->setNum(v);
    });
    connect(barra, &QScrollBar::sliderReleased, etiqueta,
            [barra = barra, etiqueta = etiqueta] { etiqueta->setNum(barra->value()); });
  }
}

VentanaPrincipal::~VentanaPrincipal() {
  // A job still running ends before the models it uses: a stopped move
  // fails, any other ends at its move's end.
  if (sesion_) sesion_->abortarParada();
  hilo_.reset();
  QCoreApplication::instance()->removeEventFilter(retenedor_.get());
}

int VentanaPrincipal::pixeles(double twips) const { return qRound(twips / twipsPorPixel_); }

void VentanaPrincipal::crearControles() {
  auto situar = [this](QWidget* w, const char* nombre, const Caja& c) {
    w->setObjectName(nombre);
    w->setGeometry(pixeles(c.izquierda), pixeles(c.arriba), pixeles(c.ancho), pixeles(c.alto));
  };
  auto boton = [&](QWidget* padre, const char* nombre, const char* texto, const Caja& c) {
    auto* b = new QPushButton(QString::fromUtf8(texto), padre);
    situar(b, nombre, c);
    // No button answers Enter or Escape.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  auto etiqueta = [&](QWidget* padre, const char* nombre, const char* texto, const Caja& c) {
    auto* l = new QLabel(QString::fromUtf8(texto), padre);
    situar(l, nombre, c);
    return l;
  };
  // A line from (x1, y) to (x2, y), one pixel of window-text colour.
  auto linea = [&](QWidget* padre, const char* nombre, int x1, int x2, int y) {
    auto* f = new QFrame(padre);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setLineWidth(1);
    f->setObjectName(nombre);
    f->setGeometry(pixeles(x1), pixeles(y), pixeles(x2 - x1), 1);
  };
  auto campo = [&](QWidget* padre, const char* nombre, const char* texto, const Caja& c) {
    auto* e = new QLineEdit(QString::fromUtf8(texto), padre);
    situar(e, nombre, c);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setMaxLength(std::numeric_limits<int>::max());  // one line of any length
    return e;
  };
  auto barra = [&](QWidget* padre, const char* nombre, const Caja& c) {
    auto* s = new QScrollBar(Qt::Horizontal, padre);
    situar(s, nombre, c);
    s->setRange(kVelocidadMinima, kVelocidadMaxima);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setValue(kVelocidadMinima);
    s->setFocusPolicy(Qt::StrongFocus);  // a tab stop; the arrow keys move it
    // A scroll bar inverts its keys for a page that scrolls; here Right and
    // Up go towards 15, the fast end, like the thumb.
    s->setInvertedControls(false);
    return s;
  };

  picture1_ = new VistaLienzo(imagen_, this);
  situar(picture1_, "Picture1", kPicture1);

  frame2_ = new QGroupBox(this);
  situar(frame2_, "Frame2", kFrame2);
  cmdTrazar_ = boton(frame2_, "cmdTrazar", "&Trazar", {480, 360, 1455, 375});
  cmdDetener_ = boton(frame2_, "cmdDetener", "Detener", {480, 840, 1455, 375});
  cmdContinuar_ = boton(frame2_, "cmdContinuar", "Continuar", {480, 1320, 1455, 375});
  linea(frame2_, "Line1", 240, 2160, 1920);
  cmdCargar_ = boton(frame2_, "cmdCargar", "&Cargar", {480, 2160, 1455, 375});
  lstCodigo_ = new ListaCodigo(frame2_);
  situar(lstCodigo_, "lstCodigo", {360, 2640, 1695, 1035});
  lstCodigo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstCodigo_->setUniformItemSizes(true);
  cmdLimpiar_ = boton(frame2_, "cmdLimpiar", "&Limpiar", {480, 3720, 1455, 375});
  cmdSalir_ = boton(frame2_, "cmdSalir", "&Salir", {480, 4200, 1455, 375});
  linea(frame2_, "Line2", 360, 2160, 4800);
  etiqueta(frame2_, "E", "Escala:", {360, 4920, 615, 255});
  txtEscala_ = campo(frame2_, "txtEscala", kEscalaInicial, {1320, 4920, 615, 285});
  etiqueta(frame2_, "Label2", "Profundidad:", {360, 5280, 975, 255});
  txtProfundidad_ = campo(frame2_, "txtProfundidad", kProfundidadInicial, {1320, 5280, 615, 285});

  frame1_ = new QGroupBox(QStringLiteral("Control de Velocidad"), this);
  situar(frame1_, "Frame1", kFrame1);
  etiqueta(frame1_, "Label1", "Veloc. de Perforación:", {120, 360, 1695, 255});
  label8_ = etiqueta(frame1_, "Label8", "L", {2040, 360, 255, 255});
  etiqueta(frame1_, "Label4", "_", {120, 680, 135, 255});
  hscPerforacion_ = barra(frame1_, "hscPerforacion", {360, 720, 1575, 255});
  etiqueta(frame1_, "Label6", "+", {2040, 735, 135, 255});
  etiqueta(frame1_, "Label3", "Veloc. de Desplazamiento:", {120, 1080, 1935, 255});
  label9_ = etiqueta(frame1_, "Label9", "L", {2040, 1080, 255, 255});
  etiqueta(frame1_, "Label5", "_", {120, 1400, 135, 255});
  hscDesplazamiento_ = barra(frame1_, "hscDesplazamiento", {360, 1440, 1575, 255});
  etiqueta(frame1_, "Label7", "+", {2040, 1455, 135, 255});

  // Names for assistive technology; nothing the form shows changes.
  picture1_->setAccessibleName(QStringLiteral("Dibujo de la máquina"));
  lstCodigo_->setAccessibleName(QStringLiteral("Líneas del programa"));
  txtEscala_->setAccessibleName(QStringLiteral("Escala"));
  txtProfundidad_->setAccessibleName(QStringLiteral("Profundidad"));
  hscPerforacion_->setAccessibleName(QStringLiteral("Velocidad de perforación"));
  hscDesplazamiento_->setAccessibleName(QStringLiteral("Velocidad de desplazamiento"));

  indicador_ = new LineaIndicadora(this);
  situar(indicador_, "lblMaquina", kLineaMaquina);
}

void VentanaPrincipal::ordenarFoco() {
  QWidget* const orden[] = {picture1_,    hscDesplazamiento_, hscPerforacion_, txtProfundidad_,
                            txtEscala_,   cmdContinuar_,      cmdDetener_,     cmdLimpiar_,
                            cmdCargar_,   lstCodigo_,         cmdSalir_,       cmdTrazar_};
  for (size_t i = 0; i + 1 < std::size(orden); ++i) setTabOrder(orden[i], orden[i + 1]);
  picture1_->setFocus();  // the window's focus widget when it first shows
}

// Menu-text background with green text for the list and the scale field,
// black with green text for the depth field; the canvas's background follows
// the window-text colour until the first clear.
void VentanaPrincipal::aplicarColoresSistema() {
  colorearCampo(lstCodigo_, colorTextoMenu(), kVerde);
  colorearCampo(txtEscala_, colorTextoMenu(), kVerde);
  colorearCampo(txtProfundidad_, kFondoProfundidad, kVerde);
  imagen_.fijarFondoSistema(colorTextoVentana().rgb());
  picture1_->update();
}

void VentanaPrincipal::iniciar() {
  hilo_->ejecutarYEsperar([this] { sesion_->iniciar(); });
  hscPerforacion_->setValue(perforacionInicial_);
  hscDesplazamiento_->setValue(desplazamientoInicial_);
}

void VentanaPrincipal::fijarVelocidadesIniciales(int16_t perforacion, int16_t desplazamiento) {
  perforacionInicial_ = std::clamp(perforacion, kVelocidadMinima, kVelocidadMaxima);
  desplazamientoInicial_ = std::clamp(desplazamiento, kVelocidadMinima, kVelocidadMaxima);
}

void VentanaPrincipal::fijarRampa(std::optional<Rampa> rampa, double arranque) {
  ajustes_->fijarRampa(rampa, arranque);
  recalcularEnsayo();
}

// Redimensionar: the canvas grows and shrinks with the window's outer size
// and the frames keep their distance from its right edge; then the plot's
// origin follows the canvas's new bottom. Nothing moves while minimised.
void VentanaPrincipal::redimensionar() {
  if (window()->isMinimized()) return;
  const QSize exterior = medidaExterior_ ? medidaExterior_() : frameGeometry().size();
  exteriorDispuesto_ = exterior;
  const float W = static_cast<float>(qRound(exterior.width() * twipsPorPixel_));
  const float H = static_cast<float>(qRound(exterior.height() * twipsPorPixel_));
  const int ancho = std::max(0, static_cast<int>(W - kMargenAnchoLienzo));
  const int alto = std::max(0, static_cast<int>(H - kMargenAltoLienzo));
  const int izquierdaFrames = pixeles(W - kMargenFrames);
  picture1_->resize(pixeles(ancho), pixeles(alto));
  frame1_->move(izquierdaFrames, frame1_->y());
  frame2_->move(izquierdaFrames, frame2_->y());
  indicador_->move(izquierdaFrames, indicador_->y());
  imagen_.redimensionar(ancho, alto);
  imagen_.ajustarOrigen();
  // The preview and the tool follow the new origin; the drawing does not.
  dibujarCapa();
  seguirHerramienta();
  picture1_->update();
}

}  // namespace velmora
