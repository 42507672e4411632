// The operator window with recording doubles behind it: start-up, the
// controls, layout, keyboard, the bindings and whole runs.
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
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

#include "engine/dobles_prueba.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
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

// The operator closes every message at once.
struct AvisosAceptados final : Avisos {
  std::vector<std::string> mensajes, advertencias;
  void mensajeFinal(const std::string& t) override { mensajes.push_back(t); }
  void advertencia(const std::string& t) override { advertencias.push_back(t); }
};

struct DialogoFijo final : DialogoAbrir {
  std::optional<std::string> archivo;
  std::string filtro;
  int entrada = 0;
  int veces = 0;
  std::optional<std::string> pedirArchivo(const std::string& f, int e) override {
    filtro = f;
    entrada = e;
    ++veces;
    return archivo;
  }
};

// An event log in memory.
struct Registro {
  char* datos = nullptr;
  size_t largo = 0;
  std::FILE* f = open_memstream(&datos, &largo);
  RegistroEventos reg{f};
  ~Registro() {
    std::fclose(f);
    std::free(datos);
  }
  QString texto() {
    std::fflush(f);
    return QString::fromUtf8(datos, static_cast<qsizetype>(largo));
  }
};

// One window over the doubles, started up.
struct Banco {
  PuertoGrabador puerto;
  RetardoContador retardo;
  AvisosAceptados avisos;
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

class VentanaTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  std::string archivo(const char* nombre, const QByteArray& contenido) {
    QFile f(dir_.filePath(QString::fromLatin1(nombre)));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(contenido);
    return QFile::encodeName(f.fileName()).toStdString();
  }

  // Loads through the Cargar button and the stub dialog.
  void cargar(Banco& b, const QByteArray& contenido) {
    b.dialogo.archivo = archivo("programa.cnc", contenido);
    b.clic("cmdCargar");
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  void arranque() {
    Banco b(nullptr, false);
    QCOMPARE(b.texto("Label8"), QString("L"));
    QCOMPARE(b.texto("Label9"), QString("L"));
    QCOMPARE(b.control<QScrollBar>("hscPerforacion")->value(), 1);
    QVERIFY(b.puerto.escrituras.empty());

    b.v->iniciar();
    const std::vector<Escritura> esperado{{888, 0}, {890, 11}};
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
#define SIGUE(valor)                                 \
  do {                                               \
    QCOMPARE(s->value(), (valor));                   \
    QCOMPARE(l->text(), QString::number((valor)));   \
  } while (0)
    const int inicio = s->value();
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarAddLine));
    SIGUE(inicio + 1);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarSubLine));
    SIGUE(inicio);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarAddPage));
    SIGUE(inicio + 1);
    QTest::mouseClick(s, Qt::LeftButton, {}, centroDe(s, QStyle::SC_ScrollBarSubPage));
    SIGUE(inicio);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    SIGUE(inicio + 1);
    QTest::keyClick(s, Qt::Key_Left);
    SIGUE(inicio);
    for (int i = 0; i < 20; ++i) QTest::keyClick(s, Qt::Key_Right);
    SIGUE(15);
    for (int i = 0; i < 20; ++i) QTest::keyClick(s, Qt::Key_Left);
    SIGUE(1);

    // A dragged thumb: the label shows the value once it is let go.
    const QPoint asa = centroDe(s, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(s, Qt::LeftButton, {}, asa);
    QTest::mouseMove(s, QPoint(s->width() - 2, asa.y()));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() - 2, asa.y()));
    QVERIFY(s->value() > 1);
    QCOMPARE(l->text(), QString::number(s->value()));
#undef SIGUE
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
    cargar(b, "PU1,1;\r\nPD2,2;\r\nSP\r\n");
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

  // A load paints the list while it fills, before the event loop runs again,
  // and only while the new lines reach the rows in view: a long file costs a
  // handful of repaints, not one per line.
  void refrescoDeLaLista() {
    Banco b;
    QVERIFY(b.mostrar());
    QTest::qWait(20);
    ContadorPintura pintura;
    b.lista()->viewport()->installEventFilter(&pintura);
    cargar(b, "PU1,1;\r\nPD2,2;\r\nSP\r\n");
    QCOMPARE(pintura.pinturas, 3);

    QByteArray largo;
    for (int i = 0; i < 3000; ++i) largo += "PD" + QByteArray::number(i) + ",0;\r\n";
    pintura.pinturas = 0;
    cargar(b, largo);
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
    const std::vector<Escritura> esperado{{888, 0}, {890, 11}, {888, 0}, {890, 11}};
    QTRY_COMPARE(puerto.escrituras, esperado);
  }

  void cargarYLimpiar() {
    Banco b;
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QVERIFY(b.v->reloj().encendido());
    cargar(b, "  PD300,50;  \r\nPU100,50;\r\n\tSP\r\n");
    QCOMPARE(b.dialogo.veces, 1);
    QCOMPARE(b.dialogo.filtro, std::string(kFiltroArchivos));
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
    cargar(b, "PU0,150;\r\nPD150,150;\r\nPU300,150;\r\nSP\r\n");

    ContadorPintura pintura;
    QWidget* lienzo = b.control("Picture1");
    lienzo->installEventFilter(&pintura);
    const EstadoMaquina& e = b.v->estado();
    bool publicado = false;
    int pinturasAlEmpezar = -1, pinturasDuranteElMovimiento = -1;
    size_t escriturasAlFinal = 0;
    b.retardo.alEsperar = [&] {
      if (e.comando != "PD") return;
      if (!publicado) {
        publicado = true;
        pinturasAlEmpezar = pintura.pinturas;
        publicarClic(b.boton("cmdDetener"));
      }
      pinturasDuranteElMovimiento = pintura.pinturas;
      escriturasAlFinal = b.puerto.escrituras.size();
    };
    b.clic("cmdTrazar");
    QTRY_VERIFY(publicado && !b.v->reloj().encendido());
    QTest::qWait(20);
    QVERIFY(!b.v->reloj().encendido());
    QCOMPARE(e.posX, 150.0f);
    QCOMPARE(e.comando, std::string("PD"));
    QCOMPARE(b.v->maquina().lista.indice(), int16_t{2});
    QCOMPARE(b.puerto.escrituras.size(), escriturasAlFinal);
    QCOMPARE(pinturasDuranteElMovimiento, pinturasAlEmpezar);
    QTRY_VERIFY(pintura.pinturas > pinturasDuranteElMovimiento);
    const ImagenLienzo& img = b.v->imagenLienzo();
    const int fila = int((-150 - img.escalaSuperior()) / img.twipsPorPixel());
    QCOMPARE(lienzo->grab().toImage().pixel(2 + 150 / 15, 2 + fila), qRgb(255, 0, 0));

    b.clic("cmdContinuar");
    QTRY_VERIFY(!b.avisos.mensajes.empty());
    QCOMPARE(e.posX, 300.0f);
    QCOMPARE(b.avisos.mensajes.front(), std::string(kMensajeFinal));
  }

  void salirConElRelojEncendido() {
    Registro r;
    Banco b(&r.reg);
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QTRY_VERIFY(r.texto().contains("tick"));
    b.clic("cmdSalir");
    const QString alSalir = r.texto();
    QTest::qWait(20);
    QCOMPARE(r.texto(), alSalir);
    QVERIFY(alSalir.endsWith("tick\nout 890 11\nout 888 0\n"));
    const std::vector<Escritura> esperado{{888, 0}, {890, 11}, {890, 11}, {888, 0}};
    QCOMPARE(b.puerto.escrituras, esperado);
    QVERIFY(b.v->terminado() && !b.v->isVisible());
  }

  void cerrarPorElMarco() {
    Registro r;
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
    Registro r;
    Banco b(&r.reg);
    QVERIFY(b.mostrar());
    cargar(b, programa);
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
};

QTEST_MAIN(VentanaTest)
#include "ventana_test.moc"
