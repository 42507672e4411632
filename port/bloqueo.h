// Advisory locks that keep one program on each machine port and on each
// event log: an exclusive flock taken without waiting, held by an open file
// for as long as the port or the log is in use. A lock file holds the
// process id of its holder, so a refusal can name it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace velmora {

inline constexpr const char* kCarpetaBloqueos = "/run/lock";
// Another folder for the port locks; meant for tests, which must not meet
// each other (or a real run) in the system's folder.
inline constexpr const char* kVariableCarpetaBloqueos = "VELMORA_LOCK_DIR";

// The folder the port locks live in: VELMORA_LOCK_DIR when set, else
// /run/lock.
std::string carpetaBloqueosPorDefecto();

// A held lock; releasing it (destruction) closes its file. An empty one
// holds nothing.
class Bloqueo {
 public:
  Bloqueo() = default;
  explicit Bloqueo(int fd) : fd_(fd) {}
  ~Bloqueo();
  Bloqueo(Bloqueo&& otro) noexcept : fd_(otro.fd_) { otro.fd_ = -1; }
  Bloqueo& operator=(Bloqueo&& otro) noexcept;
  Bloqueo(const Bloqueo&) = delete;
  Bloqueo& operator=(const Bloqueo&) = delete;
  bool tomado() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class EstadoBloqueo { Tomado, Ocupado, Error };

// Locks the open file `fd` exclusively without waiting. On Ocupado, `pid`
// is the holder's process id where the kernel's list of locks tells it (0
// otherwise); on Error, `error` is the errno. A file system that has no
// locks (EINVAL, ENOLCK) counts as Tomado: there is nothing to share it with.
EstadoBloqueo bloquearSinEsperar(int fd, long& pid, int& error);

// Takes the lock named `nombre` in `carpeta` for the port `puerto` (the
// operator's name for it, "0x378"), creating its file; writes this
// process's id into it (for people: a refusal names the holder from the
// kernel's list of locks, never from the file). Throws Falla(Puerto)
// beginning with `quien` when another program holds it ("el puerto 0x378
// ya lo usa otro programa (proceso 1234)") or when the lock cannot be taken
// at all, saying what was found: a symbolic link, a file with more than
// one link, something that is not a file, a folder that lets no file be
// created.
Bloqueo bloquearPuerto(const std::string& carpeta, const std::string& nombre,
                       const std::string& quien, const std::string& puerto);

// The file name of a lock keyed by a file itself (its device and inode),
// whatever path, link or hard link names it: an adapter's library.
std::string nombreBloqueoPorArchivo(const std::string& prefijo, const struct stat& st);

// The file name of a lock keyed by a text (a library's real path): a stable
// 64-bit hash of it, so any path fits in one name.
std::string nombreBloqueoPorTexto(const std::string& prefijo, const std::string& texto);

}  // namespace velmora
