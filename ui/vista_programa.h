// The panel's view of the program: the form list's lines, numbered, with its
// current line highlighted, in a taller box. It reads the list's own model
// and selection and changes neither. A load of many lines costs it one flag
// per line; it lays out and paints once the event loop turns.
#pragma once

#include <QAbstractScrollArea>

class QAbstractItemModel;
class QItemSelectionModel;

namespace velmora {

class VistaPrograma final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit VistaPrograma(QWidget* padre = nullptr);

  void seguir(QAbstractItemModel* modelo, QItemSelectionModel* seleccion);

  int numeroLineas() const;
  // The list's selected row, -1 for none.
  int actual() const { return actual_; }
  // The first row in view.
  int primeraVisible() const;
  int filasVisibles() const;

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;

 private:
  void cambio();
  void alzar();
  void seguirActual();
  int altoFila() const;

  QAbstractItemModel* modelo_ = nullptr;
  QItemSelectionModel* seleccion_ = nullptr;
  int actual_ = -1;
  bool pendiente_ = false;  // a change not yet laid out
};

}  // namespace velmora
