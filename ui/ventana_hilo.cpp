// The operator window's motion thread: a job handed over with the form's
// models captured, the operator's input held until its end, the immediate
// stop, Trazar and Continuar that move, and the exit's idle bytes.
#include "ui/ventana.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <cstdio>
#include <memory>
#include <utility>

#include "engine/falla.h"
#include "ui/modelos_hilo.h"
#include "ui/modelos_ventana.h"
#include "ui/vista_lienzo.h"

namespace velmora {

// ---- the motion thread ----

void VentanaPrincipal::enHilo(std::function<void()> trabajo, std::function<void()> despues) {
  // Asked for during a job from something not held (a timer's handler):
  // it runs after that job, in order.
  if (movimiento_) {
    enEspera_.emplace_back(std::move(trabajo), std::move(despues));
    return;
  }
  (void)hilo_->ocupado();  // after everything the last job did
  listaHilo_->capturar();
  ajustesHilo_->capturar();
  relojHilo_->capturar();
  lienzoHilo_->capturar();
  movimiento_ = true;
  despues_ = std::move(despues);
  const uint64_t n = ++trabajo_;
  QPointer<VentanaPrincipal> yo(this);
  hilo_->lanzar(
      [this, trabajo = std::move(trabajo)] {
        try {
          trabajo();
        } catch (const Falla& f) {
          sesion_->anotar(NivelMensaje::Parada, f.what());
        }
      },
      [this, n] {
        QMetaObject::invokeMethod(
            this, [this, n] { if (movimiento_ && n == trabajo_) alTerminarMovimiento(); },
            Qt::QueuedConnection);
      });
}

// The job is done: what it changed reaches the form, the canvas shows its
// points, then the operator's requests held meanwhile run in order.
void VentanaPrincipal::alTerminarMovimiento() {
  // The notice came through the event loop; the thread's own lock orders
  // this after everything the job did.
  (void)hilo_->ocupado();
  lienzoHilo_->liberar();
  listaHilo_->liberar();
  ajustesHilo_->liberar();
  relojHilo_->liberar();
  movimiento_ = false;
  if (auto despues = std::exchange(despues_, {})) despues();
  // The late steps of the job, read while the motion thread stands.
  if (puntual_ && puntual_->tardios().size() != tardiosMostrados_) {
    std::vector<QPointF> lugares;
    lugares.reserve(puntual_->tardios().size());
    for (const PuertoPuntual::Lugar& l : puntual_->tardios()) lugares.emplace_back(l.x, l.y);
    tardiosMostrados_ = lugares.size();
    capa_.fijarTardios(std::move(lugares));
    picture1_->update();
  }
  if (lienzo_->tomarPendiente()) picture1_->update();
  emit movimientoTerminado();
  if (movimiento_) return;
  if (!enEspera_.empty()) {
    auto [trabajo, despues] = std::move(enEspera_.front());
    enEspera_.erase(enEspera_.begin());
    return enHilo(std::move(trabajo), std::move(despues));
  }
  if (std::exchange(redimensionPendiente_, false)) redisponer(true);
  liberarRetenidos();
  if (!movimiento_ && std::exchange(cierrePendiente_, false)) window()->close();
}

void VentanaPrincipal::liberarRetenidos() {
  while (!movimiento_ && !retenidos_.empty()) {
    auto [destino, evento] = std::move(retenidos_.front());
    retenidos_.erase(retenidos_.begin());
    if (destino) QCoreApplication::sendEvent(destino, evento.get());
  }
}

bool VentanaPrincipal::retener(QObject* objeto, QEvent* evento) {
  const QEvent::Type tipo = evento->type();
  const bool entrada = tipo == QEvent::MouseButtonPress || tipo == QEvent::MouseButtonRelease ||
                       tipo == QEvent::MouseButtonDblClick || tipo == QEvent::KeyPress ||
                       tipo == QEvent::KeyRelease || tipo == QEvent::Wheel || tipo == QEvent::Shortcut;
  if (!entrada) return false;
  // A shortcut's event goes to the shortcut object: it counts for the
  // widget that holds it.
  QObject* dueno = objeto;
  while (dueno && !dueno->isWidgetType()) dueno = dueno->parent();
  if (!dueno) return false;
  auto* w = static_cast<QWidget*>(dueno);
  if (w->window() != window()) return false;
  // The Pause key stops the move anywhere in the window, never held.
  if (tipo == QEvent::KeyPress || tipo == QEvent::KeyRelease) {
    if (static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Pause) {
      if (tipo == QEvent::KeyPress) pedirParadaInmediata();
      return true;
    }
  }
  if (!movimiento_) return false;
  for (const QPointer<QWidget>& exento : exentos_)
    if (exento && (exento == w || exento->isAncestorOf(w))) return false;
  // Stopped inside a move, Continuar lowers the tool and the move goes on;
  // Salir ends the stopped move, then runs at its end.
  if (sesion_->enParadaInmediata()) {
    if (w == cmdContinuar_) return false;
    if (tipo == QEvent::Shortcut && static_cast<QShortcutEvent*>(evento)->key() == QKeySequence(Qt::Key_F8))
      return false;  // the panel's key for Continuar
    if (w == cmdSalir_ && tipo == QEvent::MouseButtonRelease) sesion_->abortarParada();
  }
  retenidos_.emplace_back(QPointer<QObject>(objeto), std::unique_ptr<QEvent>(evento->clone()));
  return true;
}

void VentanaPrincipal::pedirParadaInmediata() {
  if (terminado_) return;
  sesion_->pedirParadaInmediata();
  if (!movimiento_ && !sesion_->relojEncendido()) sesion_->olvidarParadaInmediata();
}

// Trazar from a chosen line travels there first: the whole start runs on
// the motion thread, and the form follows at its end.
void VentanaPrincipal::trazarEnHilo() {
  auto bien = std::make_shared<bool>(false);
  enHilo([this, bien] { *bien = sesion_->ordenTrazar(); },
         [this, bien] {
           if (*bien) alEmpezar(true);
           else if (sesion_->estado() == EstadoSesion::Parado)
             indicador_->fijar(LineaIndicadora::Parte::Motivo,
                               QStringLiteral("No empieza: la profundidad está fuera de rango"));
           seguirHerramienta();
         });
}

void VentanaPrincipal::continuarEnHilo() {
  enHilo([this] { sesion_->ordenContinuar(); }, [this] {
    alEmpezar(false);
    seguirHerramienta();
  });
}

// Salir: both registers idle, control first, then the program ends before
// any further tick. A write that fails does not hold the exit; it is
// reported on the standard error, as the window is already going.
void VentanaPrincipal::salir() { reposarYCerrar(false); }

// Both idle bytes, each tried on its own, then the end: Salir writes the
// control register first, a signal's stop the data register first, as an
// "SP" line does.
void VentanaPrincipal::reposarYCerrar(bool datosPrimero) {
  std::vector<Falla> fallas;
  hilo_->ejecutarYEsperar([&] { fallas = sesion_->reposar(datosPrimero); });
  for (const Falla& f : fallas) std::fprintf(stderr, "velmora: %s\n", f.what());
  terminar();
  window()->close();
}

}  // namespace velmora
