#include "ui/ventana.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
#include "ui/reloj_preciso.h"
#include "ui/vista_lienzo.h"

#include "ui/velmora_icono.xpm"

namespace velmora {
namespace {

constexpr const char* kTitulo = "Velmora";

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

constexpr int kVelocidadMinima = 1;
constexpr int kVelocidadMaxima = 15;
constexpr int kPerforacionInicial = 6;
constexpr int kDesplazamientoInicial = 8;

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

}  // namespace

// ---- the models on the controls ----

// The program list on lstCodigo. The current index is the selected line;
// after an insertion or removal it moves as the headless runner's list
// moves it (an insertion at or ahead of it pushes it down, a removal ahead of
// it pulls it up, removing it leaves the next line current or, at the end,
// the new last line), and it takes no more lines than that list does, so a
// window session and a runner session log alike. At most 32,768 lines: every
// row fits a 16-bit index.
// Each item keeps the line's bytes as loaded; the text shown is decoded from
// the system's 8-bit encoding.
class VentanaPrincipal::ListaVentana final : public ListaPrograma {
 public:
  explicit ListaVentana(QListWidget& w) : w_(w) {}

  int32_t numeroLineas() const override { return w_.count(); }

  int16_t indice() const override { return static_cast<int16_t>(filaSeleccionada()); }

  void fijarIndice(int16_t i) override {
    if (i < -1 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    seleccionar(i, true);
  }

  std::string lineaActual() const override {
    const int16_t i = indice();
    if (i < 0) return {};
    const QByteArray b = w_.item(i)->data(kRolBytes).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
  }

  void insertarLinea(const std::string& texto, int32_t i) override {
    if (i < 0 || i > numeroLineas())
      throw Falla(TipoFalla::Modelo, "no se puede insertar en " + std::to_string(i));
    if (numeroLineas() >= ListaMemoria::kCapacidad)
      throw Falla(TipoFalla::Modelo, "la lista está llena");
    const int antes = filaSeleccionada();
    const QByteArray bytes(texto.data(), static_cast<qsizetype>(texto.size()));
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(bytes));
    item->setData(kRolBytes, bytes);
    w_.insertItem(i, item);
    marcarSiVisible(i);
    int despues = antes;
    if (antes >= 0 && i <= antes && antes < INT16_MAX) ++despues;
    if (filaSeleccionada() != despues) seleccionar(despues);
  }

  void quitarLinea(int32_t i) override {
    if (i < 0 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    const int antes = filaSeleccionada();
    delete w_.takeItem(i);
    sucio_ = true;
    const int n = numeroLineas();
    int despues = antes;
    if (n == 0) {
      despues = -1;
    } else if (i < antes) {
      despues = antes - 1;
    } else if (i == antes && antes >= n) {
      despues = n - 1;
    }
    if (filaSeleccionada() != despues) seleccionar(despues);
  }

  // Painted now, not at the next pass of the event loop, so a load shows its
  // lines one by one. The list must be laid out before it can paint the new
  // rows, at a cost in proportion to its length, so this happens only when a
  // change reached the rows in view: a load of 32,768 lines into an empty
  // list lays out and repaints a handful of times, not 32,768. The scroll
  // bar, which only lengthens with lines added further down, catches up at
  // the event loop's next pass.
  void refrescar() override {
    if (!sucio_) return;
    sucio_ = false;
    w_.doItemsLayout();
    w_.repaint();
  }

 private:
  static constexpr int kRolBytes = Qt::UserRole;

  int filaSeleccionada() const {
    const QListWidgetItem* item = w_.currentItem();
    return item && item->isSelected() ? w_.currentRow() : -1;
  }

  // Only fijarIndice scrolls: following an insertion or a removal the
  // selection stays where the rows took it.
  void seleccionar(int fila, bool mostrar = false) {
    w_.setCurrentRow(fila);  // single selection: selects it alone, -1 clears
    if (mostrar && fila >= 0) w_.scrollToItem(w_.item(fila));
  }

  // Whether a change at this row can alter what the list shows: a row at or
  // above the last one in view. The estimate errs towards yes, the item
  // height being at least the font's.
  void marcarSiVisible(int fila) {
    const int alto = std::max(1, w_.fontMetrics().height());
    const int valor = w_.verticalScrollBar()->value();
    const int primera = w_.verticalScrollMode() == QAbstractItemView::ScrollPerItem ? valor : valor / alto;
    if (fila <= primera + w_.viewport()->height() / alto + 1) sucio_ = true;
  }

  QListWidget& w_;
  bool sucio_ = false;  // a change in view not yet painted
};

// The operator settings, read from the controls at the moment of the call.
class VentanaPrincipal::AjustesVentana final : public AjustesOperador {
 public:
  AjustesVentana(const QLineEdit& escala, const QLineEdit& profundidad,
                 const QScrollBar& perforacion, const QScrollBar& desplazamiento)
      : escala_(escala),
        profundidad_(profundidad),
        perforacion_(perforacion),
        desplazamiento_(desplazamiento) {}
  std::string textoEscala() const override { return escala_.text().toStdString(); }
  std::string textoProfundidad() const override { return profundidad_.text().toStdString(); }
  int16_t velocidadPerforacion() const override {
    return static_cast<int16_t>(perforacion_.value());
  }
  int16_t velocidadDesplazamiento() const override {
    return static_cast<int16_t>(desplazamiento_.value());
  }

 private:
  const QLineEdit& escala_;
  const QLineEdit& profundidad_;
  const QScrollBar& perforacion_;
  const QScrollBar& desplazamiento_;
};

// The plot sink on the canvas's image. A point only marks the canvas as
// needing a repaint; the window asks for it once the tick has ended.
class VentanaPrincipal::LienzoVentana final : public Lienzo {
 public:
  explicit LienzoVentana(ImagenLienzo& imagen) : imagen_(imagen) {}
  void marcarPunto(float x, float y, Color color) override {
    imagen_.marcarPunto(x, y, color);
    pendiente_ = true;
  }
  void fijarFondo(Color color) override {
    imagen_.fijarFondo(color);
    pendiente_ = true;
  }
  bool tomarPendiente() { return std::exchange(pendiente_, false); }

 private:
  ImagenLienzo& imagen_;
  bool pendiente_ = false;
};

// The end message and the warnings as modal message boxes over the window.
class VentanaPrincipal::AvisosVentana final : public Avisos {
 public:
  explicit AvisosVentana(QWidget* padre) : padre_(padre) {}
  void mensajeFinal(const std::string& texto) override {
    QMessageBox caja(QMessageBox::Information, kTitulo, QString::fromStdString(texto),
                     QMessageBox::Ok, padre_);
    caja.exec();
  }
  void advertencia(const std::string& texto) override {
    QMessageBox::warning(padre_, kTitulo, QString::fromStdString(texto));
  }

 private:
  QWidget* padre_;
};

QStringList filtrosDialogo(const std::string& filtro) {
  const QStringList partes = QString::fromStdString(filtro).split(QLatin1Char('|'));
  QStringList filtros;
  for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
    const QString& descripcion = partes[i];
    QString patrones = partes[i + 1];
    patrones.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the parentheses at the end of the entry.
    const QString sufijo = QStringLiteral("(%1)").arg(patrones);
    filtros << (descripcion.endsWith(sufijo) ? descripcion
                                             : QStringLiteral("%1 %2").arg(descripcion, sufijo));
  }
  return filtros;
}

std::optional<std::string> DialogoArchivos::pedirArchivo(const std::string& filtro,
                                                         int entradaPreseleccionada) {
  QFileDialog dialogo(padre_);
  dialogo.setFileMode(QFileDialog::ExistingFile);
  const QStringList filtros = filtrosDialogo(filtro);
  dialogo.setNameFilters(filtros);
  if (entradaPreseleccionada >= 1 && entradaPreseleccionada <= filtros.size())
    dialogo.selectNameFilter(filtros[entradaPreseleccionada - 1]);
  if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList archivos = dialogo.selectedFiles();
  if (archivos.isEmpty()) return std::nullopt;
  const QByteArray nombre = QFile::encodeName(archivos.front());
  return std::string(nombre.constData(), static_cast<size_t>(nombre.size()));
}

// ---- the window ----

VentanaPrincipal::VentanaPrincipal(const EntornoVentana& entorno, QWidget* padre)
    : QWidget(padre),
      twipsPorPixel_(twipsPorPixelPantalla()),
      imagen_(kPicture1.ancho, kPicture1.alto, twipsPorPixel_),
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

  PuertoSalida* puerto = &entorno.puerto;
  Retardo* retardo = &entorno.retardo;
  Lienzo* lienzo = lienzo_.get();
  RelojMarcha* reloj = reloj_.get();
  if (registro_) {
    puertoRegistrado_ = std::make_unique<PuertoRegistrado>(*puerto, *registro_);
    retardoRegistrado_ = std::make_unique<RetardoRegistrado>(*retardo, *registro_);
    lienzoRegistrado_ = std::make_unique<LienzoRegistrado>(*lienzo, *registro_);
    relojRegistrado_ = std::make_unique<RelojRegistrado>(*reloj, *registro_);
    avisosRegistrados_ = std::make_unique<AvisosRegistrados>(*avisos, *registro_);
    puerto = puertoRegistrado_.get();
    retardo = retardoRegistrado_.get();
    lienzo = lienzoRegistrado_.get();
    reloj = relojRegistrado_.get();
    avisos = avisosRegistrados_.get();
  }
  maquina_ = std::make_unique<Maquina>(
      Maquina{estado_, *lista_, *ajustes_, *reloj, *lienzo, *puerto, *retardo, *avisos});

  connect(reloj_.get(), &RelojPreciso::tick, this, &VentanaPrincipal::alTick);
  connect(cmdTrazar_, &QPushButton::clicked, this, [this] { atender([this] { Trazar(*maquina_); }); });
  connect(cmdDetener_, &QPushButton::clicked, this, [this] { atender([this] { Detener(*maquina_); }); });
  connect(cmdContinuar_, &QPushButton::clicked, this,
          [this] { atender([this] { Continuar(*maquina_); }); });
  // A load that fails stays silent; the warning of a load cut at its line
  // limit comes through the Avisos.
  connect(cmdCargar_, &QPushButton::clicked, this,
          [this] { atender([this] { Cargar(*maquina_, *dialogo_); }); });
  connect(cmdLimpiar_, &QPushButton::clicked, this, [this] {
    atender([this] { Limpiar(*maquina_); });
    if (lienzo_->tomarPendiente()) picture1_->update();
  });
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

VentanaPrincipal::~VentanaPrincipal() = default;

int VentanaPrincipal::pixeles(double twips) const { return qRound(twips / twipsPorPixel_); }

void VentanaPrincipal::crearControles() {
  auto colocar = [this](QWidget* w, const char* nombre, const Caja& c) {
    w->setObjectName(nombre);
    w->setGeometry(pixeles(c.izquierda), pixeles(c.arriba), pixeles(c.ancho), pixeles(c.alto));
  };
  auto boton = [&](QWidget* padre, const char* nombre, const char* texto, const Caja& c) {
    auto* b = new QPushButton(QString::fromUtf8(texto), padre);
    colocar(b, nombre, c);
    // No button answers Enter or Escape.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  auto etiqueta = [&](QWidget* padre, const char* nombre, const char* texto, const Caja& c) {
    auto* l = new QLabel(QString::fromUtf8(texto), padre);
    colocar(l, nombre, c);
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
    colocar(e, nombre, c);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setMaxLength(std::numeric_limits<int>::max());  // one line of any length
    return e;
  };
  auto barra = [&](QWidget* padre, const char* nombre, const Caja& c) {
    auto* s = new QScrollBar(Qt::Horizontal, padre);
    colocar(s, nombre, c);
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
  colocar(picture1_, "Picture1", kPicture1);

  frame2_ = new QGroupBox(this);
  colocar(frame2_, "Frame2", kFrame2);
  cmdTrazar_ = boton(frame2_, "cmdTrazar", "&Trazar", {480, 360, 1455, 375});
  cmdDetener_ = boton(frame2_, "cmdDetener", "Detener", {480, 840, 1455, 375});
  cmdContinuar_ = boton(frame2_, "cmdContinuar", "Continuar", {480, 1320, 1455, 375});
  linea(frame2_, "Line1", 240, 2160, 1920);
  cmdCargar_ = boton(frame2_, "cmdCargar", "&Cargar", {480, 2160, 1455, 375});
  lstCodigo_ = new QListWidget(frame2_);
  colocar(lstCodigo_, "lstCodigo", {360, 2640, 1695, 1035});
  lstCodigo_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstCodigo_->setUniformItemSizes(true);
  cmdLimpiar_ = boton(frame2_, "cmdLimpiar", "&Limpiar", {480, 3720, 1455, 375});
  cmdSalir_ = boton(frame2_, "cmdSalir", "&Salir", {480, 4200, 1455, 375});
  linea(frame2_, "Line2", 360, 2160, 4800);
  etiqueta(frame2_, "E", "Escala:", {360, 4920, 615, 255});
  txtEscala_ = campo(frame2_, "txtEscala", "1", {1320, 4920, 615, 285});
  etiqueta(frame2_, "Label2", "Profundidad:", {360, 5280, 975, 255});
  txtProfundidad_ = campo(frame2_, "txtProfundidad", "100", {1320, 5280, 615, 285});

  frame1_ = new QGroupBox(QStringLiteral("Control de Velocidad"), this);
  colocar(frame1_, "Frame1", kFrame1);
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

  // A note, not a heading: right-aligned in the scheme's subdued text colour.
  lblMaquina_ = etiqueta(this, "lblMaquina", "", kLineaMaquina);
  lblMaquina_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblMaquina_->setForegroundRole(QPalette::PlaceholderText);
  lblMaquina_->hide();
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
  maquina_->puerto.PortOut(kPuertoDatos, kReposoDatos);
  maquina_->puerto.PortOut(kPuertoControl, kReposoControl);
  hscPerforacion_->setValue(kPerforacionInicial);
  hscDesplazamiento_->setValue(kDesplazamientoInicial);
}

ResultadoCarga VentanaPrincipal::cargarArchivo(const std::string& ruta) {
  return CargarArchivo(*maquina_, ruta);
}

void VentanaPrincipal::mostrarMaquina(const QString& texto) {
  lblMaquina_->setText(lblMaquina_->fontMetrics().elidedText(texto, Qt::ElideRight, lblMaquina_->width()));
  lblMaquina_->setVisible(!texto.isEmpty());
}

// Redimensionar: the canvas grows and shrinks with the window's outer size
// and the frames keep their distance from its right edge; then the plot's
// origin follows the canvas's new bottom. Nothing moves while minimised.
void VentanaPrincipal::redimensionar() {
  if (isMinimized()) return;
  const QSize exterior = frameGeometry().size();
  exteriorDispuesto_ = exterior;
  const float W = static_cast<float>(qRound(exterior.width() * twipsPorPixel_));
  const float H = static_cast<float>(qRound(exterior.height() * twipsPorPixel_));
  const int ancho = std::max(0, static_cast<int>(W - kMargenAnchoLienzo));
  const int alto = std::max(0, static_cast<int>(H - kMargenAltoLienzo));
  const int izquierdaFrames = pixeles(W - kMargenFrames);
  picture1_->resize(pixeles(ancho), pixeles(alto));
  frame1_->move(izquierdaFrames, frame1_->y());
  frame2_->move(izquierdaFrames, frame2_->y());
  lblMaquina_->move(izquierdaFrames, lblMaquina_->y());
  imagen_.redimensionar(ancho, alto);
  imagen_.ajustarOrigen();
  picture1_->update();
}

void VentanaPrincipal::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  redimensionar();
}

// The frame's size may become known only after the client area was laid out
// (a window manager reports its decorations late); it comes with a move.
void VentanaPrincipal::moveEvent(QMoveEvent* evento) {
  QWidget::moveEvent(evento);
  if (frameGeometry().size() != exteriorDispuesto_) redimensionar();
}

void VentanaPrincipal::changeEvent(QEvent* evento) {
  QWidget::changeEvent(evento);
  switch (evento->type()) {
    case QEvent::WindowStateChange:
      // Restoring keeps the size the window had, so no resize reports it.
      if (!isMinimized()) redimensionar();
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
  terminar();
  evento->accept();
}

void VentanaPrincipal::terminar() {
  terminado_ = true;
  reloj_->apagar();  // the clock itself, not the logged model: no event
}

// A handler's failure (a model the system refused) must not cross the event
// loop; the operator is told, and the window goes on.
template <typename F>
void VentanaPrincipal::atender(F&& operacion) {
  try {
    operacion();
  } catch (const Falla& f) {
    try {
      maquina_->avisos.advertencia(f.what());
    } catch (const Falla&) {
    }
  }
}

// One tick of the run clock. The move's points are on the image by now;
// one repaint shows them together.
void VentanaPrincipal::alTick() {
  if (terminado_ || enTick_) return;
  enTick_ = true;
  if (registro_) registro_->tick();
  EjecutarLinea(*maquina_);
  enTick_ = false;
  if (lienzo_->tomarPendiente()) picture1_->update();
}

// Salir: both registers idle, control first, then the program ends before
// any further tick. A write that fails does not hold the exit; it is
// reported on the standard error, as the window is already going.
void VentanaPrincipal::salir() {
  const std::pair<uint16_t, uint8_t> reposo[] = {{kPuertoControl, kReposoControl},
                                                  {kPuertoDatos, kReposoDatos}};
  for (const auto& [puerto, byte] : reposo) {
    try {
      maquina_->puerto.PortOut(puerto, byte);
    } catch (const Falla& f) {
      std::fprintf(stderr, "velmora: %s\n", f.what());
    }
  }
  terminar();
  close();
}

}  // namespace velmora
