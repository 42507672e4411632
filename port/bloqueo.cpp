// Port and log locks on flock(2). A lock file is never removed: removing one
// while another program waits to open it would let two programs hold "the"
// lock at once; /run/lock is emptied at every boot.
#include "port/bloqueo.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "engine/conjunto_salida.h"
#include "engine/falla.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

// The holder of a flock on the file behind `fd`, from the kernel's list of
// locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"); 0 when it is
// not listed (some file systems name the device differently there).
long procesoEnListaDeBloqueos(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return 0;
  long encontrado = 0;
  char linea[256];
  while (encontrado == 0 && std::fgets(linea, sizeof linea, f)) {
    char tipo[16] = {}, modo[16] = {}, acceso[16] = {};
    long pid = 0;
    unsigned mayor = 0, menor = 0;
    unsigned long inodo = 0;
    int numero = 0;
    if (std::strstr(linea, "->") != nullptr) continue;  // a waiter, not a holder
    if (std::sscanf(linea, "%d: %15s %15s %15s %ld %x:%x:%lu", &numero, tipo, modo, acceso, &pid,
                    &mayor, &menor, &inodo) == 8 &&
        std::strcmp(tipo, "FLOCK") == 0 && mayor == major(st.st_dev) &&
        menor == minor(st.st_dev) && inodo == st.st_ino)
      encontrado = pid;
  }
  std::fclose(f);
  return encontrado;
}

[[noreturn]] void fallar(const std::string& que) { throw Falla(TipoFalla::Puerto, que); }

}  // namespace

std::string carpetaBloqueosPorDefecto() {
  const char* c = std::getenv(kVariableCarpetaBloqueos);
  return c != nullptr && *c != '\0' ? c : kCarpetaBloqueos;
}

Bloqueo::~Bloqueo() {
  if (fd_ >= 0) ::close(fd_);
}

Bloqueo& Bloqueo::operator=(Bloqueo&& otro) noexcept {
  if (this != &otro) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = otro.fd_;
    otro.fd_ = -1;
  }
  return *this;
}

EstadoBloqueo bloquearSinEsperar(int fd, long& pid, int& error) {
  pid = 0;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      pid = procesoEnListaDeBloqueos(fd);
      return EstadoBloqueo::Ocupado;
    }
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return EstadoBloqueo::Tomado;
    error = errno;
    return EstadoBloqueo::Error;
  }
  return EstadoBloqueo::Tomado;
}

Bloqueo bloquearPuerto(const std::string& carpeta, const std::string& nombre,
                       const std::string& quien, const std::string& puerto) {
  const std::string ruta = carpeta + "/" + nombre;
  const std::string sinBloqueo = ". Sin él otro programa podría mover la misma máquina a la vez";
  auto rechazar = [&](const std::string& que) {
    fallar(quien + ": el bloqueo del puerto " + ruta + " " + que + sinBloqueo);
  };
  // The folder is everyone's: no link is followed and nothing but a plain
  // file of one name is taken; a file another user left there is locked
  // read-only.
  int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  const bool escribible = fd >= 0;
  const int errorCrear = fd < 0 ? errno : 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    // What was found there, in the operator's words.
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char destino[PATH_MAX] = {};
      const ssize_t n = ::readlink(ruta.c_str(), destino, sizeof destino - 1);
      rechazar("es un enlace simbólico" + (n > 0 ? " hacia " + std::string(destino, static_cast<size_t>(n)) : "") +
               " (de uid " + std::to_string(st.st_uid) + "), puesto en lugar del archivo: no se sigue");
    }
    if (::lstat(ruta.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      rechazar("es " + tipoNoNormal(st.st_mode) + ", no un archivo normal: no se usa");
    if (e == ENOENT && errorCrear != 0)
      fallar(quien + ": no se puede crear el bloqueo del puerto " + ruta + ": la carpeta " + carpeta +
             " no deja crear archivos (" + textoErrno(errorCrear, Operacion::Escribir) + ")" + sinBloqueo);
    fallar(quien + ": no se puede crear el bloqueo del puerto " + ruta + ": " +
           textoErrno(e, Operacion::Escribir) + sinBloqueo);
  }
  Bloqueo bloqueo(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) rechazar("no se puede examinar: " + textoErrno(errno));
  if (!S_ISREG(st.st_mode)) rechazar("es " + tipoNoNormal(st.st_mode) + ", no un archivo normal: no se usa");
  // Another name for the same file: truncating it for our process id would
  // empty whatever file that is.
  if (st.st_nlink != 1)
    rechazar("tiene " + std::to_string(st.st_nlink) +
             " enlaces duros (otro nombre lleva al mismo archivo): no se usa");
  long pid = 0;
  int error = 0;
  switch (bloquearSinEsperar(fd, pid, error)) {
    case EstadoBloqueo::Tomado: break;
    case EstadoBloqueo::Ocupado:
      // The holder as the kernel knows it: what the file says may be
      // anything its holder (or anyone who may write it) put there.
      fallar(quien + ": el puerto " + puerto + " ya lo usa otro programa" +
             (pid > 0 ? " (proceso " + std::to_string(pid) + ")"
                      : std::string(" (su proceso no figura en /proc/locks)")));
    case EstadoBloqueo::Error:
      fallar(quien + ": no se puede bloquear el puerto (" + ruta +
             "): " + textoErrno(error));
  }
  if (escribible) {
    const std::string texto = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t n = ::pwrite(fd, texto.data(), texto.size(), 0);
    }
  }
  return bloqueo;
}

std::string nombreBloqueoPorArchivo(const std::string& prefijo, const struct stat& st) {
  char t[64];
  std::snprintf(t, sizeof t, "%llx-%llu", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return prefijo + t + ".lock";
}

std::string nombreBloqueoPorTexto(const std::string& prefijo, const std::string& texto) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : texto) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char t[32];
  std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(h));
  return prefijo + t + ".lock";
}

}  // namespace velmora
