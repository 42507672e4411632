// velmora: the operator's window over the machine on the parallel port.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/opciones.h"
#include "engine/falla.h"
#include "engine/registro.h"
#include "engine/retardo.h"
#include "port/puerto.h"
#include "program/programa.h"
#include "ui/ventana.h"

namespace {

using namespace velmora;

enum EstadoSalida : int {
  kSalidaBien = 0,
  kSalidaPuerto = 1,  // the port cannot be bound: nothing was written
  kSalidaUso = 2,     // a bad option, or an event log that cannot be written
};

const char* const kAyuda =
    "Uso: velmora [OPCIONES] [PROGRAMA]\n"
    "Abre la ventana del operador; un PROGRAMA nombrado se carga al empezar.\n"
    "\n"
    "  --port PUERTO        auto | sim | ppdev[:DISPOSITIVO] | io[:BASE] | lib:RUTA[:SÍMBOLO]\n"
    "                       (auto: el puerto paralelo si lo hay, si no la máquina\n"
    "                       simulada; o VELMORA_PORT)\n"
    "  --pacing-us U        microsegundos por unidad de retardo (10; o VELMORA_PACING_US)\n"
    "  --events ARCHIVO     registro de eventos (- para la salida estándar)\n"
    "  --help               esta ayuda\n"
    "\n"
    "Estado de salida: 0 al salir; 1 el puerto no se puede usar; 2 opción inválida.\n";

struct OpcionesVentana : OpcionesComunes {
  OpcionesVentana() { puerto = "auto"; }
  std::string programa;
  bool ayuda = false;
};

// The toolkit's own options, left for QApplication to take. Qt accepts them
// with one dash or two, and a value either as the next argument or after '='.
bool opcionDelToolkit(std::string_view a, bool& llevaValor) {
  static constexpr std::string_view kConValor[] = {
      "platform", "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
      "qwindowicon", "qwindowtitle",   "session",       "display",  "geometry",
      "title",    "name",               "style",         "stylesheet", "visual"};
  static constexpr std::string_view kSinValor[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                   "sync"};
  if (a.size() < 2 || a[0] != '-') return false;
  a.remove_prefix(a[1] == '-' ? 2 : 1);
  const size_t igual = a.find('=');
  const bool valorPegado = igual != std::string_view::npos;
  const std::string_view nombre = a.substr(0, igual);
  for (std::string_view o : kConValor)
    if (nombre == o) {
      llevaValor = !valorPegado;
      return true;
    }
  if (nombre == "qmljsdebugger" && valorPegado) {
    llevaValor = false;
    return true;
  }
  for (std::string_view o : kSinValor)
    if (a == o) {
      llevaValor = false;
      return true;
    }
  return false;
}

bool analizarOpciones(int argc, char** argv, OpcionesVentana& op, std::string& error) {
  if (!leerEntorno(op, error)) return false;
  for (int i = 1; i < argc; ++i) {
    const LecturaOpcion comun = leerOpcionComun(argc, argv, i, op, error);
    if (comun == LecturaOpcion::Invalida) return false;
    if (comun == LecturaOpcion::Leida) continue;
    const std::string a = argv[i];
    bool llevaValor = false;
    if (a == "--help" || a == "-h") {
      op.ayuda = true;
    } else if (opcionDelToolkit(a, llevaValor)) {
      if (llevaValor) {
        if (i + 1 >= argc) {
          error = "falta el valor de " + a;
          return false;
        }
        ++i;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "opción desconocida: " + a;
      return false;
    } else if (op.programa.empty()) {
      op.programa = a;
    } else {
      error = "sobra el argumento: " + a;
      return false;
    }
  }
  if (op.ayuda) return true;
  return comprobarOpcionesComunes(op, error);
}

// The machine line of the window: a short name for the simulated machine,
// else the port's own words with a capital.
QString textoMaquina(const PuertoDiferido& puerto) {
  if (puerto.simulado()) return QStringLiteral("Máquina simulada");
  QString t = QString::fromStdString(puerto.descripcion());
  if (!t.isEmpty()) t[0] = t[0].toUpper();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl+C or SIGTERM end the program as closing the window does: no port
  // write, the event log flushed. The signals are read from a descriptor in
  // the event loop, so they are blocked before anything else: one that comes
  // early waits there until the window runs.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);
  const int fdSenales = signalfd(-1, &senales, SFD_NONBLOCK | SFD_CLOEXEC);

  OpcionesVentana op;
  std::string error;
  if (!analizarOpciones(argc, argv, op, error)) {
    std::fprintf(stderr, "velmora: %s\n%s", error.c_str(), kAyuda);
    return kSalidaUso;
  }
  if (op.ayuda) {
    std::fputs(kAyuda, stdout);
    return kSalidaBien;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logPropio(nullptr, &std::fclose);
  std::FILE* log = nullptr;
  if (op.eventos == "-") {
    log = stdout;
  } else if (!op.eventos.empty()) {
    logPropio.reset(std::fopen(op.eventos.c_str(), "w"));
    if (!logPropio) {
      std::fprintf(stderr, "velmora: no se puede escribir el registro %s: %s\n", op.eventos.c_str(),
                   std::strerror(errno));
      return kSalidaUso;
    }
    log = logPropio.get();
  }
  RegistroEventos registro(log);

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
  std::unique_ptr<QSocketNotifier> avisoSenal;
  if (fdSenales >= 0) {
    avisoSenal = std::make_unique<QSocketNotifier>(fdSenales, QSocketNotifier::Read);
    QObject::connect(avisoSenal.get(), &QSocketNotifier::activated, &app, [fdSenales] {
      signalfd_siginfo info;
      if (::read(fdSenales, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
      // The message boxes too: one may hold a nested loop, before or inside
      // the main one.
      QApplication::closeAllWindows();
      QCoreApplication::quit();
    });
  }

  PuertoDiferido puerto(op.puerto);
  RetardoCalibrado retardo(op.unidadUs);
  VentanaPrincipal ventana(EntornoVentana{puerto, retardo, nullptr, nullptr, log ? &registro : nullptr});

  try {
    ventana.iniciar();
  } catch (const Falla& f) {
    QMessageBox::critical(nullptr, QStringLiteral("Velmora"),
                          QStringLiteral("No se puede usar el puerto de la máquina:\n%1\n\n"
                                         "El programa termina sin escribir nada en el puerto.")
                              .arg(QString::fromStdString(f.what())));
    return kSalidaPuerto;
  }
  ventana.mostrarMaquina(textoMaquina(puerto));

  // Loaded as Cargar loads; a file that cannot be read leaves the list empty
  // and is only noted on the standard error.
  if (!op.programa.empty()) {
    const ResultadoCarga carga = ventana.cargarArchivo(op.programa);
    if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas)
      std::fprintf(stderr, "velmora: %s: %s\n", op.programa.c_str(), describirCarga(carga).c_str());
  }

  ventana.show();
  const int estado = app.exec();
  ventana.close();  // a signal ends the loop with the window still open
  if (log) registro.vaciar();
  return estado;
}
