// The main window: the form as it stands alone in the central area, the
// panel beside it, F9, the panel's names, keys and focus order, and whole
// sessions through it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDevice>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>
#include <QKeyEvent>

#include "app/perfil_ventana.h"
#include "engine/carpeta_prueba.h"
#include "engine/diario_trabajo.h"
#include "engine/dobles_prueba.h"
#include "engine/modelos_memoria.h"
#include "ui/capa_ensayo.h"
#include "ui/prueba_ventana.h"
#include "engine/registro.h"
#include "ui/panel.h"
#include "ui/reloj_preciso.h"
#include "ui/ventana_operador.h"
#include "ui/vista_lienzo.h"
#include "ui/vista_programa.h"

using namespace velmora;

namespace {

using prueba::DialogoFijo;
using prueba::RegistroMemoria;

// The main window over the doubles, started up; or the form alone. Its
// bytes pass the coil check, as the program's do.
struct Banco {
  PuertoGrabador puerto;
  PuertoVigilado vigilado{puerto};
  RetardoVirtual retardo;
  AvisosMemoria avisos;
  DialogoFijo dialogo;
  std::unique_ptr<VentanaOperador> v;

  // With a profile, as the program applies it: before iniciar(), and told
  // in the log after.
  explicit Banco(RegistroEventos* reg = nullptr, const PerfilMaquina* perfil = nullptr) {
    v = std::make_unique<VentanaOperador>(EntornoVentana{vigilado, retardo, &avisos, &dialogo, reg,
                                                         kUnidadRetardoPorDefectoUs, nullptr, &vigilado});
    if (perfil) aplicarPerfilVentana(*v, *perfil);
    v->formulario().iniciar();
    if (perfil) v->anunciar(textoPerfil(*perfil));
  }
  // The session's log by level, in order; or only what came after the last
  // load's separator line.
  std::vector<std::string> mensajes(std::optional<NivelMensaje> nivel = std::nullopt,
                                    bool desdeLaCarga = false) const {
    std::vector<std::string> r;
    for (const MensajeSesion& m : v->formulario().sesion().mensajes()) {
      if (desdeLaCarga && m.texto.starts_with("──── ")) r.clear();
      else if (!nivel || m.nivel == *nivel) r.push_back(m.texto);
    }
    return r;
  }
  template <typename T = QWidget>
  T* control(const char* nombre) const {
    return v->findChild<T*>(QString::fromLatin1(nombre));
  }
  bool mostrar() {
    v->show();
    v->activateWindow();
    return QTest::qWaitForWindowExposed(v.get()) && QTest::qWaitForWindowActive(v.get());
  }
  void clic(const char* nombre) { QTest::mouseClick(control<QAbstractButton>(nombre), Qt::LeftButton); }
};

// The form alone, its own window, started up.
struct FormularioSolo {
  PuertoGrabador puerto;
  RetardoVirtual retardo;
  AvisosMemoria avisos;
  VentanaPrincipal v{EntornoVentana{puerto, retardo, &avisos}};
  bool mostrar() {
    v.iniciar();
    v.show();
    return QTest::qWaitForWindowExposed(&v);
  }
};

// Every named control of the form with its place from the corner of
// `raiz`, the window it stands in, and its size.
QList<QPair<QString, QRect>> geometrias(QWidget& raiz, QWidget& formulario) {
  QList<QPair<QString, QRect>> g;
  for (QWidget* w : formulario.findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      g << qMakePair(w->objectName(), QRect(w->mapTo(&raiz, QPoint(0, 0)), w->size()));
  return g;
}

// WCAG's contrast ratio of two opaque colours.
double contraste(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Records every write and, at its k-th (from 1), sends the Pause key to
// the window from the thread that writes, as an operator's key press comes.
struct PuertoQuePulsaPausa final : PuertoSalida {
  std::vector<EscrituraPuerto> escrituras;
  int64_t k = 0;
  std::atomic<QWidget*> destino{nullptr};
  std::atomic<const Sesion*> sesion{nullptr};
  void PortOut(uint16_t p, uint8_t b) override {
    escrituras.push_back({p, b});
    if (static_cast<int64_t>(escrituras.size()) != k || !destino) return;
    QCoreApplication::postEvent(destino, new QKeyEvent(QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier));
    // The move goes on once the window has taken the key, however busy the
    // computer is: the stop comes at this very pass.
    while (!sesion.load()->paradaPedida()) std::this_thread::yield();
  }
};

// Records every write and holds the motion thread at the first write past
// X `xParada` (the record read by the thread that moves), until let go.
struct PuertoQueRetiene final : PuertoSalida {
  std::vector<EscrituraPuerto> escrituras;
  float xParada = -1;
  std::atomic<const Sesion*> sesion{nullptr};
  std::atomic<bool> retenido{false}, liberar{false};
  void PortOut(uint16_t p, uint8_t b) override {
    escrituras.push_back({p, b});
    const Sesion* s = sesion.load();
    if (xParada < 0 || !s || retenido || s->estadoMaquina().posX < xParada) return;
    retenido = true;
    while (!liberar) std::this_thread::yield();
  }
};

// Answers the questions as told and keeps them; the end message closed at once.
struct AvisosQueResponden final : Avisos {
  bool respuesta = true;
  std::vector<std::string> preguntas, mensajes;
  void mensajeFinal(const std::string& t) override { mensajes.push_back(t); }
  void advertencia(const std::string&) override {}
  bool confirmar(const std::string& p) override {
    preguntas.push_back(p);
    return respuesta;
  }
};

class PruebasVentanaOperador : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  std::string archivo(const char* nombre, const QByteArray& contenido) {
    return prueba::escribirArchivo(dir_, nombre, contenido);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QApplication::setFont(fuenteVentana());
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }

  // Hidden, the panel leaves the form's window: the same client size, every
  // control of the form where the form alone puts it, counted from the
  // window's corner, and the same layout after a resize. Shown, the form's
  // part is the same and the panel adds its width on the right.
  void formularioEnElAreaCentral() {
    FormularioSolo solo;
    QVERIFY(solo.mostrar());
    VentanaPrincipal& sola = solo.v;

    Banco b;
    QVERIFY(b.v->menuWidget() == nullptr);
    QVERIFY(b.v->panelVisible());
    QVERIFY(b.mostrar());
    const int anchoPanel = b.v->panel().width();
    QVERIFY(anchoPanel > 0);
    QCOMPARE(b.v->size(), sola.size() + QSize(anchoPanel, 0));
    QCOMPARE(geometrias(*b.v, b.v->formulario()), geometrias(sola, sola));
    QCOMPARE(b.v->panel().mapTo(b.v.get(), QPoint(0, 0)).x(), sola.width());

    b.v->mostrarPanel(false);
    QTRY_COMPARE(b.v->size(), sola.size());
    QCOMPARE(geometrias(*b.v, b.v->formulario()), geometrias(sola, sola));

    const int d = sola.pixeles(300);
    sola.resize(sola.size() + QSize(d, d));
    b.v->resize(b.v->size() + QSize(d, d));
    QTRY_COMPARE(b.v->formulario().size(), sola.size());
    QTRY_COMPARE(geometrias(*b.v, b.v->formulario()), geometrias(sola, sola));
    QCOMPARE(b.v->formulario().imagenLienzo().escalaSuperior(), sola.imagenLienzo().escalaSuperior());

    b.v->mostrarPanel(true);
    QTRY_COMPARE(b.v->size(), sola.size() + QSize(anchoPanel, 0));
    QCOMPARE(geometrias(*b.v, b.v->formulario()), geometrias(sola, sola));
  }

  // On a 1024 × 600 screen the whole window fits: the form stands as it
  // stands alone at that height, and the panel's column narrows and
  // scrolls, every one of its controls brought into view when asked; on a
  // shorter one it scrolls down too.
  void pantallaPequena_data() {
    QTest::addColumn<QSize>("pantalla");
    QTest::newRow("1024 × 600") << QSize(1024, 600);
    QTest::newRow("1024 × 400") << QSize(1024, 400);
  }
  void pantallaPequena() {
    QFETCH(QSize, pantalla);
    FormularioSolo solo;
    QVERIFY(solo.mostrar());
    VentanaPrincipal& sola = solo.v;
    Banco b;
    b.v->caberEn(QRect(QPoint(0, 0), pantalla));
    QCOMPARE(b.v->size(), QSize(1024, std::min(sola.height(), pantalla.height())));
    QVERIFY(b.mostrar());
    const QSize marco = b.v->frameGeometry().size() - b.v->size();
    b.v->resize(pantalla - marco);
    QTRY_COMPARE(b.v->frameGeometry().size(), pantalla);
    sola.resize(sola.width(), b.v->formulario().height());
    QTRY_COMPARE(b.v->formulario().size(), sola.size());
    QTRY_COMPARE(geometrias(*b.v, b.v->formulario()), geometrias(sola, sola));
    QCOMPARE(b.v->formulario().imagenLienzo().escalaSuperior(), sola.imagenLienzo().escalaSuperior());

    QScrollArea& columna = b.v->columnaPanel();
    QCOMPARE(columna.mapTo(b.v.get(), QPoint(0, 0)).x(), sola.width());
    QCOMPARE(columna.width(), b.v->width() - sola.width());
    QVERIFY(columna.width() < b.v->panel().width());
    const QRect vista = columna.viewport()->rect();
    QVERIFY(!vista.isEmpty());
    int controles = 0;
    for (QWidget* w : b.v->panel().findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&b.v->panel())) continue;
      ++controles;
      columna.ensureWidgetVisible(w, 0, 0);
      const QRect r(w->mapTo(columna.viewport(), QPoint(0, 0)), w->size());
      // A button whole, one larger than the view across that side; a text
      // box where its cursor is.
      const QRect visto = vista.intersected(r);
      QVERIFY2(!visto.isEmpty(), qPrintable(w->objectName()));
      if (qobject_cast<QAbstractButton*>(w)) {
        QVERIFY2(visto.width() == std::min(r.width(), vista.width()), qPrintable(w->objectName()));
        QVERIFY2(visto.height() == std::min(r.height(), vista.height()), qPrintable(w->objectName()));
      }
    }
    QCOMPARE(controles, b.v->panel().ordenFoco().size());
    // Tab from the form's last control reaches the panel's first and
    // brings it into view, wherever the column was scrolled.
    QWidget* primero = b.v->panel().ordenFoco().front();
    const auto aLaVista = [&] {
      const QRect r(primero->mapTo(columna.viewport(), QPoint(0, 0)), primero->size());
      return vista.intersected(r).size() == r.size().boundedTo(vista.size());
    };
    b.control("cmdTrazar")->setFocus();
    columna.horizontalScrollBar()->setValue(columna.horizontalScrollBar()->maximum());
    columna.verticalScrollBar()->setValue(columna.verticalScrollBar()->maximum());
    QVERIFY(!aLaVista());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), primero);
    QTRY_VERIFY(aLaVista());
  }

  // After the window grows, the machine's red points land where the preview
  // draws the program: both map a program point to the same pixel. A resize
  // during a move takes its origin after the move, so that move's points
  // stay where the old origin put them, and the drawing keeps its pixels.
  void dibujoSigueLaPrevia_data() {
    QTest::addColumn<bool>("enElTrazo");
    QTest::addColumn<bool>("maximizada");
    QTest::newRow("antes de trazar") << false << false;
    QTest::newRow("durante un trazo") << true << false;
    QTest::newRow("maximizada antes de trazar") << false << true;
    QTest::newRow("maximizada durante un trazo") << true << true;
  }
  void dibujoSigueLaPrevia() {
    QFETCH(bool, enElTrazo);
    QFETCH(bool, maximizada);
    PuertoQueRetiene puerto;
    RetardoVirtual retardo;
    AvisosMemoria avisos;
    VentanaOperador v(EntornoVentana{puerto, retardo, &avisos});
    puerto.sesion = &v.formulario().sesion();
    struct LiberarAlSalir {  // a failed check must not leave the thread held
      PuertoQueRetiene& p;
      ~LiberarAlSalir() { p.liberar = true; }
    } guardia{puerto};
    v.formulario().iniciar();
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.formulario().ordenCargarArchivo(archivo("g.cnc", "PU300,300;\r\nPD1200,900;\r\nPD1500,300;\r\nSP\r\n"));
    const ImagenLienzo& imagen = v.formulario().imagenLienzo();
    const CapaEnsayo& capa = v.formulario().capaEnsayo();
    const double arribaAntes = imagen.escalaSuperior();
    const QSize antes = v.size();
    const QSize mayor = v.size() + QSize(v.formulario().pixeles(3000), v.formulario().pixeles(2400));
    const auto enCapa = [&](QPoint p) {
      const uint32_t i = static_cast<uint32_t>(p.y() * capa.ancho() + p.x());
      return std::any_of(capa.pixeles().begin(), capa.pixeles().end(), [i](const auto& e) { return e.first == i; });
    };
    const auto rojo = [&](QPoint p) { return imagen.imagen().pixel(p) == qRgb(255, 0, 0); };
    std::optional<QPoint> inicioViejo;
    if (enElTrazo) {
      inicioViejo = CapaEnsayo::pixelDe(600, 500, imagen);  // on the first stroke
      QVERIFY(inicioViejo);
      puerto.xParada = 700;
      QTest::mouseClick(v.findChild<QAbstractButton*>(QStringLiteral("cmdTrazar")), Qt::LeftButton);
      QTRY_VERIFY(puerto.retenido);
      if (maximizada) v.showMaximized(); else v.resize(mayor);
      QTRY_VERIFY(maximizada ? v.isMaximized() && v.size() != antes : v.size() == mayor);
      QCOMPARE(imagen.escalaSuperior(), arribaAntes);  // not during the move
      puerto.liberar = true;
    } else {
      if (maximizada) v.showMaximized(); else v.resize(mayor);
      QTRY_VERIFY(imagen.escalaSuperior() != arribaAntes);
      QTest::mouseClick(v.findChild<QAbstractButton*>(QStringLiteral("cmdTrazar")), Qt::LeftButton);
    }
    QTRY_COMPARE(v.formulario().sesion().estado(), EstadoSesion::Terminado);
    QTRY_VERIFY(!v.formulario().enMovimiento());
    QVERIFY(imagen.escalaSuperior() < arribaAntes);
    QCOMPARE(capa.ancho(), imagen.imagen().width());
    QCOMPARE(capa.alto(), imagen.imagen().height());
    // The last stroke ran after the resize: its end is red where the layer
    // marks it, and where the tool's cross-hair stands.
    const std::optional<QPoint> fin = CapaEnsayo::pixelDe(1500, 300, imagen);
    QVERIFY(fin);
    QVERIFY(rojo(*fin));
    QVERIFY(enCapa(*fin));
    QCOMPARE(v.lienzo().marcador(), fin);
    if (inicioViejo) {
      // Drawn before the origin moved, it stays; nothing is redrawn.
      QVERIFY(rojo(*inicioViejo));
      QVERIFY(!rojo(*CapaEnsayo::pixelDe(600, 500, imagen)));
    }
  }

  void f9Alterna() {
    Banco b;
    QVERIFY(b.mostrar());
    const int ancho = b.v->width();
    const int anchoPanel = b.v->panel().width();
    b.control("Picture1")->setFocus();
    QTest::keyClick(b.v.get(), Qt::Key_F9);
    QVERIFY(!b.v->panelVisible());
    QTRY_COMPARE(b.v->width(), ancho - anchoPanel);
    QTest::keyClick(b.v.get(), Qt::Key_F9);
    QVERIFY(b.v->panelVisible());
    QTRY_COMPARE(b.v->width(), ancho);
    // The panel's own button, with the focus inside the panel: the focus
    // goes back to the form.
    b.control("cmdOcultarPanel")->setFocus();
    b.clic("cmdOcultarPanel");
    QVERIFY(!b.v->panelVisible());
    QVERIFY(!b.v->panel().isAncestorOf(QApplication::focusWidget()));
    QTRY_COMPARE(b.v->width(), ancho - anchoPanel);
    QVERIFY(b.puerto.escrituras.size() == 2);
    // Hidden, it is left alone; shown again, it shows the place of now.
    b.v->formulario().sesion().moverEje('X', 10);
    b.v->refrescarPanel();
    QVERIFY(b.control<ValorPanel>("lblPosX")->texto().startsWith(QStringLiteral("0 u")));
    QTest::keyClick(b.v.get(), Qt::Key_F9);
    QVERIFY(b.control<ValorPanel>("lblPosX")->texto().startsWith(QStringLiteral("10 u")));
  }

  // Closing the main window by its frame ends the form as its own close
  // does: the clock stops, nothing is written.
  void cerrarPorElMarco() {
    Banco b;
    QVERIFY(b.mostrar());
    b.clic("cmdTrazar");
    QVERIFY(b.v->close());
    QVERIFY(b.v->formulario().terminado());
    QVERIFY(!b.v->formulario().reloj().encendido());
    QCOMPARE(b.puerto.escrituras.size(), size_t{2});
  }

  // Every control of the panel has a name a screen reader can speak, each
  // its own.
  void nombresAccesibles() {
    Banco b;
    QSet<QString> nombres;
    int controles = 0;
    for (QWidget* w : b.v->panel().findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<VistaPrograma*>(w) ||
                           qobject_cast<ValorPanel*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w) ||
                           (qobject_cast<QLabel*>(w) && !w->objectName().isEmpty());
      if (!control) continue;
      ++controles;
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
      QVERIFY2(!nombres.contains(w->accessibleName()), qPrintable(w->accessibleName()));
      nombres.insert(w->accessibleName());
    }
    QVERIFY(controles >= 20);
  }

  // The form's Tab order stands as it is, the panel's controls come after it,
  // and the canvas has the first focus.
  void ordenDelFoco() {
    Banco b;
    QVERIFY(b.mostrar());
    QCOMPARE(QApplication::focusWidget(), b.control("Picture1"));
    const char* const formulario[] = {"Picture1",  "hscDesplazamiento", "hscPerforacion",
                                      "txtProfundidad", "txtEscala", "cmdContinuar",
                                      "cmdDetener", "cmdLimpiar", "cmdCargar",
                                      "lstCodigo", "cmdSalir",  "cmdTrazar"};
    QWidget* w = b.control("Picture1");
    for (const char* nombre : formulario) {
      QCOMPARE(w->objectName(), QString::fromLatin1(nombre));
      w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(b.v.get())) w = w->nextInFocusChain();
    }
    // From cmdTrazar on, the panel's controls, in the panel's order, then
    // the canvas again.
    for (QWidget* p : b.v->panel().ordenFoco()) {
      QCOMPARE(w, p);
      w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(b.v.get())) w = w->nextInFocusChain();
    }
    QCOMPARE(w, b.control("Picture1"));
  }

  // The arrows and Page Up/Down jog only from inside the panel; in the form
  // they keep their meaning.
  void teclasDelPanel() {
    Banco b;
    QVERIFY(b.mostrar());
    QSignalSpy pedidoMover(&b.v->panel(), &PanelOperador::moverPedido);
    QSignalSpy subir(&b.v->panel(), &PanelOperador::subirPedido);
    QSignalSpy bajar(&b.v->panel(), &PanelOperador::bajarPedido);
    auto* barra = b.control<QScrollBar>("hscPerforacion");
    barra->setFocus();
    QTest::keyClick(barra, Qt::Key_Right);
    QTest::keyClick(barra, Qt::Key_PageUp);
    QCOMPARE(barra->value(), 8);
    QCOMPARE(pedidoMover.count() + subir.count() + bajar.count(), 0);

    auto* boton = b.control<QPushButton>("cmdXMas");
    boton->setFocus();
    QTest::keyClick(boton, Qt::Key_Left);
    QTest::keyClick(boton, Qt::Key_Up);
    QTest::keyClick(boton, Qt::Key_PageUp);
    QTest::keyClick(boton, Qt::Key_PageDown);
    QTRY_COMPARE(pedidoMover.count(), 2);
    QCOMPARE(pedidoMover.at(0), (QList<QVariant>{-10, 0}));
    QCOMPARE(pedidoMover.at(1), (QList<QVariant>{0, 10}));
    QTRY_COMPARE(subir.count(), 1);
    QTRY_COMPARE(bajar.count(), 1);
    b.clic("optPaso100");
    b.clic("cmdYMenos");
    QTRY_COMPARE(pedidoMover.count(), 3);
    QCOMPARE(pedidoMover.at(2), (QList<QVariant>{0, -100}));

    // The form's access keys act from inside the panel too, and Enter and
    // Escape press no panel button.
    QSignalSpy fijar(&b.v->panel(), &PanelOperador::fijarOrigenPedido);
    b.control("cmdFijarOrigen")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(fijar.count(), 0);
    QSignalSpy pulsadoTrazar(b.control<QPushButton>("cmdTrazar"), &QPushButton::clicked);
    QTest::keyClick(b.v->windowHandle(), Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(pulsadoTrazar.count(), 1);  // an access key clicks after showing the press
    QCOMPARE(pedidoMover.count(), 3);
  }

  // Texts the operator reads stand out from their backgrounds by at least
  // 4.5:1.
  void contrastes() {
    for (EstadoSesion e : {EstadoSesion::Parado, EstadoSesion::Trazando, EstadoSesion::EnPausa,
                           EstadoSesion::PausaSP, EstadoSesion::Terminado, EstadoSesion::Detenido,
                           EstadoSesion::SinLineas})
      QVERIFY2(contraste(PanelOperador::colorEstado(e), Qt::white) >= 4.5, palabraEstado(e));
    Banco b;
    auto* mensajes = b.control<QPlainTextEdit>("txtMensajes");
    const QPalette p = mensajes->palette();
    QVERIFY(contraste(p.color(QPalette::Text), p.color(QPalette::Base)) >= 4.5);
    for (NivelMensaje n : {NivelMensaje::Informacion, NivelMensaje::Aviso, NivelMensaje::Parada})
      QVERIFY(contraste(PanelOperador::colorMensaje(n), p.color(QPalette::Base)) >= 4.5);
    QCOMPARE(PanelOperador::colorMensaje(NivelMensaje::Parada).hue(), 0);  // red
    // The preview's lines and the work area's outline, 3:1 on the black canvas.
    for (QRgb c : {CapaEnsayo::kColorTrazo, CapaEnsayo::kColorViaje, CapaEnsayo::kColorTaladro,
                   CapaEnsayo::kColorArea})
      QVERIFY2(contraste(QColor::fromRgb(c), Qt::black) >= 3.0, qPrintable(QColor::fromRgb(c).name()));
    // Texts go in whole and as text, never as markup.
    b.v->panel().agregarMensaje({0, NivelMensaje::Parada, "Detenido en la línea 3: <b>falla</b> & más"});
    QVERIFY(mensajes->toPlainText().endsWith(QStringLiteral("Detenido en la línea 3: <b>falla</b> & más")));
  }

  // The messages follow the session's log: added entries are appended, a
  // log begun afresh (a load, a clear) replaces what was shown, even when
  // it is as long as before.
  void mensajesSeguidos() {
    Banco b;
    PanelOperador& p = b.v->panel();
    auto* texto = b.control<QPlainTextEdit>("txtMensajes");
    std::vector<MensajeSesion> log{{0, NivelMensaje::Informacion, "carga a"},
                                   {0, NivelMensaje::Aviso, "aviso a"}};
    p.seguirMensajes(log);
    log.push_back({0, NivelMensaje::Parada, "parada a"});
    p.seguirMensajes(log);
    QCOMPARE(texto->document()->blockCount(), 3);
    const std::vector<MensajeSesion> nuevo{{0, NivelMensaje::Informacion, "carga b"},
                                           {0, NivelMensaje::Informacion, "resumen b"},
                                           {0, NivelMensaje::Informacion, "otro b"}};
    p.seguirMensajes(nuevo);
    QCOMPARE(texto->document()->blockCount(), 3);
    QVERIFY(!texto->toPlainText().contains(QLatin1String(" a")));
    p.seguirMensajes({});
    QVERIFY(texto->toPlainText().isEmpty());
  }

  // The position in units and mm at the units per mm set; Z in half-steps.
  void posicion() {
    Banco b;
    PanelOperador& p = b.v->panel();
    p.fijarPosicion({1234, 40, 0});
    QCOMPARE(b.control<ValorPanel>("lblPosX")->texto(), QStringLiteral("1234 u  30.85 mm"));
    QCOMPARE(b.control<ValorPanel>("lblPosY")->texto(), QStringLiteral("40 u  1.00 mm"));
    QCOMPARE(b.control<ValorPanel>("lblPosZ")->texto(), QStringLiteral("0 medios pasos, arriba"));
    p.fijarUnidadesPorMm(100, 80);
    QCOMPARE(b.control<ValorPanel>("lblPosX")->texto(), QStringLiteral("1234 u  12.34 mm"));
    QCOMPARE(b.control<ValorPanel>("lblPosY")->texto(), QStringLiteral("40 u  0.50 mm"));
    p.fijarPosicion({1234, 40, 100});
    QCOMPARE(b.control<ValorPanel>("lblPosZ")->texto(), QStringLiteral("100 medios pasos, abajo"));
    p.fijarMediosPasosZPorMm(40);
    QCOMPARE(b.control<ValorPanel>("lblPosZ")->texto(), QStringLiteral("100 medios pasos (2.50 mm), abajo"));
  }

  // Each panel button runs the session's own operation: the same port bytes
  // as the operation called directly; the panel then shows the new place.
  void jogsPorLaSesion_data() {
    QTest::addColumn<QString>("boton");
    QTest::addColumn<int>("operacion");
    QTest::newRow("X+") << "cmdXMas" << 0;
    QTest::newRow("Y+") << "cmdYMas" << 1;
    QTest::newRow("bajar") << "cmdBajar" << 2;
    QTest::newRow("subir tras bajar") << "cmdSubir" << 3;
    QTest::newRow("ir al origen") << "cmdIrAlOrigen" << 4;
    QTest::newRow("fijar origen") << "cmdFijarOrigen" << 5;
    QTest::newRow("recorrer contorno") << "cmdRecorrerContorno" << 6;
  }
  void jogsPorLaSesion() {
    QFETCH(QString, boton);
    QFETCH(int, operacion);
    // Both windows stand 100 units right and 30 up, the tool raised, with a
    // program loaded.
    auto preparar = [](Sesion& s) {
      s.moverEje('X', 100);
      s.moverEje('Y', 30);
      for (const char* l : {"PU20,10;", "PD70,35;", "PU0,0;", "SP"})
        s.maquina().lista.insertarLinea(l, s.maquina().lista.numeroLineas());
    };
    const std::function<void(Sesion&)> directas[] = {
        [](Sesion& s) { s.moverEje('X', 10); },
        [](Sesion& s) { s.moverEje('Y', 10); },
        [](Sesion& s) { s.bajarHerramienta(); },
        [](Sesion& s) { s.subirHerramienta(); },
        [](Sesion& s) { s.irAlOrigen(); },
        [](Sesion& s) { s.fijarOrigen(); },
        [](Sesion& s) { s.ordenRecorrerContorno(); },
    };
    Banco conPanel, directa;
    QVERIFY(conPanel.mostrar());
    for (Banco* b : {&conPanel, &directa}) {
      preparar(b->v->formulario().sesion());
      if (operacion == 3) b->v->formulario().sesion().bajarHerramienta();
      b->puerto.escrituras.clear();
    }
    conPanel.clic(boton.toLatin1().constData());
    directas[operacion](directa.v->formulario().sesion());
    QTRY_VERIFY(!conPanel.v->formulario().enMovimiento());
    QVERIFY(!conPanel.puerto.escrituras.empty() || operacion == 5);
    QCOMPARE(conPanel.puerto.escrituras, directa.puerto.escrituras);
    const PosicionHerramienta p = directa.v->formulario().sesion().posicion();
    QCOMPARE(conPanel.control<ValorPanel>("lblPosX")->texto().section(QLatin1Char(' '), 0, 0),
             QString::number(p.x, 'f', 0));
    QCOMPARE(conPanel.control<ValorPanel>("lblPosZ")->texto().section(QLatin1Char(' '), 0, 0),
             QString::number(p.z));
  }

  // "Reanudar desde la línea" resumes from the list's line as the session's
  // own operation does: the same bytes to the end of the run. With no line
  // chosen it says so and writes nothing.
  void reanudarDesdeLaLinea() {
    const std::string ruta = archivo("r.cnc", "PU100,100;\r\nPD200,100;\r\nPD200,300;\r\nPU50,60;\r\nSP\r\n");
    Banco conPanel, directa;
    QVERIFY(conPanel.mostrar());
    for (Banco* b : {&conPanel, &directa}) {
      b->v->formulario().ordenCargarArchivo(ruta);
      b->v->formulario().sesion().moverEje('X', 30);
      b->puerto.escrituras.clear();
    }
    conPanel.clic("cmdReanudar");
    QTRY_VERIFY(conPanel.control<QPlainTextEdit>("txtMensajes")->toPlainText().contains(QStringLiteral("Elija")));
    QVERIFY(conPanel.puerto.escrituras.empty());
    for (Banco* b : {&conPanel, &directa}) b->control<QListWidget>("lstCodigo")->setCurrentRow(2);
    conPanel.clic("cmdReanudar");
    directa.v->formulario().sesion().reanudarDesde(2);
    for (Banco* b : {&conPanel, &directa}) QTRY_VERIFY(!b->avisos.mensajes.empty());
    QVERIFY(!conPanel.puerto.escrituras.empty());
    QCOMPARE(conPanel.puerto.escrituras, directa.puerto.escrituras);
  }

  // A click in the panel's program chooses the line to resume from: it
  // moves nothing and leaves the form's list as it was; Reanudar then
  // makes it the list's line and runs from it, as from a line chosen there.
  void reanudarDesdeUnClicEnElPrograma() {
    const std::string ruta = archivo("c.cnc", "PU100,100;\r\nPD200,100;\r\nPD200,300;\r\nPU50,60;\r\nSP\r\n");
    Banco conPanel, directa;
    QVERIFY(conPanel.mostrar());
    for (Banco* b : {&conPanel, &directa}) {
      b->v->formulario().ordenCargarArchivo(ruta);
      b->v->formulario().sesion().moverEje('X', 30);
      b->control<QListWidget>("lstCodigo")->setCurrentRow(1);
      b->puerto.escrituras.clear();
    }
    auto* vista = conPanel.control<VistaPrograma>("lstPrograma");
    auto* lista = conPanel.control<QListWidget>("lstCodigo");
    QTRY_COMPARE(vista->numeroLineas(), 5);
    const int alto = vista->fontMetrics().height() + 2;
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * alto + alto / 2));
    QCOMPARE(vista->elegida(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(lista->currentRow(), 1);
    QCOMPARE(vista->actual(), 1);
    QVERIFY(conPanel.puerto.escrituras.empty());
    QVERIFY(!conPanel.v->formulario().enMovimiento());
    // Below the last line nothing is chosen anew.
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, QPoint(20, 9 * alto));
    QCOMPARE(vista->elegida(), 2);

    conPanel.clic("cmdReanudar");
    directa.control<QListWidget>("lstCodigo")->setCurrentRow(2);
    directa.v->formulario().sesion().reanudarDesde(2);
    for (Banco* b : {&conPanel, &directa}) QTRY_VERIFY(!b->avisos.mensajes.empty());
    QVERIFY(!conPanel.puerto.escrituras.empty());
    QCOMPARE(conPanel.puerto.escrituras, directa.puerto.escrituras);
    QCOMPARE(vista->elegida(), -1);
    // A new load forgets a chosen line.
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, QPoint(20, alto / 2));
    QCOMPARE(vista->elegida(), 0);
    conPanel.v->formulario().ordenCargarArchivo(ruta);
    QCOMPARE(vista->elegida(), -1);
  }

  // "Alinear cara" on a turned board: the pins the program names (its
  // origin 100 units right and up of where the tool starts), each taken
  // where the jogs put the tool; the origin set from them exactly, and the
  // motors stepping on from where they stand. A board turned, pins taken
  // at the wrong spacing or a program without pins: the cause, and the
  // origin as it was.
  void alinearCara_data() {
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<int>("dx");  // the second pin's place off the program's (units)
    QTest::addColumn<int>("dy");
    QTest::addColumn<QString>("mensaje");
    const QByteArray conPasadores = "CO pasadores 400 0 400 800\r\nCO T1 3.000 mm\r\nPU400,0;\r\nPD400,0;\r\n"
                                    "PU400,800;\r\nPD400,800;\r\nPU0,0;\r\nSP\r\n";
    QTest::newRow("en su sitio") << conPasadores << 0 << 0 << QStringLiteral("la cara está alineada");
    QTest::newRow("girada") << conPasadores << 10 << 0 << QStringLiteral("la placa está girada");
    QTest::newRow("otra distancia") << conPasadores << 0 << 10 << QStringLiteral("los pasadores están a 20.25 mm");
    QTest::newRow("sin pasadores") << QByteArray("PU400,0;\r\nPD400,0;\r\nSP\r\n") << 0 << 0
                                   << QStringLiteral("no nombra pasadores");
  }
  void alinearCara() {
    QFETCH(QByteArray, programa);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QString, mensaje);
    Banco b;
    QVERIFY(b.mostrar());
    b.v->formulario().ordenCargarArchivo(archivo("caras.cnc", programa));
    Sesion& s = b.v->formulario().sesion();
    auto pulsar = [&](const char* boton, int veces = 1) {
      for (int i = 0; i < veces; ++i) {
        b.clic(boton);
        QTRY_VERIFY(!b.v->formulario().enMovimiento());
      }
    };
    auto registro = [&] { return b.control<QPlainTextEdit>("txtMensajes")->toPlainText(); };
    auto* paso = b.control<QLabel>("lblAlinearCara");
    b.clic("optPaso100");
    pulsar("cmdAlinearCara");
    if (mensaje.startsWith(QStringLiteral("no nombra"))) {
      QTRY_VERIFY(registro().contains(mensaje));
      QVERIFY(paso->text().isEmpty());
      QCOMPARE(s.posicion().x, 0.0f);
      return;
    }
    QVERIFY(paso->text().contains(QStringLiteral("pasador 1")));
    pulsar("cmdXMas", 5);
    pulsar("cmdYMas");
    pulsar("cmdAlinearCara");
    QTRY_VERIFY(registro().contains(QStringLiteral("pasador 1 tomado en (500, 100)")));
    QVERIFY(paso->text().contains(QStringLiteral("pasador 2")));
    pulsar("cmdYMas", 8);
    b.clic("optPaso10");
    pulsar("cmdXMas", dx / 10);
    pulsar("cmdYMas", dy / 10);
    pulsar("cmdAlinearCara");
    QTRY_VERIFY(registro().contains(mensaje));
    QVERIFY(paso->text().isEmpty());
    const PosicionHerramienta p = s.posicion();
    if (dx == 0 && dy == 0) {
      QCOMPARE(p.x, 400.0f);
      QCOMPARE(p.y, 800.0f);
      pulsar("cmdIrAlOrigen");
      QCOMPARE(s.posicion().x, 0.0f);
      QVERIFY(revisarBobinas(b.puerto.escrituras).empty());
    } else {
      QCOMPARE(p.x, 500.0f + static_cast<float>(dx));  // the origin as it was
      QCOMPARE(p.y, 900.0f + static_cast<float>(dy));
    }
  }

  // The window's runs keep the port's journal: a run a failing port stops
  // leaves it, naming the program and the window's settings; taken up
  // again it loads that program with those settings and runs on to the
  // end, which clears it.
  void diarioDeLaVentana() {
    prueba::Carpeta carpeta;
    const std::string ruta = archivo("d.cnc", "PU100,100;\r\nPD200,140;\r\nPD230,300;\r\nPU50,60;\r\nSP\r\n");
    std::string error;
    {
      std::unique_ptr<DiarioTrabajo> d = DiarioTrabajo::abrir(carpeta.ruta(), "d.trabajo", error);
      QVERIFY2(d, error.c_str());
      Banco b;
      QVERIFY(b.mostrar());
      b.v->formulario().fijarDiario(d.get());
      b.v->formulario().ordenCargarArchivo(ruta);
      b.control<QLineEdit>("txtEscala")->setText(QStringLiteral("2"));
      b.puerto.fallarDesde = 150;
      b.clic("cmdTrazar");
      QTRY_COMPARE(b.v->formulario().sesion().estado(), EstadoSesion::Detenido);
      QTRY_VERIFY(!b.v->formulario().enMovimiento());
    }
    std::unique_ptr<DiarioTrabajo> d = DiarioTrabajo::abrir(carpeta.ruta(), "d.trabajo", error);
    QVERIFY2(d, error.c_str());
    const TrabajoLeido t = d->leido();
    QCOMPARE(static_cast<int>(t.estado), static_cast<int>(EstadoDiario::Valido));
    QVERIFY(t.cabecera.programa.ends_with("/d.cnc"));
    QVERIFY(t.cabecera.opciones.find("--scale=2\n") != std::string::npos);
    {
      Banco b;
      QVERIFY(b.mostrar());
      b.v->formulario().fijarDiario(d.get());
      std::string motivo;
      QVERIFY2(b.v->formulario().reanudarTrabajo(t, motivo), motivo.c_str());
      QCOMPARE(b.control<QLineEdit>("txtEscala")->text(), QStringLiteral("2"));
      QTRY_COMPARE(b.v->formulario().sesion().estado(), EstadoSesion::Terminado);
      QTRY_VERIFY(!b.v->formulario().enMovimiento());
      QVERIFY(!b.puerto.escrituras.empty());
    }
    d.reset();
    d = DiarioTrabajo::abrir(carpeta.ruta(), "d.trabajo", error);
    QVERIFY2(d, error.c_str());
    QCOMPARE(static_cast<int>(d->leido().estado), static_cast<int>(EstadoDiario::Ninguno));
  }

  // A real-time run's late steps are marked on the preview layer, which
  // the canvas shows, and never in the canvas's own image.
  void pasosTardeEnLaCapa() {
    RelojSaltos reloj;
    reloj.saltos = {{40'000, 30'000'000}};  // the computer stalls once, in the first stroke
    RetardoCalibrado retardo(1.0, nullptr, reloj);
    PuertoGrabador grabador;
    PuertoPuntual puntual(grabador, retardo.pasos(), reloj);
    AvisosMemoria avisos;
    DialogoFijo dialogo;
    EntornoVentana entorno{puntual, retardo, &avisos, &dialogo};
    entorno.puntual = &puntual;
    VentanaOperador v(entorno);
    v.formulario().iniciar();
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.formulario().ordenCargarArchivo(archivo("t.cnc", "PU300,300;\r\nPD900,500;\r\nPD1500,300;\r\nSP\r\n"));
    QTest::mouseClick(v.findChild<QAbstractButton*>(QStringLiteral("cmdTrazar")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(v.formulario().sesion().estado(), EstadoSesion::Terminado, 20000);
    QTRY_VERIFY(!v.formulario().enMovimiento());
    QCOMPARE(retardo.retrasos()->tarde, int64_t{1});
    QCOMPARE(puntual.tardios().size(), size_t{1});
    const auto cuenta = [](const QImage& i) {
      int n = 0;
      for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x) n += (i.pixel(x, y) | 0xff000000u) == CapaEnsayo::kColorTarde;
      return n;
    };
    QCOMPARE(cuenta(v.formulario().imagenLienzo().imagen()), 0);
    QTRY_VERIFY(cuenta(v.findChild<QWidget*>(QStringLiteral("Picture1"))->grab().toImage()) > 0);
  }

  // A jog below 0 writes nothing and says why, in red in the messages.
  void jogBajoCero() {
    Banco b;
    QVERIFY(b.mostrar());
    b.puerto.escrituras.clear();
    b.clic("cmdXMenos");
    auto* mensajes = b.control<QPlainTextEdit>("txtMensajes");
    QTRY_VERIFY(!mensajes->toPlainText().isEmpty());
    QVERIFY(b.puerto.escrituras.empty());
    QVERIFY(mensajes->document()->toHtml().contains(PanelOperador::colorMensaje(NivelMensaje::Parada).name()));
  }

  // The panel's program view shows the form's lines and never changes the
  // form's selection.
  void programaSigueLaLista() {
    Banco b;
    QVERIFY(b.mostrar());
    b.dialogo.archivo = archivo("p.cnc", "PU0,0;\r\nPD10,10;\r\nPD20,5;\r\nSP\r\n");
    b.clic("cmdCargar");
    auto* vista = b.control<VistaPrograma>("lstPrograma");
    auto* lista = b.control<QListWidget>("lstCodigo");
    QTRY_COMPARE(vista->numeroLineas(), 4);
    QVERIFY(vista->height() > lista->height());
    QCOMPARE(vista->actual(), -1);
    lista->setCurrentRow(2);
    QTRY_COMPARE(vista->actual(), 2);
    QCOMPARE(vista->accessibleDescription(), QStringLiteral("Línea 3: PD20,5;"));
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, QPoint(10, 3));
    QCOMPARE(lista->currentRow(), 2);
    QVERIFY(lista->currentItem()->isSelected());
    b.clic("cmdLimpiar");
    QCOMPARE(vista->numeroLineas(), 0);
    QTRY_COMPARE(vista->actual(), -1);
  }

  // A whole session, the panel hidden or shown, logs byte for byte what the
  // headless runner logs.
  void sesionComoElEjecutor_data() {
    QTest::addColumn<bool>("panel");
    QTest::newRow("panel oculto") << false;
    QTest::newRow("panel a la vista") << true;
  }
  // The Pause key anywhere in the window stops the move in progress: the
  // panel says so while the move waits, the tool is up and X and Y hold;
  // Continuar lowers it and the run finishes. The data register gets the
  // very bytes of the run without the stop; the control register gets the
  // tool's strokes up and down in addition.
  void paradaInmediataConLaTeclaPausa() {
    // The key event takes the primary keyboard, which Qt makes at its first
    // use as a child of the application: made here, on the window's thread,
    // not on the motion thread that sends the key (where it could have no
    // parent, and would leak).
    QInputDevice::primaryKeyboard();
    const std::string ruta = archivo("p.cnc", "PU0,0;\r\nPD400,200;\r\nPU10,10;\r\nSP\r\n");
    auto correr = [&](int64_t k, std::vector<EscrituraPuerto>& escrituras, QStringList& vistos) {
      PuertoQuePulsaPausa puerto;
      puerto.k = k;
      RetardoVirtual retardo;
      AvisosMemoria avisos;
      VentanaOperador v(EntornoVentana{puerto, retardo, &avisos});
      v.formulario().iniciar();
      v.show();
      QVERIFY(QTest::qWaitForWindowExposed(&v));
      puerto.sesion = &v.formulario().sesion();
      puerto.destino = v.findChild<QWidget*>("Picture1");
      v.formulario().findChild<QLineEdit*>("txtProfundidad")->setText("6");
      v.formulario().ordenCargarArchivo(ruta);
      v.findChild<QPushButton*>("cmdTrazar")->click();
      if (k > 0) {
        auto* estado = v.findChild<QLabel*>("lblEstado");
        QTRY_COMPARE(estado->text(), QStringLiteral("Parada inmediata en la línea 2"));
        vistos << v.findChild<ValorPanel*>("lblPosZ")->texto();
        QVERIFY(v.formulario().enMovimiento());
        QTest::mouseClick(v.findChild<QPushButton*>("cmdContinuar"), Qt::LeftButton);
      }
      QTRY_VERIFY_WITH_TIMEOUT(!avisos.mensajes.empty(), 20000);
      QTRY_VERIFY(!v.formulario().enMovimiento());
      escrituras = puerto.escrituras;
    };
    std::vector<EscrituraPuerto> sinParada, conParada;
    QStringList vistos;
    correr(0, sinParada, vistos);
    // Writes 1-2 start-up, 3-4 the blank tick, 5-6 "PU0,0;", 7-12 the six
    // half-steps down of "PD400,200;", 13 the release, then its passes.
    correr(100, conParada, vistos);
    QCOMPARE(vistos.size(), 1);
    QVERIFY(vistos.front().startsWith(QStringLiteral("0 medios pasos")));
    auto bytesDatos = [](const std::vector<EscrituraPuerto>& e) {
      std::vector<EscrituraPuerto> r;
      std::copy_if(e.begin(), e.end(), std::back_inserter(r), [](const EscrituraPuerto& x) { return x.puerto == 888; });
      return r;
    };
    QCOMPARE(bytesDatos(conParada), bytesDatos(sinParada));
    QCOMPARE(conParada.size(), sinParada.size() + 2 * 6 + 2);
  }

  // The jog keys act in the Mover group only: in the program view, the
  // messages and the form's list they move nothing. F7 and F8 are Detener
  // and Continuar from anywhere.
  void teclasQueNoMueven() {
    Banco b;
    QVERIFY(b.mostrar());
    QSignalSpy pedidoMover(&b.v->panel(), &PanelOperador::moverPedido);
    QSignalSpy subir(&b.v->panel(), &PanelOperador::subirPedido);
    QSignalSpy bajar(&b.v->panel(), &PanelOperador::bajarPedido);
    for (const char* nombre : {"txtMensajes", "lstPrograma", "lstCodigo"}) {
      QWidget* w = b.control(nombre);
      QVERIFY2(w, nombre);
      w->setFocus();
      for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(w, k);
    }
    QCOMPARE(pedidoMover.count() + subir.count() + bajar.count(), 0);
    QSignalSpy pulsadoDetener(b.control<QPushButton>("cmdDetener"), &QPushButton::clicked);
    QSignalSpy pulsadoContinuar(b.control<QPushButton>("cmdContinuar"), &QPushButton::clicked);
    b.control("txtEscala")->setFocus();
    QTest::keyClick(b.control("txtEscala"), Qt::Key_F7);
    QTest::keyClick(b.control("txtEscala"), Qt::Key_F8);
    QCOMPARE(pulsadoDetener.count(), 1);
    QCOMPARE(pulsadoContinuar.count(), 1);
    QCOMPARE(b.control<QLineEdit>("txtEscala")->text(), QStringLiteral("1"));
  }

  // Trazar from the top of a program that names its first tool asks first;
  // "No" starts nothing, "Sí" starts as ever. Without a named tool nothing
  // is asked.
  void trazarPreguntaPorLaHerramienta() {
    const std::string conHerramienta = archivo("h.cnc", "CO T1 0.80 mm\r\nPD10,10;\r\nPU0,0;\r\nSP\r\n");
    const std::string sinHerramienta = archivo("s.cnc", "PD10,10;\r\nPU0,0;\r\nSP\r\n");
    for (const auto& [ruta, respuesta, preguntas, corre] :
         {std::tuple{conHerramienta, false, 1, false}, std::tuple{conHerramienta, true, 1, true},
          std::tuple{sinHerramienta, false, 0, true}}) {
      PuertoGrabador puerto;
      RetardoVirtual retardo;
      AvisosQueResponden avisos;
      avisos.respuesta = respuesta;
      VentanaOperador v(EntornoVentana{puerto, retardo, &avisos});
      v.formulario().iniciar();
      v.formulario().ordenCargarArchivo(ruta);
      v.findChild<QPushButton*>("cmdTrazar")->click();
      QCOMPARE(int(avisos.preguntas.size()), preguntas);
      if (preguntas) QCOMPARE(avisos.preguntas.front(), std::string("¿Está colocada la herramienta T1 0.80 mm?"));
      QCOMPARE(v.formulario().reloj().encendido(), corre);
      if (corre) QTRY_VERIFY(!avisos.mensajes.empty());
      else QCOMPARE(puerto.escrituras.size(), size_t{2});  // start-up's idle bytes only
    }
  }

  void sesionComoElEjecutor() {
    QFETCH(bool, panel);
    QFile estrella(VELMORA_EJEMPLOS "/estrella.cnc");
    QVERIFY(estrella.open(QIODevice::ReadOnly));
    const QByteArray programa = estrella.readAll();
    RegistroMemoria r;
    Banco b(&r.reg);
    b.v->mostrarPanel(panel);
    QVERIFY(b.mostrar());
    b.dialogo.archivo = archivo("estrella.cnc", programa);
    b.clic("cmdCargar");
    b.clic("cmdTrazar");
    QTRY_VERIFY_WITH_TIMEOUT(!b.avisos.mensajes.empty(), 20000);
    // The panel followed the tool to its last place.
    const EstadoMaquina& e = b.v->formulario().estado();
    QCOMPARE(b.control<ValorPanel>("lblPosX")->texto().section(QLatin1Char(' '), 0, 0),
             QString::number(e.posX, 'f', 0).replace(QLatin1Char('-'), QChar(0x2212)));
    QVERIFY(!b.vigilado.primerRechazo().has_value());
    b.clic("cmdSalir");
    QVERIFY(!b.v->isVisible());

    const QString eventos = dir_.filePath("eventos-corrida.txt");
    QProcess corrida;
    corrida.start(VELMORA_RUN, {"--port", "sim", "--events", eventos,
                                QString::fromStdString(archivo("estrella.cnc", programa))});
    QVERIFY(corrida.waitForFinished(20000));
    QCOMPARE(corrida.exitCode(), 0);
    QFile registro(eventos);
    QVERIFY(registro.open(QIODevice::ReadOnly));
    QCOMPARE(r.bytes(), registro.readAll());
  }

  // With the profile's ramp, the window's moves (on the motion thread) log
  // exactly the runner's for the same profile and program.
  void rampaComoElEjecutor() {
    const QByteArray perfil = "[maquina]\narranque_medios_pasos_s = 1143\naceleracion_medios_pasos_s2 = 5000\n"
                              "rampa = si\n";
    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath("velmora")));
    QFile ini(config.filePath("velmora/maquina.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(perfil);
    ini.close();
    PerfilMaquina p;
    p.ruta = "maquina.ini";
    p.arranqueMediosPasosS = 1143;
    p.aceleracionMediosPasosS2 = 5000;
    p.rampa = true;
    const QByteArray programa = "PU0,0;\r\nPD900,300;\r\nPU40,700;\r\nSP\r\n";
    RegistroMemoria r;
    Banco b(&r.reg, &p);
    QVERIFY(b.mostrar());
    b.dialogo.archivo = archivo("rampa.cnc", programa);
    b.clic("cmdCargar");
    b.clic("cmdTrazar");
    QTRY_VERIFY_WITH_TIMEOUT(!b.avisos.mensajes.empty(), 20000);
    b.clic("cmdSalir");

    const QString eventos = dir_.filePath("eventos-rampa.txt");
    QProcess corrida;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("XDG_CONFIG_HOME", config.path());
    corrida.setProcessEnvironment(entorno);
    corrida.start(VELMORA_RUN, {"--port", "sim", "--events", eventos,
                                QString::fromStdString(archivo("rampa.cnc", programa))});
    QVERIFY(corrida.waitForFinished(20000));
    QCOMPARE(corrida.exitCode(), 0);
    QFile registro(eventos);
    QVERIFY(registro.open(QIODevice::ReadOnly));
    const QByteArray delCorredor = registro.readAll();
    QVERIFY(r.bytes() != QByteArray());
    QCOMPARE(r.bytes(), delCorredor);
  }

  // Zoom and pan change the view alone: at 1:1 the canvas paints what the
  // form alone paints, pixel for pixel, the drawing's points included.
  void vistaRealComoElFormulario() {
    const std::string ruta = archivo("v.cnc", "PU300,900;\r\nPD2400,3300;\r\nPU4000,600;\r\nPD4000,600;\r\nSP\r\n");
    FormularioSolo base;
    QVERIFY(base.mostrar());
    VentanaPrincipal& sola = base.v;
    sola.ordenCargarArchivo(ruta);
    Banco b;
    b.v->mostrarPanel(false);
    QVERIFY(b.mostrar());
    b.v->formulario().ordenCargarArchivo(ruta);
    for (VentanaPrincipal* v : {&sola, &b.v->formulario()}) {
      v->findChild<QPushButton*>("cmdTrazar")->click();
      QTRY_VERIFY(!v->reloj().encendido());
    }
    auto* lienzo = b.control<VistaLienzo>("Picture1");
    auto* solo = sola.findChild<VistaLienzo*>("Picture1");
    const QImage antes = solo->grab().toImage();
    QCOMPARE(lienzo->grab().toImage(), antes);

    const QPointF sitio(100, 200);
    QWheelEvent rueda(sitio, lienzo->mapToGlobal(sitio), {}, QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(lienzo, &rueda);
    QCOMPARE(lienzo->zoom(), 1.25 * 1.25);
    QTest::mousePress(lienzo, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(lienzo, QPoint(80, 40));
    QTest::mouseRelease(lienzo, Qt::LeftButton, {}, QPoint(80, 40));
    QVERIFY(lienzo->grab().toImage() != antes);
    QCOMPARE(b.puerto.escrituras.size(), base.puerto.escrituras.size());  // nothing ran
    b.v->mostrarPanel(true);
    b.clic("cmdVistaReal");
    QVERIFY(lienzo->vistaReal());
    QCOMPARE(lienzo->grab().toImage(), antes);
  }

  // Ajustar fits the whole path and the work area, also where they reach
  // past the canvas; the area is outlined, drill holes follow the tool.
  void ajustarAreaYTaladros() {
    Banco b;
    QVERIFY(b.mostrar());
    VentanaPrincipal& f = b.v->formulario();
    f.ordenCargarArchivo(archivo("g.cnc", "PU600,900;\r\nPD600,900;\r\nPD20000,14000;\r\nSP\r\n"));
    const CapaEnsayo& capa = f.capaEnsayo();
    auto cuenta = [&](QRgb color) {
      return std::count_if(capa.pixeles().begin(), capa.pixeles().end(),
                           [&](const auto& p) { return p.second == color; });
    };
    QCOMPARE(cuenta(CapaEnsayo::kColorArea), 0);
    const auto anillo = cuenta(CapaEnsayo::kColorTaladro);
    QVERIFY(anillo > 0);
    b.v->fijarDiametroHerramienta(5.0);  // 100 units across at 40 a mm
    QVERIFY(cuenta(CapaEnsayo::kColorTaladro) > anillo);
    b.v->fijarDiametroHerramienta(std::nullopt);
    QCOMPARE(cuenta(CapaEnsayo::kColorTaladro), anillo);

    b.v->fijarAreaTrabajo(QSizeF(24000, 3000));
    QVERIFY(cuenta(CapaEnsayo::kColorArea) > 0);
    b.clic("cmdAjustar");
    auto* lienzo = b.control<VistaLienzo>("Picture1");
    QVERIFY(lienzo->zoom() < 1);
    const QRectF caja = capa.extension();
    const QRectF vista(caja.topLeft() * lienzo->zoom() + lienzo->desplazamiento(),
                       caja.size() * lienzo->zoom());
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(lienzo->contentsRect().size())).contains(vista));
    QVERIFY(caja.width() * lienzo->zoom() > 0.9 * lienzo->contentsRect().width());
    // The outline stays with no program.
    b.clic("cmdLimpiar");
    QVERIFY(cuenta(CapaEnsayo::kColorArea) > 0);
  }

  // The machine profile a user writes: the sliders start at its speeds, the
  // log names it at start, and a program that leaves its area is warned of
  // at load and again when a scale change brings it back out. Without a
  // file, the log says none and the sliders start at 6 and 8.
  void perfilDeLaMaquina() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QByteArray antesXdg = qgetenv("XDG_CONFIG_HOME"), antesMaquina = qgetenv("VELMORA_MAQUINA");
    const bool habiaXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const bool habiaMaquina = qEnvironmentVariableIsSet("VELMORA_MAQUINA");
    auto leer = [&](PerfilMaquina& p) {
      qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
      qunsetenv("VELMORA_MAQUINA");
      std::string error;
      const bool bien = cargarPerfil(p, error);
      if (habiaXdg) qputenv("XDG_CONFIG_HOME", antesXdg); else qunsetenv("XDG_CONFIG_HOME");
      if (habiaMaquina) qputenv("VELMORA_MAQUINA", antesMaquina);
      return bien;
    };
    auto velocidades = [](Banco& b) {
      return std::pair(b.control<QScrollBar>("hscPerforacion")->value(),
                       b.control<QScrollBar>("hscDesplazamiento")->value());
    };

    PerfilMaquina vacio;
    QVERIFY(leer(vacio));
    QVERIFY(!vacio.usado());
    {
      Banco b(nullptr, &vacio);
      QCOMPARE(velocidades(b), std::pair(6, 8));
      QCOMPARE(b.mensajes(), std::vector<std::string>{"Perfil de máquina: ninguno"});
    }

    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("velmora")));
    QFile ini(config.filePath(QStringLiteral("velmora/maquina.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[maquina]\n; the bench plotter\narea_mm = 100x50\n"
              "velocidad_perforacion = 3\nvelocidad_desplazamiento = 12\n");
    ini.close();
    PerfilMaquina p;
    QVERIFY(leer(p));
    QVERIFY(p.usado());
    Banco b(nullptr, &p);
    QCOMPARE(velocidades(b), std::pair(3, 12));
    QCOMPARE(b.mensajes(), std::vector<std::string>{textoPerfil(p)});
    QVERIFY(b.control<QPlainTextEdit>("txtMensajes")->toPlainText().contains(QString::fromStdString(p.ruta)));

    // 4000 x 2000 units at 40 a mm; line 2 goes to X 5000.
    b.v->formulario().ordenCargarArchivo(archivo("fuera.cnc", "PU100,100;\r\nPD5000,100;\r\nPU0,0;\r\nSP\r\n"));
    std::vector<std::string> avisos = b.mensajes(NivelMensaje::Aviso);
    QCOMPARE(avisos.size(), size_t{1});
    QVERIFY(avisos[0].starts_with("La línea 2 \"PD5000,100;\" sale del área de trabajo de 4000 x 2000"));
    // At scale 2 the first line out is the same: not told again, nor while
    // the scale is typed.
    auto* escala = b.control<QLineEdit>("txtEscala");
    for (const char* t : {"2", "2.", "2.0"}) escala->setText(QString::fromLatin1(t));
    QCOMPARE(b.mensajes(NivelMensaje::Aviso), avisos);
    b.clic("cmdLimpiar");  // a load adds to the list
    b.v->formulario().ordenCargarArchivo(archivo("dentro.cnc", "PU100,100;\r\nPD1500,100;\r\nPU0,0;\r\nSP\r\n"));
    QVERIFY(b.mensajes(NivelMensaje::Aviso).empty());  // X 3000 at scale 2: inside
    for (const char* t : {"3", "2", "3"}) escala->setText(QString::fromLatin1(t));  // 4500: out, in, out
    avisos = b.mensajes(NivelMensaje::Aviso);
    QCOMPARE(avisos.size(), size_t{2});
    QVERIFY(avisos[0].ends_with("(X 4500, Y 300)."));
    QCOMPARE(avisos[1], avisos[0]);
  }

  // Beside the speeds, their rates and the profile's ramp; at Trazar, a
  // travel speed above the start rate without the ramp, and speed 15 (no
  // wait at all, which the window's port hands the machine), are warned about.
  void ritmosYAvisosDeVelocidad() {
    PerfilMaquina p;
    p.ruta = "maquina.ini";
    p.arranqueMediosPasosS = 1143;
    p.aceleracionMediosPasosS2 = 5000;
    p.mediosPasosZPorMm = 200;
    for (const bool rampa : {false, true}) {
      p.rampa = rampa;
      Banco b(nullptr, &p);
      QVERIFY(b.mostrar());
      b.v->refrescarPanel();
      const QString ritmos = b.control<QLabel>("lblRitmos")->text();
      QVERIFY2(ritmos.contains(QStringLiteral("Perforación 6: 1111 medios pasos/s, 5.56 mm/s")), qPrintable(ritmos));
      QVERIFY2(ritmos.contains(QStringLiteral("Desplazamiento 8: 1429 medios pasos/s, 35.7 mm/s")), qPrintable(ritmos));
      QCOMPARE(ritmos.contains(QStringLiteral("Con rampa de 1143 medios pasos/s a 5000 medios pasos/s²")), rampa);
      b.v->formulario().ordenCargarArchivo(archivo("corto.cnc", "PU10,10;\r\nPU0,0;\r\nSP\r\n"));
      // The ramp's share of the time follows the travel speed.
      const int64_t rampaAntes = b.v->formulario().ensayo().total.unidadesRampa;
      QCOMPARE(rampaAntes > 0, rampa);
      b.control<QScrollBar>("hscDesplazamiento")->setValue(12);
      QCOMPARE(b.v->formulario().ensayo().total.unidadesRampa != rampaAntes, rampa);
      b.control<QScrollBar>("hscDesplazamiento")->setValue(8);
      b.clic("cmdTrazar");
      std::vector<std::string> avisos = b.mensajes(NivelMensaje::Aviso);
      QCOMPARE(avisos.size(), size_t{rampa ? 0u : 1u});
      if (!rampa) QVERIFY(avisos[0].starts_with("La velocidad de desplazamiento 8 da 1429 medios pasos/s, más que los 1143"));
      QTRY_VERIFY(!b.v->formulario().sesion().relojEncendido());
      b.control<QScrollBar>("hscDesplazamiento")->setValue(15);
      b.v->refrescarPanel();
      QVERIFY(b.control<QLabel>("lblRitmos")->text().contains(QStringLiteral("Desplazamiento 15: sin espera")));
      b.clic("cmdTrazar");
      avisos = b.mensajes(NivelMensaje::Aviso);
      QVERIFY(!avisos.empty());
      QVERIFY2(avisos.back().starts_with("La velocidad de desplazamiento 15 no espera entre pasos"), avisos.back().c_str());
    }
  }

  // With an empty profile the window's event log and its session log are
  // those of a window that was handed none, and the runner's log still.
  void perfilVacioSinCambios() {
    const std::string programa = archivo("taladros.cnc", [] {
      QFile f(VELMORA_EJEMPLOS "/taladros.cnc");
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    const PerfilMaquina vacio;
    RegistroMemoria sinPerfil, conVacio;
    Banco a(&sinPerfil.reg), b(&conVacio.reg, &vacio);
    for (Banco* banco : {&a, &b}) {
      QVERIFY(banco->mostrar());
      banco->v->formulario().ordenCargarArchivo(programa);
      banco->clic("cmdTrazar");
      QTRY_VERIFY_WITH_TIMEOUT(!banco->avisos.mensajes.empty(), 20000);
    }
    QVERIFY(!sinPerfil.bytes().isEmpty());
    QCOMPARE(conVacio.bytes(), sinPerfil.bytes());
    QCOMPARE(b.mensajes(std::nullopt, true), a.mensajes(std::nullopt, true));
    for (Banco* banco : {&a, &b}) banco->clic("cmdSalir");
    QCOMPARE(conVacio.bytes(), sinPerfil.bytes());
  }

  // At every load the log names the first tool and the changes, and each
  // hole is drawn at the diameter of the tool named before it (a ring when
  // none gives one).
  void herramientasAlCargar_data() {
    QTest::addColumn<QByteArray>("programa");     // empty: the example drill file, converted
    QTest::addColumn<QString>("mensaje");         // "" for none
    QTest::addColumn<QList<double>>("diametros");  // mm of each hole, 0 for a ring
    QTest::newRow("dos brocas") << QByteArray("CO T1 5.00 mm\r\nPU1000,1000;\r\nPD1000,1000;\r\nPU2000,1000;\r\n"
                                              "PD2000,1000;\r\nPU0,0;\r\nCO T2 10.00 mm\r\nSP\r\n"
                                              "PU3000,1000;\r\nPD3000,1000;\r\nPU0,0;\r\nSP\r\n")
                                << QStringLiteral("Herramienta: T1 5.00 mm; 1 cambio") << QList<double>{5, 5, 10};
    QTest::newRow("pluma y broca") << QByteArray("CO Pluma 1\r\nPU1000,1000;\r\nPD1000,1000;\r\nPU0,0;\r\n"
                                                 "CO T2 4mm\r\nSP\r\nPU2000,1000;\r\nPD2000,1000;\r\nPU0,0;\r\nSP\r\n")
                                   << QStringLiteral("Herramienta: Pluma 1; 1 cambio") << QList<double>{0, 4};
    QTest::newRow("sin nombres") << QByteArray("PU1000,1000;\r\nPD1000,1000;\r\nPU0,0;\r\nSP\r\n") << QString()
                                 << QList<double>{0};
    QTest::newRow("dibujo") << QByteArray() << QStringLiteral("Herramienta: T1 0.800 mm; 2 cambios")
                            << QList<double>{};
  }
  void herramientasAlCargar() {
    QFETCH(QByteArray, programa);
    QFETCH(QString, mensaje);
    QFETCH(QList<double>, diametros);
    Banco b;
    QVERIFY(b.mostrar());
    // A size set before does not stay.
    b.v->fijarDiametroHerramienta(9.0);
    VentanaPrincipal& f = b.v->formulario();
    f.ordenCargarArchivo(programa.isEmpty() ? std::string(VELMORA_EJEMPLOS "/placa.drl") : archivo("h.cnc", programa));
    std::vector<std::string> dichos;
    for (const std::string& m : b.mensajes(NivelMensaje::Informacion))
      if (m.starts_with("Herramienta:")) dichos.push_back(m);
    QCOMPARE(dichos, mensaje.isEmpty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{mensaje.toStdString()});
    if (diametros.isEmpty()) return;

    // Each ring's radius: the farthest hole pixel from its centre, within
    // a box that reaches no other hole.
    const CapaEnsayo& capa = f.capaEnsayo();
    const ImagenLienzo& imagen = f.imagenLienzo();
    std::vector<QPoint> taladros;
    for (const auto& p : capa.pixeles())
      if (p.second == CapaEnsayo::kColorTaladro)
        taladros.emplace_back(int(p.first % uint32_t(capa.ancho())), int(p.first / uint32_t(capa.ancho())));
    QList<double> radios, esperados;
    for (const VerticeEnsayo& v : f.ensayo().vertices) {
      if (v.tipo != VerticeEnsayo::Tipo::Taladro) continue;
      const auto c = CapaEnsayo::pixelDe(v.x, v.y, imagen);
      QVERIFY(c);
      int r = 0;
      for (const QPoint& q : taladros)
        if (std::abs(q.x() - c->x()) < 30 && std::abs(q.y() - c->y()) < 30)
          r = std::max({r, std::abs(q.x() - c->x()), std::abs(q.y() - c->y())});
      radios << r;
      const double mm = diametros.value(esperados.size());
      esperados << (mm > 0 ? std::max(1.0, std::round(mm * 40 / 2 / imagen.twipsPorPixel()))
                           : double(CapaEnsayo::kRadioTaladroPx));
    }
    QCOMPARE(radios.size(), diametros.size());
    for (qsizetype i = 0; i < radios.size(); ++i)
      QVERIFY2(std::abs(radios[i] - esperados[i]) <= 1,
               qPrintable(QStringLiteral("taladro %1: radio %2, no %3").arg(i).arg(radios[i]).arg(esperados[i])));
  }

  // A scale that rounds to 0 and a depth of 0 or below are warned of at load
  // and when they come up while typed, once while they stand; shown in the
  // panel's messages.
  void avisosDeEscalaYProfundidad() {
    Banco b;
    auto* escala = b.control<QLineEdit>("txtEscala");
    auto* profundidad = b.control<QLineEdit>("txtProfundidad");
    const std::string ruta = archivo("a.cnc", "PU100,100;\r\nPD200,100;\r\nSP\r\n");
    b.v->formulario().ordenCargarArchivo(ruta);
    QVERIFY(b.mensajes(NivelMensaje::Aviso).empty());
    for (const char* t : {"0", "0.", "0.4", "0.04"}) escala->setText(QString::fromLatin1(t));
    QCOMPARE(b.mensajes(NivelMensaje::Aviso),
             std::vector<std::string>{"La escala \"0\" se redondea a 0: todos los destinos quedan en 0, 0."});
    escala->setText(QStringLiteral("2"));
    escala->setText(QStringLiteral("0"));
    QCOMPARE(b.mensajes(NivelMensaje::Aviso).size(), size_t{2});
    escala->setText(QStringLiteral("1"));
    for (const char* t : {"0", "-", "-5"}) profundidad->setText(QString::fromLatin1(t));
    QCOMPARE(b.mensajes(NivelMensaje::Aviso).size(), size_t{3});
    QVERIFY(b.mensajes(NivelMensaje::Aviso).back().starts_with("La profundidad \"0\" da 0"));
    QVERIFY(b.control<QPlainTextEdit>("txtMensajes")->toPlainText().contains(QStringLiteral("da 0")));
    // A load tells again what still stands, after its separator.
    b.v->formulario().ordenCargarArchivo(ruta);
    QCOMPARE(b.mensajes(NivelMensaje::Aviso, true),
             std::vector<std::string>{"La profundidad \"-5\" da -5: \"PD\" no baja la herramienta."});
  }

  // Qt's own labels speak Spanish; the filter entries stay as given.
  void dialogoEnCastellano() {
    QVERIFY(instalarTraduccionQt());
    const QStringList filtros = filtrosDialogo("Programas (*.cnc)|*.cnc|All Files (*.*)|*.*");
    QFileDialog dialogo;
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setNameFilters(filtros);
    auto* tipos = dialogo.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(tipos);
    QStringList entradas;
    for (int i = 0; i < tipos->count(); ++i) entradas << tipos->itemText(i);
    QCOMPARE(entradas, filtros);
    auto* botones = dialogo.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(botones);
    QCOMPARE(botones->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
             QStringLiteral("Cancelar"));
  }

  // The panel's times stand each in its own place: elapsed first, then what
  // is left; the bar counts the run's lines.
  void tiemposDelPanel() {
    PanelOperador panel;
    auto* tiempos = panel.findChild<QLabel*>(QStringLiteral("lblTiempos"));
    QVERIFY(tiempos);
    ProgresoMarcha p;
    p.lineasHechas = 3;
    p.lineasMarcha = 11;
    p.transcurridoS = 12.5;
    p.restanteS = 125;
    p.conocido = true;
    panel.fijarProgreso(p);
    QCOMPARE(tiempos->text(), QStringLiteral("Transcurrido 12.5 s, faltan 2 min 05 s"));
    auto* barra = panel.findChild<QProgressBar*>();
    QVERIFY(barra);
    QCOMPARE(barra->maximum(), 11);
    QCOMPARE(barra->value(), 3);
    p.conocido = false;
    panel.fijarProgreso(p);
    QCOMPARE(tiempos->text(), QStringLiteral("Transcurrido 12.5 s"));
  }
};

QTEST_MAIN(PruebasVentanaOperador)
#include "ventana_operador_test.moc"
