#include "program/lector_lineas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/textos_sistema.h"

namespace velmora {

ArchivoLectura::ArchivoLectura(const std::string& ruta) {
  // A NUL inside the name would open a shorter name than the one asked for.
  if (ruta.find('\0') != std::string::npos) {
    errorApertura_ = EINVAL;
    return;
  }
  // O_NONBLOCK: opening a FIFO without a writer, or a line device waiting for
  // its carrier, would otherwise block here before the type can be checked.
  fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    errorApertura_ = errno;
    return;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    errorApertura_ = errno;
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errorApertura_ = kErrorNoEsArchivoNormal;
  } else {
    // Blocking reads from here on, whatever the file system makes of the flag.
    const int banderas = ::fcntl(fd_, F_GETFL);
    if (banderas != -1) ::fcntl(fd_, F_SETFL, banderas & ~O_NONBLOCK);
    return;
  }
  ::close(fd_);
  fd_ = -1;
}

ArchivoLectura::~ArchivoLectura() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t ArchivoLectura::leer(char* destino, size_t maximo) {
  ssize_t n;
  do {
    n = ::read(fd_, destino, maximo);
  } while (n < 0 && errno == EINTR);
  return n;
}

LectorLineas::LectorLineas(FuenteBytes& fuente)
    : fuente_(fuente), bloque_(std::make_unique_for_overwrite<char[]>(kBloque)) {}

bool LectorLineas::hayDatos() {
  if (pos_ < fin_) return true;
  if (agotada_ || error_ != 0) return false;
  const ssize_t n = fuente_.leer(bloque_.get(), kBloque);
  if (n < 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  if (n == 0) {
    agotada_ = true;
    return false;
  }
  pos_ = 0;
  fin_ = static_cast<size_t>(n);
  return true;
}

LectorLineas::Paso LectorLineas::siguiente(std::string& linea) {
  linea.clear();
  if (!hayDatos()) return error_ != 0 ? Paso::Error : Paso::Fin;
  if (saltarLF_) {
    saltarLF_ = false;
    if (bloque_[pos_] == '\n') {
      ++pos_;
      if (!hayDatos()) return error_ != 0 ? Paso::Error : Paso::Fin;
    }
  }
  // At least one byte is there, so a line has begun; it runs to the next CR
  // or to the end of the data.
  for (;;) {
    const char* inicio = bloque_.get() + pos_;
    const size_t resto = fin_ - pos_;
    const auto* cr = static_cast<const char*>(std::memchr(inicio, '\r', resto));
    if (cr != nullptr) {
      const size_t largo = static_cast<size_t>(cr - inicio);
      linea.append(inicio, largo);
      pos_ += largo + 1;
      saltarLF_ = true;
      return Paso::Linea;
    }
    linea.append(inicio, resto);
    pos_ = fin_;
    if (!hayDatos()) return error_ != 0 ? Paso::Error : Paso::Linea;
  }
}

bool LectorLineas::quedanLineas() {
  if (!hayDatos()) return error_ != 0;
  if (saltarLF_ && bloque_[pos_] == '\n') {
    saltarLF_ = false;
    ++pos_;
    return hayDatos() || error_ != 0;
  }
  return true;
}

void recortarEspacios(std::string& linea) {
  size_t fin = linea.size();
  while (fin > 0 && linea[fin - 1] == ' ') --fin;
  size_t inicio = 0;
  while (inicio < fin && linea[inicio] == ' ') ++inicio;
  linea.resize(fin);
  if (inicio > 0) linea.erase(0, inicio);
}

std::string causaError(int numero) {
  if (numero == kErrorNoEsArchivoNormal) return textoErrno(ENXIO);
  return textoErrno(numero, Operacion::Leer);
}

ssize_t FuenteTexto::leer(char* destino, size_t maximo) {
  const size_t n = std::min(maximo, texto_.size() - pos_);
  std::memcpy(destino, texto_.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

}  // namespace velmora
