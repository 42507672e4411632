// The operator session's moves by hand: the jogs, the tool up and down, the
// origin set here or at marks, the trace round the program's frame, and the
// work area's soft limits.
#include "engine/sesion.h"

#include <cmath>

#include "engine/aritmetica.h"
#include "engine/contorno.h"
#include "engine/mover.h"
#include "engine/sesion_interno.h"

namespace velmora {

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

}  // namespace velmora
