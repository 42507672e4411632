// The engine's models on the window's controls: the program list on
// lstCodigo, the settings on the fields and sliders, the plot sink on the
// canvas's image, the messages as message boxes. Only the window uses them.
#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ajustes_iniciales.h"
#include "engine/falla.h"
#include "engine/modelos.h"
#include "engine/modelos_memoria.h"
#include "ui/imagen_lienzo.h"

namespace velmora {

// The program list on lstCodigo. The current index is the selected line;
// after an insertion or removal it moves as the headless runner's list
// moves it (an insertion at or ahead of it pushes it down, a removal ahead of
// it pulls it up, removing it leaves the next line current or, at the end,
// the new last line), and it takes no more lines than that list does, so a
// window session and a runner session log alike. At most 32,768 lines: every
// row fits a 16-bit index.
// Each item keeps the line's bytes as loaded; the text shown is decoded from
// the system's 8-bit encoding.
class ListaVentana final : public ListaPrograma {
 public:
  explicit ListaVentana(QListWidget& w) : w_(w) {}

  int32_t numeroLineas() const override { return w_.count(); }

  int16_t indice() const override { return static_cast<int16_t>(filaSeleccionada()); }

  void fijarIndice(int16_t i) override {
    if (i < -1 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    seleccionar(i, true);
  }

  std::string lineaActual() const override {
    const int16_t i = indice();
    if (i < 0) return {};
    return bytesDe(i);
  }

  std::string textoLinea(int32_t i) const override {
    if (i < 0 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    return bytesDe(i);
  }

  // Every line's bytes, for a dry run.
  std::vector<std::string> lineas() const {
    std::vector<std::string> r;
    r.reserve(static_cast<size_t>(w_.count()));
    for (int i = 0; i < w_.count(); ++i) r.push_back(bytesDe(i));
    return r;
  }

  void insertarLinea(const std::string& texto, int32_t i) override {
    if (i < 0 || i > numeroLineas())
      throw Falla(TipoFalla::Modelo, "no se puede insertar en " + std::to_string(i));
    if (numeroLineas() >= ListaMemoria::kCapacidad)
      throw Falla(TipoFalla::Modelo, "la lista está llena");
    const int antes = filaSeleccionada();
    const QByteArray bytes(texto.data(), static_cast<qsizetype>(texto.size()));
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(bytes));
    item->setData(kRolBytes, bytes);
    w_.insertItem(i, item);
    marcarSiVisible(i);
    int despues = antes;
    if (antes >= 0 && i <= antes && antes < INT16_MAX) ++despues;
    if (filaSeleccionada() != despues) seleccionar(despues);
  }

  void quitarLinea(int32_t i) override {
    if (i < 0 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    const int antes = filaSeleccionada();
    delete w_.takeItem(i);
    sucio_ = true;
    const int n = numeroLineas();
    int despues = antes;
    if (n == 0) {
      despues = -1;
    } else if (i < antes) {
      despues = antes - 1;
    } else if (i == antes && antes >= n) {
      despues = n - 1;
    }
    if (filaSeleccionada() != despues) seleccionar(despues);
  }

  // Painted now, not at the next pass of the event loop, so a load shows its
  // lines one by one. The list must be laid out before it can paint the new
  // rows, at a cost in proportion to its length, so this happens only when a
  // change reached the rows in view: a load of 32,768 lines into an empty
  // list lays out and repaints a handful of times, not 32,768. The scroll
  // bar, which only lengthens with lines added further down, catches up at
  // the event loop's next pass.
  void refrescar() override {
    if (!sucio_) return;
    sucio_ = false;
    w_.doItemsLayout();
    w_.repaint();
  }

 private:
  static constexpr int kRolBytes = Qt::UserRole;

  std::string bytesDe(int fila) const {
    const QByteArray b = w_.item(fila)->data(kRolBytes).toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
  }

  int filaSeleccionada() const {
    const QListWidgetItem* item = w_.currentItem();
    return item && item->isSelected() ? w_.currentRow() : -1;
  }

  // Only fijarIndice scrolls: following an insertion or a removal the
  // selection stays where the rows took it.
  void seleccionar(int fila, bool mostrar = false) {
    w_.setCurrentRow(fila);  // single selection: selects it alone, -1 clears
    if (mostrar && fila >= 0) w_.scrollToItem(w_.item(fila));
  }

  // Whether a change at this row can alter what the list shows: a row at or
  // above the last one in view. The estimate errs towards yes, the item
  // height being at least the font's.
  void marcarSiVisible(int fila) {
    const int alto = std::max(1, w_.fontMetrics().height());
    const int valor = w_.verticalScrollBar()->value();
    const int primera = w_.verticalScrollMode() == QAbstractItemView::ScrollPerItem ? valor : valor / alto;
    if (fila <= primera + w_.viewport()->height() / alto + 1) sucio_ = true;
  }

  QListWidget& w_;
  bool sucio_ = false;  // a change in view not yet painted
};

// The operator settings, read from the controls at the moment of the call.
class AjustesVentana final : public AjustesOperador {
 public:
  AjustesVentana(const QLineEdit& escala, const QLineEdit& profundidad,
                 const QScrollBar& perforacion, const QScrollBar& desplazamiento)
      : escala_(escala),
        profundidad_(profundidad),
        perforacion_(perforacion),
        desplazamiento_(desplazamiento) {}
  std::string textoEscala() const override { return escala_.text().toStdString(); }
  std::string textoProfundidad() const override { return profundidad_.text().toStdString(); }
  int16_t velocidadPerforacion() const override {
    return static_cast<int16_t>(perforacion_.value());
  }
  int16_t velocidadDesplazamiento() const override {
    return static_cast<int16_t>(desplazamiento_.value());
  }
  const Rampa* rampa() const override { return rampa_ ? &*rampa_ : nullptr; }
  double arranqueMotores() const override { return arranque_; }
  // The profile's ramp (none: plain waits) and start rate (0: none).
  void fijarRampa(std::optional<Rampa> rampa, double arranque) {
    rampa_ = rampa;
    arranque_ = arranque;
  }

 private:
  const QLineEdit& escala_;
  const QLineEdit& profundidad_;
  const QScrollBar& perforacion_;
  const QScrollBar& desplazamiento_;
  std::optional<Rampa> rampa_;
  double arranque_ = 0;
};

// The plot sink on the canvas's image. A point only marks the canvas as
// needing a repaint; the window asks for it once the tick has ended.
class LienzoVentana final : public Lienzo {
 public:
  explicit LienzoVentana(ImagenLienzo& imagen) : imagen_(imagen) {}
  void marcarPunto(float x, float y, Color color) override {
    imagen_.marcarPunto(x, y, color);
    pendiente_ = true;
  }
  void fijarFondo(Color color) override {
    imagen_.fijarFondo(color);
    pendiente_ = true;
  }
  bool tomarPendiente() { return std::exchange(pendiente_, false); }

 private:
  ImagenLienzo& imagen_;
  bool pendiente_ = false;
};

// The end message and the warnings as modal message boxes over the window.
class AvisosVentana final : public Avisos {
 public:
  explicit AvisosVentana(QWidget* padre) : padre_(padre) {}
  void mensajeFinal(const std::string& texto) override {
    QMessageBox caja(QMessageBox::Information, kTituloVentana, QString::fromStdString(texto),
                     QMessageBox::Ok, padre_);
    caja.exec();
  }
  void advertencia(const std::string& texto) override {
    QMessageBox::warning(padre_, kTituloVentana, QString::fromStdString(texto));
  }
  bool confirmar(const std::string& pregunta) override {
    return QMessageBox::question(padre_, kTituloVentana, QString::fromStdString(pregunta),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
  }

 private:
  QWidget* padre_;
};

}  // namespace velmora
