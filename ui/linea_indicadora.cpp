/*
 * Keeps one text per part and, whenever a part or the width changes, rebuilds the label's cut
 * text, tooltip and visibility from all of them, so fijar and resizeEvent both end in mostrar.
 */
#include "ui/linea_indicadora.h"

#include <QStringList>

namespace velmora {

LineaIndicadora::LineaIndicadora(QWidget* padre) : QLabel(padre) {
  // A note, not a heading: right-aligned in the scheme's subdued text colour.
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setForegroundRole(QPalette::PlaceholderText);
  setTextFormat(Qt::PlainText);
  hide();
}

QString LineaIndicadora::completo() const {
  QStringList puestas;
  // The Parte value is the index, so array order is display order.
  for (const QString& p : partes_)
    if (!p.isEmpty()) puestas << p;
  return puestas.join(QString::fromUtf8(kSeparador));
}

void LineaIndicadora::fijar(Parte parte, const QString& texto) {
  QString& actual = partes_[static_cast<size_t>(parte)];
  if (actual == texto) return;
  actual = texto;
  mostrar();
}

void LineaIndicadora::mostrar() {
  const QString todo = completo();
  setText(fontMetrics().elidedText(todo, Qt::ElideRight, width()));
  QStringList lineas;
  for (const QString& p : partes_)
    if (!p.isEmpty()) lineas << p;
  setToolTip(lineas.join(QLatin1Char('\n')));
  // With every part empty the label hides again, as the constructor left it.
  setVisible(!todo.isEmpty());
}

void LineaIndicadora::resizeEvent(QResizeEvent* evento) {
  QLabel::resizeEvent(evento);
  mostrar();
}

}  // namespace velmora
