// The window program as a process: its command line, and the event log of a
// session ended from outside.
#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The program's state folder for this test run alone.
static QTemporaryDir& estadoPrueba() {
  static QTemporaryDir carpeta;
  return carpeta;
}

// The window program's environment: offscreen, with that state folder, so
// no tool state, log or journal is shared with another test.
static QProcessEnvironment entornoProceso() {
  QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert("QT_QPA_PLATFORM", "offscreen");
  entorno.insert("XDG_STATE_HOME", estadoPrueba().path());
  entorno.remove("VELMORA_TRABAJO");
  return entorno;
}

class PruebasVelmoraPrograma : public QObject {
  Q_OBJECT

  struct ResultadoProceso {
    int estado;
    QString error;
    QString salida;
  };
  static ResultadoProceso correr(const QStringList& argumentos, const QString& puerto = {}) {
    QProcess p;
    QProcessEnvironment entorno = entornoProceso();
    if (puerto.isEmpty())
      entorno.remove("VELMORA_PORT");
    else
      entorno.insert("VELMORA_PORT", puerto);
    entorno.remove("VELMORA_PACING_US");
    p.setProcessEnvironment(entorno);
    p.start(VELMORA_VENTANA, argumentos);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
      return {-1, "no terminó", {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(p.readAllStandardOutput())};
  }

  // Whether the event log "eventos" of folder `dir` is being written: its
  // temporary file beside the name exists.
  static bool registroEmpezado(const QTemporaryDir& dir) {
    return !QDir(dir.path())
                .entryList({QStringLiteral(".eventos.*")}, QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
  }

 private slots:
  void opcionesInvalidas_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("puerto");
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<int>("estado");
    QTest::newRow("desconocida") << QStringList{"--velocidad", "3"} << QString() << "--velocidad" << 2;
    QTest::newRow("sin valor") << QStringList{"--port"} << QString() << "--port" << 2;
    QTest::newRow("puerto") << QStringList{"--port", "paralelo"} << QString() << "paralelo" << 2;
    QTest::newRow("puerto del entorno") << QStringList{} << "usb" << "usb" << 2;
    QTest::newRow("unidad") << QStringList{"--pacing-us", "-1"} << QString() << "--pacing-us" << 2;
    QTest::newRow("dos programas") << QStringList{"a.cnc", "b.cnc"} << QString() << "b.cnc" << 2;
    QTest::newRow("toolkit sin valor") << QStringList{"-style"} << QString() << "-style" << 2;
    // The same status as velmora-run's for a log that cannot be written.
    QTest::newRow("registro") << QStringList{"--events", "/no/existe/registro"} << QString()
                              << "/no/existe/registro" << 6;
  }
  void opcionesInvalidas() {
    QFETCH(QStringList, argumentos);
    QFETCH(QString, puerto);
    QFETCH(QString, mensaje);
    QFETCH(int, estado);
    const ResultadoProceso s = correr(argumentos, puerto);
    QCOMPARE(s.estado, estado);
    QVERIFY2(s.error.startsWith("velmora: ") && s.error.contains(mensaje), qPrintable(s.error));
  }

  // Started with a program named: the idle bytes, the load's clock switch,
  // nothing else; SIGTERM or Ctrl+C idle both registers again, data first,
  // and end it as velmora-run ends, log flushed.
  void registroDeUnaSesion_data() {
    QTest::addColumn<int>("senal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void registroDeUnaSesion() {
    QFETCH(int, senal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString programa = dir.filePath("p.cnc"), registro = dir.filePath("eventos");
    QFile f(programa);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PU0,0;\r\nSP\r\n");
    f.close();

    QProcess p;
    QProcessEnvironment entorno = entornoProceso();
    p.setProcessEnvironment(entorno);
    p.start(VELMORA_VENTANA, {"--port", "sim", "--events", registro, programa});
    QVERIFY(p.waitForStarted());
    // The log is being written (beside its name) once the signals are
    // held for the event loop.
    QTRY_VERIFY(registroEmpezado(dir));
    ::kill(static_cast<pid_t>(p.processId()), senal);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + senal);
    QFile log(registro);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(),
             QByteArray("out 888 0\nout 890 11\nclock off\nout 888 0\nout 890 11\n"));
  }

  // A port whose bind blocks (its driver waits on a FIFO nobody reads): a
  // signal ends the wait at once, with nothing written, status 130; left
  // alone, the wait ends after 5 s with the reason on the standard error and
  // in a warning box, which a signal also closes, and status 4.
  void enlaceQueSeCuelga_data() {
    QTest::addColumn<int>("senal");
    QTest::addColumn<bool>("esperarPlazo");
    QTest::addColumn<int>("estado");
    QTest::newRow("SIGTERM en la espera") << int(SIGTERM) << false << 128 + SIGTERM;
    QTest::newRow("SIGINT en la espera") << int(SIGINT) << false << 130;
    QTest::newRow("plazo vencido") << int(SIGTERM) << true << 4;
  }
  void enlaceQueSeCuelga() {
    QFETCH(int, senal);
    QFETCH(bool, esperarPlazo);
    QFETCH(int, estado);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("puerto"), registro = dir.filePath("eventos");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A copy of its own, so that runs side by side do not share the port's
    // lock, which is keyed by the library's path.
    const QString adaptador = dir.filePath("adaptador.so");
    QVERIFY(QFile::copy(VELMORA_ADAPTADOR_BLOQUEANTE, adaptador));

    QProcess p;
    QProcessEnvironment entorno = entornoProceso();
    entorno.insert("VELMORA_PRUEBA_FIFO", fifo);
    p.setProcessEnvironment(entorno);
    p.start(VELMORA_VENTANA,
            {"--port", QStringLiteral("lib:") + adaptador, "--events", registro});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY(registroEmpezado(dir));
    QString error;
    if (esperarPlazo) {
      QTRY_VERIFY_WITH_TIMEOUT((error += QString::fromUtf8(p.readAllStandardError()))
                                   .contains(QStringLiteral("no respondió en 5 s")),
                               30000);
    }
    ::kill(static_cast<pid_t>(p.processId()), senal);
    QVERIFY(p.waitForFinished(30000));
    error += QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), estado);
    QCOMPARE(error.count(QStringLiteral("no respondió")), esperarPlazo ? 1 : 0);
    QFile log(registro);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray());
  }

  // Every signal that would end the window, sent by the port itself at its
  // second write (the start-up's idle bytes): the registers are idled again,
  // data first, the log kept, and the status is 128 + the signal.
  void senalEnUnaEscritura_data() {
    QTest::addColumn<int>("senal");
    for (int senal : {SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGPWR})
      QTest::newRow(strsignal(senal)) << senal;
  }
  void senalEnUnaEscritura() {
    QFETCH(int, senal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString registro = dir.filePath("eventos");
    QProcess p;
    QProcessEnvironment entorno = entornoProceso();
    entorno.insert("VELMORA_LOCK_DIR", dir.path());
    entorno.insert("VELMORA_PRUEBA_SENAL", QStringLiteral("%1:2").arg(senal));
    p.setProcessEnvironment(entorno);
    p.start(VELMORA_VENTANA,
            {"--port", QStringLiteral("lib:") + VELMORA_ADAPTADOR_SENAL, "--events", registro});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + senal);
    QFile log(registro);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("out 888 0\nout 890 11\nout 888 0\nout 890 11\n"));
  }

  // A signal while the start's drawing is converted (a long one): the
  // conversion stops, and the window ends without ever showing, with 128 +
  // the signal, instead of waiting for a signal that no longer comes.
  void senalDuranteLaConversion_data() { registroDeUnaSesion_data(); }
  void senalDuranteLaConversion() {
    QFETCH(int, senal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dibujo = dir.filePath("grande.plt"), registro = dir.filePath("eventos");
    QByteArray hpgl = "IN;";
    for (int i = 0; i < 200000; ++i) {
      const qint64 x = (i * qint64{7919}) % 40000, y = (i * qint64{104729}) % 40000;
      hpgl += "PU" + QByteArray::number(x) + "," + QByteArray::number(y) + ";PD" + QByteArray::number(x + 30) +
              "," + QByteArray::number(y + 17) + ";";
    }
    QFile f(dibujo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(hpgl);
    f.close();

    QProcess p;
    QProcessEnvironment entorno = entornoProceso();
    p.setProcessEnvironment(entorno);
    p.start(VELMORA_VENTANA, {"--port", "sim", "--optimize", "best", "--events", registro, dibujo});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY(registroEmpezado(dir));
    ::kill(static_cast<pid_t>(p.processId()), senal);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + senal);
    QFile log(registro);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith("out 888 0\nout 890 11\n"));
  }

  void ayuda() {
    const ResultadoProceso s = correr({"--help"});
    QCOMPARE(s.estado, 0);
    QVERIFY(s.salida.startsWith("Uso: velmora"));
  }
};

QTEST_GUILESS_MAIN(PruebasVelmoraPrograma)
#include "velmora_programa_test.moc"
