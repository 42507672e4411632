// The job journal: what a run needs to resume exactly after the process is
// killed at any instant. A memory-mapped file of one port: a header written
// once before the run moves (the program, its content hash, the options that
// shape the motion, the boot), and two slots for the run's moment, each with
// a sequence number and a checksum, written in turn, so a slot torn by a kill
// or a power cut is seen and the other one read. Only the thread that moves
// the machine stores into it; another thread flushes it to disk every 100 ms
// (a killed process leaves its stores in the page cache anyway).
//
// A moment is stored before each tick and before each move; after that, each
// port write only counts itself in the slot, so the journal costs two stores
// per step. A move's exact step is found again by running the move from the
// stored moment through that many writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/estado.h"
#include "engine/modelos.h"
#include "engine/puerto_salida.h"

namespace velmora {

// Where the run stood when the moment was stored.
enum class EtapaTrabajo : uint32_t {
  EntreLineas = 1,  // before the tick of line `indice`
  EnMovimiento = 2, // the move of the line before `indice` had begun, from this record
  EnParada = 3,     // as EnMovimiento, and then the immediate stop raised the tool
                    // there: it goes down again before the move goes on
};

// The move routine's record at a moment, and where the run stood; a plain
// fixed layout, as stored in the file.
struct InstanteTrabajo {
  uint32_t etapa = 0;      // an EtapaTrabajo
  int32_t indice = -1;     // the program list's current index
  int32_t parte = 0;       // the part of a drawing of several (0 the first)
  int32_t reservado = 0;
  float distX = 0, distY = 0;        // kept distances (plotter units)
  float destinoX = 0, destinoY = 0;  // the line's target (plotter units)
  float pasoX = 0, pasoY = 0;        // increments of one XY pass (plotter units)
  float posX = 0, posY = 0;          // where the axes stand (plotter units)
  int16_t plumaAbajo = 0;  // tool state: 0 up, -1 down
  int16_t faseX = 0, faseY = 0, faseZ = 0;  // last phase indexes
  int16_t retardoXY = 0, retardoZ = 0;      // pacing units of the last passes
  int16_t profundidad = 0;  // plunge depth (Z half-steps)
  int16_t escala = 0;       // the scale of the moment
  int16_t posZ = 0;         // tool depth (Z half-steps)
  char comando[2] = {' ', ' '};
  int16_t desfaseX = 0, desfaseY = 0, desfaseZ = 0;  // coil phase offsets (half-steps)
  char herramienta[40] = {};  // the tool named last ("T2 0.80 mm"), NUL-padded
  char relleno[2] = {};       // the record holds no padding: its bytes are all its own
};
static_assert(sizeof(InstanteTrabajo) == 116, "the journal's moment has no padding");

// Takes and gives back the record's own fields.
InstanteTrabajo instanteDe(const EstadoMaquina& e, EtapaTrabajo etapa, int32_t indice, int32_t parte);
void aplicarInstante(const InstanteTrabajo& i, EstadoMaquina& e);

// A move replayed without a machine from the record it began with, through
// its first `escrituras` port writes: the record as the real move left it
// after that write.
struct PuntoDelMovimiento {
  EstadoMaquina estado;
  bool terminado = false;  // the move had made every write it makes
  bool enCarrera = false;  // the last write was a Z half-step: the stroke goes on
};
PuntoDelMovimiento repetirMovimiento(const EstadoMaquina& inicio, AjustesOperador& ajustes,
                                     int64_t escrituras);

// What stays the same through a run.
struct CabeceraTrabajo {
  std::string programa;   // the program's path as given
  uint64_t hash = 0;      // of the lines loaded (every part)
  std::string opciones;   // "clave=valor" lines of what shapes the motion
  std::string arranque;   // the boot id when the run began
  int32_t lineas = 0;     // lines of the program (its first part)
};

// The options that shape the motion, one "--option=value" a line, as the
// journal keeps them: the runner's and the window's alike, so either takes
// up a job the other began.
std::string textoOpcionesTrabajo(const std::string& escala, const std::string& profundidad,
                                 int16_t perforacion, int16_t desplazamiento, double unidadUs);
// Those lines as option and value.
std::map<std::string, std::string> leerOpcionesTrabajo(const std::string& texto);
// The options of `ahora` that differ from `antes`, in the operator's words
// ("--scale \"2\" (el trabajo tenía \"1\")"); "" when none does.
std::string diferenciasOpcionesTrabajo(const std::string& antes, const std::string& ahora);
// The hash of a program list's lines, as the journal keeps it.
uint64_t hashLista(const ListaPrograma& lista);

// The boot id of this computer's present boot; "" when it cannot be read.
std::string idArranque();

// A 64-bit FNV-1a hash, chained from `base`.
uint64_t hashTexto(const std::string& texto, uint64_t base = 14695981039346656037ull);

// The folder of the journals: VELMORA_TRABAJO when set, else
// $XDG_STATE_HOME/velmora, else ~/.local/state/velmora.
std::string carpetaTrabajo();

// What a journal file holds.
enum class EstadoDiario { Ninguno, Valido, Malo };
struct TrabajoLeido {
  EstadoDiario estado = EstadoDiario::Ninguno;
  std::string defecto;  // why it is bad, in the operator's words
  CabeceraTrabajo cabecera;
  InstanteTrabajo instante;
  int64_t escrituras = 0;  // port writes made since the moment was stored
  uint64_t secuencia = 0;  // the moment's sequence number, and its slot
  int ranura = 1;
};

// The line the job stopped in, from 1: the one moving, or the one to run next.
int32_t lineaInterrumpida(const InstanteTrabajo& i);
// "Trabajo interrumpido: tablero.cnc, línea 120 de 190 (63 %)", for the
// window's offer and the runner alike.
std::string textoTrabajoInterrumpido(const TrabajoLeido& t);

// What the journal file at `ruta` holds now, read without taking it (for a
// look while a run holds it); a file that cannot be read counts as none.
TrabajoLeido leerTrabajo(const std::string& ruta);

class DiarioTrabajo {
 public:
  // Opens the journal `nombre` in `carpeta` (made with mode 0700 when
  // missing), never through a symbolic link: the folder and the file must
  // be the user's own, the file a regular one with no other name, and no
  // other program may hold it. What it held is read first (leido()). Null
  // with `error` set when it cannot be opened for writing.
  static std::unique_ptr<DiarioTrabajo> abrir(const std::string& carpeta, const std::string& nombre,
                                              std::string& error);
  ~DiarioTrabajo();
  DiarioTrabajo(const DiarioTrabajo&) = delete;
  DiarioTrabajo& operator=(const DiarioTrabajo&) = delete;

  const TrabajoLeido& leido() const { return leido_; }
  std::string ruta() const { return carpeta_ + "/" + nombre_; }
  // A bad journal goes aside as NAME.malo, and a fresh one takes its place.
  bool apartar(std::string& error);

  // A new run: the header written and flushed, with no moment yet; false
  // with `error` set when the disk refuses it.
  bool empezar(const CabeceraTrabajo& cabecera, std::string& error);
  // The motion thread: a new moment, in the slot not holding the last one.
  // `escrituras` presets the moment's count: the same move's writes so far,
  // when a moment only changes its stage.
  void guardar(const InstanteTrabajo& instante, uint64_t escrituras = 0);
  // The writes counted since the last moment.
  uint64_t escrituras() const { return *cuenta_ - base_; }
  // The motion thread, after each port write of the run.
  void escritura() { ++*cuenta_; }
  // The run's write count in the file, for a port that bumps it itself:
  // one aligned word, bumped whole after each write (a store that cannot
  // tear, and a killed process leaves it in the page cache as it was).
  uint64_t* cuentaEscrituras() { return cuenta_; }
  // The job is over: the journal holds nothing to resume.
  void borrar();
  // Written to disk now (the flushing thread does it every 100 ms).
  void vaciar();

  // One slot of the file. Its moment counts its writes from `base`, the
  // run's write count when it began; the sum covers the sequence, the
  // moment and the base, so a torn slot is seen.
  struct alignas(64) Ranura {
    uint64_t secuencia;
    InstanteTrabajo instante;
    uint64_t base;
    uint64_t suma;
  };

 private:
  DiarioTrabajo() = default;
  bool mapear(std::string& error);
  void hiloVaciado();

  int carpetaFd_ = -1;
  int fd_ = -1;
  std::string carpeta_, nombre_;
  unsigned char* mapa_ = nullptr;
  Ranura* ranuras_[2] = {nullptr, nullptr};
  int ultima_ = 1;  // the slot of the last moment: the next goes to the other
  uint64_t secuencia_ = 0;
  uint64_t sinArchivo_ = 0;         // where writes count while nothing is mapped
  uint64_t* cuenta_ = &sinArchivo_;  // the run's write count, in the file
  uint64_t base_ = 0;                // the last moment's base
  TrabajoLeido leido_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool fin_ = false;
  std::thread vaciado_;
};

}  // namespace velmora
