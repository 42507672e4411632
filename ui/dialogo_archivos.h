// The system's open-file dialog behind the loader's DialogoAbrir, and the
// filter list in Qt's syntax.
#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

#include "program/programa.h"

namespace velmora {

// The open-file dialog's filter list ("desc|pattern|desc|pattern...") in Qt's
// syntax, one "desc (patterns)" entry per pair; patterns separated by ';'
// become separated by blanks.
QStringList filtrosDialogo(const std::string& filtro);

// The system's open-file dialog behind DialogoAbrir: a cancel gives nothing.
// The file name comes back in the file system's encoding.
class DialogoArchivos final : public DialogoAbrir {
 public:
  explicit DialogoArchivos(QWidget* padre) : padre_(padre) {}
  std::optional<std::string> pedirArchivo(const std::string& filtro,
                                          int entradaPreseleccionada) override;

 private:
  QWidget* padre_;
};

}  // namespace velmora
