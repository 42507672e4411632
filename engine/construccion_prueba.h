// Where the build put the programs and files that tests run or read: found
// from the test's own executable, which lies in its build tree's bin/, so
// that no test's object holds the path of the tree it was built in. The same
// test then compiles to the same object in every build tree of a checkout,
// and the shared compiler cache reuses it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::prueba {

// `ruta` inside this test's build tree, e.g. "bin/velmora-run".
inline std::string enLaConstruccion(const char* ruta) {
  std::error_code ec;
  const std::filesystem::path yo = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (yo.parent_path().parent_path() / ruta).string();
}

// Found once, before any test starts a thread or a child process.
inline const std::string kVelmoraRun = enLaConstruccion("bin/velmora-run");
inline const std::string kVelmoraConvert = enLaConstruccion("bin/velmora-convert");
inline const std::string kAdaptadorPrueba = enLaConstruccion("lib/libport_prueba_lib.so");
inline const std::string kAdaptadorCorte = enLaConstruccion("lib/libport_corte_lib.so");
inline const std::string kFuentesPrueba = enLaConstruccion("import/fuentes_prueba.conf");

}  // namespace velmora::prueba

#define VELMORA_RUN (::velmora::prueba::kVelmoraRun.c_str())
#define VELMORA_CONVERT (::velmora::prueba::kVelmoraConvert.c_str())
#define VELMORA_ADAPTADOR (::velmora::prueba::kAdaptadorPrueba.c_str())
#define VELMORA_ADAPTADOR_PRUEBA (::velmora::prueba::kAdaptadorPrueba.c_str())
#define VELMORA_ADAPTADOR_CORTE (::velmora::prueba::kAdaptadorCorte.c_str())
#define VELMORA_FUENTES_PRUEBA (::velmora::prueba::kFuentesPrueba.c_str())
