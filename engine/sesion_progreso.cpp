// The operator session's progress: the dry run of what a start or a resume
// would do now, and the lines done, the time taken and the time left.
#include "engine/sesion.h"

#include <algorithm>

#include "engine/sesion_interno.h"
#include "engine/tiempo_maquina.h"

namespace velmora {
// ---- progress ----

// The dry run of what a start (or a resume) would do now, on copies.
ResultadoEnsayo Sesion::ensayarAhora(ModoEnsayo modo) const {
  const ListaPrograma& lista = in_->m->lista;
  std::vector<std::string> lineas;
  lineas.reserve(static_cast<size_t>(lista.numeroLineas()));
  for (int32_t i = 0; i < lista.numeroLineas(); ++i) lineas.push_back(lista.textoLinea(i));
  const EstadoMaquina& e =
      in_->antesDelJog && modo == ModoEnsayo::Continuar ? *in_->antesDelJog : in_->estado;
  return Ensayar(lineas, lista.indice(), e, in_->m->ajustes, kPasosMaximosEnsayo, modo);
}

void Sesion::recalcularPrevia() {
  if (!in_->modelos.conPrevia) return;
  if (relojEncendido()) return;
  previa_ = ensayarAhora(estado_ == EstadoSesion::EnPausa ? ModoEnsayo::Continuar : ModoEnsayo::Trazar);
}

ProgresoMarcha Sesion::progreso() const {
  ProgresoMarcha p;
  const ListaPrograma& lista = in_->m->lista;
  const int32_t n = lista.numeroLineas();
  const int32_t i = lista.indice();
  // Before any run, the run ahead starts at the line chosen: none of it done.
  const bool antesDeMarchar = estado_ == EstadoSesion::Parado;
  const int32_t inicio = antesDeMarchar ? std::max(0, i) : in_->inicioMarcha;
  p.lineasMarcha = std::max(0, n - inicio);
  p.lineasHechas = antesDeMarchar ? 0 : std::clamp(i - inicio, 0, p.lineasMarcha);
  if (estado_ == EstadoSesion::Terminado || estado_ == EstadoSesion::SinLineas)
    p.lineasHechas = p.lineasMarcha;
  p.transcurridoS = in_->acumuladoS + (in_->corriendo ? in_->segundos() - in_->desdeS : 0.0);
  p.conocido = previa_.lineas > 0 && previa_.fin != FinEnsayo::Incompleto;
  if (p.conocido && estado_ != EstadoSesion::Terminado) {
    const CuentasEnsayo& total = previa_.total;
    // No line current yet (a list just loaded): the whole run is ahead, its
    // first tick on the empty line included.
    const CuentasEnsayo hecho = i < 0 ? CuentasEnsayo{}
                                : static_cast<size_t>(i) < previa_.alEmpezarLinea.size()
                                    ? previa_.alEmpezarLinea[static_cast<size_t>(i)]
                                    : total;
    const CuentasEnsayo resta = total - hecho;
    p.restanteS = tiempoCuentasS(resta, in_->m->ajustes.velocidadPerforacion(),
                                 in_->m->ajustes.velocidadDesplazamiento(), in_->modelos.unidadUs);
  }
  return p;
}

}  // namespace velmora
