// The operator's one window (object name "Form1"): the controls, the models
// bound to them, start-up, layout, the run clock's tick and exit. The engine
// and the program-file operations reach the controls only through the models.
//
// Sizes are given in twips and converted with the display's twips per pixel
// (1440 / logical dpi; 15 at 96 dpi).
#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "engine/estado.h"
#include "engine/maquina.h"
#include "engine/registro.h"
#include "program/programa.h"
#include "ui/imagen_lienzo.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace velmora {

class RelojPreciso;
class VistaLienzo;

// What the window is handed from outside. The port and the pacing are
// required; a null pointer selects the window's own message boxes and the
// system's open-file dialog, and no event log. Everything must outlive the
// window.
struct EntornoVentana {
  PuertoSalida& puerto;
  Retardo& retardo;
  Avisos* avisos = nullptr;
  DialogoAbrir* dialogo = nullptr;
  RegistroEventos* registro = nullptr;  // the caller logs nothing else into it
};

// The open-file dialog's filter list ("desc|pattern|desc|pattern...") in Qt's
// syntax, one "desc (patterns)" entry per pair; patterns separated by ';'
// become separated by blanks.
QStringList filtrosDialogo(const std::string& filtro);

// The system's open-file dialog behind DialogoAbrir: a cancel gives nothing.
// The file name comes back in the file system's encoding.
class DialogoArchivos final : public DialogoAbrir {
 public:
  explicit DialogoArchivos(QWidget* padre) : padre_(padre) {}
  std::optional<std::string> pedirArchivo(const std::string& filtro,
                                          int entradaPreseleccionada) override;

 private:
  QWidget* padre_;
};

class VentanaPrincipal final : public QWidget {
  Q_OBJECT

 public:
  explicit VentanaPrincipal(const EntornoVentana& entorno, QWidget* padre = nullptr);
  ~VentanaPrincipal() override;

  // Iniciar, once, before the window is first shown: the idle bytes, whose
  // first write binds the port, then the start speeds. A port that cannot be
  // bound throws its Falla(Puerto) from the first write; nothing is written.
  void iniciar();

  // Loads a program file as Cargar does, without asking for it (the file
  // named on the command line). The clock goes off, as with Cargar.
  ResultadoCarga cargarArchivo(const std::string& ruta);

  // Tells the operator which machine the port drives, in the small line
  // between the two frames; empty hides it.
  void mostrarMaquina(const QString& texto);

  double twipsPorPixel() const { return twipsPorPixel_; }
  int pixeles(double twips) const;

  Maquina& maquina() { return *maquina_; }
  const EstadoMaquina& estado() const { return estado_; }
  const ImagenLienzo& imagenLienzo() const { return imagen_; }
  RelojPreciso& reloj() { return *reloj_; }
  // True once Salir ran or the window was closed by its frame.
  bool terminado() const { return terminado_; }

 protected:
  void resizeEvent(QResizeEvent* evento) override;
  void moveEvent(QMoveEvent* evento) override;
  void changeEvent(QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  class ListaVentana;
  class AjustesVentana;
  class LienzoVentana;
  class AvisosVentana;

  void crearControles();
  void ordenarFoco();
  void aplicarColoresSistema();
  void redimensionar();
  void alTick();
  void salir();
  void terminar();
  template <typename F>
  void atender(F&& operacion);

  double twipsPorPixel_;
  EstadoMaquina estado_;
  ImagenLienzo imagen_;
  bool terminado_ = false;
  bool enTick_ = false;
  QSize exteriorDispuesto_;  // the outer size the layout last followed, in pixels

  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  VistaLienzo* picture1_ = nullptr;
  QPushButton* cmdTrazar_ = nullptr;
  QPushButton* cmdDetener_ = nullptr;
  QPushButton* cmdContinuar_ = nullptr;
  QPushButton* cmdCargar_ = nullptr;
  QPushButton* cmdLimpiar_ = nullptr;
  QPushButton* cmdSalir_ = nullptr;
  QListWidget* lstCodigo_ = nullptr;
  QLineEdit* txtEscala_ = nullptr;
  QLineEdit* txtProfundidad_ = nullptr;
  QScrollBar* hscPerforacion_ = nullptr;
  QScrollBar* hscDesplazamiento_ = nullptr;
  QLabel* label8_ = nullptr;
  QLabel* label9_ = nullptr;
  QLabel* lblMaquina_ = nullptr;

  std::unique_ptr<ListaVentana> lista_;
  std::unique_ptr<AjustesVentana> ajustes_;
  std::unique_ptr<LienzoVentana> lienzo_;
  std::unique_ptr<AvisosVentana> avisosPropios_;
  std::unique_ptr<DialogoArchivos> dialogoPropio_;
  std::unique_ptr<RelojPreciso> reloj_;
  DialogoAbrir* dialogo_ = nullptr;
  RegistroEventos* registro_ = nullptr;

  // With an event log, each model is seen through its logging decorator.
  std::unique_ptr<PuertoRegistrado> puertoRegistrado_;
  std::unique_ptr<RetardoRegistrado> retardoRegistrado_;
  std::unique_ptr<LienzoRegistrado> lienzoRegistrado_;
  std::unique_ptr<RelojRegistrado> relojRegistrado_;
  std::unique_ptr<AvisosRegistrados> avisosRegistrados_;
  std::unique_ptr<Maquina> maquina_;
};

}  // namespace velmora
