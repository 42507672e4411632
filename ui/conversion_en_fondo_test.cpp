// The window's conversions off its thread: the same program lines as the
// converter's own, a progress box that cancels a long one, and a stop asked
// by Ctrl+C or SIGTERM.
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "import/presupuesto.h"
#include "import/prueba_comun.h"
#include "ui/conversion_en_fondo.h"

using namespace velmora;

namespace {

std::string escribir(const QTemporaryDir& dir, const char* nombre, const std::string& bytes) {
  const std::string ruta = dir.filePath(nombre).toStdString();
  // The temporary stream closes at the end of the statement, so the file is fully written before
  // its path is returned.
  std::ofstream(ruta, std::ios::binary) << bytes;
  return ruta;
}

QProgressDialog* cajaVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* c = qobject_cast<QProgressDialog*>(w); c && c->isVisible()) return c;
  return nullptr;
}

}  // namespace

class PruebasConversionEnFondo : public QObject {
  Q_OBJECT

 private slots:
  void mismasLineasQueElConvertidor() {
    QTemporaryDir dir;
    const std::string ruta = escribir(dir, "a.plt", "IN;PU0,0;PD400,0,400,400;");
    // Two converters, so that the summary left by the direct run can be compared with the one left
    // by the wrapped run.
    ConvertidorImportacion directo, interno;
    QWidget ventana;
    ConvertidorEnFondo enFondo(interno, &ventana);
    std::string esperado, texto, error;
    QVERIFY(directo.convertirRuta(ruta, esperado, error));
    QVERIFY(enFondo.convertirRuta(ruta, texto, error));
    QCOMPARE(texto, esperado);
    QCOMPARE(interno.resumen(), directo.resumen());
    // The budget pointer must be back to null, as it was before the call.
    QVERIFY(interno.opciones.presupuesto == nullptr);
    // A refusal comes back as the converter's own.
    const std::string malo = escribir(dir, "b.svg", "<svg");
    std::string e1, e2;
    QVERIFY(!directo.convertirRuta(malo, texto, e1));
    QVERIFY(!enFondo.convertirRuta(malo, texto, e2));
    QCOMPARE(QString::fromStdString(e2), QString::fromStdString(e1));
  }

  void cancelarYParar_data() {
    QTest::addColumn<bool>("porSenal");
    QTest::newRow("Cancelar") << false;
    QTest::newRow("Ctrl+C o SIGTERM") << true;
  }
  void cancelarYParar() {
    QFETCH(bool, porSenal);
    QTemporaryDir dir;
    const std::string ruta = escribir(dir, "largo.plt", prueba::hpglLargo());
    ConvertidorImportacion interno;
    // The conversion has to outlast kEsperaCaja, or the box never shows and vista stays false.
    interno.opciones.optimizacion = Optimizacion::Mejor;
    QWidget ventana;
    ventana.show();
    ConvertidorEnFondo enFondo(interno, &ventana);
    bool vista = false;
    // Polled until the box is up, then its button pressed (or the stop asked).
    QTimer sondeo;
    sondeo.setInterval(50);
    // convertirRuta blocks this function, but its inner event loop still delivers this timer on
    // the same thread.
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
      QProgressDialog* caja = cajaVisible();
      if (caja == nullptr) return;
      vista = true;
      // Stopped before acting, so the button is pressed or the stop asked only once.
      sondeo.stop();
      if (porSenal) {
        pedirInterrupcion();
      } else {
        const auto botones = caja->findChildren<QPushButton*>();
        // On failure this leaves only the lambda; the conversion then runs on uncancelled and the
        // checks below fail.
        QVERIFY(!botones.isEmpty());
        botones.front()->click();
      }
    });
    sondeo.start();
    std::string texto, error;
    const bool bien = enFondo.convertirRuta(ruta, texto, error);
    // Withdrawn before the checks, because a failing QVERIFY returns at once and would leave the
    // request standing for later conversions.
    olvidarInterrupcion();
    QVERIFY(vista);
    QVERIFY(!bien);
    // A signal stop does not go through the box's cancel, so the converter's own message comes
    // back instead of the wrapper's.
    QCOMPARE(QString::fromStdString(error),
             porSenal ? QStringLiteral("conversión interrumpida") : QStringLiteral("conversión cancelada"));
    QVERIFY(cajaVisible() == nullptr);
  }
};

QTEST_MAIN(PruebasConversionEnFondo)
#include "conversion_en_fondo_test.moc"
