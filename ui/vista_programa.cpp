/*
 * Paints the rows of a borrowed model as numbered lines and keeps the selected row in view. Model
 * and selection signals reach alCambiar, which queues one alzar; that sets the scroll range,
 * follows the selection and asks for a repaint. The scroll bar counts rows, not pixels, and
 * painting, clicks and paging share the row height from altoFila. The outlined row, elegida_,
 * comes from clicks alone and is reported through lineaElegida. Until seguir is called the view
 * has zero lines.
 */
#include "ui/vista_programa.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace velmora {

VistaPrograma::VistaPrograma(QWidget* padre) : QAbstractScrollArea(padre) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = palette();
  // Base and Text are pinned whatever the platform theme; the highlight colours still come from
  // it.
  p.setColor(QPalette::Base, QColor(255, 255, 255));
  p.setColor(QPalette::Text, QColor(26, 26, 26));
  setPalette(p);
}

void VistaPrograma::seguir(QAbstractItemModel* modelo, QItemSelectionModel* seleccion) {
  modelo_ = modelo;
  seleccion_ = seleccion;
  for (auto senal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(modelo, senal, this, &VistaPrograma::alCambiar);
  // Other lines: the chosen one no longer means what it meant.
  for (auto senal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(modelo, senal, this, &VistaPrograma::olvidarElegida);
  connect(modelo, &QAbstractItemModel::modelReset, this, &VistaPrograma::olvidarElegida);
  connect(modelo, &QAbstractItemModel::modelReset, this, &VistaPrograma::alCambiar);
  connect(modelo, &QAbstractItemModel::layoutChanged, this, &VistaPrograma::alCambiar);
  connect(modelo, &QAbstractItemModel::dataChanged, this, &VistaPrograma::alCambiar);
  connect(seleccion, &QItemSelectionModel::selectionChanged, this, &VistaPrograma::alCambiar);
  // Called directly, so rows already in the model show without waiting for a signal.
  alzar();
}

int VistaPrograma::numeroLineas() const { return modelo_ ? modelo_->rowCount() : 0; }

int VistaPrograma::altoFila() const { return fontMetrics().height() + 2; }

// Counts whole rows: 100 pixels at 18 a row give 5, though a cut sixth is painted. The floor of 1
// keeps the page step above zero in a tiny viewport.
int VistaPrograma::filasVisibles() const { return std::max(1, viewport()->height() / altoFila()); }

int VistaPrograma::primeraVisible() const { return verticalScrollBar()->value(); }

// Only a flag and, once per pass of the event loop, a queued layout.
void VistaPrograma::alCambiar() {
  if (pendiente_) return;
  pendiente_ = true;
  QTimer::singleShot(0, this, &VistaPrograma::alzar);
}

void VistaPrograma::alzar() {
  // Cleared first, so a change signalled during the layout can queue another.
  pendiente_ = false;
  QScrollBar* barra = verticalScrollBar();
  // With 100 lines and 20 visible the last top row is 80. The range must be set before
  // seguirActual, whose setValue is clamped to it.
  barra->setRange(0, std::max(0, numeroLineas() - filasVisibles()));
  barra->setPageStep(filasVisibles());
  seguirActual();
  viewport()->update();
}

void VistaPrograma::seguirActual() {
  int fila = -1;
  if (seleccion_) {
    const QModelIndexList filas = seleccion_->selectedRows();
    if (!filas.isEmpty()) fila = filas.front().row();
  }
  // An unchanged row leaves the user's own scrolling alone.
  if (fila == actual_) return;
  actual_ = fila;
  if (fila >= 0) {
    QScrollBar* barra = verticalScrollBar();
    // A row out of view is brought to the middle: row 50 with 20 visible puts row 40 on top.
    if (fila < barra->value() || fila >= barra->value() + filasVisibles())
      barra->setValue(fila - filasVisibles() / 2);
    setAccessibleDescription(QStringLiteral("Línea %1: %2")
                                 .arg(fila + 1)
                                 .arg(modelo_->index(fila, 0).data(Qt::DisplayRole).toString()));
  } else {
    setAccessibleDescription({});
  }
}

void VistaPrograma::olvidarElegida() {
  if (elegida_ < 0) return;
  elegida_ = -1;
  viewport()->update();
}

// A click on a line chooses it for the resume and nothing more: no move,
// and the form's list keeps its own selection.
void VistaPrograma::mousePressEvent(QMouseEvent* evento) {
  QAbstractScrollArea::mousePressEvent(evento);
  if (evento->button() != Qt::LeftButton) return;
  const int fila = primeraVisible() + static_cast<int>(evento->position().y()) / altoFila();
  // Clicks below the last line do nothing, and a repeated click on the chosen line emits no second
  // signal.
  if (fila < 0 || fila >= numeroLineas() || fila == elegida_) return;
  elegida_ = fila;
  viewport()->update();
  emit lineaElegida(fila);
}

void VistaPrograma::resizeEvent(QResizeEvent* evento) {
  QAbstractScrollArea::resizeEvent(evento);
  alzar();
}

void VistaPrograma::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  if (!modelo_) return;
  const QFontMetrics fm = fontMetrics();
  const int alto = altoFila();
  const int margen = fm.horizontalAdvance(QStringLiteral("00000 ")) + 4;
  const int ancho = viewport()->width();
  const int n = numeroLineas();
  const int primera = primeraVisible();
  // Stops at the viewport's bottom, so the cost follows the rows in view, not the program's
  // length.
  for (int fila = primera, y = 0; fila < n && y < viewport()->height(); ++fila, y += alto) {
    const QRect r(0, y, ancho, alto);
    const bool esActual = fila == actual_;
    if (esActual) p.fillRect(r, pal.color(QPalette::Highlight));
    p.setPen(esActual ? pal.color(QPalette::HighlightedText) : QColor(90, 90, 90));
    p.drawText(QRect(2, y, margen - 8, alto), Qt::AlignRight | Qt::AlignVCenter, QString::number(fila + 1));
    p.setPen(esActual ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QString texto = modelo_->index(fila, 0).data(Qt::DisplayRole).toString();
    const QRect rt(margen, y, ancho - margen - 2, alto);
    p.drawText(rt, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(texto, Qt::ElideRight, rt.width()));
    if (fila == elegida_) {
      p.setPen(QPen(QColor(150, 80, 0), 2));
      p.setBrush(Qt::NoBrush);
      // The inset of one pixel keeps the two-pixel pen inside its own row.
      p.drawRect(r.adjusted(1, 1, -1, -1));
    }
  }
}

}  // namespace velmora
