/*
 * Saves the tool's depth and last stroke depth as two text lines and reads them back at a later
 * start. Reading is all or nothing: one malformed line discards the whole file, so a caller gets
 * either a complete record or none.
 */
#include "engine/estado_herramienta.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

// The number must fill the whole text and lie in 0 to 32767: "12x", "-1" and "40000" all give
// nothing.
std::optional<int16_t> numero16(const std::string& t) {
  int v = 0;
  const char* a = t.data();
  const char* b = a + t.size();
  const auto [p, ec] = std::from_chars(a, b, v);
  if (ec != std::errc() || p != b || v < 0 || v > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(v);
}

}  // namespace

std::optional<HerramientaGuardada> leerHerramienta(const std::string& carpeta) {
  if (carpeta.empty()) return std::nullopt;
  std::ifstream f(carpeta + "/herramienta.txt");
  if (!f) return std::nullopt;
  HerramientaGuardada h;
  bool hayZ = false;
  std::string linea;
  for (int n = 0; n < 16 && std::getline(f, linea); ++n) {
    const auto igual = linea.find(" = ");
    if (igual == std::string::npos) return std::nullopt;
    const std::string clave = linea.substr(0, igual);
    // Values are checked before keys, so an unknown key is ignored only if its number is valid.
    const auto v = numero16(linea.substr(igual + 3));
    if (!v) return std::nullopt;
    if (clave == "z") {
      h.z = *v;
      hayZ = true;
    } else if (clave == "profundidad") {
      h.profundidad = *v;
    }
  }
  if (!hayZ) return std::nullopt;
  return h;
}

bool guardarHerramienta(const std::string& carpeta, const HerramientaGuardada& h) {
  if (carpeta.empty()) return false;
  std::error_code ec;
  // The error code is not looked at here; a folder that could not be made shows up when the open
  // fails.
  std::filesystem::create_directories(carpeta, ec);
  const std::string ruta = carpeta + "/herramienta.txt";
  const std::string temporal = ruta + ".nuevo";
  const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string texto =
      "z = " + std::to_string(h.z) + "\nprofundidad = " + std::to_string(h.profundidad) + "\n";
  // The data is synced before the rename, so the final name does not come to stand for unwritten
  // contents.
  const bool bien = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!bien || std::rename(temporal.c_str(), ruta.c_str()) != 0) {
    ::unlink(temporal.c_str());
    return false;
  }
  return true;
}

}  // namespace velmora
