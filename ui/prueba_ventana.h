// Shared by the window's tests: an event log kept in memory, the open-file
// dialog's double, and the files a test writes for the window to load.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/carpeta_prueba.h"  // a state folder of each test process's own
#include "engine/registro.h"
#include "program/programa.h"

namespace velmora::prueba {

// An event log in memory.
struct RegistroMemoria {
  char* datos = nullptr;
  size_t largo = 0;
  std::FILE* f = open_memstream(&datos, &largo);
  RegistroEventos reg{f};

  RegistroMemoria() = default;
  RegistroMemoria(const RegistroMemoria&) = delete;
  RegistroMemoria& operator=(const RegistroMemoria&) = delete;
  ~RegistroMemoria() {
    std::fclose(f);
    std::free(datos);
  }
  QByteArray bytes() {
    std::fflush(f);
    return QByteArray(datos, static_cast<qsizetype>(largo));
  }
  QString texto() { return QString::fromUtf8(bytes()); }
};

// Hands out the file set before, and records what the window asked with.
struct DialogoFijo final : DialogoAbrir {
  std::optional<std::string> archivo;
  std::string filtro;
  int entrada = 0;
  int veces = 0;
  std::optional<std::string> pedirArchivo(const std::string& f, int e) override {
    filtro = f;
    entrada = e;
    ++veces;
    return archivo;
  }
};

// Writes NAME in `carpeta`; its path in the file system's encoding, "" when
// it cannot be written.
inline std::string escribirArchivo(const QTemporaryDir& carpeta, const char* nombre, const QByteArray& contenido) {
  QFile f(carpeta.filePath(QString::fromLatin1(nombre)));
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(contenido);
  return QFile::encodeName(f.fileName()).toStdString();
}

}  // namespace velmora::prueba
