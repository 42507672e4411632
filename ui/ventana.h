// The operator's one window (object name "Form1"): the controls, the models
// bound to them, start-up, layout, the run clock's tick and exit. The engine
// and the program-file operations reach the controls only through the models.
//
// Sizes are given in twips and converted with the display's twips per pixel
// (1440 / logical dpi; 15 at 96 dpi).
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/diario_trabajo.h"
#include "engine/ensayo.h"
#include "engine/hilo_movimiento.h"
#include "engine/estado.h"
#include "engine/interprete.h"
#include "engine/maquina.h"
#include "engine/registro.h"
#include "engine/sesion.h"
#include "program/programa.h"
#include "ui/capa_ensayo.h"
#include "ui/dialogo_archivos.h"
#include "ui/imagen_lienzo.h"
#include "import/convertidor.h"
#include "ui/conversion_en_fondo.h"
#include "ui/linea_indicadora.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace velmora {

class AjustesHilo;
class AjustesVentana;
class AvisosHilo;
class AvisosVentana;
class ListaHilo;
class LienzoHilo;
class RelojHilo;
class ListaVentana;
class LienzoVentana;
class RelojPreciso;
class VistaLienzo;

// What the window is handed from outside. The port and the pacing are
// required; a null pointer selects the window's own message boxes and the
// system's open-file dialog, and no event log. Everything must outlive the
// window.
struct EntornoVentana {
  PuertoSalida& puerto;
  Retardo& retardo;
  Avisos* avisos = nullptr;
  DialogoAbrir* dialogo = nullptr;
  RegistroEventos* registro = nullptr;  // the caller logs nothing else into it
  // The length of one pacing unit `retardo` waits (microseconds), for the
  // machine-time estimate.
  double unidadUs = kUnidadRetardoPorDefectoUs;
  // Raised from outside the window's thread (a signal's handler): the move
  // running stops at its next step, as a failure would stop it.
  const std::atomic<bool>* parar = nullptr;
  // The coil check `puerto` writes through, if any (see ModelosSesion).
  PuertoVigilado* vigilancia = nullptr;
  // The timing of `puerto`'s writes, when they wait for real: its late steps
  // are marked on the preview layer.
  PuertoPuntual* puntual = nullptr;
};

// The application's default font, which every control uses: DejaVu Sans
// Condensed (fonts-dejavu-extra) at 7.5 points, the largest size at which
// every caption fits the width and height its control has ("Veloc. de
// Desplazamiento:" is the tightest). At the toolkit's usual 9 points three
// captions are cut.
QFont fuenteVentana();

class VentanaPrincipal final : public QWidget {
  Q_OBJECT

 public:
  explicit VentanaPrincipal(const EntornoVentana& entorno, QWidget* padre = nullptr);
  ~VentanaPrincipal() override;

  // Iniciar, once, before the window is first shown: the idle bytes, whose
  // first write binds the port, then the start speeds. A port that cannot be
  // bound throws its Falla(Puerto) from the first write; nothing is written.
  void iniciar();
  // The sliders' start values that iniciar() sets, when the machine's
  // profile names them; called before iniciar(). Each in 1..15.
  void fijarVelocidadesIniciales(int16_t perforacion, int16_t desplazamiento);
  // The profile's acceleration ramp and the motors' start rate (0: none),
  // for every move, its time and the warnings at Trazar.
  void fijarRampa(std::optional<Rampa> rampa, double arranque);
  double unidadUs() const { return unidadUs_; }  // one pacing unit (us)

  // Loads a program file as Cargar does, without asking for it (a dropped
  // file). The clock goes off, as with Cargar; the preview follows.
  ResultadoCarga ordenCargarArchivo(const std::string& ruta);
  // The same for the program named on the command line; one that cannot be
  // loaded is told in a warning box once the window is shown.
  ResultadoCarga cargarAlEmpezar(const std::string& ruta);

  // The port's job journal, kept by every run of this window: a start
  // (Trazar) writes its header and the session its moments; it is cleared
  // when the run ends at an "SP" or runs out of lines, and by a load or
  // Limpiar. Null keeps none.
  void fijarDiario(DiarioTrabajo* diario);
  // Takes up the journal's interrupted job: its program loaded, its settings
  // in the fields, then on the motion thread at its exact step; after a
  // reboot the line it stopped in is chosen for "Reanudar desde la línea",
  // once the origin is taken again on a mark. False, with the reason, when
  // the program or the pacing unit are not the job's.
  bool reanudarTrabajo(const TrabajoLeido& trabajo, std::string& motivo);
  // A run about to start from the list (Trazar, "Reanudar desde la
  // línea"): the journal's header written for it; false, told, when it
  // cannot be.
  bool empezarDiario();

  // Tells the operator which machine the port drives, in the indicator line
  // between the two frames.
  void mostrarMaquina(const QString& texto);

  // How drawings that Cargar, a drop or the command line name are converted.
  void fijarImportacion(const OpcionesImportacion& op) { convertidor_.opciones = op; }

  // The end asked for by a signal: once the move has stopped (see
  // EntornoVentana::parar), both registers idle, data first as after an
  // "SP" line, then the window closes. A failing write does not hold it.
  void terminarPorSenal();

  // Where the layout takes the window's outer size from (pixels). Alone the
  // form is the window, and its own frame geometry counts; inside a larger
  // window the form's size plus that window's decorations counts, so the
  // form lays out as if it were the whole window.
  void fijarMedidaExterior(std::function<QSize()> medida) { medidaExterior_ = std::move(medida); }
  // Lays out again if the outer size changed since the last layout (a move
  // of the window that holds the form), or always (its restoring).
  void redisponer(bool siempre = false);

  LineaIndicadora& indicador() { return *indicador_; }
  // The last dry run, and the layer drawn from it.
  const ResultadoEnsayo& ensayo() const { return ensayo_; }
  const CapaEnsayo& capaEnsayo() const { return capa_; }
  CapaEnsayo& capaEnsayo() { return capa_; }
  // The dry run's machine time at the present speeds (seconds).
  double tiempoEstimadoS() const;

  double twipsPorPixel() const { return twipsPorPixel_; }
  int pixeles(double twips) const;

  Maquina& maquina() { return sesion_->maquina(); }
  const EstadoMaquina& estado() const { return sesion_->estadoMaquina(); }
  // After an operation on the session from outside the form (a jog from the
  // panel): the canvas shows the move's points, and while idle the preview
  // and the tool's marker follow the new place.
  void trasOperacionExterna();
  // The session the form drives: the panel reads and jogs through it.
  Sesion& sesion() { return *sesion_; }
  const Sesion& sesion() const { return *sesion_; }
  const ImagenLienzo& imagenLienzo() const { return imagen_; }
  RelojPreciso& reloj() { return *reloj_; }
  // True once Salir ran or the window was closed by its frame.
  bool terminado() const { return terminado_; }

  // ---- the motion thread ----

  // Whether a job (a tick's move, a jog, a travel) runs on the motion
  // thread. Meanwhile the session belongs to it: the window reads only the
  // run record, and what the operator does in this window (clicks, keys,
  // the wheel, a resize, closing) waits, then happens in order at its end.
  bool enMovimiento() const { return movimiento_; }
  // Runs `trabajo` on the motion thread, with the form's models captured;
  // `despues` runs on this thread once it is done. Only between jobs.
  void enHilo(std::function<void()> trabajo, std::function<void()> despues = {});
  // "Parada inmediata": the move running stops within one pass with the
  // tool raised; nothing happens when no move runs or one is stopped.
  void pedirParadaInmediata();
  // Asked before Trazar acts (the panel's question about the first tool);
  // false leaves Trazar undone.
  void fijarAntesDeTrazar(std::function<bool()> f) { antesDeTrazar_ = std::move(f); }
  // A widget of this window whose clicks are never held for a move's end
  // (the immediate stop's button).
  void eximir(QWidget* w) { exentos_.push_back(w); }
  // Real-time priority for the motion thread alone; 0 when granted, else
  // the refusal's errno.
  int pedirTiempoReal(int prioridad) { return hilo_->pedirTiempoReal(prioridad); }

 signals:
  // After every load that reached the list (Cargar, a drop, the command
  // line), once the session's messages and the preview follow it.
  void cargaTerminada();
  // After every job of the motion thread, once the form followed it.
  void movimientoTerminado();

 protected:
  void resizeEvent(QResizeEvent* evento) override;
  void moveEvent(QMoveEvent* evento) override;
  void changeEvent(QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;
  void showEvent(QShowEvent* evento) override;
  void dragEnterEvent(QDragEnterEvent* evento) override;
  void dropEvent(QDropEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:

  void crearControles();
  void ordenarFoco();
  void aplicarColoresSistema();
  void redimensionar();
  void alTick();
  template <typename F>
  ResultadoCarga cargarConAviso(CausaPausa causa, F&& carga);
  void trasCarga(const ResultadoCarga& carga);
  void recalcularEnsayo();
  void mostrarResumen();
  void dibujarCapa();
  void seguirHerramienta();
  void alEmpezar(bool desdeElPrincipio);
  void trasTick(const ResultadoTick& r);
  QString textoProgreso() const;
  void salir();
  void reposarYCerrar(bool datosPrimero);
  void terminar();
  template <typename F>
  void atender(F&& accion);
  friend class RetenedorEventos;
  bool retener(QObject* objeto, QEvent* evento);
  void alTerminarMovimiento();
  void liberarRetenidos();
  void trazarEnHilo();
  void continuarEnHilo();

  double twipsPorPixel_;
  ImagenLienzo imagen_;
  bool terminado_ = false;
  bool enTick_ = false;
  bool ocupado_ = false;  // a load or a clear is changing the list
  QSize exteriorDispuesto_;  // the outer size the layout last followed, in pixels
  std::function<QSize()> medidaExterior_;  // empty: this widget's own frame

  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  VistaLienzo* picture1_ = nullptr;
  QPushButton* cmdTrazar_ = nullptr;
  QPushButton* cmdDetener_ = nullptr;
  QPushButton* cmdContinuar_ = nullptr;
  QPushButton* cmdCargar_ = nullptr;
  QPushButton* cmdLimpiar_ = nullptr;
  QPushButton* cmdSalir_ = nullptr;
  QListWidget* lstCodigo_ = nullptr;
  QLineEdit* txtEscala_ = nullptr;
  QLineEdit* txtProfundidad_ = nullptr;
  QScrollBar* hscPerforacion_ = nullptr;
  QScrollBar* hscDesplazamiento_ = nullptr;
  QLabel* label8_ = nullptr;
  QLabel* label9_ = nullptr;
  LineaIndicadora* indicador_ = nullptr;

  double unidadUs_;
  int16_t perforacionInicial_;
  int16_t desplazamientoInicial_;
  ResultadoEnsayo ensayo_;
  CapaEnsayo capa_;
  QElapsedTimer marcha_;  // since the run's start, for the time taken
  bool enMarcha_ = false;  // a run started and not yet ended or stopped
  DiarioTrabajo* diario_ = nullptr;  // the port's job journal, or none
  PuertoPuntual* puntual_ = nullptr;  // the late steps' places, when the waits are real
  size_t tardiosMostrados_ = 0;       // of them, those on the preview layer
  std::string rutaPrograma_;         // the file of the last load
  // The job is over: the journal holds nothing to resume.
  void soltarDiario();
  QString avisoAlMostrar_;  // a command-line load's failure, for the first showing

  std::unique_ptr<ListaVentana> lista_;
  std::unique_ptr<AjustesVentana> ajustes_;
  std::unique_ptr<LienzoVentana> lienzo_;
  std::unique_ptr<AvisosVentana> avisosPropios_;
  std::unique_ptr<DialogoArchivos> dialogoPropio_;
  std::unique_ptr<RelojPreciso> reloj_;
  DialogoAbrir* dialogo_ = nullptr;
  ConvertidorImportacion convertidor_;
  ConvertidorEnFondo convertidorEnFondo_{convertidor_, this};  // the loads convert through it
  bool cargaInicial_ = false;  // the command line's load: its warning waits for the window
  RegistroEventos* registro_ = nullptr;

  std::unique_ptr<ListaHilo> listaHilo_;
  std::unique_ptr<AjustesHilo> ajustesHilo_;
  std::unique_ptr<RelojHilo> relojHilo_;
  std::unique_ptr<LienzoHilo> lienzoHilo_;
  std::unique_ptr<AvisosHilo> avisosHilo_;
  std::unique_ptr<PuertoSalida> puertoHilo_;
  std::unique_ptr<QObject> retenedor_;
  bool movimiento_ = false;
  uint64_t trabajo_ = 0;  // the job handed over last, so its end is handled once
  std::function<void()> despues_;
  std::function<bool()> antesDeTrazar_;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> enEspera_;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> retenidos_;
  std::vector<QPointer<QWidget>> exentos_;
  bool redimensionPendiente_ = false;
  bool cierrePendiente_ = false;
  int senalPendiente_ = 0;  // 1: the stop a signal asked for waits for the move

  std::unique_ptr<Sesion> sesion_;
  // Declared last, so it ends first: its job may still use everything
  // above. (The port's wrapper above refers to it and is never used after.)
  std::unique_ptr<HiloMovimiento> hilo_;
  CausaPausa causaCarga_ = CausaPausa::Carga;  // a drop's load pauses as a drop
};

}  // namespace velmora
