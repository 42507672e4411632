// Every file a Velmora program writes goes through here: an event log, a
// picture, a converted program and its parts, the machine profile. Files
// are written as one set: each goes to a temporary file beside its final
// name, is flushed to disk and closed (each step checked), and only when
// all are whole are they renamed, with the signals that end the program
// held back for the renames. Until then, or on any error, the files already
// there stay as they were and no temporary file is left: the destructor
// removes them, and borrarTemporales() does the same from a signal handler.
//
// What a name may be: a new file in a folder the user may write, or a
// regular file the user may write (as root: one whose mode has a write
// bit). A symbolic link is followed only when it is the user's own (or
// root's): a link someone else planted is refused, as is a folder, a
// device, a socket, a FIFO (but see `Tuberia`), a link loop, and a name
// that is already in the set, by any path or link.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class ConjuntoSalida {
 public:
  // What a stop (`parar` raised) does to the renames: the set is dropped,
  // or, for the record of what happened up to the stop (a run's log and
  // picture), still kept.
  enum class TrasParada { Descarta, Conserva };
  // `parar`, when given, ends a wait for a FIFO's reader and, unless
  // `tras` is Conserva, stops the renames when it was raised before them.
  explicit ConjuntoSalida(const std::atomic<bool>* parar = nullptr, TrasParada tras = TrasParada::Descarta);
  ~ConjuntoSalida();
  ConjuntoSalida(const ConjuntoSalida&) = delete;
  ConjuntoSalida& operator=(const ConjuntoSalida&) = delete;

  // Whether a FIFO is taken as it is, a live stream with a reader at the
  // other end (the event log), instead of refused.
  enum class Tuberia { Rechazada, Aceptada };

  // Adds a final name; its index is the number of names added before it.
  // Refused (false, `error` naming the file and the whole cause) as above.
  bool agregar(const std::string& nombre, std::string& error, Tuberia tuberia = Tuberia::Rechazada);
  // Writes the k-th file's text (after `cabecera`) to its temporary file,
  // flushes and closes it.
  bool escribir(size_t k, std::string_view cabecera, std::string_view texto, std::string& error);
  // For a file written as it goes: opens the k-th temporary file (or the
  // FIFO, once a reader has it open: waited for at most 10 s, and never
  // past a stop) and returns its descriptor, which the set owns; -1 with
  // `error` set when it cannot.
  int abrir(size_t k, std::string& error);
  // Flushes and closes what abrir() opened. False with `error` on a failed
  // flush or close: the file is then not renamed.
  bool cerrar(size_t k, std::string& error);
  // The file the k-th name replaces, opened read-only (for a lock that
  // tells whether another program still writes it); -1 when there is none.
  // The set owns it.
  int abrirAnterior(size_t k);
  // Drops the k-th file: its temporary file removed, its name untouched.
  void descartar(size_t k);
  // How many names were added.
  size_t cuantos() const { return destinos_.size(); }
  // Whether the k-th name is a FIFO taken as a stream.
  bool esTuberia(size_t k) const;
  // Renames every temporary file to its final name, then removes the
  // `sobrantes` (files of the same folders the caller found stale), and
  // flushes the folders. False when a stop was asked before the renames
  // (`error` "interrumpido"), or when a file was not closed well.
  bool confirmar(const std::vector<std::string>& sobrantes, std::string& error);

 private:
  struct ArchivoSalida;
  const std::atomic<bool>* parar_;
  TrasParada tras_;
  std::vector<std::unique_ptr<ArchivoSalida>> destinos_;
};

// Removes every temporary file of the process; safe in a signal handler.
// True when there was one (a set was being written).
bool borrarTemporales() noexcept;

// What a path names, for the operator: "una carpeta", "un dispositivo", ...
// "" for a regular file.
std::string tipoNoNormal(mode_t modo);

}  // namespace velmora
