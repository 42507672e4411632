// Reading a program file: bytes in large blocks, cut into lines at CR (an LF
// right behind the CR is part of the same line end). Characters are 8-bit and
// pass untranslated, NUL bytes included.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace velmora {

// Where the bytes come from: the program file, or a test's stand-in.
class FuenteBytes {
 public:
  virtual ~FuenteBytes() = default;
  // Up to `maximo` bytes into `destino`: their count, 0 at the end of the
  // data, -1 with errno set when the read fails.
  virtual ssize_t leer(char* destino, size_t maximo) = 0;
};

// Bytes held in memory: the lines of a drawing converted before loading, so
// that they load by the same rules as a file's.
class FuenteTexto final : public FuenteBytes {
 public:
  explicit FuenteTexto(std::string texto) : texto_(std::move(texto)) {}
  ssize_t leer(char* destino, size_t maximo) override;

 private:
  std::string texto_;
  size_t pos_ = 0;
};

// errorApertura() of a path that opens but is no regular file: a FIFO, a
// character or block device, a socket. Such a source may block for ever or
// never end (/dev/zero), so it is refused before the first read.
inline constexpr int kErrorNoEsArchivoNormal = -1;

// A file opened for reading in binary; closed when the object goes, whatever
// ended the load. Only regular files and folders are kept open (a folder
// fails at its first read, EISDIR).
class ArchivoLectura final : public FuenteBytes {
 public:
  explicit ArchivoLectura(const std::string& ruta);
  ~ArchivoLectura() override;
  ArchivoLectura(const ArchivoLectura&) = delete;
  ArchivoLectura& operator=(const ArchivoLectura&) = delete;

  bool abierto() const { return fd_ >= 0; }
  // errno of the open, kErrorNoEsArchivoNormal, or 0 when open.
  int errorApertura() const { return errorApertura_; }
  ssize_t leer(char* destino, size_t maximo) override;

 private:
  int fd_ = -1;
  int errorApertura_ = 0;
};

// Cuts a source into lines. A line end at the very end of the data starts no
// further line; an empty source has no line at all.
class LectorLineas {
 public:
  static constexpr size_t kBloque = 64 * 1024;  // bytes per read

  enum class Paso { Linea, Fin, Error };

  explicit LectorLineas(FuenteBytes& fuente);

  // The next line without its line end, into `linea`, whose storage is reused
  // from line to line. Error: a read failed (errno in error()); the line it
  // fell in is lost, and every later call gives Error again.
  Paso siguiente(std::string& linea);
  int error() const { return error_; }

  // Whether another line follows, reading at most one block ahead; true when
  // that read fails, since the rest is then unknown.
  bool quedanLineas();

 private:
  bool hayDatos();  // refills the block when it is used up

  FuenteBytes& fuente_;
  std::unique_ptr<char[]> bloque_;
  size_t pos_ = 0;         // next unread byte of the block
  size_t fin_ = 0;         // bytes held in the block
  bool saltarLF_ = false;  // the last line ended at a CR: an LF next belongs to it
  bool agotada_ = false;   // the source reported its end
  int error_ = 0;
};

// Leading and trailing spaces (code 32) out; tabs and control characters stay.
void recortarEspacios(std::string& linea);

// The operator's wording of a system error number.
std::string causaError(int numero);

}  // namespace velmora
