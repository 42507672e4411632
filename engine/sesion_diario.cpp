// The operator session and the job journal: where the run's moments go, the
// moment stored at each stage of a run, and a job taken up from the journal
// at its exact step.
#include "engine/sesion.h"

#include <cstring>

#include "engine/mover.h"
#include "engine/sesion_interno.h"
#include "engine/textos_parada.h"

namespace velmora {

using sesion_interno::ContarEnDiario;

void Sesion::fijarDiario(DiarioTrabajo* diario, int32_t parte, HerramientasPrograma herramientas) {
  in_->diario = diario;
  in_->parteDiario = parte;
  in_->herramientasDiario = std::move(herramientas);
}

void Sesion::guardarMomento(EtapaTrabajo etapa) {
  if (!in_->diario) return;
  const int16_t indice = in_->m->lista.indice();
  InstanteTrabajo i = instanteDe(in_->estado, etapa, indice, in_->parteDiario);
  i.desfaseX = in_->desfase.x;
  i.desfaseY = in_->desfase.y;
  i.desfaseZ = in_->desfase.z;
  const std::string* herramienta = &in_->herramientasDiario.primera;
  for (const HerramientasPrograma::Cambio& c : in_->herramientasDiario.lista)
    if (c.indiceSP < indice) herramienta = &c.herramienta;
  std::strncpy(i.herramienta, herramienta->c_str(), sizeof i.herramienta - 1);
  in_->diario->guardar(i);
  in_->ultimoMomento = i;
}

std::optional<Falla> Sesion::reanudarTrabajo(const TrabajoLeido& t) {
  EstadoMaquina& e = in_->estado;
  aplicarInstante(t.instante, e);
  llenarTablasFases(e);
  in_->desfase = {t.instante.desfaseX, t.instante.desfaseY, t.instante.desfaseZ};
  in_->m->lista.fijarIndice(static_cast<int16_t>(t.instante.indice));
  const bool enParada = t.instante.etapa == static_cast<uint32_t>(EtapaTrabajo::EnParada);
  const bool enMovimiento =
      enParada || t.instante.etapa == static_cast<uint32_t>(EtapaTrabajo::EnMovimiento);
  PuntoDelMovimiento p;
  if (enMovimiento) {
    p = repetirMovimiento(e, in_->m->ajustes, t.escrituras);
    e = p.estado;
  }
  in_->modelos.retardo.reiniciarRetrasos();
  publicar();
  try {
    // The motors hold these phases (or held them until a stop idled the
    // port): written again, no step jumps.
    // After an immediate stop the tool stands raised, its motor released.
    if (e.faseX >= 0 && e.faseY >= 0) in_->m->puerto.PortOut(kPuertoDatos, byteDatos(e));
    in_->m->puerto.PortOut(kPuertoControl,
                           p.enCarrera && !enParada ? leerTabla(e.fasesZ, e.faseZ) : kReposoControl);
    if (enMovimiento && !p.terminado) {
      if (enParada && e.posZ > 0) {
        // The stop had raised the tool here: down again as Continuar lowers
        // it, from the top, then the move goes on.
        const int16_t z = e.posZ;
        const int16_t faseZ = e.faseZ;
        e.posZ = 0;
        trazoParada(true, z);
        if (!p.enCarrera) in_->m->puerto.PortOut(kPuertoControl, kReposoControl);
        e.faseZ = faseZ;
      }
      guardarMomento(EtapaTrabajo::EnMovimiento);
      const ContarEnDiario contar(in_->contador, in_->diario);
      Mover(*in_->mJog);
    }
  } catch (const Falla& f) {
    publicar();
    fijarEstado(EstadoSesion::Detenido, std::string("al reanudar: ") + f.what());
    anotar(NivelMensaje::Parada, "Detenido " + motivo_);
    return f;
  }
  publicar();
  anotar(NivelMensaje::Informacion, "Se reanuda: " + textoTrabajoInterrumpido(t) + ".");
  ordenContinuar();
  return std::nullopt;
}

}  // namespace velmora
