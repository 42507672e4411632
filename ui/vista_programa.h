// The panel's view of the program: the form list's lines, numbered, with its
// current line highlighted, in a taller box. It reads the list's own model
// and selection and changes neither. A click chooses a line of its own, the
// one "Reanudar desde la línea" starts from, outlined apart from the list's.
// A load of many lines costs it one flag per line; it lays out and paints
// once the event loop turns.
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
  // The line a click chose, -1 for none; a change of the lines forgets it.
  int elegida() const { return elegida_; }
  void olvidarElegida();
  // The first row in view.
  int primeraVisible() const;
  int filasVisibles() const;

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;

 signals:
  void lineaElegida(int fila);

 private:
  void alCambiar();
  void alzar();
  void seguirActual();
  int altoFila() const;

  QAbstractItemModel* modelo_ = nullptr;
  QItemSelectionModel* seleccion_ = nullptr;
  int actual_ = -1;
  int elegida_ = -1;
  bool pendiente_ = false;  // a change not yet laid out
};

}  // namespace velmora
