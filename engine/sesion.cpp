#include "engine/sesion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "engine/aritmetica.h"
#include "engine/contorno.h"
#include "engine/mover.h"
#include "engine/sesion_interno.h"
#include "engine/textos_parada.h"
#include "engine/tiempo_maquina.h"

namespace velmora {
namespace {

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
  return "";
}

std::string avisoLimiteLineas(int32_t lineas) {
  const std::string n = std::to_string(lineas);
  return "Carga detenida en la línea " + n + ": una carga admite como máximo " + n +
         " líneas y el resto del archivo no se cargó";
}

DescripcionFalla describirFalla(const ResultadoTick& r, const EstadoMaquina& e) {
  DescripcionFalla d;
  d.hay = r.fin == FinTick::FallaMovimiento || r.fin == FinTick::FallaModelo ||
          r.fin == FinTick::FallaPuerto || r.fin == FinTick::AjusteInvalido;
  if (!d.hay) return d;
  d.linea = r.indiceLeido + 1;
  d.ajuste = r.fin == FinTick::AjusteInvalido;
  if (d.ajuste) {
    d.causa = "la escala está fuera de rango";
    return d;
  }
  if (!r.falla) {
    d.causa = "falla";
    return d;
  }
  d.interrupcion = r.falla->tipo() == TipoFalla::Interrupcion;
  d.puerto = r.falla->tipo() == TipoFalla::Puerto;
  if (r.falla->tipo() == TipoFalla::Subindice) {
    d.ejeBajoCero = e.faseX < 0 ? 'X' : 'Y';
    d.causa = std::string("el eje ") + d.ejeBajoCero + " quedaría por debajo de 0";
  } else if (d.puerto) {
    d.causa = std::string("falla del puerto: ") + r.falla->what();
  } else {
    d.causa = r.falla->what();
  }
  return d;
}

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
  retardoSesion = std::make_unique<sesion_interno::RetardoSesion>(*retardo, s, &Sesion::publicarDe);
  m = std::make_unique<Maquina>(
      Maquina{estado, mod.lista, mod.ajustes, *reloj, *lienzo, *puerto, *retardoSesion, *aviso});
  mJog = std::make_unique<Maquina>(Maquina{estado, mod.lista, mod.ajustes, relojNulo, *lienzo,
                                           *puerto, *retardoSesion, *aviso});
}

Sesion::Sesion(const ModelosSesion& modelos) : in_(std::make_unique<Interno>(modelos, *this)) {}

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

std::string Sesion::textoEstado() const {
  if (estado_ == EstadoSesion::PausaSP && !in_->comentarioSP.empty())
    return textoCambioHerramienta(in_->comentarioSP);
  if (in_->dialogoAbierto) return kTextoPausaDialogo;
  if (estado_ == EstadoSesion::Parado && in_->estado.posZ > 0) return textoHerramientaAbajo(in_->estado.posZ);
  if (estado_ == EstadoSesion::Detenido && motivo_.rfind("Fuera del área", 0) == 0) return motivo_;
  if (estado_ == EstadoSesion::SinLineas)
    return "Sin más líneas: el reloj sigue en marcha; elegir una línea la ejecuta";
  if (motivo_.empty()) return palabraEstado(estado_);
  // "Detenido en la línea 2: …", as the log and the indicator line word it.
  if (estado_ == EstadoSesion::Detenido && motivo_.rfind("en ", 0) == 0) return "Detenido " + motivo_;
  return std::string(palabraEstado(estado_)) + ": " + motivo_;
}

void Sesion::fijarEstado(EstadoSesion e, std::string motivo) {
  const bool contaba = in_->corriendo;
  const bool cuenta = e == EstadoSesion::Trazando || e == EstadoSesion::PausaSP ||
                      e == EstadoSesion::SinLineas;
  if (contaba && !cuenta) in_->acumuladoS += in_->segundos() - in_->desdeS;
  if (!contaba && cuenta) in_->desdeS = in_->segundos();
  in_->corriendo = cuenta;
  estado_ = e;
  motivo_ = std::move(motivo);
  publicarSituacion();
}

void Sesion::publicarSituacion() {
  const ProgresoMarcha p = progreso();
  std::lock_guard<std::mutex> l(in_->mSituacion);
  SituacionMarcha& r = in_->situacion;
  r.estado = estado_;
  r.texto = textoEstado();
  r.motivo = motivo_;
  const int16_t i = in_->m->lista.indice();
  r.linea = in_->moverPendiente ? in_->lineaEnMarcha : i + 1;
  r.lineasHechas = p.lineasHechas;
  r.lineasMarcha = p.lineasMarcha;
  r.restanteS = p.restanteS;
  r.conocido = p.conocido;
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
  if (in_->parada.load(std::memory_order_acquire)) {
    r.estado = EstadoSesion::ParadaInmediata;
    r.texto = textoParadaInmediata(r.linea);
    r.motivo = r.texto;
    corriendo = false;  // the stop's wait is no run time
  }
  r.transcurridoS = acumulado + (corriendo ? in_->segundos() - desde : 0.0);
  r.posicion = posicion();
  return r;
}

void Sesion::anotar(NivelMensaje nivel, std::string texto) {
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

void Sesion::restaurarHerramienta(int16_t z, int16_t profundidad) {
  if (z <= 0) return;
  EstadoMaquina& e = in_->estado;
  e.posZ = z;
  e.plumaAbajo = -1;
  e.profundidad = profundidad;
  publicar();
  publicarSituacion();
  anotar(NivelMensaje::Aviso, textoHerramientaAbajo(z) +
                                  ": la herramienta quedó abajo al salir la última vez. Súbala con \"Subir\".");
}


using sesion_interno::numero;

// ---- jogs ----

// Not while the run goes on, nor while an "SP"'s message is up: the tool is
// changed by hand then, and the run goes on when it is closed.
bool Sesion::admiteJog() const { return !relojEncendido() && estado_ != EstadoSesion::PausaSP; }

bool Sesion::ordenRecorrerContorno() {
  if (!puedeMover("Recorrer contorno")) return false;
  const std::optional<Contorno> c = contornoDelPrograma(in_->m->lista, in_->m->ajustes);
  if (!c) {
    anotar(NivelMensaje::Aviso, "Recorrer contorno: el programa no dibuja nada.");
    return false;
  }
  // Where it will be traced, from the area's origin.
  const EstadoMaquina& e = in_->estado;
  const float dx = e.posX - static_cast<float>(area_ ? in_->areaX : 0);
  const float dy = e.posY - static_cast<float>(area_ ? in_->areaY : 0);
  std::optional<std::pair<double, double>> area;
  if (area_) area = std::make_pair(area_->ancho, area_->alto);
  if (const std::string fuera =
          contornoFueraDelArea({c->minX + dx, c->minY + dy, c->maxX + dx, c->maxY + dy}, area);
      !fuera.empty()) {
    anotar(NivelMensaje::Parada, "No se recorre: " + fuera + ".");
    return false;
  }
  try {
    RecorrerContorno(*in_->mJog, *c);
  } catch (const Falla& f) {
    publicar();
    anotar(NivelMensaje::Parada, std::string("El contorno se detuvo: ") + f.what());
    return false;
  }
  publicar();
  anotar(NivelMensaje::Informacion, "Contorno recorrido: (" + numero(c->minX) + ", " + numero(c->minY) + ") a (" +
                                        numero(c->maxX) + ", " + numero(c->maxY) + ") desde aquí.");
  return true;
}

bool Sesion::puedeMover(const char* que) {
  if (admiteJog()) return true;
  anotar(NivelMensaje::Parada, std::string(que) + (estado_ == EstadoSesion::PausaSP
                                                       ? ": no con el mensaje de \"SP\" abierto."
                                                       : ": no durante la marcha; pulse Detener antes."));
  return false;
}

bool Sesion::jog(const char* comando, float x, float y, std::optional<int16_t> profundidad) {
  EstadoMaquina& e = in_->estado;
  if (estado_ == EstadoSesion::EnPausa && !in_->antesDelJog) in_->antesDelJog = e;
  const std::string comandoPrevio = e.comando;
  const int16_t profundidadPrevia = e.profundidad;
  e.comando = comando;
  e.destinoX = x;
  e.destinoY = y;
  if (profundidad) e.profundidad = *profundidad;
  bool bien = true;
  try {
    Mover(*in_->mJog);
  } catch (const Falla& f) {
    bien = false;
    anotar(NivelMensaje::Parada, std::string("El movimiento manual se detuvo: ") + f.what());
  }
  e.comando = comandoPrevio;
  e.profundidad = profundidadPrevia;
  publicar();
  return bien;
}

bool Sesion::moverEje(char eje, float paso) {
  if (!puedeMover("Mover")) return false;
  const EstadoMaquina& e = in_->estado;
  const float x = eje == 'X' ? e.posX + paso : e.posX;
  const float y = eje == 'Y' ? e.posY + paso : e.posY;
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0) {
    anotar(NivelMensaje::Parada, std::string("No se mueve: el eje ") + eje +
                                     " quedaría por debajo de 0.");
    return false;
  }
  if (area_ && (x - in_->areaX > area_->ancho || y - in_->areaY > area_->alto)) {
    anotar(NivelMensaje::Parada, std::string("No se mueve: el eje ") + eje +
                                     " saldría del área de trabajo (" + numero(area_->ancho) +
                                     " × " + numero(area_->alto) + ").");
    return false;
  }
  if (std::fabs(x) >= 16777216.0f || std::fabs(y) >= 16777216.0f) {
    anotar(NivelMensaje::Parada, std::string("No se mueve: el eje ") + eje + " llegaría demasiado lejos.");
    return false;
  }
  return jog("PU", x, y, std::nullopt);
}

bool Sesion::subirHerramienta() {
  if (!puedeMover("Subir")) return false;
  return jog("PU", in_->estado.posX, in_->estado.posY, std::nullopt);
}

bool Sesion::bajarHerramienta() {
  if (!puedeMover("Bajar")) return false;
  const std::string texto = in_->m->ajustes.textoProfundidad();
  int16_t profundidad = 0;
  try {
    profundidad = redondear16(numeroInicial(texto));
  } catch (const Falla&) {
    anotar(NivelMensaje::Parada, "No baja: la profundidad \"" + texto + "\" está fuera de rango.");
    return false;
  }
  if (in_->modelos.vigilancia) in_->modelos.vigilancia->admitirProfundidad(profundidad);
  return jog("PD", in_->estado.posX, in_->estado.posY, profundidad);
}

bool Sesion::puedeFijarOrigen() {
  if (!puedeMover("Fijar origen")) return false;
  if (estado_ == EstadoSesion::EnPausa) {
    anotar(NivelMensaje::Parada,
           "En pausa no se fija el origen: Continuar volvería a un lugar que ya no es el de la pausa.");
    return false;
  }
  return true;
}

bool Sesion::fijarOrigen() {
  if (!puedeFijarOrigen()) return false;
  // The coil pattern follows the position (its whole part mod 8): an origin
  // taken where the phases are not 0 would hand the motors a pattern several
  // half-steps from the one they hold at the next step. The origin is taken
  // at the nearest place below where both phases are 0, at most 7 units off.
  EstadoMaquina& e = in_->estado;
  const auto enFase0 = [](float v) {
    const int32_t entero = parteEntera(v);
    return static_cast<float>(entero - entero % 8);
  };
  const float x = enFase0(e.posX), y = enFase0(e.posY);
  const bool desplaza = x != e.posX || y != e.posY;
  if ((e.posZ > 0 || desplaza) && !jog("PU", x, y, std::nullopt)) return false;
  e.posX = 0;
  e.posY = 0;
  e.destinoX = 0;
  e.destinoY = 0;
  in_->areaX = in_->areaY = 0;
  in_->origenFijado = true;
  publicar();
  anotar(NivelMensaje::Informacion,
         desplaza ? "El origen (0, 0) queda en " + numero(x) + ", " + numero(y) +
                        ", el lugar más cercano donde los motores están en fase 0."
                  : std::string("Este lugar pasa a ser el origen (0, 0)."));
  return true;
}

bool Sesion::fijarOrigenEn(float x, float y) {
  if (!puedeFijarOrigen()) return false;
  EstadoMaquina& e = in_->estado;
  const float nuevaX = e.posX - x, nuevaY = e.posY - y;
  // Beyond 2^24 a unit step no longer changes a single-precision place.
  constexpr float kLejos = 16777216.0f;
  if (!(nuevaX >= 0 && nuevaX < kLejos && nuevaY >= 0 && nuevaY < kLejos)) {
    anotar(NivelMensaje::Parada, "No se fija el origen en " + numero(x) + ", " + numero(y) +
                                     ": la herramienta quedaría en " + numero(nuevaX) + ", " + numero(nuevaY) +
                                     ", fuera de su alcance.");
    return false;
  }
  if (e.posZ > 0 && !jog("PU", e.posX, e.posY, std::nullopt)) return false;
  // The pattern written for p is (⌊p⌋ + offset) mod 8: the offset moves on by
  // what the whole part loses, so the motors keep the phase they hold.
  const auto fase = [](int64_t antes, int64_t despues, int16_t d) {
    return static_cast<int16_t>((((antes - despues) % 8) + 8 + d) % 8);
  };
  in_->desfase.x = fase(parteEntera(e.posX), parteEntera(nuevaX), in_->desfase.x);
  in_->desfase.y = fase(parteEntera(e.posY), parteEntera(nuevaY), in_->desfase.y);
  e.posX = e.destinoX = nuevaX;
  e.posY = e.destinoY = nuevaY;
  e.faseX = static_cast<int16_t>(parteEntera(nuevaX) % 8);
  e.faseY = static_cast<int16_t>(parteEntera(nuevaY) % 8);
  in_->areaX = in_->areaY = 0;
  in_->origenFijado = true;
  publicar();
  anotar(NivelMensaje::Informacion, "El origen (0, 0) queda en " + numero(x) + ", " + numero(y) +
                                        "; la herramienta está en " + numero(nuevaX) + ", " + numero(nuevaY) + ".");
  return true;
}

bool Sesion::irAlOrigen() {
  if (!puedeMover("Ir al origen")) return false;
  return jog("PU", 0, 0, std::nullopt);
}

void Sesion::fijarArea(std::optional<AreaTrabajo> area) { area_ = area; }

bool Sesion::paradaPorArea() const {
  return estado_ == EstadoSesion::Detenido && motivo_.rfind("Fuera del área", 0) == 0;
}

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
