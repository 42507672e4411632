// Writing a set of files whole or not at all.
#include "app/conjunto_salida.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/textos_sistema.h"
#include "import/presupuesto.h"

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

// Catchable signals that end the program: held back while the set is renamed.
sigset_t senalesDeFin() {
  sigset_t s;
  sigemptyset(&s);
  for (int n : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&s, n);
  return s;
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

struct ConjuntoSalida::Destino {
  std::string nombre;    // as the operator named it
  int carpeta = -1;      // the folder of what is written (a link's target)
  std::string final;     // its name in that folder
  std::string temporal;  // the temporary file's name in that folder
  Ranura* ranura = nullptr;
  bool existe = false;
  struct stat anterior {};

  ~Destino() {
    if (ranura != nullptr) {
      unlinkat(carpeta, temporal.c_str(), 0);
      soltarRanura(ranura);
    }
    if (carpeta >= 0) close(carpeta);
  }
};

ConjuntoSalida::ConjuntoSalida() = default;
ConjuntoSalida::~ConjuntoSalida() = default;

bool ConjuntoSalida::agregar(const std::string& nombre, std::string& error) {
  auto d = std::make_unique<Destino>();
  d->nombre = nombre;
  auto fallo = [&](const std::string& causa) {
    error = "no se puede escribir " + nombre + ": " + causa;
    return false;
  };
  // A link is followed to what it names, link after link.
  std::string ruta = nombre;
  for (int saltos = 0;; ++saltos) {
    struct stat st {};
    if (lstat(ruta.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (saltos == 40) return fallo(textoErrno(ELOOP));
    std::string destino(PATH_MAX, '\0');
    const ssize_t n = readlink(ruta.c_str(), destino.data(), destino.size());
    if (n < 0 || static_cast<size_t>(n) >= destino.size()) return fallo(textoErrno(n < 0 ? errno : ENAMETOOLONG));
    destino.resize(static_cast<size_t>(n));
    ruta = destino.starts_with('/') ? destino : carpetaDe(ruta) + "/" + destino;
  }
  d->final = nombreDe(ruta);
  if (d->final.empty() || d->final == "." || d->final == "..") return fallo(textoErrno(EISDIR));
  d->carpeta = open(carpetaDe(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d->carpeta < 0) return fallo(textoErrno(errno, Operacion::Escribir));
  struct stat carpeta {};
  if (fstat(d->carpeta, &carpeta) == 0 && esRoot() && (carpeta.st_mode & 0222) == 0)
    return fallo("la carpeta es de solo lectura (modo " +
                 [&] {
                   char b[8];
                   std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(carpeta.st_mode & 07777));
                   return std::string(b);
                 }() +
                 ")");
  if (fstatat(d->carpeta, d->final.c_str(), &d->anterior, AT_SYMLINK_NOFOLLOW) == 0) {
    d->existe = true;
    if (const std::string tipo = tipoNoNormal(d->anterior.st_mode); !tipo.empty())
      return fallo("es " + tipo + ", no un archivo normal: no se reemplaza");
    if (!puedeEscribir(d->carpeta, d->final.c_str(), d->anterior)) {
      char b[8];
      std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(d->anterior.st_mode & 07777));
      return fallo(std::string("es de solo lectura (modo ") + b + "): no se reemplaza");
    }
  } else if (errno != ENOENT) {
    return fallo(textoErrno(errno, Operacion::Escribir));
  }
  destinos_.push_back(std::move(d));
  return true;
}

bool ConjuntoSalida::escribir(size_t k, std::string_view cabecera, std::string_view texto,
                              std::string& error) {
  Destino& d = *destinos_.at(k);
  auto fallo = [&](int e) {
    error = "no se puede escribir " + d.nombre + ": " + textoErrno(e, Operacion::Escribir);
    return false;
  };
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
  if (d.ranura == nullptr) return fallo(EMFILE);
  const int fd = openat(d.carpeta, d.temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    soltarRanura(d.ranura);
    d.ranura = nullptr;
    return fallo(e);
  }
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
  // A file it replaces keeps its mode (and, for root, its owner); a new one
  // gets the mode any new file of the operator's gets (0666 less the umask).
  if (e == 0) {
    if (d.existe) {
      if (esRoot()) (void)fchown(fd, d.anterior.st_uid, d.anterior.st_gid);
      fchmod(fd, d.anterior.st_mode & 0777);
    } else {
      const mode_t mascara = umask(0);
      umask(mascara);
      fchmod(fd, 0666 & ~mascara);
    }
    if (fsync(fd) != 0) e = errno;
  }
  if (close(fd) != 0 && e == 0) e = errno;
  return e == 0 ? true : fallo(e);
}

bool ConjuntoSalida::confirmar(const std::vector<std::string>& sobrantes, std::string& error) {
  const sigset_t fin = senalesDeFin();
  sigset_t antes;
  pthread_sigmask(SIG_BLOCK, &fin, &antes);
  // A stop asked while the files were written ends it here, before any name
  // changes.
  if (interrupcionPedida()) {
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    error = "interrumpido";
    return false;
  }
  bool bien = true;
  for (auto& d : destinos_) {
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
  for (auto& d : destinos_) fsync(d->carpeta);
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return bien;
}

}  // namespace velmora
