// The command line of every Velmora program: the options they share (the
// port, the pacing unit, the event log, the usage), their defaults from the
// environment, the Spanish usage text and the Spanish parse errors.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/perfil.h"
#include "app/salidas.h"
#include "engine/conjunto_salida.h"
#include "engine/retardo.h"

// CLI11's header is costly to compile; only the files that define a
// program's options include it (<CLI/CLI.hpp>).
namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace velmora {

struct OpcionesComunes {
  std::string puerto;   // the port backend's name
  double unidadUs = kUnidadRetardoPorDefectoUs;  // microseconds per pacing unit
  std::string eventos;  // event log file: "" none, "-" standard output
  bool ayuda = false;   // --help: print the usage and do nothing else
  bool version = false; // --version: print the name and version, nothing else
  PerfilMaquina perfil;    // the machine profile read at start (none: perfil.ruta "")
  std::string errorPerfil; // why the profile was refused; "" when it was not
};

// Reads the machine profile into op.perfil and takes its pacing unit as the
// default (its port too, unless `conPuerto` is false); a bad profile leaves
// `op` as it was and sets op.errorPerfil. Call before analizarLineaOrdenes,
// so that the environment and the command line override the profile.
void leerPerfilComun(OpcionesComunes& op, bool conPuerto = true);

// Ends a program whose profile was refused: the message on standard error,
// exit 5. Nothing when the profile was good or there was none.
std::optional<int> finPorPerfil(const std::string& programa, const std::string& errorPerfil);

// Thrown by an option's own check, with the message for the operator; the
// parse stops there.
class OpcionInvalida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A program's command line. `uso` is the usage line and what the program
// does ("Uso: velmora-run [OPCIONES] PROGRAMA\n..."); `pie` closes the usage
// text (the exit statuses, usually). The usage lists the options in the order
// they are added, --help last.
std::unique_ptr<CLI::App> crearLineaOrdenes(const std::string& nombre, const std::string& uso,
                                            const std::string& pie);

// --port, --pacing-us, --events, --version and --help into `op`. The port's default in
// the usage is the one `op` holds when this is called.
void agregarOpcionesComunes(CLI::App& app, OpcionesComunes& op);

// An option with one value, handed to `tomar` as it was written; `tomar`
// throws OpcionInvalida for a value it refuses.
CLI::Option* agregarOpcionValor(CLI::App& app, const std::string& nombre, const std::string& valor,
                                const std::string& descripcion,
                                std::function<void(const std::string&)> tomar);

// Reads `args` (without the program's name); positional arguments the
// program did not declare and options it does not know are errors. False
// with `error` set, in the operator's words.
bool analizarLineaOrdenes(CLI::App& app, std::vector<std::string> args, std::string& error);

// Takes VELMORA_PORT and VELMORA_PACING_US as defaults where they are set,
// then reads `args` as above. With --help or --version nothing else is
// checked; otherwise the port's name is.
bool analizarLineaOrdenes(CLI::App& app, std::vector<std::string> args, OpcionesComunes& op,
                          std::string& error);

// The usage text, as --help prints it.
std::string textoAyuda(const CLI::App& app);

// What --version prints: "velmora-run 0.1.0" and a line end.
std::string textoVersion(const std::string& programa);
// Where a program's command line ends it before any work: a bad one prints
// the error and the usage on standard error (exit 2), --help the usage and
// --version the name and version on standard output (exit 0). Nothing when
// the program goes on.
std::optional<int> finPorLineaOrdenes(const std::string& programa, bool leida,
                                      const std::string& error, const std::string& ayuda,
                                      bool pideAyuda, bool pideVersion);

inline constexpr const char* kDescripcionVersion = "muestra el nombre y la versión del programa";

// The event log named by --events: none for "", the standard output for
// "-", a FIFO as a live stream, else a new file that takes the name when it
// is whole (see ConjuntoSalida). A log another program is still writing is
// refused and left as it is. Both programs open it here.
class ArchivoEventos {
 public:
  ArchivoEventos() = default;
  ArchivoEventos(const ArchivoEventos&) = delete;
  ArchivoEventos& operator=(const ArchivoEventos&) = delete;
  // Through `salidas`, where the name is added beside the program's other
  // outputs (so that no two are one file); the file takes its name when
  // the caller confirms the set, after cerrar().
  bool abrir(const std::string& nombre, std::string& error, ConjuntoSalida& salidas);
  // In a set of its own, confirmed by cerrar() (after a stop too: the log
  // tells what happened up to it). `parar` ends a wait for a FIFO's reader.
  bool abrir(const std::string& nombre, std::string& error, const std::atomic<bool>* parar = nullptr);
  std::FILE* archivo() const { return archivo_; }
  // Flushes and closes the log; false with `error` naming the file and the
  // cause when a byte of it could not be written (the old file then stays).
  bool cerrar(std::string& error);

 private:
  std::string nombre_;
  std::FILE* archivo_ = nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> propio_{nullptr, &std::fclose};
  // The log's own descriptor under the stream, and the cause of the first
  // write that failed: the stream's error flag alone does not keep it.
  struct Escritor {
    int fd = -1;
    int error = 0;
  } escritor_;
  ConjuntoSalida* salidas_ = nullptr;
  std::unique_ptr<ConjuntoSalida> conjuntoPropio_;
  size_t indice_ = 0;
};

}  // namespace velmora
