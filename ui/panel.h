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

class QAbstractItemModel;
class QButtonGroup;
class QItemSelectionModel;
class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

// The one word the panel shows for what the machine is doing.
enum class EstadoPanel {
  Parado,      // nothing loaded ran yet, or the run was set back
  Trazando,    // the run clock is on
  EnPausa,     // the clock went off by Detener, Cargar, the dialog or a drop
  PausaSP,     // an "SP" before the last line: its message is up
  Terminado,   // the last line ran
  Detenido,    // a failure stopped the run
  SinLineas,   // the lines ran out without "SP": the clock is still on
};

// Where the tool is, as the machine's record holds it.
struct PosicionPanel {
  float x = 0;          // plotter units
  float y = 0;          // plotter units
  int16_t z = 0;        // tool depth (Z half-steps), 0 = raised; above 0 it is down
  bool operator==(const PosicionPanel&) const = default;
};

// The run's progress: lines done of the run's lines, and times (seconds).
struct ProgresoPanel {
  int32_t hechas = 0;
  int32_t total = 0;
  double transcurridoS = 0;
  double restanteS = 0;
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

  void fijarUnidadesPorMm(double unidades);
  double unidadesPorMm() const { return unidadesPorMm_; }

  // Cheap when nothing changed: only texts that differ are set.
  void fijarPosicion(const PosicionPanel& p);
  void fijarEstado(EstadoPanel estado, const QString& detalle = {});
  void fijarProgreso(const ProgresoPanel& p);
  // One entry with the time of day; a grave one (a stop, a failure) in red.
  void agregarMensaje(const QString& texto, bool grave = false);
  void vaciarMensajes();

  // The jog step chosen (plotter units).
  int paso() const;

  EstadoPanel estado() const { return estado_; }
  static QString palabraEstado(EstadoPanel estado);
  static QColor colorEstado(EstadoPanel estado);
  // Seconds for the operator: "12.3 s", "2 min 03 s", "1 h 05 min".
  static QString textoTiempo(double s);

  // The focus order of the panel's controls, for the window to chain after
  // the form's.
  QList<QWidget*> ordenFoco() const;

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

 private:
  void crear();
  void teclas();

  double unidadesPorMm_ = kUnidadesPorMmPorDefecto;
  PosicionPanel posicion_{};
  bool posicionMostrada_ = false;
  EstadoPanel estado_ = EstadoPanel::Parado;

  QLabel* lblX_ = nullptr;
  QLabel* lblY_ = nullptr;
  QLabel* lblZ_ = nullptr;
  QLabel* lblEstado_ = nullptr;
  QProgressBar* barra_ = nullptr;
  QLabel* lblTiempos_ = nullptr;
  QPlainTextEdit* mensajes_ = nullptr;
  QListView* programa_ = nullptr;
  QButtonGroup* pasos_ = nullptr;
  QList<QWidget*> orden_;
};

}  // namespace velmora
