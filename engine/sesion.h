// One operator session, without a window: the state record, the models the
// front end hands in (list, settings, clock, canvas, port, pacing, messages),
// the event log wiring, and every rule of start-up, run control, jogs and exit.
// The window and velmora-run bind it to controls or to a terminal; the dry run
// and the check drive it on the simulated machine.
//
// Everything runs on the front end's one thread, except posicion(), which any
// thread may read while a move holds the session's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ajustes_iniciales.h"
#include "engine/comprobador_bobinas.h"
#include "engine/diario_trabajo.h"
#include "engine/ensayo.h"
#include "engine/herramientas.h"
#include "engine/estado.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/maquina.h"
#include "engine/modelos.h"
#include "engine/puerto_salida.h"
#include "engine/registro.h"
#include "engine/retardo.h"

namespace velmora {

// What the machine is doing, as one word for the operator.
enum class EstadoSesion : uint8_t {
  Parado,      // no run started yet, or the list was cleared with the clock off
  Trazando,    // the run clock is on and lines are running
  EnPausa,     // a run's clock went off by Detener, Cargar, its dialog or a drop
  PausaSP,     // the end message of an "SP" that is not the last line is up
  Terminado,   // an "SP" ended the run
  Detenido,    // a failure stopped the run; motivo() says which
  SinLineas,   // the lines ran out without "SP": the clock is still on, and
               // choosing a line runs it
  ParadaInmediata,  // the operator's stop inside a move: the tool raised, the
                    // move waiting for Continuar (told by the run record only)
};

// Why the clock went off outside a tick.
enum class CausaPausa : uint8_t { Detener, Carga, Dialogo, Soltar };

// The word of a state: "Parado", "Trazando", "En pausa", "Pausa SP",
// "Terminado", "Detenido", "Sin más líneas".
const char* palabraEstado(EstadoSesion estado);

// Where the tool is, in plotter units and Z half-steps.
struct PosicionHerramienta {
  float x = 0;
  float y = 0;
  int16_t z = 0;       // 0 raised; the depth reached otherwise
  bool abajo = false;  // the tool state of the last stroke ("PD")
};

// The run's progress for the operator, from the session's own dry run of the
// run as it was started or resumed.
struct ProgresoMarcha {
  int32_t lineasHechas = 0;   // lines of the run already run
  int32_t lineasMarcha = 0;   // lines from the run's first line to the list's end
  double transcurridoS = 0;   // since the run started, by the session's clock
  double restanteS = 0;       // machine time left from the current line
  bool conocido = false;      // false before any dry run of this list
};

// The one record of the run that the session publishes for every front end
// (the indicator line, the panel, the runner), readable from any thread at
// any time: the motion thread keeps it current during a move.
struct SituacionMarcha {
  EstadoSesion estado = EstadoSesion::Parado;
  std::string texto;          // the state as the operator reads it (textoEstado())
  std::string motivo;         // the stop's reason, when there is one
  int32_t linea = 0;          // the line running or last run, from 1; 0 for none
  int32_t lineasHechas = 0;
  int32_t lineasMarcha = 0;
  double transcurridoS = 0;   // the run's time, pauses left out
  double restanteS = 0;       // machine time left from the line running
  bool conocido = false;      // restanteS comes from a dry run of this list
  PosicionHerramienta posicion;
  double retrasoS = 0;        // how late the run is on its own clock (not yet counted)
  uint64_t revision = 0;      // grows with every publication
};

enum class NivelMensaje : uint8_t {
  Informacion,  // loads, conversions, the origin taken
  Aviso,        // something the operator should check: a warning
  Parada,       // a stop and its reason, a failure, a refused jog
};

struct MensajeSesion {
  std::time_t hora = 0;  // wall-clock time of the entry
  NivelMensaje nivel = NivelMensaje::Informacion;
  std::string texto;     // in full, Spanish
};

// A tick's failure, told once for every front end: which kind, which axis,
// which line and in what words.
struct DescripcionFalla {
  bool hay = false;           // the tick failed (the run is stopped)
  bool interrupcion = false;  // the operator's stop from outside (a signal, Ctrl+C)
  bool ajuste = false;        // the scale text was out of range
  bool puerto = false;        // a port write failed
  char ejeBajoCero = 0;       // 'X' or 'Y' for a move below 0, else 0
  int32_t linea = 0;          // the line read, from 1; 0 for the first blank tick
  std::string causa;          // "el eje X quedaría por debajo de 0", the port's cause...
};
DescripcionFalla describirFalla(const ResultadoTick& r, const EstadoMaquina& e);

// The notice of a load cut at the line limit, for the message log and the
// window's indicator line alike.
std::string avisoLimiteLineas(int32_t lineas);

// What the machine saw, counted as it went: every port write, XY pass, Z
// half-step and pacing unit, start-up and exit included.
struct CuentasSesion {
  int64_t ticks = 0;
  int64_t lineasEjecutadas = 0;  // ticks whose move was called
  int64_t lineasSaltadas = 0;    // comment lines ("CO", no comma) not counted
  int32_t primeraSaltada = 0;    // its line, from 1; 0 for none
  std::string textoPrimeraSaltada;
  int64_t escrituras = 0;
  int64_t pasadasXY = 0;
  int64_t mediosPasosZ = 0;
  int64_t unidadesRetardo = 0;
};

// Where each motor's coil phase stands against the position: the phase
// written for a position p is (⌊p⌋ + offset) mod 8. Trazar makes the present
// place the origin without moving, so the offset takes up the phase the
// motor holds there, and the next step's pattern follows the last one. Zero
// until the first Trazar away from phase 0: every run from rest at the origin
// writes the same bytes as without it.
struct DesfaseFases {
  int16_t x = 0, y = 0, z = 0;  // 0..7
  friend bool operator==(const DesfaseFases&, const DesfaseFases&) = default;
};

// The machine's work area for soft limits: 0..ancho x 0..alto plotter units.
struct AreaTrabajo {
  double ancho = 0;
  double alto = 0;
};

// The models a front end hands in; each must outlive the session.
struct ModelosSesion {
  ListaPrograma& lista;
  AjustesOperador& ajustes;
  RelojMarcha& reloj;
  Lienzo& lienzo;
  PuertoSalida& puerto;
  Retardo& retardo;
  Avisos& avisos;
  RegistroEventos* registro = nullptr;  // the event log, or none
  // Raised from another thread: the move running stops at its next step as a
  // failure stops it; the wait it refuses is the log's last event.
  const std::atomic<bool>* parar = nullptr;
  double unidadUs = kUnidadRetardoPorDefectoUs;  // one pacing unit, for times
  // Monotonic seconds, for the run's elapsed time; the steady clock if empty.
  std::function<double()> segundos = {};
  // Whether the session keeps its own dry run for progress (off where no
  // progress is shown, as in the headless runner).
  bool conPrevia = true;
  // The coil check in front of the machine's port, when `puerto` writes
  // through one: told of every Trazar and jog depth, its warnings go into
  // the message log, and after an X or Y refusal the tool is raised.
  PuertoVigilado* vigilancia = nullptr;
  // Whether the port drives a machine (not the simulated one): Trazar then
  // warns about the speed that does not wait at all.
  bool puertoReal = false;
};

class Sesion {
 public:
  explicit Sesion(const ModelosSesion& modelos);
  ~Sesion();
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  // ---- start-up and exit ----

  // The idle bytes of start-up (data 0, then control 11); the first write
  // binds the port. A port that cannot be bound throws its Falla(Puerto).
  void iniciar();
  // Both registers idle, each write tried on its own: Salir writes the
  // control register first; a stop from outside the data register first, as
  // an "SP" line does. Returns the failures, in order.
  std::vector<Falla> reposar(bool datosPrimero);

  // ---- run control ----

  // Trazar: the present place becomes the origin, the depth is read, the
  // clock goes on. From a selected line N > 1 that has a target (not "SP"),
  // the tool first rises and travels to where line N begins. False, with
  // the clock off and the operator warned, when the depth is out of range.
  bool ordenTrazar();
  // The clock off; a run on goes into the pause for `causa`.
  void ordenDetener(CausaPausa causa = CausaPausa::Detener);
  // Continuar: after a jog in the pause, first back with the tool up to where
  // the run paused, the tool down again if it was, the record as it was;
  // then the clock on.
  void ordenContinuar();
  // "Reanudar desde la línea": keeps the origin, travels with the tool up from
  // where it is to where line `indice` (from 0) begins, and runs from there.
  bool reanudarDesde(int16_t indice);
  // One tick of the run clock.
  ResultadoTick tick();
  // The same tick in three parts, for a front end that runs the move on a
  // thread of its own: everything up to the move (true when the move is to
  // run next), the move alone (any one thread, while the front end touches
  // nothing else of the session), then the rest. tick() is the three in turn.
  bool empezarTick();
  void moverTick();
  ResultadoTick acabarTick();
  // Whether ordenTrazar() or ordenContinuar() would move the machine now (a
  // travel to the chosen line, the way back after a jog), so a front end
  // knows to run it on its motion thread.
  bool trazarMueve() const;
  bool continuarMueve() const;

  // ---- the immediate stop (any thread) ----

  // "Parada inmediata": read once per pass by the move in progress, which
  // raises the tool at tool speed where it stands, holds X and Y, and waits
  // for seguirTrasParada(), which lowers it again and finishes the move.
  // Nothing happens when no move comes; a request while stopped does nothing.
  void pedirParadaInmediata();
  void seguirTrasParada();
  // Ends a stopped move for good: it fails as an operator's stop does.
  void abortarParada();
  bool enParadaInmediata() const;
  // A request made and not yet taken by a move.
  bool paradaPedida() const;
  // Forgets a request that no move took (the run ended first).
  void olvidarParadaInmediata();

  // The run record as last published, the position and the time taken now.
  SituacionMarcha situacionMarcha() const;
  // The run's late steps so far, any thread; none without real waits.
  std::optional<Retrasos> retrasosEnVivo() const;

  // ---- loads and clears (the front end runs Cargar or Limpiar on maquina()) ----

  // Just before or after a load (which switches the clock off itself): the
  // message log is kept, with a separator line naming the file when it
  // holds entries, and a run on goes into the pause for `causa`.
  void antesDeCargar(CausaPausa causa = CausaPausa::Carga, const std::string& nombre = {});
  // After it: the summary given (may be empty), the line-limit notice when
  // `limite`, and, unless the caller makes it, the dry run of the new list.
  void trasCarga(int32_t lineas, bool limite, const std::string& resumen,
                 bool recalcular = true);
  // The clock went off by an operation of the front end's own (a cancelled
  // load dialog): a run on goes into the pause for `causa`. Nothing is written.
  void pausaPor(CausaPausa causa);
  // The open-file dialog of Cargar opens and closes: while it is up, a run
  // on reads "En pausa (diálogo)" and its time stands still; the load's own
  // pause follows as without the dialog.
  void abrirDialogo();
  void cerrarDialogo();
  // After Limpiar: the messages go, and the dry run with them.
  void trasLimpiar();

  // ---- jogs (while no run is on or while paused) ----

  // An axis ('X' or 'Y') by `paso` units, signed; with the tool down it
  // rises first. Refused with a message, before any byte, below 0 or
  // outside the work area.
  bool moverEje(char eje, float paso);
  bool subirHerramienta();
  // Down to the depth field's value at the time.
  bool bajarHerramienta();
  // The present place becomes 0,0, with the tool raised first. The place is
  // taken where both coil phases are 0: at most 7 units below it on each axis,
  // travelled to first, so the next step's pattern follows the last one.
  bool fijarOrigen();
  // The place (x, y) of the present frame becomes 0,0 exactly, without
  // moving (the tool raised first when down): the coil phase offset takes up
  // the difference, so the next step's pattern follows the last one. For an
  // origin found from marks (a board's alignment pins). Refused with a
  // message during a run or a pause, and where the tool would stand below 0.
  bool fijarOrigenEn(float x, float y);
  // Tool up, travel to 0,0.
  bool irAlOrigen();
  // "Recorrer contorno": the tool up, round the rectangle of what a start
  // from here would draw (at the scale of the moment) and back, the move
  // routine's record kept for the run. Refused with a message outside the
  // work area, before any byte.
  bool ordenRecorrerContorno();
  // The tool as the state folder kept it from the last use: down by `z`
  // half-steps (nothing when 0). Nothing moves; the state and the log say
  // "Herramienta abajo (Z N)" and Subir raises it.
  void restaurarHerramienta(int16_t z, int16_t profundidad);
  // The coil phase offset; the journal keeps it and hands it back on resume.
  const DesfaseFases& desfase() const;
  void fijarDesfase(const DesfaseFases& d);
  // The work area for soft limits; none by default.
  void fijarArea(std::optional<AreaTrabajo> area);
  const std::optional<AreaTrabajo>& area() const { return area_; }
  // A run's target left the area: the run stopped before that line's tool
  // stroke, with the tool raised ("Fuera del área: línea N, destino (X, Y)").
  // The area counts from the origin Fijar origen set, kept through Trazar,
  // jogs and resumes; until it is set, from the run's origin.
  bool paradaPorArea() const;

  // ---- what the panel reads ----

  // Any thread, at any time: refreshed at every step of a move.
  PosicionHerramienta posicion() const;
  EstadoSesion estado() const { return estado_; }
  // The word, with the tool change or the failure's reason when there is one:
  // "Cambio de herramienta: T2 0.80 mm", "Detenido: el eje X ...".
  std::string textoEstado() const;
  const std::string& motivo() const { return motivo_; }
  bool relojEncendido() const;
  // Whether jogs are allowed now.
  bool admiteJog() const;
  ProgresoMarcha progreso() const;
  // The dry run progress comes from; call while idle when the selection, the
  // scale or the depth change.
  void recalcularPrevia();
  const ResultadoEnsayo& previa() const { return previa_; }
  // The log keeps at most this many entries; the oldest go first.
  static constexpr size_t kMensajesMaximos = 20000;
  // The message log, oldest first; `revision` grows with every change.
  const std::vector<MensajeSesion>& mensajes() const { return mensajes_; }
  uint64_t revisionMensajes() const { return revision_; }
  void anotar(NivelMensaje nivel, std::string texto);
  void borrarMensajes();

  // ---- the job journal (engine/diario_trabajo.h) ----

  // From now on the run's moments go to `diario`: one before each tick, one
  // before each move, one after a failure that stops the run (not after
  // the operator's stop, which resumes at its exact step); each port write
  // is counted in the last. `parte` is the part of a drawing running; the
  // tools are those the program names. Null stores nothing.
  void fijarDiario(DiarioTrabajo* diario, int32_t parte = 0, HerramientasPrograma herramientas = {});
  // A moment stored now, where the run stands.
  void guardarMomento(EtapaTrabajo etapa);
  // Takes the journal's job up at its exact step: the record, the coil
  // phase offset and the list's line as the journal holds them, each
  // motor's coils energised in its phase, the interrupted move finished
  // from the write after the last one made; then the clock on, as Continuar.
  // The journal must be the program's (the caller checks). The failure
  // that stopped it, if any: the run then stands stopped.
  std::optional<Falla> reanudarTrabajo(const TrabajoLeido& trabajo);

  // Why the last start's travel to its line failed, if it did.
  const std::optional<Falla>& fallaViaje() const;

  const CuentasSesion& cuentas() const;
  // The machine as the engine's operations see it (logged, counted), for
  // Cargar and Limpiar.
  Maquina& maquina();
  EstadoMaquina& estadoMaquina();
  const EstadoMaquina& estadoMaquina() const;

 private:
  struct Interno;
  std::unique_ptr<Interno> in_;

  bool jog(const char* comando, float x, float y, std::optional<int16_t> profundidad);
  bool puedeMover(const char* que);
  // Fijar origen's refusals (a run on, a pause), told in the log.
  bool puedeFijarOrigen();
  void publicar();
  void publicarSituacion();
  void olvidarMarcha();
  static void publicarDe(Sesion& s) { s.publicar(); }
  static void pararDe(Sesion& s) { s.paradaEnLaPasada(); }
  void paradaEnLaPasada();
  void trazoParada(bool bajar, int16_t hasta);
  void alMensajeFinal();
  ResultadoEnsayo ensayarAhora(ModoEnsayo modo) const;
  void fijarEstado(EstadoSesion e, std::string motivo = {});
  void alEmpezar(bool desdeElPrincipio);
  void viajeInicial(int16_t indice, bool desdeOrigen);
  bool detenidoEnElViaje(int16_t indice);

  EstadoSesion estado_ = EstadoSesion::Parado;
  std::string motivo_;
  std::optional<AreaTrabajo> area_;
  ResultadoEnsayo previa_;
  std::vector<MensajeSesion> mensajes_;
  uint64_t revision_ = 0;
};

}  // namespace velmora
