// Replays a fuzz target's corpus without libFuzzer: every file of the folders
// (or the files) named on the command line goes once through the target, so
// an input that once broke the program is tried again at every test run. A
// broken invariant aborts; sanitizer builds add their own checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/fuzz_comun.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "uso: " << argv[0] << " CARPETA|ARCHIVO...\n";
    return 2;
  }
  std::vector<fs::path> archivos;
  for (int i = 1; i < argc; ++i) {
    const fs::path p = argv[i];
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& entrada : fs::directory_iterator(p))
        if (entrada.is_regular_file()) archivos.push_back(entrada.path());
    } else if (fs::is_regular_file(p, ec)) {
      archivos.push_back(p);
    } else {
      std::cerr << p.string() << ": no es una carpeta ni un archivo\n";
      return 2;
    }
  }
  // An empty corpus would pass without testing anything.
  if (archivos.empty()) {
    std::cerr << "no hay entradas que repetir\n";
    return 2;
  }
  std::sort(archivos.begin(), archivos.end());
  for (const fs::path& p : archivos) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
      std::cerr << p.string() << ": no se puede leer\n";
      return 2;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f),
                                  std::istreambuf_iterator<char>()};
    // A copy of exactly the file's size: a read past it is a fault under ASan.
    auto copia = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copia.get());
    std::cerr << p.filename().string() << '\n';
    LLVMFuzzerTestOneInput(copia.get(), bytes.size());
  }
  std::cerr << archivos.size() << " entradas repetidas\n";
  return 0;
}
