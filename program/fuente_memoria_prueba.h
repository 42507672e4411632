// A byte source for tests and fuzzing: a program file's bytes from memory, at
// most a chosen number per read, optionally a failing read at the end.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "program/lector_lineas.h"

namespace velmora {

class FuenteMemoria final : public FuenteBytes {
 public:
  FuenteMemoria(std::string datos, size_t porLectura, bool fallarAlFinal = false)
      : datos_(std::move(datos)), porLectura_(porLectura), fallar_(fallarAlFinal) {}
  ssize_t leer(char* destino, size_t maximo) override {
    if (pos_ == datos_.size()) {
      if (!fallar_) return 0;
      errno = EIO;
      return -1;
    }
    const size_t n = std::min({maximo, porLectura_, datos_.size() - pos_});
    std::memcpy(destino, datos_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string datos_;
  size_t porLectura_;
  bool fallar_;
  size_t pos_ = 0;
};

}  // namespace velmora
