// velmora: the operator's window over the machine on the parallel port.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QScreen>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/entradas.h"
#include "app/enlace_puerto.h"
#include "app/opciones.h"
#include "app/opciones_importacion.h"
#include "app/perfil_ventana.h"
#include "app/salidas.h"
#include "engine/comprobador_bobinas.h"
#include "engine/falla.h"
#include "engine/registro.h"
#include "engine/retardo.h"
#include "app/prioridad.h"
#include "engine/archivo_mensajes.h"
#include "engine/estado_herramienta.h"
#include "engine/senales.h"
#include "engine/diario_trabajo.h"
#include "engine/textos_sistema.h"
#include "port/puerto.h"
#include "import/presupuesto.h"
#include "program/programa.h"
#include "ui/ventana_operador.h"

namespace {

using namespace velmora;

// Ctrl+C, SIGTERM and every other signal that would end the program
// (engine/senales.h). The handler only raises the flag, which the pacing
// wait of a running move reads at every step, and wakes the event loop
// through a pipe; the loop then idles the registers and ends the program.
std::atomic<bool> gParar{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int gTuberiaSenal[2] = {-1, -1};

extern "C" void alRecibirSenal(int senal) {
  const int guardado = errno;
  velmora::anotarSenal(senal);
  gParar.store(true, std::memory_order_relaxed);
  velmora::pedirInterrupcion();  // a drawing being converted stops too
  const char c = 1;
  if (gTuberiaSenal[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(gTuberiaSenal[1], &c, 1);  // a full pipe wakes it already
  }
  errno = guardado;
}

bool instalarSenales() {
  if (::pipe2(gTuberiaSenal, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  return instalarSenalesDeFin(alRecibirSenal, true);
}


struct OpcionesVentana : OpcionesComunes {
  OpcionesVentana() { puerto = "auto"; }
  std::string programa;
  OpcionesImportacion importacion;  // for a drawing named here, chosen in Cargar or dropped
  bool prioridadTiempoReal = false;  // --rt-priority, or the profile's prioridad_tiempo_real
  bool sinDiario = false;           // --no-journal: the runs keep no job journal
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

// The toolkit's options are left out for QApplication, which takes them from
// the whole argv; the rest is ours.
bool analizarOpciones(int argc, char** argv, OpcionesVentana& op, std::string& error,
                      std::string& ayuda) {
  auto app = crearLineaOrdenes(
      "velmora",
      "Uso: velmora [OPCIONES] [PROGRAMA]\n"
      "Abre la ventana del operador; un PROGRAMA nombrado se carga al empezar.\n"
      "Un dibujo (por su extensión) se convierte antes, con las opciones de velmora-convert.\n",
      textoSalidas({kSalidaBien, kSalidaUso, kSalidaPuerto, kSalidaAjuste, kSalidaEscritura,
                    kSalidaSobreEntrada, kSalidaInterrumpida}));
  agregarOpcionesComunes(*app, op);
  agregarOpcionesImportacion(*app, op.importacion);
  app->add_flag("--rt-priority", op.prioridadTiempoReal,
                "el hilo que mueve la máquina, y solo él, con prioridad de tiempo real\n"
                "(SCHED_FIFO), como prioridad_tiempo_real = si en el perfil");
  app->add_flag("--no-journal", op.sinDiario,
                "sin diario del trabajo: tras un corte no se podrá reanudar");
  app->add_option("PROGRAMA", op.programa);
  ayuda = textoAyuda(*app);
  // The machine profile's values are defaults the command line overrides.
  leerPerfilComun(op);
  if (op.errorPerfil.empty()) aplicarPerfil(op.perfil, op.importacion);

  std::vector<std::string> nuestros;
  for (int i = 1; i < argc; ++i) {
    bool llevaValor = false;
    if (!opcionDelToolkit(argv[i], llevaValor)) {
      nuestros.emplace_back(argv[i]);
    } else if (llevaValor) {
      if (i + 1 >= argc) {
        error = std::string("falta el valor de ") + argv[i];
        return false;
      }
      ++i;
    }
  }
  if (!analizarLineaOrdenes(*app, std::move(nuestros), op, error)) return false;
  return op.ayuda || op.version || comprobarOpcionesImportacion(op.importacion, error);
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
  // Ctrl+C or SIGTERM stop a move at its next step, idle both registers
  // (data first, as an "SP" line does) and end the program, the event log
  // flushed. The handler goes in before anything else: a signal that comes
  // early waits in the pipe until the window runs.
  const bool senales = instalarSenales();

  OpcionesVentana op;
  std::string error, ayuda;
  const bool leida = analizarOpciones(argc, argv, op, error, ayuda);
  if (const auto fin = finPorLineaOrdenes("velmora", leida, error, ayuda, op.ayuda, op.version))
    return *fin;
  if (const auto fin = finPorPerfil("velmora", op.errorPerfil)) return *fin;

  if (const auto pisada = entradaPisada(op.eventos, archivosDeEntrada(op.programa))) {
    std::fprintf(stderr, "velmora: %s\n", mensajeSeguro(textoSalidaSobreEntrada("--events", op.eventos, *pisada)).c_str());
    return kSalidaSobreEntrada;
  }
  ArchivoEventos archivoEventos;
  if (!archivoEventos.abrir(op.eventos, error, &gParar)) {
    std::fprintf(stderr, "velmora: %s\n", mensajeSeguro(error).c_str());
    return senalRecibida() != 0 ? estadoPorSenal() : kSalidaEscritura;
  }
  std::FILE* const log = archivoEventos.archivo();
  RegistroEventos registro(log);

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
  QApplication::setFont(fuenteVentana());
  PuertoDiferido puerto(op.puerto);
  // The wait ends as soon as the flag rises, even within a step's pacing.
  RetardoCalibrado retardo(op.unidadUs, &gParar);
  // The first write binds the port; it runs off this thread and is waited
  // for at most 5 s, or until a signal comes.
  PuertoEnlaceAcotado enlace(puerto, gParar, senales ? gTuberiaSenal[0] : -1,
                             [&puerto] { puerto.tomarEnEsteHilo(); });
  // Every byte the window writes passes the coil check first, and is timed
  // once written, so the pacing runs relative to it and each step's delay is
  // accounted.
  PuertoVigilado vigilado(enlace);
  PuertoPuntual puntual(vigilado, retardo.pasos(), retardo.reloj());
  instalarTraduccionQt();  // Qt's own dialog labels in Spanish, where installed
  VentanaOperador principal(EntornoVentana{puntual, retardo, nullptr, nullptr,
                                           log ? &registro : nullptr, op.unidadUs, &gParar, &vigilado, &puntual});
  VentanaPrincipal& ventana = principal.formulario();
  aplicarPerfilVentana(principal, op.perfil);

  std::unique_ptr<QSocketNotifier> avisoSenal;
  bool porSenal = false;
  bool enlazado = false;  // the idle writes of start-up were made
  if (senales) {
    avisoSenal = std::make_unique<QSocketNotifier>(gTuberiaSenal[0], QSocketNotifier::Read);
    QObject::connect(avisoSenal.get(), &QSocketNotifier::activated, &app, [&] {
      char c[16];
      while (::read(gTuberiaSenal[0], c, sizeof c) > 0) {
      }
      // Every signal ends the loop it finds, the window's or a box's: one
      // that came while a conversion ran may have found only the
      // conversion's.
      if (porSenal) {
        QCoreApplication::quit();
        return;
      }
      porSenal = true;
      // Here no move runs: the flag has stopped the one that ran, and the
      // event loop only turns between ticks. A message box may hold a
      // nested loop; it closes too.
      if (enlazado) ventana.terminarPorSenal();
      QApplication::closeAllWindows();
      QCoreApplication::quit();
    });
  }

  // A bind still blocked on its thread holds the port object: the program
  // then ends without unwinding, the log flushed.
  const auto acabar = [&](int estado) {
    if (log) registro.vaciar();
    if (std::string e; !archivoEventos.cerrar(e)) {
      std::fprintf(stderr, "velmora: %s\n", mensajeSeguro(e).c_str());
      if (estado == kSalidaBien) estado = kSalidaEscritura;
    }
    if (enlace.colgado()) {
      std::fflush(nullptr);
      std::_Exit(estado);
    }
    return estado;
  };
  try {
    ventana.iniciar();
    enlazado = true;
  } catch (const Falla& f) {
    if (f.tipo() == TipoFalla::Interrupcion) return acabar(estadoPorSenal());
    std::fprintf(stderr, "velmora: %s\n", mensajeSeguro(f.what()).c_str());
    // A signal closes the box too; the port stays unusable all the same.
    QMessageBox::critical(nullptr, QStringLiteral("Velmora"),
                          QStringLiteral("No se puede usar el puerto de la máquina:\n%1\n\n"
                                         "El programa termina sin escribir nada en el puerto.")
                              .arg(QString::fromStdString(f.what())));
    return acabar(kSalidaPuerto);
  }
  ventana.mostrarMaquina(textoMaquina(puerto));
  // Real-time priority for the motion thread alone; the pacing then sleeps
  // through its longer waits, so the thread never holds a core for long.
  // The log says whether it was obtained, asked for or not.
  const bool pedirPrioridad = op.prioridadTiempoReal || op.perfil.prioridadTiempoReal.value_or(false);
  int errorPrioridad = 0;
  if (pedirPrioridad) {
    errorPrioridad = ventana.pedirTiempoReal(kPrioridadFifo);
    retardo.dormirEsperasLargas(true);
  }
  // Where the tool stood when the window last ended, from the state folder.
  const std::string carpeta = carpetaEstado();
  const std::optional<HerramientaGuardada> herramienta = leerHerramienta(carpeta);

  // The port's job journal, opened now that the port's lock is held. One
  // that cannot be written ends the program before anything moves; a bad
  // one goes aside; an interrupted job is offered before any load.
  std::string errorDiario;
  std::unique_ptr<DiarioTrabajo> diario =
      op.sinDiario ? nullptr
                   : DiarioTrabajo::abrir(carpetaTrabajo(), clavePuerto(op.puerto) + ".trabajo", errorDiario);
  if (!diario && !op.sinDiario) {
    std::fprintf(stderr, "velmora: no se puede escribir el diario del trabajo: %s\n", errorDiario.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Velmora"),
                          QStringLiteral("No se puede escribir el diario del trabajo:\n%1\n\n"
                                         "El programa termina sin mover nada.")
                              .arg(QString::fromStdString(errorDiario)));
    return acabar(kSalidaEscritura);
  }
  std::string avisoDiario;
  if (diario && diario->leido().estado == EstadoDiario::Malo) {
    avisoDiario = "El diario del trabajo " + diario->ruta() + " no sirve: " + diario->leido().defecto +
                  "; queda aparte como " + diario->ruta() + ".malo y no se reanuda.";
    if (!diario->apartar(errorDiario)) {
      std::fprintf(stderr, "velmora: no se puede escribir el diario del trabajo: %s\n", errorDiario.c_str());
      return acabar(kSalidaEscritura);
    }
  }
  ventana.fijarImportacion(op.importacion);
  bool reanudado = false;
  if (diario && diario->leido().estado == EstadoDiario::Valido) {
    const TrabajoLeido trabajo = diario->leido();
    QMessageBox oferta(QMessageBox::Question, QStringLiteral("Velmora"),
                       QString::fromStdString(textoTrabajoInterrumpido(trabajo) + ". ¿Reanudar?"),
                       QMessageBox::Yes | QMessageBox::No);
    oferta.setInformativeText(QStringLiteral(
        "Antes de reanudar, compruebe que la herramienta sigue donde se detuvo y que nada se movió a mano."));
    if (oferta.exec() == QMessageBox::Yes) {
      ventana.fijarDiario(diario.get());
      std::string motivo;
      reanudado = ventana.reanudarTrabajo(trabajo, motivo);
      if (!reanudado)
        QMessageBox::warning(nullptr, QStringLiteral("Velmora"),
                             QStringLiteral("No se reanuda el trabajo: %1.\nEl diario se conserva.")
                                 .arg(QString::fromStdString(motivo)));
    } else {
      diario->borrar();  // declined: nothing is left to resume
    }
  }

  // Loaded as Cargar loads; a file that cannot be read leaves the list empty
  // and is told in a warning box once the window shows, and on the standard
  // error.
  if (!op.programa.empty() && !reanudado) {
    const ResultadoCarga carga = ventana.cargarAlEmpezar(op.programa);
    if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas)
      std::fprintf(stderr, "velmora: %s: %s\n", mensajeSeguro(op.programa).c_str(), mensajeSeguro(describirCarga(carga)).c_str());
  }
  // A signal during the start's load (a drawing being converted) ended the
  // load's own loop; the window's never starts.
  if (porSenal) return acabar(estadoPorSenal());
  // After the start's load, which begins the log afresh.
  principal.anunciar(textoPerfil(op.perfil));
  if (!avisoDiario.empty()) ventana.sesion().anotar(NivelMensaje::Aviso, avisoDiario);
  ventana.fijarDiario(diario.get());
  if (herramienta && !reanudado) ventana.sesion().restaurarHerramienta(herramienta->z, herramienta->profundidad);
  principal.anunciar(textoPrioridad(pedirPrioridad, errorPrioridad));

  if (const QScreen* pantalla = principal.screen()) principal.caberEn(pantalla->availableGeometry());
  principal.show();
  const int estado = app.exec();
  principal.close();
  // Salir and closing leave the tool where it is: the next start says so.
  if (!ventana.enMovimiento())
    guardarHerramienta(carpeta, {ventana.estado().posZ, ventana.estado().profundidad});
  return acabar(porSenal ? estadoPorSenal() : estado);
}
