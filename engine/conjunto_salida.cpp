// Writing a set of files whole or not at all.
#include "engine/conjunto_salida.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <thread>

#include "engine/senales.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

// The temporary files a signal handler may have to remove: fixed slots, so
// the handler reads them without allocating or locking.
struct Ranura {
  std::atomic<bool> activa{false};
  int carpeta = -1;
  char nombre[NAME_MAX + 1] = {};
};
constexpr size_t kRanuras = 1024;
Ranura ranuras[kRanuras];

Ranura* tomarRanura(int carpeta, const std::string& nombre) {
  for (Ranura& r : ranuras) {
    if (r.activa.load(std::memory_order_acquire) || r.carpeta != -1) continue;
    r.carpeta = carpeta;
    std::memcpy(r.nombre, nombre.c_str(), nombre.size() + 1);
    r.activa.store(true, std::memory_order_release);
    return &r;
  }
  return nullptr;
}

void soltarRanura(Ranura* r) {
  if (r == nullptr) return;
  r->activa.store(false, std::memory_order_release);
  r->carpeta = -1;
}

bool esRoot() { return geteuid() == 0; }

// As root every permission check passes: the mode bits tell what the owner
// meant, and they are what counts.
bool puedeEscribir(int carpeta, const char* nombre, const struct stat& st) {
  if (esRoot()) return (st.st_mode & 0222) != 0;
  return faccessat(carpeta, nombre, W_OK, AT_EACCESS) == 0;
}

std::string carpetaDe(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return ruta.substr(0, barra);
}

std::string nombreDe(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

std::string textoModo(mode_t modo) {
  char b[8];
  std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(modo & 07777));
  return b;
}

// How long the event log waits for a FIFO's reader.
constexpr int kEsperaTuberiaMs = 10'000;

}  // namespace

std::string tipoNoNormal(mode_t modo) {
  if (S_ISREG(modo)) return "";
  if (S_ISDIR(modo)) return "una carpeta";
  if (S_ISCHR(modo) || S_ISBLK(modo)) return "un dispositivo";
  if (S_ISFIFO(modo)) return "una tubería (FIFO)";
  if (S_ISSOCK(modo)) return "un socket";
  if (S_ISLNK(modo)) return "un enlace simbólico";
  return "algo que no es un archivo normal";
}

bool borrarTemporales() noexcept {
  bool alguno = false;
  for (Ranura& r : ranuras) {
    if (!r.activa.load(std::memory_order_acquire)) continue;
    unlinkat(r.carpeta, r.nombre, 0);
    alguno = true;
  }
  return alguno;
}

struct ConjuntoSalida::ArchivoSalida {
  enum class Estado { Nada, Abierto, Listo, Fallido };
  std::string nombre;    // as the operator named it
  int carpeta = -1;      // the folder of what is written (a link's target)
  std::string final;     // its name in that folder
  std::string temporal;  // the temporary file's name in that folder
  Ranura* ranura = nullptr;
  bool existe = false;
  bool tuberia = false;  // a FIFO written as a stream, never renamed
  struct stat anterior {};
  struct stat deCarpeta {};
  int fd = -1;
  int fdAnterior = -1;  // the file it replaces, opened for a lock on it
  Estado estado = Estado::Nada;

  void quitarTemporal() {
    if (ranura != nullptr) {
      unlinkat(carpeta, temporal.c_str(), 0);
      soltarRanura(ranura);
      ranura = nullptr;
    }
  }
  ~ArchivoSalida() {
    if (fd >= 0) close(fd);
    if (fdAnterior >= 0) close(fdAnterior);
    quitarTemporal();
    if (carpeta >= 0) close(carpeta);
  }
};

ConjuntoSalida::ConjuntoSalida(const std::atomic<bool>* parar, TrasParada tras) : parar_(parar), tras_(tras) {}
ConjuntoSalida::~ConjuntoSalida() = default;

bool ConjuntoSalida::agregar(const std::string& nombre, std::string& error, Tuberia tuberia) {
  auto d = std::make_unique<ArchivoSalida>();
  d->nombre = nombre;
  auto fallo = [&](const std::string& causa) {
    error = "no se puede escribir " + nombre + ": " + causa;
    return false;
  };
  // A link is followed to what it names, link after link, as long as each
  // is the user's own: one that another user planted could point anywhere.
  std::string ruta = nombre;
  for (int saltos = 0;; ++saltos) {
    struct stat st {};
    if (lstat(ruta.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (saltos == 40) return fallo(textoErrno(ELOOP) + " (más de 40 enlaces simbólicos seguidos)");
    std::string apuntado(PATH_MAX, '\0');
    const ssize_t n = readlink(ruta.c_str(), apuntado.data(), apuntado.size());
    if (n < 0 || static_cast<size_t>(n) >= apuntado.size()) return fallo(textoErrno(n < 0 ? errno : ENAMETOOLONG));
    apuntado.resize(static_cast<size_t>(n));
    if (st.st_uid != geteuid() && st.st_uid != 0)
      return fallo((ruta == nombre ? std::string("es") : ruta + " es") +
                   " un enlace simbólico de otro usuario (uid " + std::to_string(st.st_uid) + ") hacia " +
                   apuntado + ": no se sigue");
    ruta = apuntado.starts_with('/') ? apuntado : carpetaDe(ruta) + "/" + apuntado;
  }
  d->final = nombreDe(ruta);
  if (d->final.empty() || d->final == "." || d->final == "..") return fallo("es " + tipoNoNormal(S_IFDIR) + ", no un archivo normal: no se reemplaza");
  d->carpeta = open(carpetaDe(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d->carpeta < 0) return fallo(textoErrno(errno, Operacion::Escribir));
  if (fstat(d->carpeta, &d->deCarpeta) != 0) return fallo(textoErrno(errno, Operacion::Escribir));
  if (esRoot() && (d->deCarpeta.st_mode & 0222) == 0)
    return fallo("la carpeta es de solo lectura (modo " + textoModo(d->deCarpeta.st_mode) + ")");
  if (fstatat(d->carpeta, d->final.c_str(), &d->anterior, AT_SYMLINK_NOFOLLOW) == 0) {
    d->existe = true;
    d->tuberia = tuberia == Tuberia::Aceptada && S_ISFIFO(d->anterior.st_mode);
    if (const std::string tipo = tipoNoNormal(d->anterior.st_mode); !tipo.empty() && !d->tuberia)
      return fallo("es " + tipo + ", no un archivo normal: no se reemplaza");
    if (!puedeEscribir(d->carpeta, d->final.c_str(), d->anterior))
      return fallo("es de solo lectura (modo " + textoModo(d->anterior.st_mode) + "): no se reemplaza");
  } else if (errno != ENOENT) {
    return fallo(textoErrno(errno, Operacion::Escribir));
  }
  // Never two outputs to one file: the same name in the same folder, or
  // the same file by device and inode.
  for (const auto& o : destinos_) {
    const bool mismoNombre = o->deCarpeta.st_dev == d->deCarpeta.st_dev &&
                             o->deCarpeta.st_ino == d->deCarpeta.st_ino && o->final == d->final;
    const bool mismoArchivo = o->existe && d->existe && o->anterior.st_dev == d->anterior.st_dev &&
                              o->anterior.st_ino == d->anterior.st_ino;
    if (mismoNombre || mismoArchivo)
      return fallo("es el mismo archivo que " + o->nombre + ", que también se escribe");
  }
  destinos_.push_back(std::move(d));
  return true;
}

int ConjuntoSalida::abrirAnterior(size_t k) {
  ArchivoSalida& d = *destinos_.at(k);
  if (d.fdAnterior < 0 && d.existe && !d.tuberia)
    d.fdAnterior = openat(d.carpeta, d.final.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  return d.fdAnterior;
}

void ConjuntoSalida::descartar(size_t k) {
  ArchivoSalida& d = *destinos_.at(k);
  if (d.fd >= 0) close(d.fd);
  d.fd = -1;
  d.estado = ArchivoSalida::Estado::Fallido;
  d.quitarTemporal();
}

bool ConjuntoSalida::esTuberia(size_t k) const { return destinos_.at(k)->tuberia; }

int ConjuntoSalida::abrir(size_t k, std::string& error) {
  ArchivoSalida& d = *destinos_.at(k);
  auto fallo = [&](const std::string& causa) {
    error = "no se puede escribir " + d.nombre + ": " + causa;
    d.estado = ArchivoSalida::Estado::Fallido;
    return -1;
  };
  if (d.estado != ArchivoSalida::Estado::Nada) return fallo(textoErrno(EBUSY, Operacion::Escribir));
  if (d.tuberia) {
    // Opened without waiting, so that no signal is held off by the open:
    // with no reader yet it is tried again until one comes, a stop, or 10 s.
    for (int ms = 0;; ms += 10) {
      d.fd = openat(d.carpeta, d.final.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
      if (d.fd >= 0 || errno != ENXIO) break;
      if (parar_ != nullptr && parar_->load(std::memory_order_relaxed)) return fallo("interrumpido");
      if (ms >= kEsperaTuberiaMs) return fallo("es una tubería (FIFO) que nadie lee");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (d.fd < 0) return fallo(textoErrno(errno, Operacion::Escribir));
    struct stat st {};
    const int banderas = fcntl(d.fd, F_GETFL);
    if (fstat(d.fd, &st) != 0 || !S_ISFIFO(st.st_mode) || banderas < 0 ||
        fcntl(d.fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
      close(d.fd);
      d.fd = -1;
      return fallo("ya no es una tubería (FIFO)");
    }
    d.estado = ArchivoSalida::Estado::Abierto;
    return d.fd;
  }
  // ".NAME.XXXXXXXX" in the same folder, cut so that it fits wherever the
  // final name fits.
  uint32_t azar = 0;
  // Without the kernel's randomness, a mix of the process and the part: only
  // the low 32 bits name the file, and O_EXCL refuses a name already taken.
  if (getrandom(&azar, sizeof azar, 0) != sizeof azar)
    azar = static_cast<uint32_t>((static_cast<uint64_t>(getpid()) * 2654435761u + k) & 0xffffffffu);
  char sufijo[16];
  std::snprintf(sufijo, sizeof sufijo, ".%08x", azar);
  d.temporal = "." + d.final.substr(0, NAME_MAX - 1 - 9) + sufijo;
  d.ranura = tomarRanura(d.carpeta, d.temporal);
  if (d.ranura == nullptr) return fallo(textoErrno(EMFILE, Operacion::Escribir));
  d.fd = openat(d.carpeta, d.temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (d.fd < 0) {
    const int e = errno;
    soltarRanura(d.ranura);
    d.ranura = nullptr;
    return fallo(textoErrno(e, Operacion::Escribir));
  }
  d.estado = ArchivoSalida::Estado::Abierto;
  return d.fd;
}

bool ConjuntoSalida::cerrar(size_t k, std::string& error) {
  ArchivoSalida& d = *destinos_.at(k);
  if (d.estado != ArchivoSalida::Estado::Abierto) {
    error = "no se puede escribir " + d.nombre + ": " + textoErrno(EBADF, Operacion::Escribir);
    return false;
  }
  int e = 0;
  if (!d.tuberia) {
    // A file it replaces keeps its mode (and, for root, its owner); a new
    // one gets the mode any new file of the operator's gets (0666 less the
    // umask).
    if (d.existe) {
      if (esRoot()) (void)fchown(d.fd, d.anterior.st_uid, d.anterior.st_gid);
      fchmod(d.fd, d.anterior.st_mode & 0777);
    } else {
      const mode_t mascara = umask(0);
      umask(mascara);
      fchmod(d.fd, 0666 & ~mascara);
    }
    if (fsync(d.fd) != 0) e = errno;
  }
  if (close(d.fd) != 0 && e == 0) e = errno;
  d.fd = -1;
  if (e != 0) {
    d.estado = ArchivoSalida::Estado::Fallido;
    d.quitarTemporal();
    error = "no se puede escribir " + d.nombre + ": " + textoErrno(e, Operacion::Escribir);
    return false;
  }
  d.estado = ArchivoSalida::Estado::Listo;
  return true;
}

bool ConjuntoSalida::escribir(size_t k, std::string_view cabecera, std::string_view texto,
                              std::string& error) {
  const int fd = abrir(k, error);
  if (fd < 0) return false;
  int e = 0;
  for (std::string_view pieza : {cabecera, texto}) {
    size_t hecho = 0;
    while (hecho < pieza.size() && e == 0) {
      const ssize_t n = write(fd, pieza.data() + hecho, pieza.size() - hecho);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) e = n < 0 ? errno : ENOSPC;
      else hecho += static_cast<size_t>(n);
    }
  }
  if (e != 0) {
    descartar(k);
    error = "no se puede escribir " + destinos_[k]->nombre + ": " + textoErrno(e, Operacion::Escribir);
    return false;
  }
  return cerrar(k, error);
}

bool ConjuntoSalida::confirmar(const std::vector<std::string>& sobrantes, std::string& error) {
  for (auto& d : destinos_)
    if (d->estado == ArchivoSalida::Estado::Abierto) {
      error = "no se puede escribir " + d->nombre + ": no se terminó de escribir";
      return false;
    }
  const sigset_t fin = conjuntoSenalesDeFin();
  sigset_t antes;
  pthread_sigmask(SIG_BLOCK, &fin, &antes);
  // A stop asked while the files were written ends it here, before any name
  // changes.
  if (parar_ != nullptr && tras_ == TrasParada::Descarta && parar_->load(std::memory_order_relaxed)) {
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    error = "interrumpido";
    return false;
  }
  bool bien = true;
  for (auto& d : destinos_) {
    if (d->estado != ArchivoSalida::Estado::Listo || d->tuberia) continue;
    if (renameat(d->carpeta, d->temporal.c_str(), d->carpeta, d->final.c_str()) != 0) {
      if (bien) error = "no se puede escribir " + d->nombre + ": " + textoErrno(errno, Operacion::Escribir);
      bien = false;
      continue;
    }
    soltarRanura(d->ranura);
    d->ranura = nullptr;
  }
  if (bien)
    for (const std::string& s : sobrantes) unlink(s.c_str());
  for (auto& d : destinos_)
    if (!d->tuberia) fsync(d->carpeta);
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return bien;
}

}  // namespace velmora
