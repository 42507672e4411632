// Outputs against inputs, by device and inode.
#include "app/entradas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace velmora {
namespace {

// The first line of a regular file, at most 256 bytes; "" for anything else
// (a FIFO is never opened for good: O_NONBLOCK, then refused).
std::string primeraLinea(const std::string& ruta) {
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  std::string linea;
  // The type is asked of the open descriptor, so the file checked is the file read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char b[256];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) linea.assign(b, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t fin = linea.find_first_of("\r\n");
  if (fin != std::string::npos) linea.resize(fin);
  return linea;
}

// The whole text must be a number from 1 up: "", "2x", "0" and a value too large for int are
// refused.
bool leerNumero(std::string_view t, int& n) {
  const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && n >= 1;
}

}  // namespace

std::vector<std::string> archivosDeEntrada(const std::string& programa) {
  std::vector<std::string> entradas{programa};
  // "CO velmora-convert NAME parte K de N"
  const std::string linea = primeraLinea(programa);
  constexpr std::string_view kMarca = "CO velmora-convert ";
  if (linea.rfind(kMarca, 0) != 0) return entradas;
  // Searching from the end lets NAME itself contain " parte " or " de ": only the last ones
  // delimit the numbers.
  const size_t parte = linea.rfind(" parte ");
  const size_t de = linea.rfind(" de ");
  int k = 0, total = 0;
  if (parte == std::string::npos || de == std::string::npos || de < parte ||
      !leerNumero(std::string_view(linea).substr(parte + 7, de - parte - 7), k) ||
      !leerNumero(std::string_view(linea).substr(de + 4), total) || k > total || total > 100000)
    return entradas;
  const std::string cola = "-" + std::to_string(k) + ".cnc";
  // The name must agree with the marker: part 1 has to end in "-1.cnc". A renamed copy counts as a
  // lone program.
  if (programa.size() <= cola.size() ||
      programa.compare(programa.size() - cola.size(), cola.size(), cola) != 0)
    return entradas;
  const std::string base = programa.substr(0, programa.size() - cola.size());
  // "d-1.cnc" marked 1 of 2 adds "d-2.cnc". Siblings are listed without looking whether they
  // exist; entradaPisada passes over those it cannot stat.
  for (int j = 1; j <= total; ++j)
    if (j != k) entradas.push_back(base + "-" + std::to_string(j) + ".cnc");
  return entradas;
}

std::optional<std::string> entradaPisada(const std::string& salida,
                                         const std::vector<std::string>& entradas) {
  if (salida.empty() || salida == "-") return std::nullopt;
  struct stat s {};
  if (::stat(salida.c_str(), &s) != 0) return std::nullopt;
  for (const std::string& e : entradas) {
    struct stat st {};
    // stat follows symbolic links and hard links share an inode, so other names for the file still
    // match. The device is compared too, since inode numbers repeat across file systems.
    if (::stat(e.c_str(), &st) == 0 && st.st_dev == s.st_dev && st.st_ino == s.st_ino) return e;
  }
  return std::nullopt;
}

std::string textoSalidaSobreEntrada(const std::string& opcion, const std::string& salida,
                                    const std::string& entrada) {
  return opcion + " " + salida + " escribiría sobre " + entrada +
         ", que se está leyendo: elija otro archivo (no se ha tocado nada)";
}

}  // namespace velmora
