// Program files written as one set: every file goes to a temporary file
// beside its final name, is flushed to disk, and only when all are whole are
// they renamed, with Ctrl+C and SIGTERM held back for the renames. Until
// then, or on any error, the files already there stay as they were and no
// temporary file is left: the destructor removes them, and
// borrarTemporales() does the same from a signal handler.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class ConjuntoSalida {
 public:
  ConjuntoSalida();
  ~ConjuntoSalida();
  ConjuntoSalida(const ConjuntoSalida&) = delete;
  ConjuntoSalida& operator=(const ConjuntoSalida&) = delete;

  // Adds a final name. Refused (false, `error` the whole cause) when it
  // names what is not a regular file (a folder, a device, a FIFO, a socket),
  // a file or folder the user cannot write (as root, by the mode bits), or a
  // link loop. A symbolic link is followed: its target is what is written.
  bool agregar(const std::string& nombre, std::string& error);
  // Writes the k-th file's text (after `cabecera`) to its temporary file
  // and flushes it.
  bool escribir(size_t k, std::string_view cabecera, std::string_view texto, std::string& error);
  // Renames every temporary file to its final name, then removes the
  // `sobrantes` (files of the same folders the caller found stale), and
  // flushes the folders. False when a stop was asked before the renames.
  bool confirmar(const std::vector<std::string>& sobrantes, std::string& error);

 private:
  struct Destino;
  std::vector<std::unique_ptr<Destino>> destinos_;
};

// Removes every temporary file of the process; safe in a signal handler.
// True when there was one (a set was being written).
bool borrarTemporales() noexcept;

// What a path names, for the operator: "una carpeta", "un dispositivo", ...
// "" for a regular file.
std::string tipoNoNormal(mode_t modo);

}  // namespace velmora
