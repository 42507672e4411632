// The operator session's immediate stop: asked from any thread, taken on the
// move's thread inside the wait after a pass, the tool raised where it stands
// until Continuar lowers it again or the stop ends the run.
#include "engine/sesion.h"

#include <mutex>

#include "engine/aritmetica.h"
#include "engine/sesion_interno.h"

namespace velmora {
// ---- the immediate stop ----

void Sesion::pedirParadaInmediata() {
  if (in_->parada.load(std::memory_order_acquire)) return;
  in_->paradaPedida.store(true, std::memory_order_relaxed);
}

bool Sesion::enParadaInmediata() const { return in_->parada.load(std::memory_order_acquire); }

bool Sesion::paradaPedida() const { return in_->paradaPedida.load(std::memory_order_relaxed); }

void Sesion::olvidarParadaInmediata() {
  if (!in_->parada.load(std::memory_order_acquire))
    in_->paradaPedida.store(false, std::memory_order_relaxed);
}

void Sesion::seguirTrasParada() {
  std::lock_guard<std::mutex> l(in_->mParada);
  if (!in_->parada.load(std::memory_order_acquire)) return;
  in_->seguirParada = true;
  in_->cvParada.notify_all();
}

void Sesion::abortarParada() {
  std::lock_guard<std::mutex> l(in_->mParada);
  if (!in_->parada.load(std::memory_order_acquire)) return;
  in_->abortarParadaPedido = true;
  in_->cvParada.notify_all();
}

// The tool's strokes of the stop, one half-step at a time at tool speed, as
// a move strokes it: up to 0, or down again to `hasta`.
void Sesion::trazoParada(bool bajar, int16_t hasta) {
  EstadoMaquina& e = in_->estado;
  Maquina& m = *in_->m;
  while (bajar ? e.posZ < hasta : e.posZ > 0) {
    e.retardoZ = cuentaRetardo(m.ajustes.velocidadPerforacion());
    e.posZ = bajar ? sumar16(e.posZ, 1, "posZ") : restar16(e.posZ, 1, "posZ");
    e.faseZ = static_cast<int16_t>(e.posZ % 8);
    m.puerto.PortOut(kPuertoControl, leerTabla(e.fasesZ, e.faseZ));
    m.retardo.esperar(e.retardoZ);
  }
}

// On the move's thread, inside the wait after a pass (or a Z half-step):
// the tool rises where it stands, the X and Y motors keep the pattern they
// hold, and the move waits. Continuar lowers the tool to where it was and
// the wait, then the move, go on as if nothing had happened; the record
// keeps the fields it had.
void Sesion::paradaEnLaPasada() {
  EstadoMaquina& e = in_->estado;
  const int16_t z = e.posZ, fase = e.faseZ, retardoZ = e.retardoZ;
  const bool conCorriente = in_->contador.ultimoControl != kReposoControl;
  struct FinDeParada {
    Interno& in;
    ~FinDeParada() {
      in.enParada = false;
      in.paradaPedida.store(false, std::memory_order_relaxed);
      std::lock_guard<std::mutex> l(in.mParada);
      in.parada.store(false, std::memory_order_release);
      in.seguirParada = in.abortarParadaPedido = false;
    }
  } fin{*in_};
  in_->enParada = true;
  // The journal: the move's moment, with its writes so far, marked as in
  // the stop; the stop's own strokes are not the move's writes.
  DiarioTrabajo* const diario = in_->contador.diario();
  const uint64_t escritas = diario ? diario->escrituras() : 0;
  if (diario && in_->ultimoMomento.etapa == static_cast<uint32_t>(EtapaTrabajo::EnMovimiento)) {
    InstanteTrabajo i = in_->ultimoMomento;
    i.etapa = static_cast<uint32_t>(EtapaTrabajo::EnParada);
    diario->guardar(i, escritas);
  }
  in_->contador.fijarDiario(nullptr);
  struct CuentaAlSalir {
    Interno& in;
    DiarioTrabajo* diario;
    uint64_t escritas;
    bool seguido = false;  // the tool went down again: the move goes on
    ~CuentaAlSalir() {
      // Back to the move's moment as it was, its count where the stop
      // found it; a stop ended for good leaves the tool up, as marked.
      if (seguido && diario && in.ultimoMomento.etapa == static_cast<uint32_t>(EtapaTrabajo::EnMovimiento))
        diario->guardar(in.ultimoMomento, escritas);
      in.contador.fijarDiario(diario);
    }
  } contar{*in_, diario, escritas};
  trazoParada(false, 0);
  if (z > 0 || conCorriente) in_->m->puerto.PortOut(kPuertoControl, kReposoControl);
  publicar();
  bool abortar = false;
  {
    std::unique_lock<std::mutex> l(in_->mParada);
    in_->seguirParada = in_->abortarParadaPedido = false;
    in_->parada.store(true, std::memory_order_release);
    in_->cvParada.wait(l, [this] { return in_->seguirParada || in_->abortarParadaPedido; });
    abortar = in_->abortarParadaPedido;
  }
  if (abortar) throw Falla(TipoFalla::Interrupcion, "parada inmediata");
  {
    std::lock_guard<std::mutex> l(in_->mParada);
    in_->parada.store(false, std::memory_order_release);
  }
  trazoParada(true, z);
  // Back as the move left it: without current between strokes, with the
  // stroke's last pattern in the middle of one.
  if (z > 0 && !conCorriente) in_->m->puerto.PortOut(kPuertoControl, kReposoControl);
  contar.seguido = true;
  e.faseZ = fase;
  e.retardoZ = retardoZ;
  publicar();
}

}  // namespace velmora
