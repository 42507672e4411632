// The operator's main window: the form, exactly as it stands alone, fills
// the central area from the window's top-left corner, and the panel sits to
// its right. F9 or the panel's own button hide and show the panel; hidden,
// the window is the form's window and nothing else. A window narrower than
// both (a small screen) narrows the panel's column first, which then
// scrolls; the form gives up width only once the column is at its least.
#pragma once

#include <QMainWindow>
#include <QScrollArea>
#include <QTimer>
#include <QSizeF>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archivo_mensajes.h"
#include "import/colocacion.h"
#include "ui/panel.h"
#include "ui/ventana.h"

namespace velmora {

class VistaLienzo;

// Qt's own texts (its dialogs' buttons and labels) in Spanish, from the Qt
// translations the system installs; false when they are not there.
bool instalarTraduccionQt();

class VentanaOperador final : public QMainWindow {
  Q_OBJECT

 public:
  // The panel's width (twips): 420 pixels at 96 dpi.
  static constexpr int kAnchoPanelTwips = 6300;
  // The least the panel's column narrows to (twips): 150 pixels at 96 dpi.
  static constexpr int kAnchoPanelMinimoTwips = 2250;
  // How often the panel's state, progress and messages are looked at (ms).
  static constexpr int kRefrescoMs = 50;

  explicit VentanaOperador(const EntornoVentana& entorno, QWidget* padre = nullptr);
  ~VentanaOperador() override;

  VentanaPrincipal& formulario() { return *formulario_; }
  PanelOperador& panel() { return *panel_; }
  // The panel's column, which scrolls what it cannot show.
  QScrollArea& columnaPanel() { return *columna_; }
  VistaLienzo& lienzo() { return *lienzo_; }

  // Before the first showing: no wider or taller than the screen's free
  // area `disponible`, the panel's column narrowed first.
  void caberEn(const QRect& disponible);
  // Hiding narrows the window by the panel's width and showing widens it,
  // so the form keeps its size; a maximised window keeps its own.
  void mostrarPanel(bool visible);
  bool panelVisible() const;

  // The panel's position from the session: after every tick (so at every
  // end of move) and every operation from the panel. A move holds the
  // window's thread, so the panel shows a move's end, not its way there.
  void refrescarPosicion();
  // State, progress and messages as well; also every 50 ms while idle.
  void refrescarPanel();
  // Units per mm of the machine's axes, for the panel's mm.
  void fijarUnidadesPorMm(double x, double y);
  void fijarMediosPasosZPorMm(std::optional<double> mediosPasos) {
    panel_->fijarMediosPasosZPorMm(mediosPasos);
  }

  // The machine's work area (plotter units from 0,0), outlined in the
  // preview; none until a machine profile names it.
  void fijarAreaTrabajo(std::optional<QSizeF> area);
  // A tool's diameter (mm) for the drill holes that no tool comment before
  // them sizes (every load sets it back to none). None draws them as small
  // rings.
  void fijarDiametroHerramienta(std::optional<double> mm);

  // A line of the session's log from outside (the machine profile used,
  // told at start), shown in the panel's messages.
  void anunciar(const std::string& texto);

  // What the window tells of each load, in the session's log: the first
  // tool and the changes when the program names its tools, and the
  // warnings of avisosMarcha(). The preview draws each hole at the diameter
  // of the tool named before it, when its name gives one ("T1 0.60 mm").
  void trasCarga();
  // The warnings again after the scale or the depth changed: only those
  // that came up since the last look, not those still standing.
  void revisarAvisos();

 protected:
  void moveEvent(QMoveEvent* evento) override;
  void changeEvent(QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  void ordenarFoco();
  void enlazarPanel();
  // Runs one of the panel's operations on the session; a failure the session
  // does not handle itself is logged as a stop. The form and the panel then
  // follow what changed.
  template <typename F>
  void operar(F&& accion);
  // "Alinear cara", one press at a time: the pins named, then each one taken
  // where the operator jogged the tool, then the check and the origin. The
  // step runs on the motion thread with the session's models.
  void alinearCara();
  void pasoAlineacion(Sesion& s);

  // The alignment under way: 0 none, else the pin (1 or 2) awaited.
  struct Alineacion {
    int paso = 0;
    std::array<PuntoU, 2> programa{};  // the pins' program places at the scale (machine units)
    PosicionHerramienta primero{};     // where the first pin was taken
  };
  Alineacion alineacion_;
  double unidadesPorMmX_ = PanelOperador::kUnidadesPorMmPorDefecto;
  double unidadesPorMmY_ = PanelOperador::kUnidadesPorMmPorDefecto;

  VentanaPrincipal* formulario_ = nullptr;
  PanelOperador* panel_ = nullptr;
  QScrollArea* columna_ = nullptr;
  VistaLienzo* lienzo_ = nullptr;
  QTimer* refresco_ = nullptr;
  std::vector<std::string> avisos_;  // the kinds of warning standing, told once
  ArchivoMensajes archivoMensajes_{carpetaEstado()};
};

}  // namespace velmora
