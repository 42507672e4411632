// The operator window with recording doubles behind it: start-up, the
// controls, layout, keyboard, the bindings and whole runs.
#include <QApplication>
#include <atomic>
#include <QComboBox>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "engine/dobles_prueba.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
#include "ui/prueba_ventana.h"
#include "engine/registro.h"
#include "ui/reloj_preciso.h"
#include "ui/ventana.h"

using namespace velmora;

namespace {

// Counts the waits and lets a test act from inside a move.
struct RetardoContador final : Retardo {
  int64_t esperas = 0;
  std::function<void()> alEsperar;
  void esperar(int16_t) override {
    ++esperas;
    if (alEsperar) alEsperar();
  }
};

using prueba::DialogoFijo;
using prueba::RegistroMemoria;

// One window over the doubles, started up.
struct Banco {
  PuertoGrabador puerto;
  RetardoContador retardo;
  AvisosMemoria avisos;  // every message closed at once
  DialogoFijo dialogo;
  std::unique_ptr<VentanaPrincipal> v;

  explicit Banco(RegistroEventos* reg = nullptr, bool iniciar = true) {
    v = std::make_unique<VentanaPrincipal>(
        EntornoVentana{puerto, retardo, &avisos, &dialogo, reg});
    if (iniciar) v->iniciar();
  }
  template <typename T = QWidget>
  T* control(const char* nombre) const {
    return v->findChild<T*>(QString::fromLatin1(nombre));
  }
  QPushButton* boton(const char* nombre) const { return control<QPushButton>(nombre); }
  QListWidget* lista() const { return control<QListWidget>("lstCodigo"); }
  QString texto(const char* etiqueta) const { return control<QLabel>(etiqueta)->text(); }
  bool mostrar() {
    v->show();
    v->activateWindow();
    return QTest::qWaitForWindowExposed(v.get()) && QTest::qWaitForWindowActive(v.get());
  }
  QRect twips(const QWidget* w) const {  // a control's geometry back in twips
    const double t = v->twipsPorPixel();
    const QRect g = w->geometry();
    return QRect(qRound(g.x() * t), qRound(g.y() * t), qRound(g.width() * t),
                 qRound(g.height() * t));
  }
  void clic(const char* nombre) { QTest::mouseClick(boton(nombre), Qt::LeftButton); }
};

// A click delivered as posted events, handled when the running tick ends.
void publicarClic(QWidget* w) {
  const QPointF centro = QRectF(w->rect()).center();
  const QPointF global = w->mapToGlobal(centro);
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, centro, global,
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, centro, global,
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

QPoint centroDe(QScrollBar* b, QStyle::SubControl parte) {
  QStyleOptionSlider op;
  op.initFrom(b);
  op.orientation = b->orientation();
  op.minimum = b->minimum();
  op.maximum = b->maximum();
  op.sliderPosition = b->sliderPosition();
  op.sliderValue = b->value();
  op.singleStep = b->singleStep();
  op.pageStep = b->pageStep();
  op.upsideDown = b->invertedAppearance();
  op.subControls = QStyle::SC_All;
  if (b->orientation() == Qt::Horizontal) op.state |= QStyle::State_Horizontal;
  return b->style()->subControlRect(QStyle::CC_ScrollBar, &op, parte, b).center();
}

// Counts the paints of one widget.
struct ContadorPintura : QObject {
  int pinturas = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++pinturas;
    return false;
  }
};

}  // namespace

class PruebasVentana : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  std::string archivo(const char* nombre, const QByteArray& contenido) {
    return prueba::escribirArchivo(dir_, nombre, contenido);
  }

  // Loads through the Cargar button and the stub dialog.
  void cargarPorDialogo(Banco& b, const QByteArray& contenido) {
    b.dialogo.archivo = archivo("programa.cnc", contenido);
    b.clic("cmdCargar");
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QApplication::setFont(fuenteVentana());
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  void arranque() {
    Banco b(nullptr, false);
    QCOMPARE(b.texto("Label8"), QString("L"));
    QCOMPARE(b.texto("Label9"), QString("L"));
    QCOMPARE(b.control<QScrollBar>("hscPerforacion")->value(), 1);
    QVERIFY(b.puerto.escrituras.empty());

    b.v->iniciar();
    const std::vector<EscrituraPuerto> esperado{{888, 0}, {890, 11}};
    QCOMPARE(b.puerto.escrituras, esperado);
    QCOMPARE(b.texto("Label8"), QString("6"));
    QCOMPARE(b.texto("Label9"), QString("8"));
    QCOMPARE(b.control<QScrollBar>("hscPerforacion")->value(), 6);
    QCOMPARE(b.control<QScrollBar>("hscDesplazamiento")->value(), 8);
    QCOMPARE(b.control<QLineEdit>("txtEscala")->text(), QString("1"));
    QCOMPARE(b.control<QLineEdit>("txtProfundidad")->text(), QString("100"));
    QCOMPARE(b.lista()->count(), 0);
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{-1});
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(b.v->windowTitle(), QString("Velmora"));
    QCOMPARE(b.v->windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(b.v->objectName(), QString("Form1"));
    QCOMPARE(b.v->size(), QSize(b.v->pixeles(11745), b.v->pixeles(8265)));
    QVERIFY(b.retardo.esperas == 0 && b.avisos.mensajes.empty());
  }

  // The twips per pixel come from the display. CTest runs this case once more
  // with the display at 144 dpi (10 twips per pixel): the layout in pixels
  // and the plotted pixels follow; at any other dpi it checks the rule only.
  void pantalla() {
    Banco b;
    QVERIFY(b.mostrar());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    QCOMPARE(b.v->twipsPorPixel(), 1440.0 / dpi);
    if (qEnvironmentVariable("QT_FONT_DPI") == "144") QCOMPARE(dpi, 144.0);
    if (dpi != 144.0) return;
    QCOMPARE(b.v->size(), QSize(1175, 827));  // 11745 x 8265 twips, rounded
    // The layout rule in twips over the frame of 11750 x 8270 twips: the
    // canvas keeps its 240-twip corner and fills the rest.
    QCOMPARE(b.control("Picture1")->geometry(), QRect(24, 24, 858, 735));
    const ImagenLienzo& lienzo = b.v->imagenLienzo();
    QCOMPARE(lienzo.twipsPorPixel(), 10.0);
    b.v->maquina().lienzo.marcarPunto(150, -300, kRojo);
    const int fila = int((-300 - lienzo.escalaSuperior()) / 10.0);
    QCOMPARE(lienzo.imagen().pixel(15, fila), qRgb(255, 0, 0));
    QVERIFY(lienzo.imagen().pixel(10, fila) != qRgb(255, 0, 0));
  }

  void puertoQueNoEnlaza() {
    Banco b(nullptr, false);
    b.puerto.fallarDesde = 0;
    QVERIFY_THROWS_EXCEPTION(Falla, b.v->iniciar());
    QVERIFY(b.puerto.escrituras.empty());
    QCOMPARE(b.texto("Label8"), QString("L"));
  }

  // Every control in its place before the first layout, in twips.
  void controles_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("clase");
    QTest::addColumn<QRect>("caja");
    QTest::addColumn<QString>("texto");
    auto fila = [](const char* n, const char* c, QRect r, const char* t = "") {
      QTest::newRow(n) << QString(n) << QString(c) << r << QString::fromUtf8(t);
    };
    fila("Picture1", "velmora::VistaLienzo", {240, 240, 8655, 7815});
    fila("Frame2", "QGroupBox", {9120, 120, 2415, 5775});
    fila("Frame1", "QGroupBox", {9120, 6120, 2415, 1935}, "Control de Velocidad");
    fila("cmdTrazar", "QPushButton", {480, 360, 1455, 375}, "&Trazar");
    fila("cmdDetener", "QPushButton", {480, 840, 1455, 375}, "Detener");
    fila("cmdContinuar", "QPushButton", {480, 1320, 1455, 375}, "Continuar");
    fila("Line1", "QFrame", {240, 1920, 1920, 15});
    fila("cmdCargar", "QPushButton", {480, 2160, 1455, 375}, "&Cargar");
    fila("lstCodigo", "QListWidget", {360, 2640, 1695, 1035});
    fila("cmdLimpiar", "QPushButton", {480, 3720, 1455, 375}, "&Limpiar");
    fila("cmdSalir", "QPushButton", {480, 4200, 1455, 375}, "&Salir");
    fila("Line2", "QFrame", {360, 4800, 1800, 15});
    fila("E", "QLabel", {360, 4920, 615, 255}, "Escala:");
    fila("txtEscala", "QLineEdit", {1320, 4920, 615, 285}, "1");
    fila("Label2", "QLabel", {360, 5280, 975, 255}, "Profundidad:");
    fila("txtProfundidad", "QLineEdit", {1320, 5280, 615, 285}, "100");
    fila("Label1", "QLabel", {120, 360, 1695, 255}, "Veloc. de Perforación:");
    fila("Label8", "QLabel", {2040, 360, 255, 255}, "L");
    fila("Label4", "QLabel", {120, 680, 135, 255}, "_");
    fila("hscPerforacion", "QScrollBar", {360, 720, 1575, 255});
    fila("Label6", "QLabel", {2040, 735, 135, 255}, "+");
    fila("Label3", "QLabel", {120, 1080, 1935, 255}, "Veloc. de Desplazamiento:");
    fila("Label9", "QLabel", {2040, 1080, 255, 255}, "L");
    fila("Label5", "QLabel", {120, 1400, 135, 255}, "_");
    fila("hscDesplazamiento", "QScrollBar", {360, 1440, 1575, 255});
    fila("Label7", "QLabel", {2040, 1455, 135, 255}, "+");
  }
  void controles() {
    QFETCH(QString, nombre);
    QFETCH(QString, clase);
    QFETCH(QRect, caja);
    QFETCH(QString, texto);
    Banco b(nullptr, false);
    QWidget* w = b.control(nombre.toLatin1().constData());
    QVERIFY(w);
    QCOMPARE(QString(w->metaObject()->className()), clase);
    // Whole pixels: within half a pixel of the twips given, a pixel off is not.
    const QRect t = b.twips(w);
    const double tol = b.v->twipsPorPixel() / 2 + 1;
    QVERIFY2(qAbs(t.x() - caja.x()) <= tol && qAbs(t.y() - caja.y()) <= tol &&
                 qAbs(t.width() - caja.width()) <= tol && qAbs(t.height() - caja.height()) <= tol,
             qPrintable(QString("%1,%2 %3x%4").arg(t.x()).arg(t.y()).arg(t.width()).arg(t.height())));
    if (auto* l = qobject_cast<QLabel*>(w)) QCOMPARE(l->text(), texto);
    if (auto* p = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(p->text(), texto);
      QVERIFY(!p->autoDefault() && !p->isDefault());
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      QCOMPARE(e->text(), texto);
      QCOMPARE(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) QCOMPARE(g->title(), texto);
    if (auto* f = qobject_cast<QFrame*>(w); f && clase == "QFrame")
      QCOMPARE(f->frameShape(), QFrame::HLine);
    if (auto* s = qobject_cast<QScrollBar*>(w)) {
      QCOMPARE(s->orientation(), Qt::Horizontal);
      QVERIFY(s->minimum() == 1 && s->maximum() == 15 && s->singleStep() == 1 &&
              s->pageStep() == 1);
    }
    QVERIFY(w->isEnabled());
  }

  void colores() {
    Banco b;
    const QColor verde(0, 255, 0);
    const QColor textoMenu = QApplication::palette("QMenu").color(QPalette::WindowText);
    for (const char* n : {"lstCodigo", "txtEscala", "txtProfundidad"}) {
      const QPalette p = b.control(n)->palette();
      QCOMPARE(p.color(QPalette::Text), verde);
      QCOMPARE(p.color(QPalette::Base),
               QString(n) == "txtProfundidad" ? QColor(0, 0, 0) : textoMenu);
    }
    const QImage& imagen = b.v->imagenLienzo().imagen();
    QCOMPARE(imagen.pixel(0, 0), QApplication::palette().color(QPalette::WindowText).rgb());
    QVERIFY(b.lista()->selectionMode() == QAbstractItemView::SingleSelection);
  }

  // The canvas follows the scheme's window-text colour until the first
  // clear, which makes it pure black for good.
  void fondoDelLienzo() {
    const QPalette original = QApplication::palette();
    Banco b;
    QPalette azul = original;
    azul.setColor(QPalette::WindowText, QColor(0, 0, 200));
    QApplication::setPalette(azul);
    QCoreApplication::processEvents();
    QCOMPARE(b.v->imagenLienzo().imagen().pixel(5, 5), qRgb(0, 0, 200));
    b.clic("cmdLimpiar");
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    QCOMPARE(b.v->imagenLienzo().imagen().pixel(5, 5), qRgb(0, 0, 0));
  }

  void focoYOrden() {
    Banco b;
    QVERIFY(b.mostrar());
    const char* const orden[] = {"Picture1",     "hscDesplazamiento", "hscPerforacion",
                                 "txtProfundidad", "txtEscala",       "cmdContinuar",
                                 "cmdDetener",   "cmdLimpiar",        "cmdCargar",
                                 "lstCodigo",    "cmdSalir",          "cmdTrazar",
                                 "Picture1"};
    for (const char* n : orden) {
      QWidget* foco = QApplication::focusWidget();
      QVERIFY(foco);
      QCOMPARE(foco->objectName(), QString(n));
      QTest::keyClick(foco, Qt::Key_Tab);
    }
  }

  // With the application's font every caption fits its control's width and
  // height as laid out: labels, buttons (inside the style's margins) and the
  // frame's title. The font comes from the packages the setup installs.
  void leyendasCaben() {
    Banco b;
    QVERIFY(b.mostrar());
    QVERIFY(QFontInfo(QApplication::font()).family().startsWith("DejaVu Sans"));
    int vistas = 0;
    for (QLabel* l : b.v->findChildren<QLabel*>()) {
      if (l->objectName() == "lblMaquina") continue;  // elides its own text
      const QFontMetrics m(l->font());
      QVERIFY2(m.horizontalAdvance(l->text()) <= l->contentsRect().width() &&
                   m.height() <= l->contentsRect().height(),
               qPrintable(l->objectName() + ": " + l->text()));
      ++vistas;
    }
    for (QPushButton* boton : b.v->findChildren<QPushButton*>()) {
      const QFontMetrics m(boton->font());
      const int margen = 2 * boton->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, boton);
      const QString texto = QString(boton->text()).remove('&');
      QVERIFY2(m.horizontalAdvance(texto) + margen <= boton->width() && m.height() <= boton->height(),
               qPrintable(boton->objectName()));
      ++vistas;
    }
    auto* f1 = b.control<QGroupBox>("Frame1");
    QVERIFY(QFontMetrics(f1->font()).horizontalAdvance(f1->title()) < f1->width());
    QCOMPARE(vistas, 10 + 6);
  }

  void disposicion() {
    Banco b;
    QVERIFY(b.mostrar());
    auto* lienzo = b.control("Picture1");
    auto* f1 = b.control("Frame1");
    auto* f2 = b.control("Frame2");
    auto comprobar = [&] {
      const QSize ext = b.v->frameGeometry().size();
      const double t = b.v->twipsPorPixel();
      const int W = qRound(ext.width() * t), H = qRound(ext.height() * t);
      QCOMPARE(b.twips(lienzo), QRect(240, 240, W - 3210, H - 960));
      QCOMPARE(b.twips(f1), QRect(W - 2790, 6120, 2415, 1935));
      QCOMPARE(b.twips(f2), QRect(W - 2790, 120, 2415, 5775));
      QCOMPARE(b.v->imagenLienzo().altoTwips(), H - 960);
      QCOMPARE(b.v->imagenLienzo().escalaSuperior(), -double(H - 960));
      // The machine line stays clear of every control.
      const QRect maquina = b.control("lblMaquina")->geometry();
      for (QWidget* w : {lienzo, f1, f2}) QVERIFY(!maquina.intersects(w->geometry()));
    };
    b.v->mostrarMaquina("Máquina simulada");
    QVERIFY(b.control("lblMaquina")->isVisible());
    comprobar();
    const QRect antes = b.twips(lienzo);
    const QRect frameAntes = b.twips(f1);

    const int d = b.v->pixeles(300);
    b.v->resize(b.v->size() + QSize(d, d));
    QTRY_COMPARE(b.twips(lienzo).size(), antes.size() + QSize(300, 300));
    comprobar();
    QCOMPARE(b.twips(lienzo).topLeft(), QPoint(240, 240));
    QCOMPARE(b.twips(f1).x(), frameAntes.x() + 300);

    // Minimised nothing moves; maximising and restoring lay out the size
    // the window then has.
    auto geometrias = [&] {
      QList<QRect> g;
      for (QWidget* w : b.v->findChildren<QWidget*>()) g << w->geometry();
      return g;
    };
    const QList<QRect> normal = geometrias();
    b.v->showMinimized();
    QTRY_VERIFY(b.v->isMinimized());
    QCoreApplication::processEvents();
    QCOMPARE(geometrias(), normal);
    b.v->showMaximized();
    QTRY_VERIFY(b.v->isMaximized());
    QTRY_VERIFY(geometrias() != normal);
    comprobar();
    b.v->showNormal();
    QTRY_COMPARE(geometrias(), normal);
    comprobar();

    // The window cannot shrink past a canvas of positive size.
    b.v->resize(1, 1);
    QCoreApplication::processEvents();
    QVERIFY(lienzo->width() > 0 && lienzo->height() > 0);
  }

  void barras_data() {
    QTest::addColumn<QString>("barra");
    QTest::addColumn<QString>("etiqueta");
    QTest::newRow("perforación") << "hscPerforacion" << "Label8";
    QTest::newRow("desplazamiento") << "hscDesplazamiento" << "Label9";
  }
  void barras() {
    QFETCH(QString, barra);
    QFETCH(QString, etiqueta);
    Banco b;
    QVERIFY(b.mostrar());
    auto* s = b.control<QScrollBar>(barra.toLatin1().constData());
    auto* l = b.control<QLabel>(etiqueta.toLatin1().constData());
#define COMPARAR_BARRA(valor)                        \
  do {                                               \
    QCOMPARE(s->value(), (valor));                   \
    QCOMPARE(l->text(), QString::number((valor)));   \
  } while (0)
    const int inicio = s->value();
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarAddLine));
    COMPARAR_BARRA(inicio + 1);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarSubLine));
    COMPARAR_BARRA(inicio);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarAddPage));
    COMPARAR_BARRA(inicio + 1);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarSubPage));
    COMPARAR_BARRA(inicio);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    COMPARAR_BARRA(inicio + 1);
    QTest::keyClick(s, Qt::Key_Left);
    COMPARAR_BARRA(inicio);
    for (int i = 0; i < 20; ++i) QTest::keyClick(s, Qt::Key_Right);
    COMPARAR_BARRA(15);
    for (int i = 0; i < 20; ++i) QTest::keyClick(s, Qt::Key_Left);
    COMPARAR_BARRA(1);

    // A dragged thumb: the label shows the value once it is let go.
    const QPoint asa = centroDe(s, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(s, Qt::LeftButton, {}, asa);
    QTest::mouseMove(s, QPoint(s->width() - 2, asa.y()));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() - 2, asa.y()));
    QVERIFY(s->value() > 1);
    QCOMPARE(l->text(), QString::number(s->value()));
#undef COMPARAR_BARRA
    const AjustesOperador& a = b.v->maquina().ajustes;
    QCOMPARE(int(barra == "hscPerforacion" ? a.velocidadPerforacion() : a.velocidadDesplazamiento()),
             s->value());
  }

  void teclasDeAcceso_data() {
    QTest::addColumn<int>("tecla");
    QTest::addColumn<QString>("boton");
    QTest::newRow("Alt+T") << int(Qt::Key_T) << "cmdTrazar";
    QTest::newRow("Alt+C") << int(Qt::Key_C) << "cmdCargar";
    QTest::newRow("Alt+L") << int(Qt::Key_L) << "cmdLimpiar";
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "cmdSalir";
  }
  void teclasDeAcceso() {
    QFETCH(int, tecla);
    QFETCH(QString, boton);
    Banco b;
    QVERIFY(b.mostrar());
    QSignalSpy pulsado(b.control<QPushButton>(boton.toLatin1().constData()), &QPushButton::clicked);
    // Through the window system, as the operator's keyboard delivers it.
    QTest::keyClick(b.v->windowHandle(), Qt::Key(tecla), Qt::AltModifier);
    QTRY_COMPARE(pulsado.count(), 1);  // an access key clicks after showing the press
    if (boton == "cmdTrazar") QVERIFY(b.v->reloj().encendido());
    if (boton == "cmdCargar") QCOMPARE(b.dialogo.veces, 1);
    if (boton == "cmdSalir") QVERIFY(b.v->terminado());
  }

  void enterYEscapeNoPulsan() {
    Banco b;
    QVERIFY(b.mostrar());
    std::vector<std::unique_ptr<QSignalSpy>> espias;
    const QList<QPushButton*> botones = b.v->findChildren<QPushButton*>();
    QCOMPARE(botones.size(), 6);
    for (QPushButton* p : botones)
      espias.push_back(std::make_unique<QSignalSpy>(p, &QPushButton::clicked));
    QList<QWidget*> focos(botones.begin(), botones.end());
    focos << b.control("Picture1") << b.control("txtEscala") << b.control("lstCodigo");
    for (QWidget* w : focos) {
      w->setFocus();
      for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(QApplication::focusWidget(), k);
    }
    for (auto& e : espias) QCOMPARE(e->count(), 0);
    QCOMPARE(b.puerto.escrituras.size(), size_t{2});
    QVERIFY(b.v->isVisible() && !b.v->reloj().encendido());
  }

  // The window's list moves its current index exactly as the runner's
  // in-memory list does, over a long random series of operations.
  void listaComoLaDelEjecutor() {
    Banco b;
    ListaPrograma& ventana = b.v->maquina().lista;
    ListaMemoria memoria;
    std::mt19937 azar(1234);
    auto al = [&](int desde, int hasta) {
      return std::uniform_int_distribution<int>(desde, hasta)(azar);
    };
    for (int paso = 0; paso < 600; ++paso) {
      const int n = memoria.numeroLineas();
      bool fallaVentana = false, fallaMemoria = false;
      auto ambas = [&](auto&& op) {
        try { op(ventana); } catch (const Falla&) { fallaVentana = true; }
        try { op(memoria); } catch (const Falla&) { fallaMemoria = true; }
      };
      switch (al(0, 5)) {
        case 0:
        case 1: {
          const int i = al(-1, n + 1);
          const std::string t = "L" + std::to_string(paso);
          ambas([&](ListaPrograma& l) { l.insertarLinea(t, i); });
          break;
        }
        case 2:
        case 3: {
          const int i = al(-1, n);
          ambas([&](ListaPrograma& l) { l.quitarLinea(i); });
          break;
        }
        default: {
          const auto i = static_cast<int16_t>(al(-2, n));
          ambas([&](ListaPrograma& l) { l.fijarIndice(i); });
        }
      }
      QCOMPARE(fallaVentana, fallaMemoria);
      QCOMPARE(ventana.numeroLineas(), memoria.numeroLineas());
      QCOMPARE(ventana.indice(), memoria.indice());
      QCOMPARE(ventana.lineaActual(), memoria.lineaActual());
    }
    for (int i = 0; i < memoria.numeroLineas(); ++i)
      QCOMPARE(b.lista()->item(i)->text().toStdString(), memoria.lineas()[size_t(i)]);
  }

  void seleccionDelOperador() {
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, "PU1,1;\r\nPD2,2;\r\nSP\r\n");
    ListaPrograma& l = b.v->maquina().lista;
    QCOMPARE(l.indice(), int16_t{-1});
    QListWidget* w = b.lista();
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(1)).center());
    QCOMPARE(l.indice(), int16_t{1});
    QTest::keyClick(w, Qt::Key_Down);
    QCOMPARE(l.indice(), int16_t{2});
    QCOMPARE(l.lineaActual(), std::string("SP"));
    l.fijarIndice(-1);
    QVERIFY(w->selectedItems().isEmpty());
  }

  // The list keeps its one selected line: a stray click below the last line,
  // a Ctrl+click or Ctrl+Space on it never clear it (a paused run would
  // start again from the top). Only fijarIndice(-1) does.
  void seleccionConservada() {
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, "PU1,1;\r\nPD2,2;\r\nSP\r\n");
    ListaPrograma& l = b.v->maquina().lista;
    QListWidget* w = b.lista();
    const QPoint fila1 = w->visualItemRect(w->item(1)).center();
    const QPoint debajo(fila1.x(), w->visualItemRect(w->item(2)).bottom() + 6);
    QVERIFY(w->viewport()->rect().contains(debajo));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, fila1);
    QCOMPARE(l.indice(), int16_t{1});

    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, debajo);
    QCOMPARE(l.indice(), int16_t{1});
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ControlModifier, debajo);
    QCOMPARE(l.indice(), int16_t{1});
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ControlModifier, fila1);
    QCOMPARE(l.indice(), int16_t{1});
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(l.indice(), int16_t{1});
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, debajo);
    QCOMPARE(l.indice(), int16_t{1});
    QCOMPARE(w->selectedItems().size(), 1);

    // Other lines are still chosen as before, by mouse and by key.
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w->visualItemRect(w->item(0)).center());
    QCOMPARE(l.indice(), int16_t{0});
    QTest::keyClick(w, Qt::Key_Down);
    QCOMPARE(l.indice(), int16_t{1});
    l.fijarIndice(-1);
    QCOMPARE(l.indice(), int16_t{-1});
  }

  // A load paints the list while it fills, before the event loop runs again,
  // and only while the new lines reach the rows in view: a long file costs a
  // handful of repaints, not one per line.
  void refrescoDeLaLista() {
    Banco b;
    QVERIFY(b.mostrar());
    QTest::qWait(20);
    ContadorPintura pintura;
    b.lista()->viewport()->installEventFilter(&pintura);
    cargarPorDialogo(b, "PU1,1;\r\nPD2,2;\r\nSP\r\n");
    QCOMPARE(pintura.pinturas, 3);

    QByteArray largo;
    for (int i = 0; i < 3000; ++i) largo += "PD" + QByteArray::number(i) + ",0;\r\n";
    pintura.pinturas = 0;
    cargarPorDialogo(b, largo);
    QCOMPARE(b.lista()->count(), 3003);
    QVERIFY(pintura.pinturas >= 3 && pintura.pinturas < 20);
    QCOMPARE(b.lista()->item(3000)->text(), QString("PU1,1;"));
  }

  // Without a stand-in the end message is the system's modal box.
  void mensajeFinalDelSistema() {
    PuertoGrabador puerto;
    RetardoContador retardo;
    DialogoFijo dialogo;
    VentanaPrincipal v(EntornoVentana{puerto, retardo, nullptr, &dialogo});
    v.iniciar();
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    dialogo.archivo = archivo("fin.cnc", "SP\r\n");
    v.findChild<QPushButton*>("cmdCargar")->click();
    v.maquina().lista.fijarIndice(0);

    QString titulo, texto;
    QMessageBox::Icon icono = QMessageBox::NoIcon;
    int botones = 0;
    bool modal = false;
    QTimer vigia;
    connect(&vigia, &QTimer::timeout, [&] {
      auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!caja) return;
      titulo = caja->windowTitle();
      texto = caja->text();
      icono = caja->icon();
      botones = int(caja->buttons().size());
      modal = caja->isModal();
      caja->button(QMessageBox::Ok)->click();
    });
    vigia.start(5);
    v.findChild<QPushButton*>("cmdTrazar")->click();
    QTRY_VERIFY(!titulo.isEmpty());
    QCOMPARE(titulo, QString("Velmora"));
    QCOMPARE(texto, QString(kMensajeFinal));
    QCOMPARE(icono, QMessageBox::Information);
    QCOMPARE(botones, 1);
    QVERIFY(modal);
    // The idle bytes follow the message's close.
    const std::vector<EscrituraPuerto> esperado{{888, 0}, {890, 11}, {888, 0}, {890, 11}};
    QTRY_COMPARE(puerto.escrituras, esperado);
  }

  // A drawing chosen in Cargar loads its converted lines ahead of the old
  // ones; one that cannot be converted loads nothing and says why; a program
  // file that holds something else loads as it is, and the line says so.
  void cargarDibujos() {
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, "PU0,0;\r\nSP\r\n");
    b.dialogo.archivo = archivo("linea.PLT", "IN;PU0,0;PD400,0;");
    b.clic("cmdCargar");
    QCOMPARE(b.lista()->count(), 6);
    QCOMPARE(b.lista()->item(0)->text(), QString("PU0,0;"));
    QCOMPARE(b.lista()->item(1)->text(), QString("PD400,0;"));
    QCOMPARE(b.lista()->item(3)->text(), QString("SP"));
    QCOMPARE(b.lista()->item(4)->text(), QString("PU0,0;"));
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Conversion).startsWith("dibujo HPGL, 10.0 × 0.0 mm"));
    QVERIFY(b.avisos.advertencias.empty());

    b.dialogo.archivo = archivo("roto.svg", "<svg><path d=\"M0 0 X\"/></svg>");
    b.clic("cmdCargar");
    QCOMPARE(b.lista()->count(), 6);
    QCOMPARE(b.avisos.advertencias.size(), size_t{1});
    QVERIFY(QString::fromStdString(b.avisos.advertencias[0]).startsWith("No se puede convertir el dibujo "));

    cargarPorDialogo(b, "PU0,0;\nPD40,0;\nSP\n");
    QCOMPARE(b.lista()->count(), 7);  // one line, line feeds and all
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Conversion).contains("velmora-convert"));
    cargarPorDialogo(b, "PU0,0;\r\nSP\r\n");
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Conversion).isEmpty());

    // Named on the command line: the same conversion; a failure waits for
    // the window's warning at start-up instead of a box of its own.
    b.avisos.advertencias.clear();
    QCOMPARE(b.v->cargarAlEmpezar(archivo("inicio.nc", "G0X1Y1\nG1Z-1\nG1X2\n")).fin, FinCarga::Completa);
    // The drawing's lower-left corner goes to the origin.
    QCOMPARE(b.lista()->item(0)->text(), QString("PU0,0;"));
    QCOMPARE(b.lista()->item(1)->text(), QString("PD40,0;"));
    QCOMPARE(b.v->cargarAlEmpezar(archivo("mal.nc", "G18\n")).fin, FinCarga::NoSeConvierte);
    QVERIFY(b.avisos.advertencias.empty());
  }

  void cargarYLimpiar() {
    Banco b;
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QVERIFY(b.v->reloj().encendido());
    cargarPorDialogo(b, "  PD300,50;  \r\nPU100,50;\r\n\tSP\r\n");
    QCOMPARE(b.dialogo.veces, 1);
    // The two entries and the preselection as they were, drawings third.
    QCOMPARE(b.dialogo.filtro, std::string(kFiltroArchivos) + "|Dibujos (" + kPatronesDibujo + ")|*.svg;*.svgz;*.plt;"
                                                              "*.hpgl;*.hpg;*.hgl;*.drl;*.drd;*.xln;*.exc;*.nc;*.ngc;*.gcode;*.tap");
    QCOMPARE(b.dialogo.entrada, 2);
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(b.lista()->count(), 3);
    QCOMPARE(b.lista()->item(0)->text(), QString("PD300,50;"));
    QCOMPARE(b.lista()->item(2)->text(), QString("\tSP"));
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{-1});

    // A cancel loads nothing.
    b.dialogo.archivo.reset();
    b.clic("cmdCargar");
    QCOMPARE(b.lista()->count(), 3);

    const ImagenLienzo& lienzo = b.v->imagenLienzo();
    b.v->maquina().lienzo.marcarPunto(150, -300, kRojo);
    const int fila = int((-300 - lienzo.escalaSuperior()) / lienzo.twipsPorPixel());
    QCOMPARE(lienzo.imagen().pixel(10, fila), qRgb(255, 0, 0));
    b.clic("cmdLimpiar");
    QCOMPARE(b.lista()->count(), 0);
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{-1});
    const QImage& img = b.v->imagenLienzo().imagen();
    QVERIFY(!img.isNull());
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != qRgb(0, 0, 0)) QFAIL("a pixel is not black after Limpiar");
    QVERIFY(b.puerto.escrituras.size() == 2 && b.avisos.advertencias.empty());
  }

  // Detener clicked during a move pauses after it: the move ends, the index
  // is on the next line, which has not run. The move's points reach the
  // screen after the move, not during it.
  void detenerDuranteUnMovimiento() {
    Banco b;
    QVERIFY(b.mostrar());
    b.control<QScrollBar>("hscPerforacion")->setValue(15);
    b.control<QScrollBar>("hscDesplazamiento")->setValue(15);
    b.control<QLineEdit>("txtProfundidad")->setText("2");
    cargarPorDialogo(b, "PU0,150;\r\nPD150,150;\r\nPU300,150;\r\nSP\r\n");

    QWidget* lienzo = b.control("Picture1");
    const EstadoMaquina& e = b.v->estado();
    const ImagenLienzo& img = b.v->imagenLienzo();
    const int fila = int((-150 - img.escalaSuperior()) / img.twipsPorPixel());
    const auto rojoEn = [&](int x) { return lienzo->grab().toImage().pixel(2 + x / 15, 2 + fila) == qRgb(255, 0, 0); };
    // The motion thread is held mid-stroke, at X 90, until let go: what the
    // window shows then does not hang on how fast either thread runs.
    std::atomic<bool> retenido{false}, liberar{false};
    std::atomic<size_t> escriturasAlFinal{0};
    b.retardo.alEsperar = [&] {
      if (e.comando != "PD") return;
      if (!retenido && e.posX >= 90) {
        retenido = true;
        while (!liberar) std::this_thread::yield();
      }
      escriturasAlFinal = b.puerto.escrituras.size();
    };
    struct LiberarAlSalir {  // a failed check must not leave the thread held
      std::atomic<bool>& s;
      ~LiberarAlSalir() { s = true; }
    } guardia{liberar};
    b.clic("cmdTrazar");
    QTRY_VERIFY(retenido);
    publicarClic(b.boton("cmdDetener"));
    QTest::qWait(30);  // the click and any repaint run while the move is held
    QVERIFY(!rojoEn(60));  // passed already, but the move has not ended
    liberar = true;

    QTRY_VERIFY(!b.v->reloj().encendido() && e.posX == 150.0f);
    QTest::qWait(20);
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(e.posX, 150.0f);
    QCOMPARE(e.comando, std::string("PD"));
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{2});
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Progreso).startsWith("en pausa, línea 3 de 4, faltan "));
    QCOMPARE(b.puerto.escrituras.size(), escriturasAlFinal.load());
    QTRY_VERIFY(rojoEn(150) && rojoEn(60));

    b.clic("cmdContinuar");
    QTRY_VERIFY(!b.avisos.mensajes.empty());
    QCOMPARE(e.posX, 300.0f);
    QCOMPARE(b.avisos.mensajes.front(), std::string(kMensajeFinal));
  }

  // A line chosen with the mouse counts as one chosen with the keys: the
  // session's dry run (the preview's) starts there, and no line of the run
  // ahead is done yet.
  void lineaElegidaConElRaton() {
    Banco b;
    QVERIFY(b.mostrar());
    QByteArray programa;
    for (int i = 0; i < 9; ++i) programa += "PD" + QByteArray::number(100 * (i + 1)) + ",50;\r\n";
    cargarPorDialogo(b, programa + "SP\r\n");
    QListWidget* lista = b.lista();
    lista->setCurrentRow(4);
    const ResultadoEnsayo porTeclas = b.v->sesion().previa();
    lista->setCurrentRow(0);
    lista->clearSelection();
    const QRect fila = lista->visualItemRect(lista->item(4));
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, fila.center());
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{4});
    QCOMPARE(b.v->sesion().previa().vertices.size(), porTeclas.vertices.size());
    QCOMPARE(b.v->sesion().previa().total.pasadasXY, porTeclas.total.pasadasXY);
    const ProgresoMarcha p = b.v->sesion().progreso();
    QCOMPARE(p.lineasHechas, 0);
    QCOMPARE(p.lineasMarcha, 6);
  }

  // A line chosen below the first: the layer previews the start from it with
  // the travel there, Trazar makes that travel with the tool up, and the
  // session says where the tool is and what the machine does.
  void inicioDesdeUnaLineaElegida() {
    Banco b;
    QVERIFY(b.mostrar());
    b.control<QLineEdit>("txtProfundidad")->setText("2");
    cargarPorDialogo(b, "PU300,1500;\r\nPD1500,1500;\r\nPD1500,600;\r\nSP\r\n");
    b.lista()->setCurrentRow(2);
    const ResultadoEnsayo& previa = b.v->sesion().previa();
    QVERIFY(previa.vertices.size() >= 3);
    QCOMPARE(previa.vertices[1], (VerticeEnsayo{1500, 1500, VerticeEnsayo::Tipo::Viaje}));
    QCOMPARE(previa.vertices[2], (VerticeEnsayo{1500, 600, VerticeEnsayo::Tipo::Trazo}));
    QVERIFY(b.v->sesion().progreso().conocido);

    b.clic("cmdTrazar");
    QTRY_VERIFY(!b.avisos.mensajes.empty());
    const EstadoMaquina& e = b.v->estado();
    QCOMPARE(e.posX, 1500.0f);
    QCOMPARE(e.posY, 600.0f);
    QCOMPARE(b.v->sesion().estado(), EstadoSesion::Terminado);
    QCOMPARE(b.v->sesion().posicion().y, 600.0f);
    // The travel draws nothing, and no stroke runs from the origin: the red
    // is the line's own stroke, down from 1500,1500.
    const ImagenLienzo& img = b.v->imagenLienzo();
    QCOMPARE(img.imagen().pixel(*CapaEnsayo::pixelDe(750, 750, img)), img.fondo());
    QCOMPARE(img.imagen().pixel(*CapaEnsayo::pixelDe(750, 300, img)), img.fondo());
    QCOMPARE(img.imagen().pixel(*CapaEnsayo::pixelDe(1500, 1005, img)), qRgb(255, 0, 0));
  }

  // The preview: the dry run's path in the layer, under the machine's red
  // points, never in the backing image; Limpiar clears it with the list.
  void capaDeLaVistaPrevia() {
    Banco b;
    QVERIFY(b.mostrar());
    b.control<QLineEdit>("txtProfundidad")->setText("2");
    cargarPorDialogo(b, "PU300,1500;\r\nPD1500,1500;\r\nPU2400,900;\r\nPD2400,900;\r\nSP\r\n");
    const ImagenLienzo& img = b.v->imagenLienzo();
    const CapaEnsayo& capa = b.v->capaEnsayo();
    const std::vector<VerticeEnsayo> camino{{0, 0, VerticeEnsayo::Tipo::Inicio},
                                            {300, 1500, VerticeEnsayo::Tipo::Viaje},
                                            {1500, 1500, VerticeEnsayo::Tipo::Trazo},
                                            {2400, 900, VerticeEnsayo::Tipo::Viaje},
                                            {2400, 900, VerticeEnsayo::Tipo::Taladro}};
    QCOMPARE(b.v->ensayo().vertices, camino);
    auto enCapa = [&](QPoint p) {
      for (const auto& [i, c] : capa.pixeles())
        if (i == uint32_t(p.y() * capa.ancho() + p.x())) return c;
      return QRgb(0);
    };
    auto pixel = [&](float x, float y) { return *CapaEnsayo::pixelDe(x, y, img); };
    // Every position of the drawn stroke is on the layer in the path colour;
    // the hole is a ring around its point, the travel dotted.
    for (float x = 315; x <= 1500; x += 15) QCOMPARE(enCapa(pixel(x, 1500)), CapaEnsayo::kColorTrazo);
    const QPoint hoyo = pixel(2400, 900);
    QCOMPARE(enCapa(hoyo + QPoint(CapaEnsayo::kRadioTaladroPx, 0)), CapaEnsayo::kColorTaladro);
    QCOMPARE(enCapa(hoyo - QPoint(0, CapaEnsayo::kRadioTaladroPx)), CapaEnsayo::kColorTaladro);
    int viaje = 0;
    for (const auto& [i, c] : capa.pixeles()) viaje += c == CapaEnsayo::kColorViaje;
    QVERIFY(viaje > 10);
    // The backing image is untouched: nothing but background.
    for (int y = 0; y < img.imagen().height(); ++y)
      for (int x = 0; x < img.imagen().width(); ++x)
        if (img.imagen().pixel(x, y) != img.fondo()) QFAIL("the preview reached the backing image");

    // On screen the layer shows; a red point drawn over the path stays red.
    QWidget* lienzo = b.control("Picture1");
    const QPoint borde(ImagenLienzo::kBordePx, ImagenLienzo::kBordePx);
    QCOMPARE(lienzo->grab().toImage().pixel(pixel(900, 1500) + borde), CapaEnsayo::kColorTrazo);
    b.v->maquina().lienzo.marcarPunto(900, -1500, kRojo);
    lienzo->repaint();
    QCOMPARE(lienzo->grab().toImage().pixel(pixel(900, 1500) + borde), qRgb(255, 0, 0));
    QCOMPARE(lienzo->grab().toImage().pixel(pixel(600, 1500) + borde), CapaEnsayo::kColorTrazo);

    b.clic("cmdLimpiar");
    QVERIFY(capa.vacia());
    QVERIFY(b.v->ensayo().vertices.empty());
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Resumen).isEmpty());
  }

  // Before a run: the warnings on the settings, then lines, extent and time;
  // a dry run that fails names the line and the cause.
  void indicadorAntesDeLaMarcha_data() {
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<QString>("escala");
    QTest::addColumn<QString>("profundidad");
    QTest::addColumn<QString>("aviso");
    QTest::addColumn<QString>("resumen");
    const QByteArray cuadro = "PU100,100;\r\nPD300,100;\r\nPD300,150;\r\nSP\r\n";
    QTest::newRow("tamaño") << cuadro << "1" << "100" << "" << "4 líneas, 199 × 50, 0.3 s";
    QTest::newRow("escala") << cuadro << "2" << "100" << "" << "4 líneas, 399 × 100, 0.6 s";
    QTest::newRow("escala 0") << cuadro << "0.4" << "100" << "escala 0: todo va al origen"
                              << "4 líneas, 0 × 0, 0.1 s";
    QTest::newRow("sin perforar") << cuadro << "1" << "-3" << "profundidad -3: no perfora"
                                  << "4 líneas, 199 × 50, 0.3 s";
    QTest::newRow("bajo cero") << QByteArray("PU10,10;\r\nPU-12,10;\r\nSP\r\n") << "1" << "100" << ""
                               << "3 líneas: la línea 2 llevaría el eje X por debajo de 0";
    QTest::newRow("escala fuera") << cuadro << "40000" << "100" << ""
                                  << "4 líneas: la escala está fuera de rango";
  }
  void indicadorAntesDeLaMarcha() {
    QFETCH(QByteArray, programa);
    QFETCH(QString, escala);
    QFETCH(QString, profundidad);
    QFETCH(QString, aviso);
    QFETCH(QString, resumen);
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, programa);
    b.control<QLineEdit>("txtEscala")->setText(escala);
    b.control<QLineEdit>("txtProfundidad")->setText(profundidad);
    QCOMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Aviso), aviso);
    QCOMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Resumen), resumen);
    // The warning comes first on the line.
    QVERIFY(b.v->indicador().completo().startsWith(aviso.isEmpty() ? resumen : aviso));
    QVERIFY(b.v->indicador().isVisible());
  }

  // The estimate is the runner's own figure for the same file and settings.
  void estimadoComoElEjecutor() {
    Banco b;
    QVERIFY(b.mostrar());
    QFile f(QString(VELMORA_EJEMPLOS) + "/estrella.cnc");
    QVERIFY(f.open(QIODevice::ReadOnly));
    cargarPorDialogo(b, f.readAll());
    b.control<QScrollBar>("hscDesplazamiento")->setValue(12);
    QProcess corrida;
    corrida.start(VELMORA_RUN, {"--port", "sim", "--travel-speed", "12", f.fileName()});
    QVERIFY(corrida.waitForFinished(20000));
    const QString salida = QString::fromUtf8(corrida.readAllStandardOutput());
    const qsizetype i = salida.indexOf("Tiempo de máquina: ");
    QVERIFY2(i >= 0, qPrintable(salida));
    const double delEjecutor = salida.mid(i + 19).section(' ', 0, 0).toDouble();
    QCOMPARE(QString::number(b.v->tiempoEstimadoS(), 'f', 3), QString::number(delEjecutor, 'f', 3));
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Resumen).endsWith(
        QString("%1 s").arg(delEjecutor, 0, 'f', 1)));
  }

  // During a run: the line of how many and the time left, after every line;
  // at the end the time taken; and a stop's reason until the next start.
  // The line between the frames stays true: lines that ran out leave the
  // clock on, a load pauses the run, and a load drops the last stop's reason.
  void indicadorSinMentiras() {
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, "PU100,0;\r\nPU200,0;\r\n");
    b.clic("cmdTrazar");
    QTRY_VERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Progreso).startsWith("sin más líneas"));
    QVERIFY(b.v->reloj().encendido());
    QCOMPARE(b.v->sesion().estado(), EstadoSesion::SinLineas);
    cargarPorDialogo(b, "PU-5,0;\r\n");
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(b.v->sesion().estado(), EstadoSesion::EnPausa);
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Progreso).startsWith("en pausa"));
    b.lista()->setCurrentRow(0);
    b.clic("cmdContinuar");
    QTRY_VERIFY(!b.v->indicador().parte(LineaIndicadora::Parte::Motivo).isEmpty());
    QCOMPARE(b.v->sesion().estado(), EstadoSesion::Detenido);
    cargarPorDialogo(b, "SP\r\n");
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Motivo).isEmpty());
    // The log goes on past a line that names the file loaded.
    const auto& log = b.v->sesion().mensajes();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[log.size() - 2].texto, std::string("──── programa.cnc ────"));
    QCOMPARE(log.back().texto, std::string("Cargadas 1 línea."));
  }

  void indicadorDeLaMarcha() {
    Banco b;
    QVERIFY(b.mostrar());
    b.control<QLineEdit>("txtProfundidad")->setText("2");
    cargarPorDialogo(b, "PU100,100;\r\nPD300,100;\r\nPD300,150;\r\nSP\r\n");
    QStringList vistos;
    b.retardo.alEsperar = [&] {
      const QString p = b.v->indicador().parte(LineaIndicadora::Parte::Progreso);
      if (vistos.isEmpty() || vistos.back() != p) vistos << p;
    };
    b.clic("cmdTrazar");
    QTRY_VERIFY(!b.avisos.mensajes.empty());
    // Each text while the line it names runs: the blank first tick has none.
    QCOMPARE(vistos, (QStringList{"", "línea 1 de 4, faltan 0.3 s", "línea 2 de 4, faltan 0.2 s",
                                  "línea 3 de 4, faltan 0.0 s"}));
    QTRY_VERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Progreso).startsWith("terminado en "));
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Motivo).isEmpty());
  }

  void motivosDeParada_data() {
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<QString>("escala");
    QTest::addColumn<int>("fallarPuerto");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("bajo cero") << QByteArray("PU10,10;\r\nPU-12,10;\r\nSP\r\n") << "1" << -1
                               << "Detenido en la línea 2: el eje X quedaría por debajo de 0";
    QTest::newRow("puerto") << QByteArray("PU10,10;\r\nPU20,10;\r\nSP\r\n") << "1" << 6
                            << "Detenido en la línea 1: falla del puerto: fallo de escritura simulado";
    QTest::newRow("escala") << QByteArray("PU10,10;\r\nSP\r\n") << "99999" << -1
                            << "Detenido en el primer paso: la escala está fuera de rango";
  }
  void motivosDeParada() {
    QFETCH(QByteArray, programa);
    QFETCH(QString, escala);
    QFETCH(int, fallarPuerto);
    QFETCH(QString, motivo);
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, programa);
    b.control<QLineEdit>("txtEscala")->setText(escala);
    b.puerto.fallarDesde = fallarPuerto;
    b.clic("cmdTrazar");
    QTRY_COMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Motivo), motivo);
    QVERIFY(!b.v->reloj().encendido());
    QVERIFY(b.v->indicador().completo().startsWith(motivo));
    // It stays until the next run starts.
    QTest::qWait(10);
    QCOMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Motivo), motivo);
    b.puerto.fallarDesde = -1;
    b.control<QLineEdit>("txtEscala")->setText("1");
    b.clic("cmdContinuar");
    QVERIFY(b.v->indicador().parte(LineaIndicadora::Parte::Motivo).isEmpty());
  }

  // A depth out of range refuses the start; a load cut at 32,768 lines is
  // told in the line, without a box.
  void motivosSinMarcha() {
    Banco b;
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, "PU10,10;\r\nSP\r\n");
    b.control<QLineEdit>("txtProfundidad")->setText("40000");
    b.clic("cmdTrazar");
    QCOMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Motivo),
             QString("No empieza: la profundidad está fuera de rango"));
    b.clic("cmdLimpiar");

    QByteArray largo;
    for (int i = 0; i < 32769; ++i) largo += "PU1,1;\r\n";
    b.avisos.advertencias.clear();
    cargarPorDialogo(b, largo);
    QCOMPARE(b.lista()->count(), 32768);
    QVERIFY(b.avisos.advertencias.empty());
    QCOMPARE(b.v->indicador().parte(LineaIndicadora::Parte::Motivo),
             QString("Carga detenida en la línea 32768: una carga admite como máximo 32768 líneas "
                     "y el resto del archivo no se cargó"));
  }

  // A dropped program file loads as Cargar loads it, clock off first, on the
  // window or on a text field; other drops do nothing.
  void soltarUnArchivo() {
    Banco b;
    QVERIFY(b.mostrar());
    const std::string ruta = archivo("soltado.cnc", "PU1,1;\r\nSP\r\n");
    auto soltarArchivos = [&](QWidget* donde, QMimeData* datos) {
      const QPointF punto = QRectF(donde->rect()).center();
      QDragEnterEvent entra(punto.toPoint(), Qt::CopyAction, datos, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(donde, &entra);
      QDropEvent suelta(punto, Qt::CopyAction, datos, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(donde, &suelta);
      delete datos;
      return entra.isAccepted();
    };
    auto urls = [](QList<QUrl> u) {
      auto* d = new QMimeData;
      d->setUrls(u);
      return d;
    };
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString(ruta));
    b.clic("cmdTrazar");
    QVERIFY(b.v->reloj().encendido());
    QVERIFY(soltarArchivos(b.v.get(), urls({local})));
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(b.lista()->count(), 2);
    QCOMPARE(b.dialogo.veces, 0);
    QCOMPARE(b.v->ensayo().lineas, 2);

    auto* escala = b.control<QLineEdit>("txtEscala");
    QVERIFY(soltarArchivos(escala, urls({local})));
    QCOMPARE(b.lista()->count(), 4);
    QCOMPARE(escala->text(), QString("1"));

    auto* texto = new QMimeData;
    texto->setText("PU5,5;");
    QVERIFY(!soltarArchivos(b.v.get(), texto));
    QVERIFY(!soltarArchivos(b.v.get(), urls({QUrl("https://example.org/p.cnc")})));
    QVERIFY(!soltarArchivos(b.v.get(), urls({local, local})));
    QCOMPARE(b.lista()->count(), 4);
  }

  // A program named on the command line that cannot be loaded is told in a
  // warning box once the window shows.
  void avisoDelProgramaInicial() {
    Banco b;
    const ResultadoCarga c = b.v->cargarAlEmpezar(dir_.filePath("no-existe.cnc").toStdString());
    QCOMPARE(c.fin, FinCarga::NoSeAbre);
    QVERIFY(b.avisos.advertencias.empty());
    QVERIFY(b.mostrar());
    QTRY_COMPARE(b.avisos.advertencias.size(), size_t{1});
    QVERIFY(QString::fromStdString(b.avisos.advertencias[0]).startsWith("No se pudo cargar el programa "));
    QTest::qWait(10);
    QCOMPARE(b.avisos.advertencias.size(), size_t{1});
  }

  // The stop a signal asks for: the move ends at its next step, with that
  // step's byte the last one; then both registers idle, data first, and the
  // window ends. The flag stands in for the signal's handler.
  void senalDuranteUnMovimiento() {
    std::atomic<bool> parar{false};
    PuertoGrabador puerto;
    RetardoContador retardo;
    AvisosMemoria avisos;
    DialogoFijo dialogo;
    VentanaPrincipal v(EntornoVentana{puerto, retardo, &avisos, &dialogo, nullptr,
                                      kUnidadRetardoPorDefectoUs, &parar});
    v.iniciar();
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.findChild<QLineEdit*>("txtProfundidad")->setText("0");
    dialogo.archivo = archivo("larga.cnc", "PD500,0;\r\nSP\r\n");
    v.findChild<QPushButton*>("cmdCargar")->click();
    const EstadoMaquina& e = v.estado();
    retardo.alEsperar = [&] {
      if (e.posX == 100.0f) parar = true;
    };
    v.findChild<QPushButton*>("cmdTrazar")->click();
    QTRY_VERIFY(parar && !v.reloj().encendido());
    QCOMPARE(e.posX, 101.0f);  // one more pass, whose wait never came
    QCOMPARE(puerto.escrituras.back(), (EscrituraPuerto{888, uint8_t(16 + 12)}));  // X phase 5, Y phase 0
    const size_t antes = puerto.escrituras.size();
    QTest::qWait(10);
    QCOMPARE(puerto.escrituras.size(), antes);
    QVERIFY(v.indicador().parte(LineaIndicadora::Parte::Motivo).isEmpty());

    v.terminarPorSenal();
    QVERIFY(v.terminado());
    QVERIFY(!v.isVisible());
    const std::vector<EscrituraPuerto> fin(puerto.escrituras.begin() + qsizetype(antes), puerto.escrituras.end());
    QCOMPARE(fin, (std::vector<EscrituraPuerto>{{888, 0}, {890, 11}}));
  }

  void salirConElRelojEncendido() {
    RegistroMemoria r;
    Banco b(&r.reg);
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QTRY_VERIFY(r.texto().contains("tick"));
    b.clic("cmdSalir");
    const QString alSalir = r.texto();
    QTest::qWait(20);
    QCOMPARE(r.texto(), alSalir);
    QVERIFY(alSalir.endsWith("tick\nout 890 11\nout 888 0\n"));
    const std::vector<EscrituraPuerto> esperado{{888, 0}, {890, 11}, {890, 11}, {888, 0}};
    QCOMPARE(b.puerto.escrituras, esperado);
    QVERIFY(b.v->terminado() && !b.v->isVisible());
  }

  void cerrarPorElMarco() {
    RegistroMemoria r;
    Banco b(&r.reg);
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QTRY_VERIFY(r.texto().contains("tick"));
    QVERIFY(b.v->close());
    const QString alCerrar = r.texto();
    QTest::qWait(20);
    QCOMPARE(r.texto(), alCerrar);
    QCOMPARE(b.puerto.escrituras.size(), size_t{2});
  }

  // A whole session from the window (start-up, load, start, the run to "SP",
  // Salir) logs exactly what the headless runner logs for the same file and
  // settings.
  void corridaCompleta_data() {
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<QString>("profundidad");
    QTest::addColumn<int>("velocidad");
    QTest::newRow("tres líneas") << QByteArray("PU0,0;\r\nPD3,1;\r\nSP\r\n") << "2" << 15;
    QFile estrella(VELMORA_EJEMPLOS "/estrella.cnc");
    QVERIFY(estrella.open(QIODevice::ReadOnly));
    QTest::newRow("estrella") << estrella.readAll() << "100" << 8;
  }
  void corridaCompleta() {
    QFETCH(QByteArray, programa);
    QFETCH(QString, profundidad);
    QFETCH(int, velocidad);
    RegistroMemoria r;
    Banco b(&r.reg);
    QVERIFY(b.mostrar());
    cargarPorDialogo(b, programa);
    b.control<QLineEdit>("txtProfundidad")->setText(profundidad);
    b.control<QScrollBar>("hscPerforacion")->setValue(velocidad);
    b.control<QScrollBar>("hscDesplazamiento")->setValue(velocidad);
    b.clic("cmdTrazar");
    QTRY_VERIFY_WITH_TIMEOUT(!b.avisos.mensajes.empty(), 20000);
    QVERIFY(!b.v->reloj().encendido());
    b.clic("cmdSalir");

    const QString eventos = dir_.filePath("eventos-corrida.txt");
    QProcess corrida;
    corrida.start(VELMORA_RUN, {"--port", "sim", "--events", eventos, "--depth", profundidad,
                                "--tool-speed", QString::number(velocidad), "--travel-speed",
                                QString::number(velocidad),
                                QString::fromStdString(archivo("programa.cnc", programa))});
    QVERIFY(corrida.waitForFinished(20000));
    QCOMPARE(corrida.exitCode(), 0);
    QFile registro(eventos);
    QVERIFY(registro.open(QIODevice::ReadOnly));
    const QString delCorredor = QString::fromUtf8(registro.readAll());
    QVERIFY(delCorredor.contains("message Grafico Finalizado\n"));
    QCOMPARE(r.texto(), delCorredor);
  }

  void filtros_data() {
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("programa") << QString(kFiltroArchivos)
                              << QStringList{"All Files (*.*)", "Ploter (*.cnc)"};
    QTest::newRow("sin patrón en la descripción")
        << "Programas|*.cnc;*.txt" << QStringList{"Programas (*.cnc *.txt)"};
  }
  void filtros() {
    QFETCH(QString, filtro);
    QFETCH(QStringList, qt);
    QCOMPARE(filtrosDialogo(filtro.toStdString()), qt);
  }

  // The system's dialog shows the two filters with the second chosen; a
  // cancel gives no name, an accepted file its path.
  void dialogoDelSistema() {
    const std::string ruta = archivo("elegido.cnc", "SP\r\n");
    DialogoArchivos dialogo(nullptr);
    QStringList vistos;
    QString elegido;
    auto responder = [&](bool aceptar) {
      QTimer::singleShot(0, [&, aceptar] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        vistos = d->nameFilters();
        elegido = d->selectedNameFilter();
        if (aceptar) {
          d->selectFile(QString::fromStdString(ruta));
          static_cast<QDialog*>(d)->accept();  // QFileDialog::accept, reached through the base
        } else {
          d->reject();
        }
      });
    };
    responder(false);
    QCOMPARE(dialogo.pedirArchivo(kFiltroArchivos, kEntradaPreseleccionada), std::nullopt);
    QCOMPARE(vistos, (QStringList{"All Files (*.*)", "Ploter (*.cnc)"}));
    QCOMPARE(elegido, QString("Ploter (*.cnc)"));
    responder(true);
    QCOMPARE(dialogo.pedirArchivo(kFiltroArchivos, kEntradaPreseleccionada), ruta);
  }

  // "All Files (*.*)" lists names without a dot too; "Ploter (*.cnc)" only
  // the programs. The operator switches between them in the dialog.
  void todosLosArchivos() {
    QTemporaryDir carpeta;
    for (const char* nombre : {"LEEME", "a.cnc", "b.txt"}) {
      QFile f(carpeta.filePath(QString::fromLatin1(nombre)));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    DialogoArchivos dialogo(nullptr);
    QList<int> visibles;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      d->setDirectory(carpeta.path());
      auto* modelo = d->findChild<QFileSystemModel*>();
      auto* tipos = d->findChild<QComboBox*>("fileTypeCombo");
      if (!modelo || !tipos) return d->reject();
      auto cuenta = [&] { return modelo->rowCount(modelo->index(carpeta.path())); };
      QTRY_VERIFY(modelo->rowCount(modelo->index(carpeta.path())) > 0);
      visibles << cuenta();
      for (int entrada : {0, 1}) {
        tipos->setCurrentIndex(entrada);
        emit tipos->activated(entrada);
        emit tipos->textActivated(tipos->itemText(entrada));
        QTest::qWait(50);
        visibles << cuenta();
      }
      d->reject();
    });
    dialogo.pedirArchivo(kFiltroArchivos, kEntradaPreseleccionada);
    QCOMPARE(visibles, (QList<int>{1, 3, 1}));
  }
};

QTEST_MAIN(PruebasVentana)
#include "ventana_test.moc"
