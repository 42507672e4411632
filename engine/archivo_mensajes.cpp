/*
 * Appends a session's message list to a text file, one timed line per entry, remembering how many
 * entries are written and what the last one was. Each call checks that memory against the list,
 * moves an overlong file aside, writes the missing entries as one block and only then advances the
 * memory.
 */
#include "engine/archivo_mensajes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace velmora {

std::string carpetaEstado() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/velmora";
  const char* casa = std::getenv("HOME");
  if (casa && casa[0] == '/') return std::string(casa) + "/.local/state/velmora";
  return {};
}

ArchivoMensajes::ArchivoMensajes(std::string carpeta)
    : carpeta_(std::move(carpeta)), ruta_(carpeta_.empty() ? std::string() : carpeta_ + "/mensajes.txt") {}

namespace {

const char* nivelTexto(NivelMensaje n) {
  switch (n) {
    case NivelMensaje::Informacion: return "info";
    case NivelMensaje::Aviso: return "aviso";
    case NivelMensaje::Parada: return "parada";
  }
  return "";
}

bool iguales(const MensajeSesion& a, const MensajeSesion& b) {
  return a.hora == b.hora && a.nivel == b.nivel && a.texto == b.texto;
}

}  // namespace

bool ArchivoMensajes::seguir(const std::vector<MensajeSesion>& mensajes) {
  // A shorter list, or another entry at the last written position, means the log was restarted:
  // with 3 written and 1 now listed, counting returns to 0. The size test comes first because it
  // keeps the index inside the list.
  if (mensajes.size() < escritos_ || (escritos_ > 0 && !iguales(mensajes[escritos_ - 1], ultimo_)))
    escritos_ = 0;
  // Without a folder nothing is kept, and that counts as success. An empty list also ends here.
  if (escritos_ == mensajes.size() || ruta_.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(carpeta_, ec);
  // One older copy past the limit, then a fresh file.
  struct stat st{};
  if (::stat(ruta_.c_str(), &st) == 0 && st.st_size > kLimiteBytes)
    std::rename(ruta_.c_str(), (carpeta_ + "/mensajes.1.txt").c_str());
  // Never through a link someone left in the folder.
  const int fd = ::open(ruta_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string bloque;
  for (size_t i = escritos_; i < mensajes.size(); ++i) {
    const MensajeSesion& m = mensajes[i];
    char hora[32] = "";
    std::tm t{};
    if (localtime_r(&m.hora, &t)) std::strftime(hora, sizeof hora, "%Y-%m-%d %H:%M:%S", &t);
    bloque += std::string(hora) + " " + nivelTexto(m.nivel) + " " + m.texto + "\n";
  }
  bool bien = true;
  // write may take only part of the block, so the rest is offered again from hecho.
  for (size_t hecho = 0; hecho < bloque.size();) {
    const ssize_t n = ::write(fd, bloque.data() + hecho, bloque.size() - hecho);
    if (n <= 0) {
      bien = false;
      break;
    }
    hecho += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!bien) return false;
  escritos_ = mensajes.size();
  // back() is valid because an empty list has already returned above.
  ultimo_ = mensajes.back();
  return true;
}

}  // namespace velmora
