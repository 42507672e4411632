// A folder of its own for one test's files, and a whole file's bytes: the
// scratch files of the tests in every folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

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
    if (!conservar_) std::filesystem::remove_all(ruta_, ec);
  }
  // Left in place when this object goes (a forked child's copy).
  void conservar() { conservar_ = true; }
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
  bool conservar_ = false;
};

// The state folders of the programs (XDG_STATE_HOME, and VELMORA_TRABAJO for
// the job journal) pointed at a scratch folder of this test process's own
// for its whole life, so no journal or kept state reaches the machine's
// folders or another test's. Every test program that includes this header
// gets one; CTest runs each test case in a process of its own, and child
// processes inherit it.
class EstadoDePrueba {
 public:
  EstadoDePrueba() : creador_(::getpid()) {
    ::setenv("XDG_STATE_HOME", carpeta_.ruta().c_str(), 1);
    ::setenv("VELMORA_TRABAJO", trabajo().c_str(), 1);
  }
  ~EstadoDePrueba() {
    // A forked child that exits must not take the parent's folder with it.
    if (::getpid() != creador_) carpeta_.conservar();
  }
  std::string trabajo() const { return carpeta_.ruta("velmora"); }

 private:
  Carpeta carpeta_;
  pid_t creador_;
};
inline EstadoDePrueba estadoDePrueba;

// A whole file's bytes; "" when it cannot be read.
inline std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace velmora::prueba
