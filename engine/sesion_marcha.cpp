// The operator session's run control: a start and its travel to the first
// line, Trazar, Detener, Continuar and a resume from another line, the "SP"
// pause, and the tick that runs one line, its move apart.
#include "engine/sesion.h"

#include <cmath>

#include "engine/aritmetica.h"
#include "engine/avisos_marcha.h"
#include "engine/comprobacion.h"
#include "engine/herramientas.h"
#include "engine/mover.h"
#include "engine/sesion_interno.h"
#include "engine/textos_parada.h"

namespace velmora {

using sesion_interno::ContarEnDiario;
using sesion_interno::numero;

namespace {

constexpr int64_t kSaltadasAnotadas = 100;

std::string recortar(const std::string& t) {
  const auto a = t.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = t.find_last_not_of(" \t\r");
  return t.substr(a, b - a + 1);
}

}  // namespace

// ---- run control ----

void Sesion::alEmpezar(bool desdeElPrincipio) {
  if (desdeElPrincipio) {
    in_->acumuladoS = 0;
    in_->corriendo = false;
    in_->inicioMarcha = std::max<int16_t>(0, in_->m->lista.indice());
    in_->modelos.retardo.reiniciarRetrasos();
  }
  fijarEstado(EstadoSesion::Trazando);
}

// A start whose travel to line `indice` failed stops, saying where it was
// going; always false, for the start to return.
bool Sesion::detenidoEnElViaje(int16_t indice) {
  fijarEstado(EstadoSesion::Detenido, std::string("en el viaje a la línea ") + std::to_string(indice + 1) + ": " +
                                          in_->fallaViaje->what());
  anotar(NivelMensaje::Parada, "Detenido " + motivo_);
  return false;
}

// The travel of a start from line `indice`: tool up, to the target of the
// last line before it that has one (the origin when none has), when that
// line has a target of its own and is not "SP". From the origin Trazar just
// took, or from where the tool stands.
void Sesion::viajeInicial(int16_t indice, bool desdeOrigen) {
  in_->fallaViaje.reset();
  const ViajeInicio viaje = DestinoViajeInicio(in_->m->lista, indice, in_->m->ajustes, desdeOrigen);
  if (!viaje.conDestino) return;
  if (viaje.bajoCero) {
    anotar(NivelMensaje::Aviso, "La línea " + std::to_string(indice + 1) +
                                    " empieza por debajo de 0; no se viaja hasta ella.");
    return;
  }
  const std::pair<float, float> destino{viaje.x, viaje.y};
  EstadoMaquina& e = in_->estado;
  const std::string comando = e.comando;
  e.comando = "PU";
  e.destinoX = destino.first;
  e.destinoY = destino.second;
  try {
    Mover(*in_->mJog);
  } catch (const Falla& f) {
    in_->fallaViaje = f;
  }
  e.comando = comando;
  publicar();
}

bool Sesion::ordenTrazar() {
  EstadoMaquina& e = in_->estado;
  ListaPrograma& lista = in_->m->lista;
  // The present place becomes the origin: each motor's phase goes on from
  // the one it holds here.
  const auto fase = [](int32_t entero, int16_t d) {
    return static_cast<int16_t>(((entero % 8) + 8 + d) % 8);
  };
  if (std::isfinite(e.posX) && std::isfinite(e.posY)) {
    in_->desfase.x = fase(parteEntera(e.posX), in_->desfase.x);
    in_->desfase.y = fase(parteEntera(e.posY), in_->desfase.y);
  }
  in_->desfase.z = fase(e.posZ, in_->desfase.z);
  // The area's origin stays where Fijar origen put it, in the new frame.
  if (in_->origenFijado) {
    in_->areaX -= e.posX;
    in_->areaY -= e.posY;
  } else {
    in_->areaX = in_->areaY = 0;
  }
  PuertoVigilado* const vigilancia = in_->modelos.vigilancia;
  if (vigilancia) vigilancia->alTrazar(in_->desfase.z);
  if (e.posZ > 0)
    anotar(NivelMensaje::Aviso,
           "La herramienta está abajo (Z " + std::to_string(e.posZ) +
               "): Trazar la da por subida y el próximo \"PD\" bajará la profundidad " +
               "entera (" + recortar(in_->m->ajustes.textoProfundidad()) +
               ") desde aquí. Súbala antes con \"Subir\".");
  if (e.posX != 0 || e.posY != 0)
    anotar(NivelMensaje::Informacion, "Este lugar (" + numero(e.posX) + ", " + numero(e.posY) +
                                          ") pasa a ser el origen.");
  for (std::string& a : avisosRitmo(in_->m->ajustes, in_->modelos.unidadUs, in_->modelos.puertoReal))
    anotar(NivelMensaje::Aviso, std::move(a));
  in_->antesDelJog.reset();
  const int16_t indice = lista.indice();
  // Only a start travels: pressed while the run goes on, Trazar takes the
  // origin without moving anything.
  const bool viaja =
      !relojEncendido() && DestinoViajeInicio(lista, indice, in_->m->ajustes, true).conDestino;
  if (!viaja) {
    if (!Trazar(*in_->m)) {
      fijarEstado(EstadoSesion::Parado);
      anotar(NivelMensaje::Parada, "No empieza: la profundidad está fuera de rango.");
      return false;
    }
    if (vigilancia) vigilancia->fijarProfundidad(e.profundidad);
  } else {
    // Trazar without its clock, the travel, then the clock.
    if (!Trazar(*in_->mJog)) {
      in_->m->reloj.apagar();
      fijarEstado(EstadoSesion::Parado);
      anotar(NivelMensaje::Parada, "No empieza: la profundidad está fuera de rango.");
      return false;
    }
    if (vigilancia) vigilancia->fijarProfundidad(e.profundidad);
    viajeInicial(indice, true);
    if (in_->fallaViaje) {
      in_->m->reloj.apagar();
      return detenidoEnElViaje(indice);
    }
    in_->m->reloj.encender();
  }
  publicar();
  alEmpezar(true);
  if (area_ && !in_->origenFijado)
    anotar(NivelMensaje::Aviso,
           "El área de trabajo se cuenta desde el origen de esta marcha: fije el origen con "
           "\"Fijar origen\" para contarla desde el de la máquina.");
  if (area_) {
    // The first line whose target leaves the area, in the frame just taken.
    int16_t escala = 0;
    try {
      escala = redondear16(numeroInicial(in_->m->ajustes.textoEscala()));
    } catch (const Falla&) {
    }
    for (int32_t i = std::max<int16_t>(0, indice); i < lista.numeroLineas(); ++i) {
      const auto d = destinoDeLinea(lista.textoLinea(i), escala);
      if (d && (d->first > area_->ancho || d->second > area_->alto)) {
        anotar(NivelMensaje::Aviso, "La línea " + std::to_string(i + 1) +
                                        " sale del área de trabajo (" + numero(area_->ancho) +
                                        " × " + numero(area_->alto) + "): destino (" +
                                        numero(d->first) + ", " + numero(d->second) + ").");
        break;
      }
    }
  }
  if (in_->modelos.conPrevia) previa_ = ensayarAhora(ModoEnsayo::Trazar);
  return true;
}

void Sesion::ordenDetener(CausaPausa causa) {
  Detener(*in_->m);
  pausaPor(causa);
}

void Sesion::ordenContinuar() {
  if (in_->antesDelJog) {
    // Back to where the run paused, tool up; down again if it was down; then
    // the record as the pause left it, so the rest runs as without the jog.
    const EstadoMaquina guardado = *in_->antesDelJog;
    in_->antesDelJog.reset();
    EstadoMaquina& e = in_->estado;
    const std::string comando = e.comando;
    const int16_t profundidad = e.profundidad;
    try {
      e.comando = "PU";
      e.destinoX = guardado.posX;
      e.destinoY = guardado.posY;
      Mover(*in_->mJog);
      if (guardado.posZ > 0) {
        e.comando = "PD";
        e.profundidad = guardado.posZ;
        Mover(*in_->mJog);
      }
    } catch (const Falla& f) {
      e.comando = comando;
      e.profundidad = profundidad;
      publicar();
      fijarEstado(EstadoSesion::Detenido, std::string("en la vuelta al punto de la pausa: ") + f.what());
      anotar(NivelMensaje::Parada, "Detenido " + motivo_);
      return;
    }
    e = guardado;
    publicar();
  }
  Continuar(*in_->m);
  in_->modelos.retardo.seguirRetrasos();
  alEmpezar(false);
  if (in_->modelos.conPrevia) previa_ = ensayarAhora(ModoEnsayo::Continuar);
}

bool Sesion::reanudarDesde(int16_t indice) {
  if (!admiteJog()) {
    anotar(NivelMensaje::Parada, "Durante la marcha no se reanuda desde otra línea.");
    return false;
  }
  ListaPrograma& lista = in_->m->lista;
  if (indice < 0 || indice >= lista.numeroLineas()) {
    anotar(NivelMensaje::Parada, "No hay línea " + std::to_string(indice + 1) + ".");
    return false;
  }
  EstadoMaquina& e = in_->estado;
  try {
    e.profundidad = redondear16(numeroInicial(in_->m->ajustes.textoProfundidad()));
  } catch (const Falla&) {
    anotar(NivelMensaje::Parada, "No empieza: la profundidad está fuera de rango.");
    return false;
  }
  in_->antesDelJog.reset();
  lista.fijarIndice(indice);
  viajeInicial(indice, false);
  if (in_->fallaViaje) return detenidoEnElViaje(indice);
  in_->m->reloj.encender();
  alEmpezar(true);
  if (in_->modelos.conPrevia) previa_ = ensayarAhora(ModoEnsayo::Continuar);
  return true;
}

void Sesion::alMensajeFinal() {
  ListaPrograma& lista = in_->m->lista;
  const int16_t i = lista.indice();
  if (i + 1 >= lista.numeroLineas()) {  // the last line: the run ends
    fijarEstado(EstadoSesion::Terminado);
    return;
  }
  // The tool comment just before this "SP", if any: "CO T2 0.80 mm".
  in_->comentarioSP = herramientaDeLaPausa(lista, i);
  fijarEstado(EstadoSesion::PausaSP);
  // The log names the tool of each change, as the state does while it is up.
  if (!in_->comentarioSP.empty())
    anotar(NivelMensaje::Informacion,
           textoCambioHerramienta(in_->comentarioSP) + " (línea " + std::to_string(i + 1) + ").");
}

ResultadoTick Sesion::tick() {
  if (empezarTick()) moverTick();
  return acabarTick();
}

bool Sesion::empezarTick() {
  if (in_->modelos.registro) in_->modelos.registro->tick();
  in_->modelos.retardo.alTick();
  guardarMomento(EtapaTrabajo::EntreLineas);
  in_->moverPendiente = EjecutarLineaHastaMover(*in_->m, in_->tickEnCurso);
  in_->fueraDelArea = false;
  if (in_->moverPendiente && area_) {
    // Soft limits: a target outside the area stops the run before the
    // line's tool stroke; the move only raises the tool.
    const EstadoMaquina& e = in_->estado;
    const double x = static_cast<double>(e.destinoX) - in_->areaX;
    const double y = static_cast<double>(e.destinoY) - in_->areaY;
    in_->fueraDelArea = !(x >= 0 && y >= 0 && x <= area_->ancho && y <= area_->alto);
    // Below 0 of the run's own origin is the move's own failure, as ever.
    if (e.destinoX < 0 || e.destinoY < 0) in_->fueraDelArea = false;
  }
  // The move's start, for the journal: a move the area stops only raises
  // the tool, and the moment before the tick stays the one to resume from.
  if (in_->moverPendiente && !in_->fueraDelArea) guardarMomento(EtapaTrabajo::EnMovimiento);
  if (in_->moverPendiente) {
    in_->lineaEnMarcha = in_->tickEnCurso.indiceLeido + 1;
    publicarSituacion();
  } else {
    olvidarParadaInmediata();
  }
  return in_->moverPendiente;
}

void Sesion::moverTick() {
  if (!in_->moverPendiente) return;
  if (!in_->fueraDelArea) {
    // Only a run's own moves count their writes in the journal: never a
    // jog, the way back after one, or the start's travel.
    const ContarEnDiario contar(in_->contador, in_->diario);
    MoverDeLinea(*in_->m, in_->tickEnCurso);
    return;
  }
  ResultadoTick& r = in_->tickEnCurso;
  const EstadoMaquina& e = in_->estado;
  r.fin = FinTick::FallaMovimiento;
  r.falla = Falla(TipoFalla::Modelo, textoFueraDelArea(r.indiceLeido + 1, static_cast<double>(e.destinoX),
                                                        static_cast<double>(e.destinoY)));
  try {
    const bool abajo = in_->estado.posZ > 0;
    trazoParada(false, 0);
    if (abajo) in_->m->puerto.PortOut(kPuertoControl, kReposoControl);
    in_->estado.plumaAbajo = 0;
  } catch (const Falla& f) {
    r.falla = f;
  }
  publicar();
}

ResultadoTick Sesion::acabarTick() {
  in_->moverPendiente = false;
  const ResultadoTick r = in_->tickEnCurso;
  CuentasSesion& c = in_->cuentas;
  ++c.ticks;
  if (r.llamoMover) ++c.lineasEjecutadas;
  // A comment line is skipped as the program's author means it to be.
  if (r.fin == FinTick::LineaSaltada && !esLineaComentario(in_->estado.linea)) {
    if (++c.lineasSaltadas == 1) {
      c.primeraSaltada = r.indiceLeido + 1;
      c.textoPrimeraSaltada = in_->estado.linea;
    }
    // Each skipped line is told, up to a bound: a file of nothing else would
    // bury every other message.
    if (c.lineasSaltadas <= kSaltadasAnotadas)
      anotar(NivelMensaje::Aviso, "Línea " + std::to_string(r.indiceLeido + 1) + " \"" +
                                      citarLinea(in_->estado.linea) + "\" saltada: " +
                                      textoMotivoSalto(r, in_->estado) + ".");
    else if (c.lineasSaltadas == kSaltadasAnotadas + 1)
      anotar(NivelMensaje::Aviso, "Hay más líneas saltadas; no se anotan más en esta marcha.");
  }
  publicar();
  in_->comentarioSP.clear();
  const DescripcionFalla d = describirFalla(r, in_->estado);
  // A failure stops the run where it left the record, resumed from the
  // next line as Continuar would; the operator's stop resumes at its step.
  if (d.hay && !d.interrupcion) guardarMomento(EtapaTrabajo::EntreLineas);
  const std::string linea = d.linea > 0 ? "la línea " + std::to_string(d.linea) : "el primer paso";
  // A run that waits for real ends with its real time beside the estimate
  // and the steps that came late.
  const auto avisarRetrasos = [this] {
    const Retrasos* t = in_->modelos.retardo.retrasos();
    if (t == nullptr) return;
    const ProgresoMarcha p = progreso();
    const double previsto =
        p.conocido ? tiempoCuentasS(previa_.total, in_->m->ajustes.velocidadPerforacion(),
                                    in_->m->ajustes.velocidadDesplazamiento(), in_->modelos.unidadUs)
                   : -1;
    anotar(t->tarde > 0 ? NivelMensaje::Aviso : NivelMensaje::Informacion,
           textoTiempoReal(p.transcurridoS, previsto, *t) + ".");
  };
  PuertoVigilado* const vigilancia = in_->modelos.vigilancia;
  if (vigilancia && vigilancia->hayAvisos())
    for (std::string& a : vigilancia->tomarAvisos()) anotar(NivelMensaje::Aviso, std::move(a));
  if (d.hay && in_->fueraDelArea && r.falla && r.falla->tipo() == TipoFalla::Modelo) {
    in_->fueraDelArea = false;
    fijarEstado(EstadoSesion::Detenido, r.falla->what());
    anotar(NivelMensaje::Parada, motivo_ + ".");
  } else if (d.hay) {
    fijarEstado(EstadoSesion::Detenido,
                d.interrupcion ? std::string("interrumpido por el operador") : "en " + linea + ": " + d.causa);
    anotar(NivelMensaje::Parada, "Detenido " + motivo_);
    // X and Y hold the last pattern they got; after their refusal the tool
    // comes up (its own motor was not at fault), never after the tool's.
    if (vigilancia && r.falla && r.falla->tipo() == TipoFalla::Bobinas && vigilancia->fallaDeDatos())
      subirHerramienta();
    avisarRetrasos();
  } else if (!relojEncendido()) {
    if (r.mensajeFinal) {
      fijarEstado(EstadoSesion::Terminado);
      anotar(NivelMensaje::Informacion, "Terminado en la línea " + std::to_string(r.indiceLeido + 1) + ".");
      avisarRetrasos();
    }
  } else if (r.fin == FinTick::FueraDeLineas) {
    if (estado_ != EstadoSesion::SinLineas) {
      fijarEstado(EstadoSesion::SinLineas);
      anotar(NivelMensaje::Aviso,
             "Las líneas se acabaron sin \"SP\": el reloj sigue en marcha y elegir una línea la ejecuta.");
    }
  } else {
    if (estado_ != EstadoSesion::Trazando) fijarEstado(EstadoSesion::Trazando);
  }
  publicarSituacion();
  return r;
}

bool Sesion::trazarMueve() const {
  const ListaPrograma& lista = in_->m->lista;
  const int16_t indice = lista.indice();
  if (indice <= 0 || relojEncendido() || indice >= lista.numeroLineas()) return false;
  try {
    const int16_t escala = redondear16(numeroInicial(in_->m->ajustes.textoEscala()));
    const std::string linea = lista.textoLinea(indice);
    return linea.substr(0, 2) != "SP" && destinoDeLinea(linea, escala).has_value();
  } catch (const Falla&) {
    return false;
  }
}

bool Sesion::continuarMueve() const { return in_->antesDelJog.has_value(); }

}  // namespace velmora
