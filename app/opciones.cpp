// Command-line parsing on CLI11 with the messages and the usage in Spanish:
// CLI11's own English texts never reach the operator.
#include "app/opciones.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/version.h"
#include "engine/textos_sistema.h"
#include "port/bloqueo.h"
#include "port/puerto.h"

namespace velmora {
namespace {

// The usage: the description, one line per option (name and value in a
// column of 21, continuation lines under the description), the footer.
class AyudaEnEspanol final : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string t = app->get_description();
    t += "\n";
    // Positionals and options without a long name are dropped here. The calls to front() below
    // rely on it, since front() on an empty list is undefined.
    std::vector<const CLI::Option*> opciones = app->get_options(
        [](const CLI::Option* o) { return !o->get_positional() && !o->get_lnames().empty(); });
    // The partition is stable, so the options keep the order in which they were added while help
    // moves behind them, even if a program adds options of its own after agregarOpcionesComunes.
    std::stable_partition(opciones.begin(), opciones.end(),
                          [](const CLI::Option* o) { return o->get_lnames().front() != "help"; });
    for (const CLI::Option* o : opciones) {
      std::string nombre = "--" + o->get_lnames().front();
      // An option shows its value only when it requires one. Flags expect none, and an option
      // declared with expected(0, 1), such as --fit, has a minimum of 0, so it too is listed by
      // name alone.
      if (o->get_expected_min() > 0) nombre += " " + o->get_type_name();
      std::string linea = "  " + nombre;
      // "--port PUERTO" has 13 characters and gets 8 spaces, so its description starts after 23: 2
      // of indent and 21 of name. A name of 21 or more would leave no gap, so its description goes
      // on the next line behind 23 spaces.
      if (nombre.size() < 21)
        linea += std::string(21 - nombre.size(), ' ');
      else
        linea += "\n" + std::string(23, ' ');
      const std::string& d = o->get_description();
      for (char c : d) {
        linea += c;
        if (c == '\n') linea += std::string(23, ' ');
      }
      t += linea + "\n";
    }
    if (!app->get_footer().empty()) t += "\n" + app->get_footer();
    return t;
  }
};

// The option a CLI11 error is about: its messages start with "--name: ".
std::string opcionDelError(const CLI::ParseError& e) {
  // For a message that starts with "--port: " the first colon is at 6 and the result is "--port".
  // A message without the two dashes gives "", and the caller then uses a sentence that names no
  // option.
  const std::string m = e.what();
  const size_t dos = m.find(':');
  if (m.rfind("--", 0) == 0 && dos != std::string::npos) return m.substr(0, dos);
  return {};
}

}  // namespace

std::unique_ptr<CLI::App> crearLineaOrdenes(const std::string& nombre, const std::string& uso,
                                            const std::string& pie) {
  auto app = std::make_unique<CLI::App>(uso, nombre);
  // Without arguments this removes the help flag CLI11 creates by itself, so that
  // agregarOpcionesComunes can add -h,--help as a plain flag. With the built-in one in place the
  // names would clash.
  app->set_help_flag();
  app->formatter(std::make_shared<AyudaEnEspanol>());
  app->footer(pie);
  app->allow_extras();  // reported in Spanish by analizarLineaOrdenes
  // A repeated option keeps its last value, as a shell user expects.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // CLI11 copies the defaults into an option when it is added, so the repeat policy has to be set
  // before the program adds its options.
  return app;
}

// `tomar` runs inside app.parse(), so an OpcionInvalida it throws passes through CLI11 and is
// caught in analizarLineaOrdenes. The option is returned for further settings, as --fit does with
// expected(0, 1).
CLI::Option* agregarOpcionValor(CLI::App& app, const std::string& nombre, const std::string& valor,
                                const std::string& descripcion,
                                std::function<void(const std::string&)> tomar) {
  return app.add_option_function<std::string>(nombre, std::move(tomar), descripcion)
      ->type_name(valor);
}

// The callbacks and flags keep references to `op`, so it must outlive the last parse of `app`.
void agregarOpcionesComunes(CLI::App& app, OpcionesComunes& op) {
  // Built once from op.puerto: "sim" gives "(sim; o VELMORA_PORT)". A profile's port appears here
  // only if leerPerfilComun ran earlier.
  const std::string porDefecto =
      op.puerto == "auto"
          ? "(auto: el puerto paralelo si lo hay, si no la máquina\nsimulada; o VELMORA_PORT)"
          : "(" + op.puerto + "; o VELMORA_PORT)";
  agregarOpcionValor(app, "--port", "PUERTO",
                     "sim | ppdev[:DISPOSITIVO] | io[:BASE[:forzar]] | lib:RUTA[:SÍMBOLO] | auto\n" +
                         porDefecto,
                     [&op](const std::string& v) { op.puerto = v; });
  agregarOpcionValor(app, "--pacing-us", "U",
                     "microsegundos por unidad de retardo (10; o VELMORA_PACING_US)",
                     [&op](const std::string& v) {
                       if (!leerUnidadRetardo(v.c_str(), op.unidadUs))
                         throw OpcionInvalida(
                             "--pacing-us debe ser un número de microsegundos de 0 a 1000000, no \"" +
                             v + "\"");
                     });
  agregarOpcionValor(app, "--events", "ARCHIVO", "registro de eventos (- para la salida estándar)",
                     [&op](const std::string& v) { op.eventos = v; });
  // These two flags only record the request; finPorLineaOrdenes acts on it after the parse.
  app.add_flag("--version", op.version, kDescripcionVersion);
  app.add_flag("-h,--help", op.ayuda, "esta ayuda");
}

bool analizarLineaOrdenes(CLI::App& app, std::vector<std::string> args, std::string& error) {
  try {
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    // ArgumentMismatch derives from ParseError, so its handler must come before the general one,
    // or a missing value would be told as a badly written option.
    app.parse(args);
  } catch (const OpcionInvalida& e) {
    error = e.what();
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string opcion = opcionDelError(e);
    error = opcion.empty() ? "falta el valor de una opción" : "falta el valor de " + opcion;
    return false;
  } catch (const CLI::ParseError& e) {
    const std::string opcion = opcionDelError(e);
    error = opcion.empty() ? "opción mal escrita" : "opción mal escrita: " + opcion;
    return false;
  }
  for (const std::string& resto : app.remaining()) {
    if (resto == "--") continue;  // the end of the options, kept by CLI11 among the extras
    // "-z" is told as an unknown option; a lone "-" has size 1 and counts as a surplus argument.
    error = resto.size() > 1 && resto[0] == '-' ? "opción desconocida: " + resto
                                                : "sobra el argumento: " + resto;
    return false;
  }
  return true;
}

bool analizarLineaOrdenes(CLI::App& app, std::vector<std::string> args, OpcionesComunes& op,
                          std::string& error) {
  // Each source overwrites the one before it in `op`: the environment here, then the arguments. An
  // unset or empty variable changes nothing.
  if (const char* p = std::getenv("VELMORA_PORT"); p && *p) op.puerto = p;
  if (const char* u = std::getenv("VELMORA_PACING_US"); u && *u) {
    // This comes before the arguments are read, so a bad variable is an error even when
    // --pacing-us is given.
    if (!leerUnidadRetardo(u, op.unidadUs)) {
      error = std::string("VELMORA_PACING_US no es un número de microsegundos válido: ") + u;
      return false;
    }
  }
  if (!analizarLineaOrdenes(app, std::move(args), error)) return false;
  if (op.ayuda || op.version) return true;
  // Checked last, on the value that won, whichever source set it.
  return nombrePuertoValido(op.puerto, error);
}

std::string textoAyuda(const CLI::App& app) { return app.help(); }

void leerPerfilComun(OpcionesComunes& op, bool conPuerto) {
  PerfilMaquina p;
  if (!cargarPerfil(p, op.errorPerfil)) return;
  op.perfil = p;
  // A field the profile does not give leaves the default already in `op`.
  if (conPuerto && p.puerto) op.puerto = *p.puerto;
  if (p.unidadUs) op.unidadUs = *p.unidadUs;
}

std::optional<int> finPorPerfil(const std::string& programa, const std::string& errorPerfil) {
  if (errorPerfil.empty()) return std::nullopt;
  std::fprintf(stderr, "%s: %s\n", programa.c_str(), errorPerfil.c_str());
  return kSalidaAjuste;
}

std::optional<int> finPorLineaOrdenes(const std::string& programa, bool leida,
                                      const std::string& error, const std::string& ayuda,
                                      bool pideAyuda, bool pideVersion) {
  // The order settles conflicts: a failed parse wins over both flags, and --help over --version.
  if (!leida) {
    std::fprintf(stderr, "%s: %s\n%s", programa.c_str(), error.c_str(), ayuda.c_str());
    return kSalidaUso;
  }
  if (pideAyuda) {
    std::fputs(ayuda.c_str(), stdout);
    return kSalidaBien;
  }
  if (pideVersion) {
    std::fputs(textoVersion(programa).c_str(), stdout);
    return kSalidaBien;
  }
  return std::nullopt;
}

std::string textoVersion(const std::string& programa) {
  return programa + " " + kVersion + "\n";
}

bool ArchivoEventos::abrir(const std::string& nombre, std::string& error, const std::atomic<bool>* parar) {
  // A set held in conjuntoPropio_ is what makes cerrar() confirm it.
  conjuntoPropio_ = std::make_unique<ConjuntoSalida>(parar, ConjuntoSalida::TrasParada::Conserva);
  return abrir(nombre, error, *conjuntoPropio_);
}

bool ArchivoEventos::abrir(const std::string& nombre, std::string& error, ConjuntoSalida& salidas) {
  nombre_ = nombre;
  if (nombre.empty()) return true;
  if (nombre == "-") {
    // Standard output is not put in propio_; cerrar() tells it from a file by that, and flushes it
    // without closing it.
    archivo_ = stdout;
    return true;
  }
  auto fallo = [&](const std::string& causa) {
    error = "no se puede escribir el registro " + nombre + ": " + causa;
    return false;
  };
  // The count before the addition is the index of the new entry.
  const size_t k = salidas.cuantos();
  if (!salidas.agregar(nombre, error, ConjuntoSalida::Tuberia::Aceptada)) {
    // The prefix is 21 characters long, so "no se puede escribir X" becomes "no se puede escribir
    // el registro X".
    if (error.starts_with("no se puede escribir ")) error.insert(21, "el registro ");
    return false;
  }
  salidas_ = &salidas;
  indice_ = k;
  // A log another program still writes (it holds its lock) is left as it
  // is; the new one is locked from its first byte.
  if (const int anterior = salidas.abrirAnterior(k); anterior >= 0) {
    long pid = 0;
    int e = 0;
    // The lock is tried on the existing file before salidas.abrir() runs, so a refusal returns
    // before the new log is opened.
    const EstadoBloqueo b = bloquearSinEsperar(anterior, pid, e);
    if (b == EstadoBloqueo::Ocupado) {
      error = "el registro " + nombre + " ya lo escribe otro programa" +
              (pid > 0 ? " (proceso " + std::to_string(pid) + ")" : std::string()) + ": no se ha tocado";
      return false;
    }
    if (b == EstadoBloqueo::Error) return fallo(textoErrno(e, Operacion::Escribir));
  }
  const int fd = salidas.abrir(k, error);
  if (fd < 0) return false;
  if (!salidas.esTuberia(k)) {
    long pid = 0;
    int e = 0;
    bloquearSinEsperar(fd, pid, e);
  }
  // The stream gets a duplicate, so closing it leaves the set's own descriptor open for the set to
  // flush and close.
  const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  propio_.reset();  // an earlier stream closes its own descriptor first
  // The stream's functions find their descriptor in escritor_. Assigned before the reset, it would
  // make an earlier stream flush into the new descriptor and close it.
  escritor_ = {copia, 0};
  // Written through a write of its own, which keeps the first failure's
  // cause (a full disk, the file-size limit) for the message.
  const cookie_io_functions_t funciones = {
      nullptr,
      [](void* c, const char* datos, size_t largo) -> ssize_t {
        auto* w = static_cast<Escritor*>(c);
        size_t hecho = 0;
        // write() may take only part of the data, so the rest is sent again until all is out or a
        // call fails. A result of 0 sets no errno, and ENOSPC is recorded for it.
        while (hecho < largo) {
          const ssize_t n = ::write(w->fd, datos + hecho, largo - hecho);
          if (n <= 0) {
            if (w->error == 0) w->error = n < 0 ? errno : ENOSPC;
            break;
          }
          hecho += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(hecho);
      },
      nullptr,
      [](void* c) { return ::close(static_cast<Escritor*>(c)->fd); },
  };
  // The stream keeps a pointer to escritor_, so this object must stay at its address while the
  // stream is open.
  propio_.reset(copia >= 0 ? ::fopencookie(&escritor_, "w", funciones) : nullptr);
  if (!propio_) {
    // Saved first, because close() may change errno.
    const int e = errno;
    if (copia >= 0) ::close(copia);
    return fallo(textoErrno(e, Operacion::Escribir));
  }
  archivo_ = propio_.get();
  return true;
}

bool ArchivoEventos::cerrar(std::string& error) {
  if (archivo_ == nullptr) return true;
  if (!propio_) {
    // The standard output: flushed, and any failure told.
    if (std::fflush(archivo_) != 0 || std::ferror(archivo_)) {
      error = "no se puede escribir el registro en la salida estándar: " + textoErrno(errno, Operacion::Escribir);
      return false;
    }
    return true;
  }
  // The stream stays open (a late write lands in the same file, after it
  // took its name); what counts was flushed here, and the file's own
  // descriptor is flushed to disk and closed by the set.
  int e = 0;
  if (std::fflush(archivo_) != 0) e = errno;
  // The cause kept by the write function replaces the one from fflush, since the first failure may
  // have come in an earlier write. EIO below serves when only the stream's error flag is set.
  if (escritor_.error != 0) e = escritor_.error;
  if (e == 0 && std::ferror(archivo_)) e = EIO;
  std::string errorCierre;
  if (e != 0) {
    error = "no se puede escribir el registro " + nombre_ + ": " + textoErrno(e, Operacion::Escribir);
    salidas_->descartar(indice_);
    return false;
  }
  // The stream was flushed above, so its bytes have reached the file before the set closes its
  // descriptor.
  if (!salidas_->cerrar(indice_, errorCierre)) {
    error = "no se puede escribir el registro " + nombre_ + errorCierre.substr(errorCierre.find(':'));
    return false;
  }
  if (conjuntoPropio_ && !conjuntoPropio_->confirmar({}, errorCierre)) {
    error = errorCierre;
    return false;
  }
  return true;
}

}  // namespace velmora
