// The run clock on its kernel timer: ticks only while on, none left over
// from before it was switched off or re-armed.
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "ui/reloj_preciso.h"

using velmora::RelojPreciso;

namespace {

// Holds the thread without handling events, as a move does.
void ocupar(std::chrono::microseconds t) {
  const auto fin = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < fin) {
  }
}

}  // namespace

class PruebasRelojPreciso : public QObject {
  Q_OBJECT

 private slots:
  void marchaYParada() {
    RelojPreciso reloj;
    QSignalSpy ticks(&reloj, &RelojPreciso::tick);
    QTest::qWait(10);
    QCOMPARE(ticks.count(), 0);  // off at start

    reloj.encender();
    QTRY_VERIFY(ticks.count() >= 3);
    reloj.apagar();
    const int alApagar = ticks.count();
    QTest::qWait(10);
    QCOMPARE(ticks.count(), alApagar);
  }

  // Expiries that came while the thread was busy are dropped by apagar, and
  // folded into one tick otherwise.
  void expiracionesPendientes() {
    RelojPreciso reloj;
    QSignalSpy ticks(&reloj, &RelojPreciso::tick);
    reloj.encender();
    ocupar(std::chrono::milliseconds(5));
    reloj.apagar();
    QTest::qWait(10);
    QCOMPARE(ticks.count(), 0);

    reloj.encender();
    ocupar(std::chrono::milliseconds(5));
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 1);
    reloj.apagar();
  }

  // Re-arming restarts the period: the tick after a move comes a whole period
  // after its end, however long the move held the thread. A load on the
  // machine can only delay the tick, never bring it forward.
  void encenderReiniciaElPeriodo() {
    using Reloj = std::chrono::steady_clock;
    RelojPreciso reloj;
    Reloj::time_point primerTick{};
    connect(&reloj, &RelojPreciso::tick, [&] {
      if (primerTick == Reloj::time_point{}) primerTick = Reloj::now();
    });
    reloj.encender();
    ocupar(std::chrono::milliseconds(5));
    const Reloj::time_point rearmado = Reloj::now();
    reloj.encender();
    QTRY_VERIFY(primerTick != Reloj::time_point{});
    QVERIFY(primerTick - rearmado >= std::chrono::microseconds(990));
    reloj.apagar();
  }
};

QTEST_GUILESS_MAIN(PruebasRelojPreciso)
#include "reloj_preciso_test.moc"
