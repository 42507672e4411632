// The operator session around loads and clears: the pause a load makes, the
// open-file dialog during a run, the log's word on what was loaded, and the
// run forgotten when a new job comes.
#include "engine/sesion.h"

#include "engine/sesion_interno.h"

namespace velmora {
// ---- loads and clears ----

void Sesion::antesDeCargar(CausaPausa causa, const std::string& nombre) {
  if (!mensajes_.empty())
    anotar(NivelMensaje::Informacion, "──── " + (nombre.empty() ? std::string("nueva carga") : nombre) + " ────");
  in_->antesDelJog.reset();
  pausaPor(causa);
}

void Sesion::abrirDialogo() {
  if (estado_ != EstadoSesion::Trazando && estado_ != EstadoSesion::SinLineas) return;
  in_->antesDelDialogo = estado_;
  in_->dialogoAbierto = true;
  fijarEstado(EstadoSesion::EnPausa);
}

void Sesion::cerrarDialogo() {
  if (!in_->dialogoAbierto) return;
  in_->dialogoAbierto = false;
  // Back as it was for a moment, so the load's own pause is told as always.
  estado_ = in_->antesDelDialogo;
  publicarSituacion();
}

void Sesion::pausaPor(CausaPausa causa) {
  if (estado_ == EstadoSesion::Trazando || estado_ == EstadoSesion::SinLineas ||
      estado_ == EstadoSesion::PausaSP) {
    static constexpr const char* kCausas[] = {"Detener", "Cargar", "diálogo", "archivo soltado"};
    fijarEstado(EstadoSesion::EnPausa);
    anotar(NivelMensaje::Informacion,
           "En pausa en la línea " + std::to_string(in_->m->lista.indice() + 1) + " (" +
               kCausas[static_cast<int>(causa)] + ").");
  }
}

void Sesion::trasCarga(int32_t lineas, bool limite, const std::string& resumen, bool recalcular) {
  anotar(NivelMensaje::Informacion,
         "Cargadas " + std::to_string(lineas) + (lineas == 1 ? " línea." : " líneas."));
  if (!resumen.empty()) anotar(NivelMensaje::Informacion, resumen);
  if (limite) anotar(NivelMensaje::Aviso, avisoLimiteLineas(lineas) + ".");
  // A new job, unless a run the load paused goes on with it: the last
  // job's time goes.
  if (estado_ != EstadoSesion::EnPausa && !relojEncendido()) olvidarMarcha();
  if (recalcular) recalcularPrevia();
}

void Sesion::olvidarMarcha() {
  in_->acumuladoS = 0;
  in_->corriendo = false;
  in_->inicioMarcha = 0;
  publicarSituacion();
}

void Sesion::trasLimpiar() {
  borrarMensajes();
  in_->antesDelJog.reset();
  previa_ = ResultadoEnsayo{};
  if (!relojEncendido()) {
    fijarEstado(EstadoSesion::Parado);
    olvidarMarcha();
  }
}

}  // namespace velmora
