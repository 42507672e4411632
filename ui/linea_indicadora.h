// The indicator line: the narrow gap between the window's two frames, where
// the window tells the machine it drives, warnings on the settings, the
// program's size and machine time, a run's progress and why a run stopped.
// Each part is set on its own; the line shows the set parts most urgent
// first, cut to its width, and its tooltip shows all of them in full.
#pragma once

#include <QLabel>
#include <QString>
#include <array>

namespace velmora {

class LineaIndicadora final : public QLabel {
  Q_OBJECT

 public:
  // In the order the line shows them.
  enum class Parte {
    Motivo,      // why the last run stopped, until the next one starts
    Progreso,    // the line being run and the time left, or the time taken
    Aviso,       // settings that will not do what the operator likely means
    Resumen,     // the program's lines, extent and machine time
    Conversion,  // what a drawing's conversion found
    Maquina,     // which machine the port drives
  };
  static constexpr const char* kSeparador = " · ";

  explicit LineaIndicadora(QWidget* padre = nullptr);

  // An empty text removes the part. Only this label repaints.
  void fijar(Parte parte, const QString& texto);
  QString parte(Parte p) const { return partes_[static_cast<size_t>(p)]; }
  // The whole line before it is cut to the width.
  QString completo() const;

 protected:
  void resizeEvent(QResizeEvent* evento) override;

 private:
  void mostrar();

  std::array<QString, 6> partes_;
};

}  // namespace velmora
