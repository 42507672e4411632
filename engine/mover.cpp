#include "mover.h"

#include <cmath>

#include "bobinas.h"

namespace velmora {
namespace {

// One Z half-step of a stroke: the new depth's phase to the control register.
void pasoZ(Maquina& m) {
  EstadoMaquina& e = m.estado;
  e.faseZ = static_cast<int16_t>(e.posZ % 8);  // posZ is never negative here
  m.puerto.PortOut(kPuertoControl, leerTabla(e.fasesZ, e.faseZ));
  m.retardo.esperar(e.retardoZ);
}

// Moves one axis by its increment (at most one unit) towards its target,
// never past it.
inline void acercar(float& pos, float destino, float paso, const char* donde) {
  if (pos < destino) {
    float nueva = guardar(pos + paso, donde);
    // A position just below a whole number plus one unit can round up onto
    // the whole number after next: its phase would move two half-steps in one
    // pass and the motor would lose one. The step then stops one float short.
    // (Going down, the sum never rounds below the whole number it is above.)
    const float tope = static_cast<float>(parteEntera(pos)) + 2.0f;
    if (nueva >= tope) [[unlikely]]
      nueva = std::nextafter(tope, pos);
    pos = nueva > destino ? destino : nueva;
  } else if (pos > destino) {
    const float nueva = guardar(pos - paso, donde);
    pos = nueva < destino ? destino : nueva;
  }
}

}  // namespace

void AvanzarPasadaXY(EstadoMaquina& e) {
  if (e.destinoX != e.posX) e.distX = guardar(std::fabs(e.destinoX - e.posX), "distX");
  if (e.destinoY != e.posY) e.distY = guardar(std::fabs(e.posY - e.destinoY), "distY");
  if (e.distX > e.distY) {
    e.pasoX = 1;
    e.pasoY = guardar(e.distY / e.distX, "pasoY");
  } else if (e.distX < e.distY) {
    e.pasoY = 1;
    e.pasoX = guardar(e.distX / e.distY, "pasoX");
  } else {
    e.pasoX = 1;
    e.pasoY = 1;
  }
  const float inicioX = e.posX;
  const float inicioY = e.posY;
  acercar(e.posX, e.destinoX, e.pasoX, "posX");
  acercar(e.posY, e.destinoY, e.pasoY, "posY");
  // A step too small to change a single-precision position would repeat
  // for ever: the pass then moves every axis still off target by one
  // whole unit (never past it). A jump straight to the target would hand
  // the motor a pattern several half-steps away, which it cannot follow;
  // below 2^24 a unit always changes the position, so the move still ends.
  if (e.posX == inicioX && e.posY == inicioY) [[unlikely]] {
    acercar(e.posX, e.destinoX, 1.0f, "posX");
    acercar(e.posY, e.destinoY, 1.0f, "posY");
  }
}

std::optional<int64_t> PasadasXY(EstadoMaquina& e, int64_t maximo) {
  int64_t n = 0;
  do {
    if (n >= maximo) return std::nullopt;
    AvanzarPasadaXY(e);
    ++n;
  } while (e.posY != e.destinoY || e.posX != e.destinoX);
  return n;
}

void Mover(Maquina& m) {
  EstadoMaquina& e = m.estado;
  llenarTablasFases(e);

  const bool subir = e.comando == "PU";
  const bool bajar = e.comando == "PD";
  if (subir) {
    e.faseZ = 0;
    for (;;) {
      e.retardoZ = cuentaRetardo(m.ajustes.velocidadPerforacion());
      if (e.posZ <= 0) break;
      e.posZ = restar16(e.posZ, 1, "posZ");
      pasoZ(m);
    }
  }
  if (bajar) {
    e.faseZ = 0;
    for (;;) {
      e.retardoZ = cuentaRetardo(m.ajustes.velocidadPerforacion());
      if (e.posZ >= e.profundidad) break;
      e.posZ = sumar16(e.posZ, 1, "posZ");
      pasoZ(m);
    }
  }
  // The Z motor is released after every move, stroke or not.
  m.puerto.PortOut(kPuertoControl, kReposoControl);
  if (subir) e.plumaAbajo = 0;
  if (bajar) e.plumaAbajo = -1;

  // Ratio interpolation: the axis with the larger remaining distance steps one
  // unit a pass, the other its share. A distance is refreshed only while its
  // axis is off target, so an on-target axis keeps the one of its last refresh.
  do {
    e.retardoXY = cuentaRetardo(m.ajustes.velocidadDesplazamiento());

    // The positions stand for where the motors are: a pass whose byte does
    // not reach the port (a position below 0 failing the table, a write that
    // fails) puts them back to the pass's start before the failure goes up,
    // so that resuming steps from the last pattern written. The phases keep
    // the values that failed.
    const float inicioX = e.posX;
    const float inicioY = e.posY;
    try {
      AvanzarPasadaXY(e);

      // Both phases are stored before either is checked: a position below 0
      // leaves its negative phase in the record and fails at the table.
      e.faseX = static_cast<int16_t>(parteEntera(e.posX) % 8);
      e.faseY = static_cast<int16_t>(parteEntera(e.posY) % 8);
      m.puerto.PortOut(kPuertoDatos, byteDatos(e));
    } catch (...) {
      e.posX = inicioX;
      e.posY = inicioY;
      throw;
    }
    if (e.plumaAbajo == -1) m.lienzo.marcarPunto(e.posX, -e.posY, kRojo);
    m.retardo.esperar(e.retardoXY);
  } while (e.posY != e.destinoY || e.posX != e.destinoX);

  m.reloj.encender();
}

}  // namespace velmora
