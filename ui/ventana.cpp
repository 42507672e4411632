#include "ui/ventana.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "engine/ajustes_iniciales.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
#include "engine/sesion.h"
#include "ui/modelos_hilo.h"
#include "ui/modelos_ventana.h"
#include "ui/reloj_preciso.h"
#include "ui/texto_tiempo.h"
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

ResultadoCarga VentanaPrincipal::ordenCargarArchivo(const std::string& ruta) {
  return cargarConAviso(std::exchange(causaCarga_, CausaPausa::Carga), [this, &ruta](Maquina& m) {
    return CargarArchivo(m, ruta, &convertidorEnFondo_);
  });
}

void VentanaPrincipal::mostrarMaquina(const QString& texto) {
  indicador_->fijar(LineaIndicadora::Parte::Maquina, texto);
}

// ---- the preview and the indicator line ----

namespace {

CuentasEnsayo restar(const CuentasEnsayo& a, const CuentasEnsayo& b) {
  return a - b;
}

QString textoLineas(int32_t n) {
  return n == 1 ? QStringLiteral("1 línea") : QStringLiteral("%1 líneas").arg(n);
}

// Why a run stops, without the line: "el eje X quedaría por debajo de 0",
// the port's cause, or the failure's own words.
QString causaFalla(const std::optional<Falla>& falla, char eje) {
  if (!falla) return QStringLiteral("falla");
  if (falla->tipo() == TipoFalla::Subindice && eje)
    return QStringLiteral("el eje %1 quedaría por debajo de 0").arg(QLatin1Char(eje));
  if (falla->tipo() == TipoFalla::Puerto)
    return QStringLiteral("falla del puerto: %1").arg(QString::fromStdString(falla->what()));
  return QString::fromStdString(falla->what());
}

QString enLinea(int32_t linea) {
  return linea > 0 ? QStringLiteral("la línea %1").arg(linea) : QStringLiteral("el primer paso");
}

}  // namespace

void VentanaPrincipal::trasCarga(const ResultadoCarga& carga) {
  if (carga.fin != FinCarga::Cancelada) {
    rutaPrograma_ = carga.ruta;
    soltarDiario();
  }
  // What the file was: a drawing's conversion, or a program file whose
  // content is plainly something else (it loaded as the file says all the same).
  if (!carga.ruta.empty()) {
    QString conversion;
    if (convertidor_.esDibujo(carga.ruta)) {
      if (carga.fin != FinCarga::NoSeConvierte)
        conversion = QStringLiteral("dibujo %1").arg(QString::fromStdString(convertidor_.resumen()));
    } else if (const std::string aviso = avisoContenidoPrograma(inicioArchivo(carga.ruta)); !aviso.empty()) {
      conversion = QStringLiteral("el archivo %1").arg(QString::fromStdString(aviso));
    }
    indicador_->fijar(LineaIndicadora::Parte::Conversion, conversion);
  }
  if (carga.fin == FinCarga::NoSeConvierte && !cargaInicial_)
    sesion_->maquina().avisos.advertencia("No se puede convertir el dibujo " + carga.ruta + ":\n" + carga.detalle +
                                 "\n\nNo se cargó nada.");
  // A load starts afresh: the last stop's reason or limit notice goes, and
  // a run it paused says so.
  if (carga.fin != FinCarga::Cancelada)
    indicador_->fijar(LineaIndicadora::Parte::Motivo,
                      carga.fin == FinCarga::LimiteLineas
                          ? QString::fromStdString(avisoLimiteLineas(carga.lineas))
                          : QString());
  if (carga.fin != FinCarga::Cancelada) {
    const QString conversion = indicador_->parte(LineaIndicadora::Parte::Conversion);
    sesion_->trasCarga(carga.lineas, carga.fin == FinCarga::LimiteLineas, conversion.toStdString(),
                       false);
    if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas)
      sesion_->anotar(NivelMensaje::Parada, describirCarga(carga));
  }
  recalcularEnsayo();
  if (enMarcha_ && sesion_->estado() == EstadoSesion::EnPausa)
    indicador_->fijar(LineaIndicadora::Parte::Progreso,
                      lista_->indice() >= 0 ? QStringLiteral("en pausa, ") + textoProgreso()
                                            : QStringLiteral("en pausa"));
  if (carga.fin != FinCarga::Cancelada) emit cargaTerminada();
}

// A start from the top: from line 0, or as after a load into an empty list
// (no line selected) through the blank first tick; from the record's kept
// fields and the present texts and speeds.
void VentanaPrincipal::recalcularEnsayo() {
  const std::vector<std::string> lineas = lista_->lineas();
  if (lineas.empty()) {
    ensayo_ = ResultadoEnsayo{};
    capa_.vaciar();
    picture1_->fijarMarcador(std::nullopt);
    picture1_->update();
    mostrarResumen();
    return;
  }
  const int16_t inicio = lista_->indice() < 0 ? int16_t{-1} : int16_t{0};
  // The session's own dry run starts where a start would: when that is the
  // top, it is the preview's too, and one run serves both.
  sesion_->recalcularPrevia();
  if (!sesion_->relojEncendido() && lista_->indice() == inicio &&
      sesion_->estado() != EstadoSesion::EnPausa && sesion_->previa().lineas == int32_t(lineas.size()))
    ensayo_ = sesion_->previa();
  else
    ensayo_ = Ensayar(lineas, inicio, sesion_->estadoMaquina(), *ajustes_);
  dibujarCapa();
  seguirHerramienta();
  mostrarResumen();
}

void VentanaPrincipal::trasOperacionExterna() {
  if (lienzo_->tomarPendiente()) picture1_->update();
  if (ocupado_ || enTick_) return;
  if (sesion_->relojEncendido())
    seguirHerramienta();
  else
    recalcularEnsayo();
}

// The layer shows what a start would do: from the top, or, with a later line
// selected while idle, from that line with the travel there.
void VentanaPrincipal::dibujarCapa() {
  const bool desdeLinea = !sesion_->relojEncendido() && lista_->indice() > 0 &&
                          sesion_->previa().lineas == ensayo_.lineas && ensayo_.lineas > 0;
  capa_.dibujar(desdeLinea ? sesion_->previa().vertices : ensayo_.vertices, imagen_);
  picture1_->update();
}

// The cross-hair where the machine's position fields say the tool is.
void VentanaPrincipal::seguirHerramienta() {
  if (lista_->numeroLineas() == 0) return picture1_->fijarMarcador(std::nullopt);
  const EstadoMaquina& e = sesion_->estadoMaquina();
  picture1_->fijarMarcador(CapaEnsayo::pixelDe(e.posX, e.posY, imagen_));
}

double VentanaPrincipal::tiempoEstimadoS() const {
  return tiempoCuentasS(ensayo_.total, ajustes_->velocidadPerforacion(),
                        ajustes_->velocidadDesplazamiento(), unidadUs_);
}

// The settings' warning, then the program's size, extent and machine time,
// or where and why the dry run stops.
void VentanaPrincipal::mostrarResumen() {
  using Parte = LineaIndicadora::Parte;
  if (ensayo_.lineas == 0) {
    indicador_->fijar(Parte::Aviso, {});
    indicador_->fijar(Parte::Resumen, {});
    return;
  }
  QStringList avisos;
  try {
    if (redondear16(numeroInicial(ajustes_->textoEscala())) == 0)
      avisos << QStringLiteral("escala 0: todo va al origen");
  } catch (const Falla&) {
  }
  try {
    const int16_t profundidad = redondear16(numeroInicial(ajustes_->textoProfundidad()));
    if (profundidad <= 0) avisos << QStringLiteral("profundidad %1: no perfora").arg(profundidad);
  } catch (const Falla&) {
  }
  indicador_->fijar(Parte::Aviso, avisos.join(QStringLiteral(", ")));

  QString resumen = textoLineas(ensayo_.lineas);
  switch (ensayo_.fin) {
    case FinEnsayo::FallaMovimiento:
      if (ensayo_.falla && ensayo_.falla->tipo() == TipoFalla::Subindice && ensayo_.ejeBajoCero)
        resumen += QStringLiteral(": %1 llevaría el eje %2 por debajo de 0")
                       .arg(enLinea(ensayo_.lineaFalla), QString(QLatin1Char(ensayo_.ejeBajoCero)));
      else
        resumen += QStringLiteral(": %1 falla: %2")
                       .arg(enLinea(ensayo_.lineaFalla), causaFalla(ensayo_.falla, 0));
      break;
    case FinEnsayo::EscalaInvalida:
      resumen += QStringLiteral(": la escala está fuera de rango");
      break;
    case FinEnsayo::ProfundidadInvalida:
      resumen += QStringLiteral(": la profundidad está fuera de rango");
      break;
    case FinEnsayo::Incompleto:
      resumen += QStringLiteral(": vista previa parcial, más de %1 pasos").arg(kPasosMaximosEnsayo);
      break;
    case FinEnsayo::Finalizado:
    case FinEnsayo::SinLineas:
      if (ensayo_.hayTrazo)
        resumen += QStringLiteral(", %1 × %2").arg(std::lround(ensayo_.maxX - ensayo_.minX))
                       .arg(std::lround(ensayo_.maxY - ensayo_.minY));
      else
        resumen += QStringLiteral(", sin trazo");
      resumen += QStringLiteral(", %1").arg(textoTiempo(tiempoEstimadoS()));
      break;
  }
  indicador_->fijar(Parte::Resumen, resumen);
}

// A run starts (Trazar) or resumes (Continuar): the last stop's reason goes.
void VentanaPrincipal::alEmpezar(bool desdeElPrincipio) {
  indicador_->fijar(LineaIndicadora::Parte::Motivo, {});
  if (desdeElPrincipio && puntual_ && tardiosMostrados_ > 0) {
    puntual_->vaciarTardios();
    tardiosMostrados_ = 0;
    capa_.fijarTardios({});
    picture1_->update();
  }
  if (desdeElPrincipio || !marcha_.isValid()) marcha_.start();
  enMarcha_ = true;
}

// After every tick: the line running of how many and the time left, a
// label's text and nothing more; at the end the time taken or why it stopped.
void VentanaPrincipal::trasTick(const ResultadoTick& r) {
  using Parte = LineaIndicadora::Parte;
  seguirHerramienta();
  if (!enMarcha_) return;
  const int32_t n = lista_->numeroLineas();
  const int16_t siguiente = lista_->indice();
  const bool detenido = !reloj_->encendido();
  const bool falla = r.fin == FinTick::FallaMovimiento || r.fin == FinTick::FallaModelo ||
                     r.fin == FinTick::FallaPuerto || r.fin == FinTick::AjusteInvalido;
  if (falla) {
    if (r.falla && r.falla->tipo() == TipoFalla::Interrupcion) return;
    enMarcha_ = false;
    const QString causa = QString::fromStdString(describirFalla(r, sesion_->estadoMaquina()).causa);
    indicador_->fijar(Parte::Motivo,
                      QStringLiteral("Detenido en %1: %2").arg(enLinea(r.indiceLeido + 1), causa));
    indicador_->fijar(Parte::Progreso, {});
    return;
  }
  // Out of lines without "SP" the clock stays on and a chosen line runs: the
  // run has not ended, and the line says so.
  if (r.fin == FinTick::FueraDeLineas) soltarDiario();
  if (r.fin == FinTick::FueraDeLineas && !detenido) {
    indicador_->fijar(Parte::Progreso,
                      QStringLiteral("sin más líneas: el reloj sigue; elegir una línea la ejecuta"));
    return;
  }
  if (detenido && r.mensajeFinal) {
    if (sesion_->estado() == EstadoSesion::Terminado) soltarDiario();
    enMarcha_ = false;
    // The session's one clock of the run, pauses left out.
    indicador_->fijar(Parte::Progreso,
                      QStringLiteral("terminado en %1").arg(textoTiempo(sesion_->progreso().transcurridoS)));
    return;
  }
  // Shown while the next line's move holds the thread: that line is the
  // one running, and the time left is counted from its start.
  if (siguiente < 0 || n == 0) return;
  indicador_->fijar(Parte::Progreso, textoProgreso());
}

// "línea 12 de 345, faltan 2 min 03 s" for the list's current line; the time
// left from the dry run's counts at that line, at the present speeds.
QString VentanaPrincipal::textoProgreso() const {
  const int16_t siguiente = lista_->indice();
  if (siguiente < 0) return {};
  const size_t k = static_cast<size_t>(siguiente);
  const CuentasEnsayo hecho = k < ensayo_.alEmpezarLinea.size() ? ensayo_.alEmpezarLinea[k] : ensayo_.total;
  const double resta = tiempoCuentasS(restar(ensayo_.total, hecho), ajustes_->velocidadPerforacion(),
                                      ajustes_->velocidadDesplazamiento(), unidadUs_);
  return QStringLiteral("línea %1 de %2, faltan %3")
      .arg(siguiente + 1)
      .arg(lista_->numeroLineas())
      .arg(textoTiempo(resta));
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

// One tick of the run clock. The move's points are on the image by now;
// one repaint shows them together.
void VentanaPrincipal::alTick() {
  if (terminado_ || enTick_ || movimiento_) return;
  enTick_ = true;
  // The clock's switchings of the tick are replayed after its move: the
  // real clock keeps running meanwhile, its ticks let pass.
  relojHilo_->capturar();
  if (!sesion_->empezarTick()) {
    relojHilo_->liberar();
    const ResultadoTick r = sesion_->acabarTick();
    enTick_ = false;
    if (lienzo_->tomarPendiente()) picture1_->update();
    trasTick(r);
    return;
  }
  enHilo([this] { sesion_->moverTick(); },
         [this] {
           const ResultadoTick r = sesion_->acabarTick();
           enTick_ = false;
           trasTick(r);
         });
}

}  // namespace velmora
