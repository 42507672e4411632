// Port locks between users: the lock folder is everyone's, so a lock file
// another user left behind must still let this user take the port when no
// one holds it, and refuse it while someone does. The test runs the second
// user as `nobody` in a child process, since a root process passes every
// permission check and never reaches the read-only path.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/carpeta_prueba.h"
#include "engine/falla.h"
#include "port/bloqueo.h"

namespace velmora {
namespace {

constexpr uid_t kNadie = 65534;  // nobody / nogroup on Debian

// Takes the lock as `nobody`: 0 taken, 1 refused as held by another program,
// 2 refused for any other reason, 3 the child could not become `nobody`.
// `mensaje`, when given, receives the refusal's text.
int bloquearComoNadie(const std::string& carpeta, const std::string& nombre, std::string* mensaje = nullptr) {
  int tubo[2];
  if (::pipe(tubo) != 0) return -1;
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNadie) != 0 || ::setuid(kNadie) != 0) ::_exit(3);
    try {
      Bloqueo b = bloquearPuerto(carpeta, nombre, "prueba", "0x378");
      ::_exit(0);
    } catch (const Falla& f) {
      const std::string texto = f.what();
      [[maybe_unused]] const ssize_t n = ::write(tubo[1], texto.data(), texto.size());
      ::_exit(texto.find("ya lo usa otro programa") != std::string::npos ? 1 : 2);
    }
  }
  ::close(tubo[1]);
  std::string texto;
  char b[512];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) texto.append(b, static_cast<size_t>(n));
  ::close(tubo[0]);
  if (mensaje) *mensaje = texto;
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

TEST(BloqueoUsuarios, UnBloqueoDejadoPorOtroUsuario) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another user";
  prueba::Carpeta t;
  // As /run/lock: everyone may make files, only their owner remove them.
  ::chmod(t.ruta().c_str(), 0755);
  const std::string carpeta = t.ruta("bloqueos");
  std::filesystem::create_directory(carpeta);
  ::chmod(carpeta.c_str(), 01777);
  struct Caso {
    const char* nombre;
    bool retenido;  // root holds the lock meanwhile
    int esperado;
  } casos[] = {{"left behind, held by no one", false, 0}, {"held by root's program", true, 1}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::optional<Bloqueo> raiz = bloquearPuerto(carpeta, "0x378.lock", "prueba", "0x378");
    struct stat st {};
    ASSERT_EQ(::stat((carpeta + "/0x378.lock").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u);  // root's file, not writable by nobody
    if (!c.retenido) raiz.reset();
    EXPECT_EQ(bloquearComoNadie(carpeta, "0x378.lock"), c.esperado);
  }
}

// A lock folder the user may not write: the refusal says it is the folder
// that lets no file be created, not that a file does not exist.
TEST(BloqueoUsuarios, UnaCarpetaQueNoDejaCrearElBloqueo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  prueba::Carpeta t;
  ::chmod(t.ruta().c_str(), 0755);
  std::string mensaje;
  EXPECT_EQ(bloquearComoNadie(t.ruta(), "0x378.lock", &mensaje), 2);
  EXPECT_NE(mensaje.find("la carpeta " + t.ruta() + " no deja crear archivos"), std::string::npos) << mensaje;
  EXPECT_EQ(mensaje.find("no existe"), std::string::npos) << mensaje;
}

}  // namespace
}  // namespace velmora
