// The message log kept on disk: every entry of the session's log appended to
// mensajes.txt in the state folder, with one older copy (mensajes.1.txt)
// once the file passes 1 MB. Written by the window's thread, never by the
// motion thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sesion.h"

namespace velmora {

// $XDG_STATE_HOME/velmora when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/velmora; "" when neither can be told.
std::string carpetaEstado();

class ArchivoMensajes {
 public:
  static constexpr int64_t kLimiteBytes = 1024 * 1024;

  // The folder is made when the first entry is written.
  explicit ArchivoMensajes(std::string carpeta);

  // Appends the entries of `mensajes` not yet written: those after the last
  // one written, or all of them when the log began afresh (cleared). False
  // when the file cannot be written; the entries are then left for the next
  // call.
  bool seguir(const std::vector<MensajeSesion>& mensajes);
  const std::string& ruta() const { return ruta_; }

 private:
  std::string carpeta_, ruta_;
  size_t escritos_ = 0;
  MensajeSesion ultimo_;
};

}  // namespace velmora
