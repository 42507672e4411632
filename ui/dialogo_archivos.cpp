#include "ui/dialogo_archivos.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>

namespace velmora {

QStringList filtrosDialogo(const std::string& filtro) {
  const QStringList partes = QString::fromStdString(filtro).split(QLatin1Char('|'));
  QStringList filtros;
  for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
    const QString& descripcion = partes[i];
    QString patrones = partes[i + 1];
    patrones.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the parentheses at the end of the entry.
    const QString sufijo = QStringLiteral("(%1)").arg(patrones);
    filtros << (descripcion.endsWith(sufijo) ? descripcion
                                             : QStringLiteral("%1 %2").arg(descripcion, sufijo));
  }
  return filtros;
}

std::optional<std::string> DialogoArchivos::pedirArchivo(const std::string& filtro,
                                                         int entradaPreseleccionada) {
  QFileDialog dialogo(padre_);
  dialogo.setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog on every desktop: only its file model can be told that
  // "*.*" means every file.
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filtros = filtrosDialogo(filtro);
  dialogo.setNameFilters(filtros);
  // On the desktop the filter list was written for, "*.*" is every file; as
  // a pattern here it would hide every name without a dot. The entry keeps
  // its text and lists everything. Qt has applied its own patterns to the
  // model by the time it tells of the choice.
  const auto todoSiLoPide = [&dialogo](const QString& elegido) {
    if (!elegido.endsWith(QStringLiteral("(*.*)"))) return;
    if (auto* modelo = dialogo.findChild<QFileSystemModel*>())
      modelo->setNameFilters({QStringLiteral("*")});
  };
  QObject::connect(&dialogo, &QFileDialog::filterSelected, &dialogo, todoSiLoPide);
  if (entradaPreseleccionada >= 1 && entradaPreseleccionada <= filtros.size())
    dialogo.selectNameFilter(filtros[entradaPreseleccionada - 1]);
  todoSiLoPide(dialogo.selectedNameFilter());
  if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList archivos = dialogo.selectedFiles();
  if (archivos.isEmpty()) return std::nullopt;
  const QByteArray nombre = QFile::encodeName(archivos.front());
  return std::string(nombre.constData(), static_cast<size_t>(nombre.size()));
}

}  // namespace velmora
