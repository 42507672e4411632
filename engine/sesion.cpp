// The operator session's core: the words of its states, the description of
// a tick's failure, the session's construction over the machine's models,
// the state it publishes to other threads, its message log, and start-up and
// exit (the port's idle bytes, the tool as the last use left it).
#include "engine/sesion.h"

#include <chrono>
#include <mutex>

#include "engine/sesion_interno.h"
#include "engine/textos_parada.h"

namespace velmora {
namespace {

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
double segundosMonotonos() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* palabraEstado(EstadoSesion estado) {
  switch (estado) {
    case EstadoSesion::Parado: return "Parado";
    case EstadoSesion::Trazando: return "Trazando";
    case EstadoSesion::EnPausa: return "En pausa";
    case EstadoSesion::PausaSP: return "Pausa SP";
    case EstadoSesion::Terminado: return "Terminado";
    case EstadoSesion::Detenido: return "Detenido";
    case EstadoSesion::SinLineas: return "Sin más líneas";
    case EstadoSesion::ParadaInmediata: return "Parada inmediata";
  }
  // Reached only by a value outside the enum. With no default case above, a compiler can warn when
  // a new state lacks its word.
  return "";
}

std::string avisoLimiteLineas(int32_t lineas) {
  const std::string n = std::to_string(lineas);
  return "Carga detenida en la línea " + n + ": una carga admite como máximo " + n +
         " líneas y el resto del archivo no se cargó";
}

DescripcionFalla describirFalla(const ResultadoTick& r, const EstadoMaquina& e) {
  DescripcionFalla d;
  // Any other way for a tick to end returns the empty description, with linea still 0.
  d.hay = r.fin == FinTick::FallaMovimiento || r.fin == FinTick::FallaModelo ||
          r.fin == FinTick::FallaPuerto || r.fin == FinTick::AjusteInvalido;
  if (!d.hay) return d;
  d.linea = r.indiceLeido + 1;
  d.ajuste = r.fin == FinTick::AjusteInvalido;
  if (d.ajuste) {
    d.causa = "la escala está fuera de rango";
    return d;
  }
  // A failed end may carry no Falla. This return has to come before the code below, which
  // dereferences it.
  if (!r.falla) {
    d.causa = "falla";
    return d;
  }
  d.interrupcion = r.falla->tipo() == TipoFalla::Interrupcion;
  d.puerto = r.falla->tipo() == TipoFalla::Puerto;
  if (r.falla->tipo() == TipoFalla::Subindice) {
    // Only X is tested: when faseX is not negative, the blame falls on Y.
    d.ejeBajoCero = e.faseX < 0 ? 'X' : 'Y';
    d.causa = std::string("el eje ") + d.ejeBajoCero + " quedaría por debajo de 0";
  } else if (d.puerto) {
    d.causa = std::string("falla del puerto: ") + r.falla->what();
  } else {
    d.causa = r.falla->what();
  }
  return d;
}

// Wraps the front end's models in layers. A port write goes through desfasado, then contador, then
// the real port; a wait goes through parable, then retardoContador, then the real pacing. The
// layers are members, because both Maquina records built below keep using them after the
// constructor returns.
Sesion::Interno::Interno(const ModelosSesion& mod, Sesion& s)
    : modelos(mod),
      contador(mod.puerto, cuentas),
      desfasado(contador, desfase),
      retardoContador(mod.retardo, cuentas),
      parable(retardoContador, mod.parar, paradaPedida, enParada, s, &Sesion::pararDe),
      seguido(mod.reloj),
      avisos(mod.avisos, [&s] { s.alMensajeFinal(); }, mod.retardo),
      segundos(mod.segundos ? mod.segundos : segundosMonotonos) {
  PuertoSalida* puerto = &desfasado;
  Retardo* retardo = &parable;
  Lienzo* lienzo = &mod.lienzo;
  RelojMarcha* reloj = &seguido;
  Avisos* aviso = &avisos;
  // The log's wrappers go outside the layers above, so a write or wait reaches the log's wrapper
  // before the phase offset, the counting and the stop check.
  if (mod.registro) {
    puertoReg = std::make_unique<PuertoRegistrado>(*puerto, *mod.registro);
    retardoReg = std::make_unique<RetardoRegistrado>(*retardo, *mod.registro);
    lienzoReg = std::make_unique<LienzoRegistrado>(*lienzo, *mod.registro);
    relojReg = std::make_unique<RelojRegistrado>(*reloj, *mod.registro);
    avisosReg = std::make_unique<AvisosRegistrados>(*aviso, *mod.registro);
    puerto = puertoReg.get();
    retardo = retardoReg.get();
    lienzo = lienzoReg.get();
    reloj = relojReg.get();
    aviso = avisosReg.get();
  }
  // Outermost of the pacing layers, and given publicarDe, through which the position can be
  // published while a move is waiting.
  retardoSesion = std::make_unique<sesion_interno::RetardoSesion>(*retardo, s, &Sesion::publicarDe);
  m = std::make_unique<Maquina>(
      Maquina{estado, mod.lista, mod.ajustes, *reloj, *lienzo, *puerto, *retardoSesion, *aviso});
  // Shares the state, list, canvas, port and pacing with m, but takes relojNulo, so an operation
  // run on it cannot switch the run clock, nor log a clock event.
  mJog = std::make_unique<Maquina>(Maquina{estado, mod.lista, mod.ajustes, relojNulo, *lienzo,
                                           *puerto, *retardoSesion, *aviso});
}

// in_ is the first data member, so estado_, motivo_ and the rest are not yet constructed while
// Interno is built. Its constructor may pass the session on but must not call into it.
Sesion::Sesion(const ModelosSesion& modelos) : in_(std::make_unique<Interno>(modelos, *this)) {}

// Defined here because unique_ptr needs the complete Interno to destroy it, and the header only
// declares it.
Sesion::~Sesion() = default;

Maquina& Sesion::maquina() { return *in_->m; }
EstadoMaquina& Sesion::estadoMaquina() { return in_->estado; }
const EstadoMaquina& Sesion::estadoMaquina() const { return in_->estado; }
const CuentasSesion& Sesion::cuentas() const { return in_->cuentas; }
const std::optional<Falla>& Sesion::fallaViaje() const { return in_->fallaViaje; }
const DesfaseFases& Sesion::desfase() const { return in_->desfase; }
void Sesion::fijarDesfase(const DesfaseFases& d) { in_->desfase = d; }
std::optional<Retrasos> Sesion::retrasosEnVivo() const { return in_->modelos.retardo.retrasosEnVivo(); }
bool Sesion::relojEncendido() const { return in_->seguido.encendido; }

// Four separate relaxed stores: another thread never reads a torn value, but it may pair a new X
// with the previous Y.
void Sesion::publicar() {
  const EstadoMaquina& e = in_->estado;
  in_->posX.store(e.posX, std::memory_order_relaxed);
  in_->posY.store(e.posY, std::memory_order_relaxed);
  in_->posZ.store(e.posZ, std::memory_order_relaxed);
  in_->abajo.store(e.plumaAbajo == -1, std::memory_order_relaxed);
}

PosicionHerramienta Sesion::posicion() const {
  return {in_->posX.load(std::memory_order_relaxed), in_->posY.load(std::memory_order_relaxed),
          in_->posZ.load(std::memory_order_relaxed), in_->abajo.load(std::memory_order_relaxed)};
}

// The order of the tests decides which text wins: a tool change comes before the open dialog, and
// both before the plain state word.
std::string Sesion::textoEstado() const {
  if (estado_ == EstadoSesion::PausaSP && !in_->comentarioSP.empty())
    return textoCambioHerramienta(in_->comentarioSP);
  if (in_->dialogoAbierto) return kTextoPausaDialogo;
  if (estado_ == EstadoSesion::Parado && in_->estado.posZ > 0) return textoHerramientaAbajo(in_->estado.posZ);
  // This reason is already a whole sentence, so it goes out without "Detenido: " in front.
  if (estado_ == EstadoSesion::Detenido && motivo_.rfind("Fuera del área", 0) == 0) return motivo_;
  if (estado_ == EstadoSesion::SinLineas)
    return "Sin más líneas: el reloj sigue en marcha; elegir una línea la ejecuta";
  if (motivo_.empty()) return palabraEstado(estado_);
  // "Detenido en la línea 2: …", as the log and the indicator line word it.
  if (estado_ == EstadoSesion::Detenido && motivo_.rfind("en ", 0) == 0) return "Detenido " + motivo_;
  return std::string(palabraEstado(estado_)) + ": " + motivo_;
}

// Keeps the run's time as a banked sum plus the start of the current stretch. Starting at 100 s
// and pausing at 130 s banks 30; resuming at 200 s, the run reads 35 at 205 s. A change between
// two counting states, such as Trazando to PausaSP, touches neither value.
void Sesion::fijarEstado(EstadoSesion e, std::string motivo) {
  const bool contaba = in_->corriendo;
  const bool cuenta = e == EstadoSesion::Trazando || e == EstadoSesion::PausaSP ||
                      e == EstadoSesion::SinLineas;
  if (contaba && !cuenta) in_->acumuladoS += in_->segundos() - in_->desdeS;
  if (!contaba && cuenta) in_->desdeS = in_->segundos();
  in_->corriendo = cuenta;
  estado_ = e;
  motivo_ = std::move(motivo);
  // Has to come last, since it copies the state, reason and times set above.
  publicarSituacion();
}

void Sesion::publicarSituacion() {
  const ProgresoMarcha p = progreso();
  // progreso() is called before the lock is taken. textoEstado() runs under it, so it must never
  // lock mSituacion itself: the mutex is not recursive.
  std::lock_guard<std::mutex> l(in_->mSituacion);
  SituacionMarcha& r = in_->situacion;
  r.estado = estado_;
  r.texto = textoEstado();
  r.motivo = motivo_;
  const int16_t i = in_->m->lista.indice();
  // lineaEnMarcha is used as it stands, while the list's index counts from 0 and needs the 1
  // added.
  r.linea = in_->moverPendiente ? in_->lineaEnMarcha : i + 1;
  r.lineasHechas = p.lineasHechas;
  r.lineasMarcha = p.lineasMarcha;
  r.restanteS = p.restanteS;
  r.conocido = p.conocido;
  // The parts of the time are published instead of the sum, so a reader can work out the elapsed
  // time at its own moment, even long after the last publication.
  in_->situacionAcumuladoS = in_->acumuladoS;
  in_->situacionDesdeS = in_->desdeS;
  in_->situacionCorriendo = in_->corriendo;
  ++r.revision;
}

SituacionMarcha Sesion::situacionMarcha() const {
  SituacionMarcha r;
  double acumulado = 0, desde = 0;
  bool corriendo = false;
  {
    std::lock_guard<std::mutex> l(in_->mSituacion);
    r = in_->situacion;
    acumulado = in_->situacionAcumuladoS;
    desde = in_->situacionDesdeS;
    corriendo = in_->situacionCorriendo;
  }
  // Changes only the caller's copy. The published record keeps its state, which shows again once
  // the flag clears.
  if (in_->parada.load(std::memory_order_acquire)) {
    r.estado = EstadoSesion::ParadaInmediata;
    r.texto = textoParadaInmediata(r.linea);
    r.motivo = r.texto;
    corriendo = false;  // the stop's wait is no run time
  }
  r.transcurridoS = acumulado + (corriendo ? in_->segundos() - desde : 0.0);
  // Comes from the atomics, not from the locked record, so it can be newer than the line and text
  // beside it.
  r.posicion = posicion();
  return r;
}

void Sesion::anotar(NivelMensaje nivel, std::string texto) {
  // A full log of 20,000 drops its oldest 2,000 at once, so the costly shift of the vector comes
  // once in 2,000 entries instead of at each one.
  if (mensajes_.size() >= kMensajesMaximos)
    mensajes_.erase(mensajes_.begin(), mensajes_.begin() + static_cast<std::ptrdiff_t>(kMensajesMaximos / 10));
  mensajes_.push_back({std::time(nullptr), nivel, std::move(texto)});
  ++revision_;
}

void Sesion::borrarMensajes() {
  mensajes_.clear();
  ++revision_;
}

// ---- start-up and exit ----

void Sesion::iniciar() {
  in_->m->puerto.PortOut(kPuertoDatos, kReposoDatos);
  in_->m->puerto.PortOut(kPuertoControl, kReposoControl);
  publicar();
}

// Each write has its own try, so a failure of the first register still lets the second be written.
// Only Falla is caught; the result holds at most two, in the order tried.
std::vector<Falla> Sesion::reposar(bool datosPrimero) {
  const std::pair<uint16_t, uint8_t> datos{kPuertoDatos, kReposoDatos};
  const std::pair<uint16_t, uint8_t> control{kPuertoControl, kReposoControl};
  std::vector<Falla> fallas;
  for (const auto& [puerto, byte] :
       {datosPrimero ? datos : control, datosPrimero ? control : datos}) {
    try {
      in_->m->puerto.PortOut(puerto, byte);
    } catch (const Falla& f) {
      fallas.push_back(f);
    }
  }
  return fallas;
}

// Sets the record alone and writes nothing to the port. A z of 0 or less leaves everything as it
// was.
void Sesion::restaurarHerramienta(int16_t z, int16_t profundidad) {
  if (z <= 0) return;
  EstadoMaquina& e = in_->estado;
  e.posZ = z;
  e.plumaAbajo = -1;
  e.profundidad = profundidad;
  publicar();
  // Needs posZ already set: in Parado, textoEstado() words the tool as down only when posZ is
  // above 0.
  publicarSituacion();
  anotar(NivelMensaje::Aviso, textoHerramientaAbajo(z) +
                                  ": la herramienta quedó abajo al salir la última vez. Súbala con \"Subir\".");
}

}  // namespace velmora
