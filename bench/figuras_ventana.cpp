// The window's figures: loading into the real list box, the preview of a
// long program, one point on the canvas image, the window program's resident
// memory, the run clock's delay from a move's end to the next tick while
// the window runs a program, and one refresh of the panel's position. They run offscreen unless a platform is chosen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/prioridad.h"
#include "bench/figuras.h"
#include "engine/retardo.h"
#include "port/puerto.h"
#include "ui/imagen_lienzo.h"
#include "ui/reloj_preciso.h"
#include "ui/ventana.h"
#include "ui/ventana_operador.h"

namespace velmora {
namespace {

int gArgc = 0;
char** gArgv = nullptr;

// Made once and never destroyed: the figures leave windows and clocks behind
// that must not outlive it.
QApplication& aplicacion() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(gArgc, gArgv);
  }();
  return *app;
}

// The program's window on the simulated machine in virtual time, the panel
// shown beside the form, started and shown as the program shows it.
struct VentanaMostrada {
  PuertoSimulado puerto;
  RetardoVirtual retardo;
  VentanaOperador principal{EntornoVentana{puerto, retardo}};
  VentanaPrincipal& ventana = principal.formulario();
  VentanaMostrada() {
    ventana.iniciar();
    principal.show();
    QApplication::processEvents();
  }
};

// Sees the end message; shows nothing.
struct AvisosFin final : Avisos {
  bool fin = false;
  void mensajeFinal(const std::string&) override { fin = true; }
  void advertencia(const std::string&) override {}
};

// The program's window on the simulated machine over `retardo`, started
// (`antes` runs then), shown with its panel, and the program at `ruta`
// loaded, the file removed.
struct VentanaConTrabajo {
  PuertoSimulado puerto;
  AvisosFin avisos;
  VentanaOperador principal;
  VentanaPrincipal& ventana = principal.formulario();
  VentanaConTrabajo(Retardo& retardo, const std::string& ruta,
                    const std::function<void(VentanaPrincipal&)>& antes = {})
      : principal(EntornoVentana{puerto, retardo, &avisos}) {
    ventana.iniciar();
    if (antes) antes(ventana);
    principal.show();
    ventana.ordenCargarArchivo(ruta);
    std::remove(ruta.c_str());
  }
  void esperarFin() {
    while (!avisos.fin) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
};

void cargaVentana() {
  aplicacion();
  const std::string ruta = archivoTemporal("velmora-bench-ventana-32768.cnc");
  escribirPrograma32768(ruta);
  double mejor = 1e30;
  for (int intento = 0; intento < 3; ++intento) {
    VentanaMostrada v;
    QElapsedTimer t;
    t.start();
    v.ventana.ordenCargarArchivo(ruta);
    mejor = std::min(mejor, t.nsecsElapsed() / 1e6);
  }
  std::remove(ruta.c_str());
  imprimirFigura("gui_load_32768_ms", mejor, "ms");
}

// The dry run and the preview layer of a 32,768-line program, as an edit of
// the scale field starts them, up to the canvas painted with the layer.
void vistaPrevia() {
  aplicacion();
  const std::string ruta = archivoTemporal("velmora-bench-vista-32768.cnc");
  escribirPrograma32768(ruta);
  VentanaMostrada v;
  VentanaPrincipal& ventana = v.ventana;
  ventana.ordenCargarArchivo(ruta);
  std::remove(ruta.c_str());
  auto* escala = ventana.findChild<QLineEdit*>(QStringLiteral("txtEscala"));
  auto* lienzo = ventana.findChild<QWidget*>(QStringLiteral("Picture1"));
  if (!escala || !lienzo || ventana.ensayo().lineas != 32768) {
    std::fprintf(stderr, "velmora-bench: la vista previa no se pudo medir\n");
    return;
  }
  double mejor = 1e30;
  for (int intento = 0; intento < 5; ++intento) {
    QElapsedTimer t;
    t.start();
    // The same number each time, so every dry run does the same work.
    escala->setText(intento % 2 ? QStringLiteral("1") : QStringLiteral("1 "));
    lienzo->repaint();
    mejor = std::min(mejor, t.nsecsElapsed() / 1e6);
  }
  imprimirFigura("preview_32768_ms", mejor, "ms");
}

void puntoLienzo() {
  // A walk of points over the whole canvas and a little beyond it, made
  // beforehand, handed through the sink interface as the move routine does.
  ImagenLienzo imagen;
  imagen.ajustarOrigen();
  Lienzo& lienzo = imagen;
  std::vector<std::pair<float, float>> puntos(1 << 16);
  float x = 0, y = 0;
  for (auto& p : puntos) {
    x = x > 9000 ? 0 : x + 0.7f;
    y = y < -8000 ? 0 : y - 0.3f;
    p = {x, y};
  }
  constexpr int kVueltas = 300;
  double mejor = 1e30;
  for (int intento = 0; intento < 3; ++intento) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int v = 0; v < kVueltas; ++v)
      for (const auto& [px, py] : puntos) lienzo.marcarPunto(px, py, kRojo);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    mejor = std::min(mejor, ns / (static_cast<double>(kVueltas) * puntos.size()));
  }
  imprimirFigura("plot_point_ns", mejor, "ns");
}

void memoriaVentana() {
  // The window program beside this one, on the simulated machine.
  char propio[4096];
  const ssize_t n = readlink("/proc/self/exe", propio, sizeof propio - 1);
  if (n <= 0) return;
  propio[n] = '\0';
  std::string programa(propio);
  programa = programa.substr(0, programa.rfind('/') + 1) + "velmora";
  // With an empty machine profile, so the figure is the same on any machine.
  char sinPerfil[] = "/tmp/velmora-bench-XXXXXX";
  if (!mkdtemp(sinPerfil)) return;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", sinPerfil, 1);
    // Nor the state or work folders of this machine: no kept tool state or
    // journal changes what it starts with.
    setenv("XDG_STATE_HOME", sinPerfil, 1);
    setenv("VELMORA_TRABAJO", sinPerfil, 1);
    unsetenv("VELMORA_MAQUINA");
    execl(programa.c_str(), programa.c_str(), "--port", "sim", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  double mb = -1;
  std::ifstream estado("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(estado, linea);)
    if (linea.rfind("VmRSS:", 0) == 0) mb = std::atof(linea.c_str() + 6) / 1024.0;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::error_code e;
  std::filesystem::remove_all(sinPerfil, e);
  if (mb < 0) {
    std::fprintf(stderr, "velmora-bench: no se pudo medir %s\n", programa.c_str());
    return;
  }
  imprimirFigura("gui_idle_rss_mb", mb, "MB");
}

// Waits nothing; remembers when the last wait of a move came, which is when
// the move switches the clock on again.
struct RetardoMarcado final : Retardo {
  std::chrono::steady_clock::time_point ultima{};
  bool nueva = false;  // a wait since the clock's last expiry
  void esperar(int16_t) override {
    ultima = std::chrono::steady_clock::now();
    nueva = true;
  }
};

// Sees the clock's expiry reach the event loop, before the tick runs: the
// time since the last move's last wait is the clock's delay.
struct VigiaExpiracion final : QObject {
  RetardoMarcado& retardo;
  std::vector<double> demoras;
  explicit VigiaExpiracion(RetardoMarcado& r) : retardo(r) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::SockAct && retardo.nueva) {
      retardo.nueva = false;
      demoras.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                                  retardo.ultima)
                            .count());
    }
    return false;
  }
};

// The window runs 2,000 tool-down lines with the preview layer shown, the
// progress line updated after every line and the canvas repainted after
// every move; the delay from each move's end, when it switches the clock
// on, to the clock's expiry reaching the event loop.
void periodoReloj() {
  aplicacion();
  const std::string ruta = archivoTemporal("velmora-bench-reloj.cnc");
  {
    std::ofstream f(ruta, std::ios::binary);
    for (int i = 0; i < 2000; ++i) f << "PD" << 150 + i % 4000 << "," << 1500 + i % 7 << ";\r\n";
    f << "SP\r\n";
  }
  RetardoMarcado retardo;
  VentanaConTrabajo v(retardo, ruta, [](VentanaPrincipal& ventana) {
    ventana.findChild<QLineEdit*>(QStringLiteral("txtProfundidad"))->setText(QStringLiteral("0"));
  });
  VentanaOperador& principal = v.principal;
  VentanaPrincipal& ventana = v.ventana;
  AvisosFin& avisos = v.avisos;
  VigiaExpiracion vigia(retardo);
  auto* notificador = ventana.reloj().findChild<QSocketNotifier*>();
  if (!notificador) return;
  notificador->installEventFilter(&vigia);
  ventana.maquina().lista.fijarIndice(0);
  ventana.findChild<QPushButton*>(QStringLiteral("cmdTrazar"))->click();
  while (!avisos.fin) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::vector<double>& demoras = vigia.demoras;
  // The panel followed the tool to the last line's target.
  auto* x = principal.findChild<ValorPanel*>(QStringLiteral("lblPosX"));
  const bool siguio = x && x->texto().startsWith(QString::number(ventana.sesion().posicion().x, 'f', 0));
  if (demoras.size() < 1000 || ventana.indicador().parte(LineaIndicadora::Parte::Progreso).isEmpty() ||
      ventana.capaEnsayo().vacia() || !principal.panelVisible() || !siguio) {
    std::fprintf(stderr, "velmora-bench: el periodo del reloj no se pudo medir\n");
    return;
  }
  std::sort(demoras.begin(), demoras.end());
  imprimirFigura("tick_period_median_us", demoras[demoras.size() / 2], "us");
}

// One refresh of the panel's position, as after every tick of a run: new
// X, Y and Z texts, and the position box painted with them.
void actualizacionPanel() {
  aplicacion();
  VentanaMostrada v;
  PanelOperador& panel = v.principal.panel();
  auto* caja = panel.findChild<QWidget*>(QStringLiteral("grpPosicion"));
  if (!caja) return;
  constexpr int kVeces = 2000;
  std::vector<double> us;
  us.reserve(kVeces);
  for (int i = 0; i < kVeces; ++i) {
    const PosicionHerramienta p{150.0f + i, 3000.0f - i, static_cast<int16_t>(i % 2 ? 100 : 0)};
    const auto t0 = std::chrono::steady_clock::now();
    panel.fijarPosicion(p);
    caja->repaint();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  imprimirFigura("panel_update_us", us[us.size() / 2], "us");
}

// Counts the paints of the panel's X value.
struct ContadorPinturas final : QObject {
  int pinturas = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++pinturas;
    return false;
  }
};

// A 20,000-unit stroke at travel speed 8 on the simulated machine, paced in
// real time: the panel's X value repaints per second of the move.
void refrescoDuranteMovimiento() {
  aplicacion();
  const std::string ruta = archivoTemporal("velmora-bench-trazo.cnc");
  std::ofstream(ruta, std::ios::binary) << "PU20000,0;\r\nSP\r\n";
  RetardoCalibrado retardo;
  VentanaConTrabajo v(retardo, ruta);
  VentanaPrincipal& ventana = v.ventana;
  auto* x = v.principal.findChild<QWidget*>(QStringLiteral("lblPosX"));
  if (!x) return;
  ContadorPinturas contador;
  x->installEventFilter(&contador);
  ventana.findChild<QPushButton*>(QStringLiteral("cmdTrazar"))->click();
  // From the first pass of the long move to its end.
  while (!ventana.enMovimiento() || ventana.sesion().posicion().x < 1) QApplication::processEvents();
  const int antes = contador.pinturas;
  const auto t0 = std::chrono::steady_clock::now();
  while (ventana.enMovimiento()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int pinturas = contador.pinturas - antes;
  v.esperarFin();
  if (s <= 0) return;
  imprimirFigura("panel_refresh_during_move_hz", pinturas / s, "Hz");
}

// The real-time job of late_run_ratio_loaded run from the window, with
// prioridad_tiempo_real = si (the motion thread at SCHED_FIFO, its longer
// waits asleep) and one busy process per core: the time taken over the
// window's own estimate.
void razonRetrasoVentanaCargada() {
  aplicacion();
  const std::string ruta = escribirTrabajoTiempoReal();
  RetardoCalibrado retardo;
  int negada = 0;
  VentanaConTrabajo v(retardo, ruta, [&](VentanaPrincipal& ventana) {
    negada = ventana.pedirTiempoReal(kPrioridadFifo);
    retardo.dormirEsperasLargas(true);
  });
  VentanaPrincipal& ventana = v.ventana;
  const double previsto = ventana.tiempoEstimadoS();
  CargaProcesadores carga;
  const auto t0 = std::chrono::steady_clock::now();
  ventana.findChild<QPushButton*>(QStringLiteral("cmdTrazar"))->click();
  v.esperarFin();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "  window%s: %.3f s for %.3f s estimated, %zu busy processes\n",
               negada ? " (SCHED_FIFO refused)" : " with SCHED_FIFO", s, previsto, carga.procesos());
  if (previsto > 0) imprimirFigura("window_late_run_ratio_loaded", s / previsto, "x");
}

}  // namespace

void agregarFigurasVentanaTiempoReal(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.emplace_back("window_late_run_ratio_loaded", razonRetrasoVentanaCargada);
}

void agregarFigurasVentana(std::vector<std::pair<std::string, std::function<void()>>>& figuras,
                           int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  figuras.push_back({"gui_load_32768_ms", cargaVentana});
  figuras.push_back({"preview_32768_ms", vistaPrevia});
  figuras.push_back({"plot_point_ns", puntoLienzo});
  figuras.push_back({"gui_idle_rss_mb", memoriaVentana});
  figuras.push_back({"tick_period_median_us", periodoReloj});
  figuras.push_back({"panel_update_us", actualizacionPanel});
  figuras.push_back({"panel_refresh_during_move_hz", refrescoDuranteMovimiento});
}

}  // namespace velmora
