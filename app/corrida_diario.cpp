// The run's job journal: opened under the port's lock before anything goes
// out, started with the run's header, and taken up again by --resume at the
// exact step where the job stopped.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/corrida_interno.h"
#include "engine/diario_trabajo.h"
#include "port/puerto.h"

namespace velmora {

// A run refused before anything is written: the port keeps its lines.
bool Corrida::noEmpieza(int estado, std::string motivo) {
  res_.estado = estado;
  res_.motivo = std::move(motivo);
  return false;
}

// The port's journal, opened under the port's lock before any byte goes
// out. A bad one goes aside and is never resumed; an interrupted job is
// never written over unless the operator says so.
bool Corrida::abrirDiario() {
  if ((!op_.tiempoReal && !op_.diarioEnVirtual) || op_.sinDiario) return true;
  if (puertoPropio_) {
    try {
      puertoPropio_->enlazar();
    } catch (const Falla& f) {
      return noEmpieza(kSalidaPuerto, f.what());
    }
  }
  std::string error;
  diario_ = DiarioTrabajo::abrir(carpetaTrabajo(), clavePuerto(op_.puerto) + ".trabajo", error);
  if (!diario_)
    return noEmpieza(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error +
                                           " (--no-journal marcha sin él)");
  const TrabajoLeido& l = diario_->leido();
  if (l.estado == EstadoDiario::Malo) {
    if (errores_)
      std::fprintf(errores_, "velmora-run: aviso: el diario del trabajo %s no sirve: %s; queda aparte como %s.malo y no se reanuda\n",
                   diario_->ruta().c_str(), l.defecto.c_str(), diario_->ruta().c_str());
    if (!diario_->apartar(error))
      return noEmpieza(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error);
  } else if (l.estado == EstadoDiario::Valido) {
    if (op_.reanudar) {
      // A drawing of several parts goes on in the part it stopped in; the
      // parts before it are done.
      if (l.instante.parte < 0 || static_cast<size_t>(l.instante.parte) > op_.partesSiguientes.size())
        return noEmpieza(kSalidaUso, "el diario del trabajo no corresponde a este programa (parte " +
                                         std::to_string(l.instante.parte + 1) + "); el diario se conserva");
      reanudacion_ = l;
      parte_ = l.instante.parte;
      return true;
    }
    if (!op_.trabajoNuevo)
      return noEmpieza(kSalidaUso, textoTrabajoInterrumpido(l) +
                                       ": reanúdelo con --resume y las mismas opciones, o empiece de nuevo con --new-job");
  }
  if (op_.reanudar)
    return noEmpieza(kSalidaUso, "no hay un trabajo interrumpido que reanudar en este puerto (" +
                                     diario_->ruta() + ")");
  return true;
}

// The journal's header for this run; a resumed job must match it.
bool Corrida::prepararDiario() {
  if (!diario_) return true;
  CabeceraTrabajo c;
  std::error_code e;
  const std::filesystem::path absoluta = std::filesystem::absolute(op_.programa, e);
  c.programa = e ? op_.programa : absoluta.string();
  uint64_t h = op_.contenido ? hashTexto(*op_.contenido) : hashLista(lista_);
  for (const std::string& parte : op_.partesSiguientes) h = hashTexto(parte, hashTexto("\f", h));
  c.hash = h;
  c.opciones = textoOpcionesTrabajo(op_.escala, op_.profundidad, op_.perforacion, op_.desplazamiento, op_.unidadUs);
  c.arranque = idArranque();
  c.lineas = lista_.numeroLineas();
  if (reanudacion_) {
    const TrabajoLeido& t = *reanudacion_;
    const std::string conservado = "; el diario se conserva";
    if (t.cabecera.hash != c.hash)
      return noEmpieza(kSalidaUso, "el programa " + op_.programa +
                                       " no es el del trabajo interrumpido (su contenido cambió)" + conservado);
    if (const std::string d = diferenciasOpcionesTrabajo(t.cabecera.opciones, c.opciones); !d.empty())
      return noEmpieza(kSalidaUso, "las opciones no son las del trabajo interrumpido: " + d + conservado);
    const bool otroArranque = t.cabecera.arranque != c.arranque || c.arranque.empty();
    const std::string linea = std::to_string(lineaInterrumpida(t.instante));
    if (otroArranque && !op_.lineaInicio)
      return noEmpieza(kSalidaUso, "el equipo arrancó de nuevo desde que se interrumpió el trabajo: la "
                                   "posición ya no se conoce (los motores quedaron sin corriente). Tome el "
                                   "origen sobre una marca y reanude desde la línea " + linea +
                                   " con --resume --start-line " + linea + conservado);
    if (!otroArranque && op_.lineaInicio)
      return noEmpieza(kSalidaUso, "en el mismo arranque el trabajo se reanuda en el paso exacto: sin --start-line" + conservado);
    if (!otroArranque) return true;
    // After a reboot: "Reanudar desde la línea N", from the origin taken
    // again where the tool stands now, as a run of its own.
    reanudacion_.reset();
    try {
      sesion_.iniciar();
    } catch (const Falla& f) {
      return noEmpieza(kSalidaPuerto, f.what());
    }
  }
  std::string error;
  if (!diario_->empezar(c, error)) return abandonar(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error);
  return true;
}

// --resume: the journal's job taken up at its exact step; then the run
// goes on.
bool Corrida::reanudarTrabajo() {
  const TrabajoLeido& t = *reanudacion_;
  if (t.instante.indice < -1 || t.instante.indice >= lista_.numeroLineas())
    return noEmpieza(kSalidaUso, "el diario del trabajo no corresponde a este programa (línea " +
                                     std::to_string(t.instante.indice + 1) + "); el diario se conserva");
  for (const int16_t d : {t.instante.desfaseX, t.instante.desfaseY, t.instante.desfaseZ})
    if (d < 0 || d > 7)
      return noEmpieza(kSalidaUso, "el diario del trabajo guarda una fase que no existe; el diario se conserva");
  if (avisos_.salida) {
    const std::string herramienta =
        t.instante.herramienta[0] ? std::string(", herramienta ") + t.instante.herramienta : "";
    std::fprintf(avisos_.salida, "Se reanuda: %s%s. La herramienta sigue donde quedó y nada se movió a mano.\n",
                 textoTrabajoInterrumpido(t).c_str(), herramienta.c_str());
  }
  comprobador_.fijarProfundidad(t.instante.profundidad);
  inicioNs_ = calibrado_.reloj().ahoraNs();  // the finished move is part of the run's time
  sesion_.fijarDiario(diario_.get(), parte_, herramientas_);
  if (const std::optional<Falla> f = sesion_.reanudarTrabajo(t)) {
    ResultadoTick r;
    r.fin = f->tipo() == TipoFalla::Puerto ? FinTick::FallaPuerto : FinTick::FallaMovimiento;
    r.falla = *f;
    r.indiceLeido = static_cast<int16_t>(lista_.indice() - 1);
    r.llamoMover = true;
    terminarMarcha(r);
    cerrar(res_.fin == FinCorrida::Interrumpida);
    return false;
  }
  res_.fin = FinCorrida::SinLineas;
  empezada_ = true;
  return true;
}

}  // namespace velmora
