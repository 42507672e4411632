/*
 * Builds and refreshes the operator's side panel: buttons and keys turn into signals, and the
 * fijar and seguir methods write what the panel is told into its labels, progress bar and message
 * log. The panel itself moves no tool and changes no run; a press leaves as a signal such as
 * moverPedido, and the result comes back through a setter. The constructor makes the widgets
 * first, then the shortcuts, then writes the initial position, state and progress, since each
 * stage uses pointers the first one fills. Setters that are likely to be called often compare with
 * what is already shown and skip the redraw when nothing changed. The two scale setters feed the
 * position texts and the rate texts alike.
 */
#include "ui/panel.h"

#include "ui/texto_tiempo.h"
#include "ui/vista_programa.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QDateTime>
#include <QVBoxLayout>
#include <cmath>

namespace velmora {
namespace {

// Texts on the panel's light base: near-black for the ordinary entries,
// a dark red for stops and failures; both well above 4.5:1 on white.
const QColor kBaseMensajes(255, 255, 255);
const QColor kTextoMensajes(26, 26, 26);
const QColor kTextoGrave(176, 0, 0);

QString numero(double v, int decimales) {
  // A minus sign the operator reads as such, not a hyphen.
  QString t = QString::number(v, 'f', decimales);
  // With the 'f' format there is no exponent, so a minus can stand only at the front and one
  // replacement is enough: numero(-2.5, 2) gives −2.50.
  if (t.startsWith(QLatin1Char('-'))) t.replace(0, 1, QChar(0x2212));
  return t;
}

}  // namespace

// A value painted by hand in place of a QLabel. Its size comes from the sample text muestra and
// not from the value shown, so a position that changes many times a second never makes the layouts
// around it run again.
ValorPanel::ValorPanel(const QString& muestra, QWidget* padre) : QWidget(padre), muestra_(muestra) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Measured from muestra_ alone, with 4 pixels of spare width and 2 of spare height. A longer text
// format needs a longer sample here, since texto_ has no say in the size.
QSize ValorPanel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(muestra_) + 4, fm.height() + 2);
}

// Equal text returns at once, without a repaint. For a new text update() suffices, without
// updateGeometry(), because the size hint does not depend on it. The painted text is not visible
// to a screen reader, so it is also given as the accessible description.
void ValorPanel::fijarTexto(const QString& texto) {
  if (texto == texto_) return;
  texto_ = texto;
  setAccessibleDescription(texto);
  update();
}

void ValorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // Aligned right, 2 pixels in from the edge, so the end of the text stays put while the number
  // grows or shrinks.
  p.drawText(rect().adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, texto_);
}

// The order matters: teclas() hangs its shortcuts on grupoMover_, and the three setters write to
// labels and a bar, all of which crear() makes.
PanelOperador::PanelOperador(QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("panelOperador"));
  setAccessibleName(QStringLiteral("Panel del operador"));
  crear();
  teclas();
  fijarPosicion({});
  fijarEstado(EstadoSesion::Parado, QString::fromUtf8(palabraEstado(EstadoSesion::Parado)));
  fijarProgreso({});
}

// Makes the widgets without a parent and lets the layouts adopt them, so a widget that is not
// added to a layout would be left without an owner. The order of creation is also the tab order,
// through orden_, so moving a block here moves its buttons in the keyboard's path too.
void PanelOperador::crear() {
  auto nombrar = [](QWidget* w, const char* objeto, const QString& accesible) {
    w->setObjectName(QString::fromLatin1(objeto));
    w->setAccessibleName(accesible);
  };
  auto boton = [&](const char* objeto, const QString& texto, const QString& accesible) {
    auto* b = new QPushButton(texto);
    nombrar(b, objeto, accesible);
    // Like the form's buttons, none answers Enter or Escape.
    b->setAutoDefault(false);
    b->setDefault(false);
    // Recording the button here is what puts it in the tab order. The radio buttons, the program
    // view and the messages do not come from this helper and are added to orden_ by hand.
    orden_ << b;
    return b;
  };

  auto* raiz = new QHBoxLayout(this);
  raiz->setContentsMargins(6, 4, 6, 6);
  auto* izquierda = new QVBoxLayout;
  auto* derecha = new QVBoxLayout;
  raiz->addLayout(izquierda, 0);
  // The stretch of 1 against 0 gives the spare width to the program and messages; the column of
  // controls keeps its own width.
  raiz->addLayout(derecha, 1);

  // State: one word, coloured, and the reason or detail below it.
  auto* ocultar = boton("cmdOcultarPanel", QStringLiteral("Ocultar panel (F9)"),
                        QStringLiteral("Ocultar el panel"));
  connect(ocultar, &QPushButton::clicked, this, &PanelOperador::ocultarPedido);
  izquierda->addWidget(ocultar);

  // The stop that acts inside a move: a software stop, not an emergency
  // stop, which only a switch that cuts the motors' power gives.
  parada_ = boton("cmdParadaInmediata", QStringLiteral("Parada inmediata (Pausa)"),
                  QStringLiteral("Parada inmediata"));
  parada_->setToolTip(QStringLiteral(
      "Detiene el movimiento en curso y sube la herramienta; Continuar la baja y sigue. "
      "Es una parada del programa, no una parada de emergencia."));
  connect(parada_, &QPushButton::clicked, this, &PanelOperador::paradaInmediataPedida);
  izquierda->addWidget(parada_);
  // A plain label: teclas() binds neither F7 nor F8, so nothing in the code ties these words to
  // the keys they name, and they must be kept in step by hand.
  auto* teclasMarcha = new QLabel(QStringLiteral("F7 Detener · F8 Continuar"));
  nombrar(teclasMarcha, "lblTeclasMarcha", QStringLiteral("Teclas de Detener y Continuar"));
  izquierda->addWidget(teclasMarcha);

  lblEstado_ = new QLabel;
  nombrar(lblEstado_, "lblEstado", QStringLiteral("Estado de la máquina"));
  lblEstado_->setAlignment(Qt::AlignCenter);
  lblEstado_->setWordWrap(true);
  // Without this the label would not paint its background, and the colour that fijarEstado() puts
  // in the palette would not show.
  lblEstado_->setAutoFillBackground(true);
  lblEstado_->setMargin(3);
  QFont grande = lblEstado_->font();
  // Relative to the inherited font, so the word grows with the system's setting: 10 points become
  // 14.
  grande.setPointSizeF(grande.pointSizeF() * 1.4);
  grande.setBold(true);
  lblEstado_->setFont(grande);
  izquierda->addWidget(lblEstado_);

  // Position.
  auto* grupoPos = new QGroupBox(QStringLiteral("Posición"));
  nombrar(grupoPos, "grpPosicion", QStringLiteral("Posición de la herramienta"));
  auto* gp = new QGridLayout(grupoPos);
  gp->setContentsMargins(6, 2, 6, 4);
  gp->setVerticalSpacing(1);
  auto fila = [&](int r, const char* eje, const char* objeto, const QString& accesible) {
    gp->addWidget(new QLabel(QString::fromLatin1(eje)), r, 0);
    // The sample is in Z's format, which is longer than the one for X and Y, and all three rows
    // share it. It uses the same minus sign that numero() writes, so the measured width matches.
    auto* l = new ValorPanel(QStringLiteral("−00000 medios pasos (−000.00 mm), arriba"));
    nombrar(l, objeto, accesible);
    gp->addWidget(l, r, 1);
    return l;
  };
  lblX_ = fila(0, "X", "lblPosX", QStringLiteral("Posición X"));
  lblY_ = fila(1, "Y", "lblPosY", QStringLiteral("Posición Y"));
  lblZ_ = fila(2, "Z", "lblPosZ", QStringLiteral("Posición Z"));
  gp->setColumnStretch(1, 1);
  izquierda->addWidget(grupoPos);

  // Progress.
  auto* grupoProg = new QGroupBox(QStringLiteral("Progreso"));
  nombrar(grupoProg, "grpProgreso", QStringLiteral("Progreso de la marcha"));
  auto* vp = new QVBoxLayout(grupoProg);
  vp->setContentsMargins(6, 2, 6, 4);
  vp->setSpacing(1);
  barra_ = new QProgressBar;
  nombrar(barra_, "barProgreso", QStringLiteral("Líneas hechas"));
  barra_->setFormat(QStringLiteral("%v de %m"));
  vp->addWidget(barra_);
  lblTiempos_ = new QLabel;
  nombrar(lblTiempos_, "lblTiempos", QStringLiteral("Tiempo transcurrido y restante"));
  lblTiempos_->setWordWrap(true);
  vp->addWidget(lblTiempos_);
  lblRetrasos_ = new QLabel;
  nombrar(lblRetrasos_, "lblRetrasos", QStringLiteral("Pasos que llegaron tarde"));
  lblRetrasos_->setWordWrap(true);
  // Hidden until fijarRetrasos() receives a value.
  lblRetrasos_->hide();
  vp->addWidget(lblRetrasos_);
  lblRitmos_ = new QLabel;
  nombrar(lblRitmos_, "lblRitmos", QStringLiteral("Ritmo de cada velocidad"));
  lblRitmos_->setWordWrap(true);
  vp->addWidget(lblRitmos_);
  izquierda->addWidget(grupoProg);

  // Jog.
  auto* grupoJog = new QGroupBox(QStringLiteral("Mover"));
  // Kept as a member because teclas() makes this group the scope of the jog keys.
  grupoMover_ = grupoJog;
  nombrar(grupoJog, "grpMover", QStringLiteral("Mover la herramienta"));
  auto* gj = new QGridLayout(grupoJog);
  gj->setContentsMargins(6, 2, 6, 4);
  gj->setSpacing(2);
  pasos_ = new QButtonGroup(this);
  auto* filaPasos = new QHBoxLayout;
  // Takes the first three entries of kPasos, which must hold at least that many.
  for (int i = 0; i < 3; ++i) {
    const int p = kPasos[i];
    auto* r = new QRadioButton(QString::number(p));
    const QByteArray objeto = "optPaso" + QByteArray::number(p);
    nombrar(r, objeto.constData(),
            p == 1 ? QStringLiteral("Paso de 1 unidad") : QStringLiteral("Paso de %1 unidades").arg(p));
    // The step itself is the button's id, so paso() reads the distance straight from checkedId()
    // with no table. This needs steps that are positive and differ from one another.
    pasos_->addButton(r, p);
    filaPasos->addWidget(r);
    orden_ << r;
    if (p == 10) r->setChecked(true);
  }
  auto* lblPaso = new QLabel(QStringLiteral("Paso:"));
  // Inserted at index 0 because the radio buttons are already in the row; the label must stand
  // ahead of them.
  filaPasos->insertWidget(0, lblPaso);
  gj->addLayout(filaPasos, 0, 0, 1, 3);
  const QChar menos(0x2212);
  auto* xMenos = boton("cmdXMenos", QStringLiteral("X") + menos, QStringLiteral("Mover X hacia menos"));
  auto* xMas = boton("cmdXMas", QStringLiteral("X+"), QStringLiteral("Mover X hacia más"));
  auto* yMas = boton("cmdYMas", QStringLiteral("Y+"), QStringLiteral("Mover Y hacia más"));
  auto* yMenos = boton("cmdYMenos", QStringLiteral("Y") + menos, QStringLiteral("Mover Y hacia menos"));
  auto* subir = boton("cmdSubir", QStringLiteral("Subir"), QStringLiteral("Subir la herramienta"));
  auto* bajar = boton("cmdBajar", QStringLiteral("Bajar"),
                      QStringLiteral("Bajar la herramienta la profundidad"));
  // Laid out as a cross, with Y+ above, Y− below and X to the sides, while Subir and Bajar take
  // the right-hand corners. Tab follows the order of creation, not these cells.
  gj->addWidget(yMas, 1, 1);
  gj->addWidget(xMenos, 2, 0);
  gj->addWidget(xMas, 2, 2);
  gj->addWidget(yMenos, 3, 1);
  gj->addWidget(subir, 1, 2);
  gj->addWidget(bajar, 3, 2);
  auto* fijar = boton("cmdFijarOrigen", QStringLiteral("Fijar origen"),
                      QStringLiteral("Fijar origen aquí"));
  auto* irOrigen = boton("cmdIrAlOrigen", QStringLiteral("Ir al origen"), QStringLiteral("Ir al origen"));
  auto* reanudar = boton("cmdReanudar", QStringLiteral("Reanudar desde la línea"),
                         QStringLiteral("Reanudar desde la línea elegida"));
  reanudar->setToolTip(QStringLiteral("Desde la línea elegida con un clic en el programa, o si no, desde la de la lista."));
  gj->addWidget(fijar, 4, 0, 1, 3);
  gj->addWidget(irOrigen, 5, 0, 1, 3);
  gj->addWidget(reanudar, 6, 0, 1, 3);
  auto* subirYSalir = boton("cmdSubirYSalir", QStringLiteral("Subir y salir"),
                            QStringLiteral("Subir la herramienta y salir"));
  gj->addWidget(subirYSalir, 7, 0, 1, 3);
  connect(subirYSalir, &QPushButton::clicked, this, &PanelOperador::subirYSalirPedido);
  auto* contorno = boton("cmdRecorrerContorno", QStringLiteral("Recorrer contorno"),
                         QStringLiteral("Recorrer el contorno del dibujo con la herramienta arriba"));
  gj->addWidget(contorno, 8, 0, 1, 3);
  connect(contorno, &QPushButton::clicked, this, &PanelOperador::recorrerContornoPedido);
  izquierda->addWidget(grupoJog);
  // The step is read when the button is clicked, not when it is connected, so choosing another
  // step takes effect at the next click. With a step of 10, X− emits moverPedido(-10, 0).
  connect(xMenos, &QPushButton::clicked, this, [this] { emit moverPedido(-paso(), 0); });
  connect(xMas, &QPushButton::clicked, this, [this] { emit moverPedido(paso(), 0); });
  connect(yMenos, &QPushButton::clicked, this, [this] { emit moverPedido(0, -paso()); });
  connect(yMas, &QPushButton::clicked, this, [this] { emit moverPedido(0, paso()); });
  connect(subir, &QPushButton::clicked, this, &PanelOperador::subirPedido);
  connect(bajar, &QPushButton::clicked, this, &PanelOperador::bajarPedido);
  connect(fijar, &QPushButton::clicked, this, &PanelOperador::fijarOrigenPedido);
  connect(irOrigen, &QPushButton::clicked, this, &PanelOperador::irAlOrigenPedido);
  connect(reanudar, &QPushButton::clicked, this, &PanelOperador::reanudarPedido);

  // Two-sided boards: the origin from the alignment pins, step by step.
  auto* grupoCara = new QGroupBox(QStringLiteral("Dos caras"));
  nombrar(grupoCara, "grpDosCaras", QStringLiteral("Placa de dos caras"));
  auto* gc = new QHBoxLayout(grupoCara);
  gc->setContentsMargins(6, 2, 6, 4);
  auto* alinear = boton("cmdAlinearCara", QStringLiteral("Alinear cara"),
                        QStringLiteral("Alinear la cara con los pasadores"));
  gc->addWidget(alinear);
  lblAlinear_ = new QLabel;
  nombrar(lblAlinear_, "lblAlinearCara", QStringLiteral("Paso de la alineación"));
  lblAlinear_->setWordWrap(true);
  gc->addWidget(lblAlinear_, 1);
  connect(alinear, &QPushButton::clicked, this, &PanelOperador::alinearCaraPedido);
  // Above the program, whose height gives way: the panel keeps its size.
  derecha->addWidget(grupoCara);

  // The preview's view.
  auto* filaVista = new QHBoxLayout;
  auto* ajustar = boton("cmdAjustar", QStringLiteral("Ajustar"),
                        QStringLiteral("Ajustar la vista al dibujo y al área"));
  auto* real = boton("cmdVistaReal", QStringLiteral("1:1"), QStringLiteral("Vista a tamaño real"));
  filaVista->addWidget(ajustar);
  filaVista->addWidget(real);
  izquierda->addLayout(filaVista);
  // Takes up the spare height below the last controls, so the left column stays packed at the top.
  izquierda->addStretch(1);
  connect(ajustar, &QPushButton::clicked, this, &PanelOperador::ajustarVistaPedido);
  connect(real, &QPushButton::clicked, this, &PanelOperador::vistaRealPedida);

  // The program, taller than the form's list.
  auto* tituloPrograma = new QLabel(QStringLiteral("Programa"));
  derecha->addWidget(tituloPrograma);
  programa_ = new VistaPrograma;
  nombrar(programa_, "lstPrograma", QStringLiteral("Programa, con la línea actual"));
  tituloPrograma->setBuddy(programa_);
  orden_ << programa_;
  // Spare height is shared 3 to 2 between the program and the messages.
  derecha->addWidget(programa_, 3);

  auto* tituloMensajes = new QLabel(QStringLiteral("Mensajes"));
  derecha->addWidget(tituloMensajes);
  mensajes_ = new QPlainTextEdit;
  nombrar(mensajes_, "txtMensajes", QStringLiteral("Mensajes"));
  tituloMensajes->setBuddy(mensajes_);
  mensajes_->setReadOnly(true);
  // Past this count the text widget drops its oldest blocks. mensajesMostrados_ counts log entries
  // and not blocks, so the trimming does not disturb seguirMensajes().
  mensajes_->setMaximumBlockCount(kMensajesMaximos);
  mensajes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Base and text are fixed together, so the message colours keep their contrast under a dark
  // system theme as well.
  QPalette pm = mensajes_->palette();
  pm.setColor(QPalette::Base, kBaseMensajes);
  pm.setColor(QPalette::Text, kTextoMensajes);
  mensajes_->setPalette(pm);
  orden_ << mensajes_;
  derecha->addWidget(mensajes_, 2);

  // Tab order: the widgets in the order they were made.
  for (qsizetype i = 0; i + 1 < orden_.size(); ++i) setTabOrder(orden_[i], orden_[i + 1]);
}

// Arrow keys and Page Up/Down jog only while the focus is inside the Mover
// group; in the program view, the messages and everywhere else they scroll
// or edit as they always do.
void PanelOperador::teclas() {
  const struct {
    int tecla;
    int dx, dy;
  } flechas[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, 1}, {Qt::Key_Down, 0, -1}};
  for (const auto& f : flechas) {
    auto* atajo = new QShortcut(QKeySequence(f.tecla), grupoMover_);
    // This context limits the key to times when the focus is on the group or a widget inside it.
    // The default, window-wide context would take the arrows away from the program view and the
    // messages.
    atajo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(atajo, &QShortcut::activated, this,
            [this, dx = f.dx, dy = f.dy] { emit moverPedido(dx * paso(), dy * paso()); });
  }
  auto* arriba = new QShortcut(QKeySequence(Qt::Key_PageUp), grupoMover_);
  arriba->setContext(Qt::WidgetWithChildrenShortcut);
  connect(arriba, &QShortcut::activated, this, &PanelOperador::subirPedido);
  auto* abajo = new QShortcut(QKeySequence(Qt::Key_PageDown), grupoMover_);
  abajo->setContext(Qt::WidgetWithChildrenShortcut);
  connect(abajo, &QShortcut::activated, this, &PanelOperador::bajarPedido);
}

void PanelOperador::fijarPasoAlineacion(const QString& texto) { lblAlinear_->setText(texto); }

void PanelOperador::seguirLista(QAbstractItemModel* modelo, QItemSelectionModel* seleccion) {
  programa_->seguir(modelo, seleccion);
}

// Both scales are taken or neither is: if one is zero, negative, infinite or NaN, the call is
// ignored and the previous pair stays. They are later used as divisors, so a zero must not get
// through. The rate texts are not rewritten here; they pick up the new X scale at the next
// fijarVelocidades().
void PanelOperador::fijarUnidadesPorMm(double x, double y) {
  auto valido = [](double u) { return u > 0 && std::isfinite(u); };
  if (!valido(x) || !valido(y)) return;
  unidadesPorMmX_ = x;
  unidadesPorMmY_ = y;
  // The position itself has not changed, so without this reset fijarPosicion() would find nothing
  // to do and leave the millimetres of the old scale on show.
  posicionMostrada_ = false;
  fijarPosicion(posicion_);
}

// Unlike the X and Y scales, an unusable value here does not keep the old one: it clears the
// scale, and the Z text then shows half steps without millimetres.
void PanelOperador::fijarMediosPasosZPorMm(std::optional<double> mediosPasos) {
  mediosPasosZPorMm_ = mediosPasos && *mediosPasos > 0 && std::isfinite(*mediosPasos)
                           ? mediosPasos
                           : std::nullopt;
  posicionMostrada_ = false;
  fijarPosicion(posicion_);
}

// Rewrites just the axes that changed, or all three when posicionMostrada_ is false, as after a
// change of scale. With 40 units per mm, an x of 100 reads "100 u  2.50 mm".
void PanelOperador::fijarPosicion(const PosicionHerramienta& p) {
  const bool ejeX = !posicionMostrada_ || p.x != posicion_.x;
  const bool ejeY = !posicionMostrada_ || p.y != posicion_.y;
  const bool ejeZ = !posicionMostrada_ || p.z != posicion_.z;
  if (!ejeX && !ejeY && !ejeZ) return;
  // Must come after the three comparisons, which would otherwise find no difference. The scale
  // setters pass posicion_ itself as p, so this can be an assignment to itself, which does no
  // harm.
  posicion_ = p;
  posicionMostrada_ = true;
  auto texto = [](float v, double porMm) {
    return QStringLiteral("%1 u  %2 mm").arg(numero(v, 0), numero(v / porMm, 2));
  };
  if (ejeX) lblX_->fijarTexto(texto(p.x, unidadesPorMmX_));
  if (ejeY) lblY_->fijarTexto(texto(p.y, unidadesPorMmY_));
  // Down is any depth below the raised place, whatever the last stroke was.
  if (ejeZ) {
    const QString mm = mediosPasosZPorMm_
                           ? QStringLiteral(" (%1 mm)").arg(numero(p.z / *mediosPasosZPorMm_, 2))
                           : QString();
    // With 100 half steps per mm, a z of 200 reads "200 medios pasos (2.00 mm), abajo". A z of 0
    // or less counts as raised and reads "arriba".
    lblZ_->fijarTexto(QStringLiteral("%1 medios pasos%2, %3")
                          .arg(numero(p.z, 0), mm,
                               p.z > 0 ? QStringLiteral("abajo") : QStringLiteral("arriba")));
  }
}

// Backgrounds under white text, each at least 4.5:1 against it.
QColor PanelOperador::colorEstado(EstadoSesion estado) {
  // There is no default case, so a compiler can warn when a state is added without a colour. A
  // value outside the enumeration falls through to black, on which the white text still reads.
  switch (estado) {
    case EstadoSesion::Parado: return QColor(84, 84, 84);
    case EstadoSesion::Trazando: return QColor(27, 110, 32);
    case EstadoSesion::EnPausa: return QColor(150, 80, 0);
    case EstadoSesion::PausaSP: return QColor(13, 71, 161);
    case EstadoSesion::Terminado: return QColor(0, 96, 100);
    case EstadoSesion::Detenido: return QColor(176, 0, 0);
    case EstadoSesion::SinLineas: return QColor(106, 27, 154);
    case EstadoSesion::ParadaInmediata: return QColor(176, 0, 0);
  }
  return QColor(0, 0, 0);
}

// On the messages' white base, each at least 4.5:1.
QColor PanelOperador::colorMensaje(NivelMensaje nivel) {
  // No default here either, for the same reason; an unknown level is shown in the ordinary text
  // colour.
  switch (nivel) {
    case NivelMensaje::Informacion: return kTextoMensajes;
    case NivelMensaje::Aviso: return QColor(138, 75, 0);
    case NivelMensaje::Parada: return kTextoGrave;
  }
  return kTextoMensajes;
}

void PanelOperador::fijarEstado(EstadoSesion estado, const QString& texto) {
  // State and text are compared separately, since the same state may come with a new reason. The
  // test for an empty label lets the first call through even if the stored fields already match.
  if (estado == estado_ && texto == textoEstado_ && !lblEstado_->text().isEmpty()) return;
  estado_ = estado;
  textoEstado_ = texto;
  QPalette p = lblEstado_->palette();
  p.setColor(QPalette::Window, colorEstado(estado));
  p.setColor(QPalette::WindowText, Qt::white);
  lblEstado_->setPalette(p);
  lblEstado_->setText(texto);
  lblEstado_->setAccessibleDescription(texto);
}

// Negative totals count as 0 and the lines done are held between 0 and the total, so 12 done of 10
// shows as 10.
void PanelOperador::fijarProgreso(const ProgresoMarcha& p) {
  const int total = static_cast<int>(std::max<int32_t>(p.lineasMarcha, 0));
  // The upper end is at least 1 because a range of 0 to 0 turns a QProgressBar into a busy
  // indicator. The range is set ahead of the value, since setValue() ignores a number outside the
  // current range.
  barra_->setRange(0, std::max(total, 1));
  barra_->setValue(total == 0 ? 0 : std::clamp<int>(p.lineasHechas, 0, total));
  const QString texto =
      p.conocido ? QStringLiteral("Transcurrido %1, faltan %2")
                       .arg(textoTiempo(p.transcurridoS), textoTiempo(p.restanteS))
                 : QStringLiteral("Transcurrido %1").arg(textoTiempo(p.transcurridoS));
  lblTiempos_->setText(texto);
}

void PanelOperador::fijarRetrasos(const std::optional<Retrasos>& r) {
  // No value hides the line and leaves its old text in place, which is overwritten before the
  // label is seen again with a new value.
  lblRetrasos_->setVisible(r.has_value());
  if (!r) return;
  // Nanoseconds become milliseconds for the worst step and seconds for the sum: 2,500,000 ns reads
  // 2.5 ms, and 1,500,000,000 ns reads 1.500 s.
  lblRetrasos_->setText(QStringLiteral("Pasos tarde: %1, el peor %2 ms, en total %3 s")
                            .arg(r->tarde)
                            .arg(static_cast<double>(r->peorNs) * 1e-6, 0, 'f', 1)
                            .arg(static_cast<double>(r->totalNs) * 1e-9, 0, 'f', 3));
}

// Appends one entry to the text widget, with its time of day in local time. It does not touch
// mensajesMostrados_; seguirMensajes() keeps that count.
void PanelOperador::agregarMensaje(const MensajeSesion& m) {
  const QString hora = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m.hora))
                           .toString(QStringLiteral("HH:mm:ss"));
  const QString texto = QString::fromUtf8(m.texto.data(), static_cast<qsizetype>(m.texto.size()));
  // The text is escaped before its newlines become <br>, or those tags would be escaped too and
  // appear as text. The three strings go in through a single arg() call, so a "%1" inside a
  // message is left as it is and not taken for a placeholder.
  mensajes_->appendHtml(QStringLiteral("<span style=\"color:%1\">%2 %3</span>")
                            .arg(colorMensaje(m.nivel).name(), hora,
                                 texto.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
}

// Appends only what is new. With 5 entries shown and a log of 8, entry 4 is compared with
// ultimoMostrado_ and, if equal, entries 5 to 7 are added. If it differs, or the log has become
// shorter than 5, the view is cleared and the whole log is written again.
void PanelOperador::seguirMensajes(const std::vector<MensajeSesion>& mensajes) {
  // A log cleared and filled again since the last look may be as long as
  // before or longer: the last entry shown must still stand where it stood.
  const auto igual = [](const MensajeSesion& a, const MensajeSesion& b) {
    return a.hora == b.hora && a.nivel == b.nivel && a.texto == b.texto;
  };
  // The size test must come first: it guarantees that index mensajesMostrados_ - 1 exists in the
  // log. The test for more than 0 keeps the unsigned subtraction from wrapping round.
  if (mensajes.size() < mensajesMostrados_ ||
      (mensajesMostrados_ > 0 && !igual(mensajes[mensajesMostrados_ - 1], ultimoMostrado_))) {
    mensajes_->clear();
    mensajesMostrados_ = 0;
  }
  for (; mensajesMostrados_ < mensajes.size(); ++mensajesMostrados_)
    agregarMensaje(mensajes[mensajesMostrados_]);
  // A copy, not a pointer or an index, because the log may have been cleared and refilled by the
  // next call.
  if (mensajesMostrados_ > 0) ultimoMostrado_ = mensajes[mensajesMostrados_ - 1];
}

// Empties the view, not the caller's log. With the count at 0, the next seguirMensajes() shows
// whatever its vector holds from the first entry on.
void PanelOperador::vaciarMensajes() {
  mensajes_->clear();
  mensajesMostrados_ = 0;
}

int PanelOperador::paso() const {
  const int id = pasos_->checkedId();
  // checkedId() is -1 when no button is checked, and the first step of kPasos is used then.
  return id > 0 ? id : kPasos[0];
}

// Returns a copy of the list, so a caller cannot alter the panel's own order through it.
QList<QWidget*> PanelOperador::ordenFoco() const { return orden_; }

int PanelOperador::lineaElegida() const { return programa_->elegida(); }

void PanelOperador::olvidarLineaElegida() { programa_->olvidarElegida(); }

// Uses the scales as they stand at the time of the call, so it has to be called again after they
// change. The drilling rate goes by Z's half steps per mm, with 0 passed when none is set, and the
// travel rate by X's units per mm.
void PanelOperador::fijarVelocidades(int16_t perforacion, int16_t desplazamiento, double unidadUs,
                                     const Rampa* rampa) {
  const std::string z = "Perforación " + std::to_string(perforacion) + ": " +
                        textoRitmo(perforacion, unidadUs, mediosPasosZPorMm_.value_or(0));
  const std::string xy = "Desplazamiento " + std::to_string(desplazamiento) + ": " +
                         textoRitmo(desplazamiento, unidadUs, unidadesPorMmX_);
  // A null rampa leaves out the third line. The pointer is read here and not kept, so it need only
  // be valid during the call.
  const QString t = QString::fromStdString(z + "\n" + xy + (rampa ? "\nCon " + textoRampa(*rampa) : std::string()));
  // Setting the text of a word-wrapped label can make the layout run again, so an unchanged text
  // is not set.
  if (lblRitmos_->text() != t) lblRitmos_->setText(t);
}

}  // namespace velmora
