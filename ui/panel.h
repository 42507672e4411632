// The operator's panel beside the window's form: where the tool is, what the
// machine is doing, how far the run has come, what the operator should read,
// the program with its current line, and the jog controls. It shows what it
// is handed and asks for operations through its signals; it keeps no rule of
// the machine's own.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/sesion.h"

class QAbstractItemModel;
class QButtonGroup;
class QItemSelectionModel;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

class VistaPrograma;

// One line of text that changes often (the position during a run): setting
// it repaints this widget alone, and its size never follows the text, so no
// layout runs. Right-aligned; sized for the sample text given.
class ValorPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit ValorPanel(const QString& muestra, QWidget* padre = nullptr);
  void fijarTexto(const QString& texto);
  const QString& texto() const { return texto_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  QString texto_;
  QString muestra_;
};

class PanelOperador final : public QWidget {
  Q_OBJECT

 public:
  // Steps a jog button takes, in plotter units.
  static constexpr int kPasos[] = {1, 10, 100};
  // Until a machine profile says otherwise: the axis's half-steps per mm.
  static constexpr double kUnidadesPorMmPorDefecto = 40.0;
  // The panel's messages keep this many entries; older ones go first.
  static constexpr int kMensajesMaximos = 2000;

  explicit PanelOperador(QWidget* padre = nullptr);

  // The form's program list model and its selection: the panel's view shows
  // the same lines, numbered, with the current one highlighted.
  void seguirLista(QAbstractItemModel* modelo, QItemSelectionModel* seleccion);

  // X and Y half-steps per mm, for the position in mm.
  void fijarUnidadesPorMm(double x, double y);
  double unidadesPorMm() const { return unidadesPorMmX_; }
  // Z half-steps per mm, when the machine's profile gives them: the depth
  // is then shown in mm too.
  void fijarMediosPasosZPorMm(std::optional<double> mediosPasos);

  // Cheap when nothing changed: only texts that differ are set.
  void fijarPosicion(const PosicionHerramienta& p);
  // The state's colour from its kind; the text as the session words it.
  void fijarEstado(EstadoSesion estado, const QString& texto);
  void fijarProgreso(const ProgresoMarcha& p);
  // The run's late steps, live; hidden without real waits.
  void fijarRetrasos(const std::optional<Retrasos>& r);
  // Beside each speed, its rate in half-steps/s and mm/s (at the pacing unit
  // and the units per mm), and the ramp when there is one. Cheap when nothing
  // changed.
  void fijarVelocidades(int16_t perforacion, int16_t desplazamiento, double unidadUs, const Rampa* rampa);
  // One entry with its time; stops and failures in red, warnings in amber.
  void agregarMensaje(const MensajeSesion& m);
  // The session's log: entries past those shown are added; a log that
  // became shorter (cleared, a new load) is shown again from its start.
  void seguirMensajes(const std::vector<MensajeSesion>& mensajes);
  void vaciarMensajes();

  // What "Alinear cara" waits for now; "" when no alignment is under way.
  void fijarPasoAlineacion(const QString& texto);

  // The jog step chosen (plotter units).
  int paso() const;

  EstadoSesion estado() const { return estado_; }
  static QColor colorEstado(EstadoSesion estado);
  static QColor colorMensaje(NivelMensaje nivel);

  // The focus order of the panel's controls, for the window to chain after
  // the form's.
  QList<QWidget*> ordenFoco() const;
  QPushButton* botonParada() const { return parada_; }
  // The line a click in the program view chose for "Reanudar desde la
  // línea", -1 for none; forgotten once used.
  int lineaElegida() const;
  void olvidarLineaElegida();

 signals:
  // dx, dy in plotter units; the sign gives the direction.
  void moverPedido(int dx, int dy);
  void subirPedido();
  void bajarPedido();
  void fijarOrigenPedido();
  void irAlOrigenPedido();
  void reanudarPedido();
  void ajustarVistaPedido();
  void vistaRealPedida();
  void ocultarPedido();
  void paradaInmediataPedida();
  void subirYSalirPedido();
  void recorrerContornoPedido();
  void alinearCaraPedido();

 private:
  void crear();
  void teclas();

  double unidadesPorMmX_ = kUnidadesPorMmPorDefecto;
  double unidadesPorMmY_ = kUnidadesPorMmPorDefecto;
  std::optional<double> mediosPasosZPorMm_;
  PosicionHerramienta posicion_{};
  bool posicionMostrada_ = false;
  EstadoSesion estado_ = EstadoSesion::Parado;
  QString textoEstado_;
  size_t mensajesMostrados_ = 0;
  MensajeSesion ultimoMostrado_;  // the last of them, to see a log begun afresh

  ValorPanel* lblX_ = nullptr;
  ValorPanel* lblY_ = nullptr;
  ValorPanel* lblZ_ = nullptr;
  QPushButton* parada_ = nullptr;
  QWidget* grupoMover_ = nullptr;  // the jog keys act while the focus is in it
  QLabel* lblEstado_ = nullptr;
  QProgressBar* barra_ = nullptr;
  QLabel* lblTiempos_ = nullptr;
  QLabel* lblRetrasos_ = nullptr;
  QLabel* lblRitmos_ = nullptr;
  QLabel* lblAlinear_ = nullptr;
  QPlainTextEdit* mensajes_ = nullptr;
  VistaPrograma* programa_ = nullptr;
  QButtonGroup* pasos_ = nullptr;
  QList<QWidget*> orden_;
};

}  // namespace velmora
