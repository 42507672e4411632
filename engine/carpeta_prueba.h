// A folder of its own for one test's files, and a whole file's bytes: the
// scratch files of the tests in every folder.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora::prueba {

// Made under the temporary folder with a name of its own, and removed with
// everything in it.
class Carpeta {
 public:
  Carpeta() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velmora-prueba-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error(std::strerror(errno));
    ruta_ = plantilla;
  }
  ~Carpeta() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;

  std::string ruta() const { return ruta_.string(); }
  std::string ruta(const std::string& nombre) const { return (ruta_ / nombre).string(); }
  // Writes the file NAME in the folder, replacing it; its path.
  std::string escribir(const std::string& nombre, const std::string& bytes) const {
    std::ofstream(ruta(nombre), std::ios::binary | std::ios::trunc) << bytes;
    return ruta(nombre);
  }

 private:
  std::filesystem::path ruta_;
};

// A whole file's bytes; "" when it cannot be read.
inline std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace velmora::prueba
