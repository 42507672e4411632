#include "mover.h"

#include <algorithm>
#include <cmath>

#include "bobinas.h"
#include "rampa.h"

namespace velmora {
namespace {

// The waits of a stroke under the ramp of Z, when the ramp has one: half-step
// k of a stroke of `total`, at the tool speed's own wait.
struct RampaZ {
  const Rampa* rampa = nullptr;  // none: the plain waits
  int64_t total = 0;
  int64_t k = 0;
  int16_t espera(int16_t propia) {
    if (rampa == nullptr) return propia;
    thread_local std::optional<EsperasRampa> esperas;
    if (!esperas || !esperas->de(rampa->deZ(), propia)) esperas.emplace(rampa->deZ(), propia);
    return esperas->espera(k++, total);
  }
};

// One Z half-step of a stroke: the new depth's phase to the control register.
void pasoZ(Maquina& m, RampaZ& rampa) {
  EstadoMaquina& e = m.estado;
  e.faseZ = static_cast<int16_t>(e.posZ % 8);  // posZ is never negative here
  m.puerto.PortOut(kPuertoControl, leerTabla(e.fasesZ, e.faseZ));
  m.retardo.esperar(rampa.espera(e.retardoZ));
}

}  // namespace

// Kept out of line: the move's loop around it, with its port writes, points
// and waits, runs about a third slower with the pass inlined into it.
[[gnu::noinline]] void AvanzarPasadaXY(EstadoMaquina& e) { pasada::avanzar<true>(e); }

std::optional<int64_t> ContarPasadasXY(EstadoMaquina& e, int64_t maximo) {
  int64_t n = 0;
  do {
    if (n >= maximo) return std::nullopt;
    AvanzarPasadaXY(e);
    ++n;
  } while (e.posY != e.destinoY || e.posX != e.destinoX);
  return n;
}

int64_t PasadasCerradas(EstadoMaquina& e, bool* exactas) { return pasada::cerradas(e, exactas); }

int64_t PasadasPrevistas(const EstadoMaquina& e) {
  pasada::Numeros p{e.posX, e.posY, e.destinoX, e.destinoY, e.distX, e.distY, e.pasoX, e.pasoY};
  if (const int64_t n = pasada::cerradas(p)) return n;
  constexpr int64_t kMaximo = int64_t{1} << 40;
  int64_t n = 0;
  try {
    do {
      if (n >= kMaximo) return -1;
      pasada::avanzar<true>(p);
      ++n;
    } while (p.posY != p.destinoY || p.posX != p.destinoX);
  } catch (const Falla&) {
    return -1;  // the move itself fails at that pass
  }
  return n;
}

void Mover(Maquina& m) {
  EstadoMaquina& e = m.estado;
  llenarTablasFases(e);

  const bool subir = e.comando == "PU";
  const bool bajar = e.comando == "PD";
  // A stroke's half-steps are known before the first: the depth to go.
  const Rampa* rampa = m.ajustes.rampa();
  RampaZ rampaZ;
  if (rampa && rampa->conZ()) rampaZ.rampa = rampa;
  if (subir) {
    e.faseZ = 0;
    rampaZ.total = std::max<int64_t>(0, e.posZ);
    for (;;) {
      e.retardoZ = cuentaRetardo(m.ajustes.velocidadPerforacion());
      if (e.posZ <= 0) break;
      e.posZ = restar16(e.posZ, 1, "posZ");
      pasoZ(m, rampaZ);
    }
  }
  if (bajar) {
    e.faseZ = 0;
    rampaZ.total = std::max<int64_t>(0, int64_t{e.profundidad} - e.posZ);
    for (;;) {
      e.retardoZ = cuentaRetardo(m.ajustes.velocidadPerforacion());
      if (e.posZ >= e.profundidad) break;
      e.posZ = sumar16(e.posZ, 1, "posZ");
      pasoZ(m, rampaZ);
    }
  }
  // The Z motor is released after every move, stroke or not.
  m.puerto.PortOut(kPuertoControl, kReposoControl);
  if (subir) e.plumaAbajo = 0;
  if (bajar) e.plumaAbajo = -1;

  // With the ramp, the move's waits depend on how many passes it has: known
  // before the first one.
  const int64_t total = rampa ? PasadasPrevistas(e) : -1;
  // Kept from move to move on the thread: its table of waits is made once
  // for a ramp and a speed.
  thread_local std::optional<EsperasRampa> esperasHilo;
  std::optional<EsperasRampa>& esperas = esperasHilo;  // the thread's, looked up once
  const EsperasRampa* deLaVelocidad = nullptr;
  int32_t propiaVista = -1;  // the speed's own wait the waits were taken for
  int64_t pasada = 0;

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
    if (rampa) {
      // The speed is read at every pass: a new one starts its waits afresh.
      if (e.retardoXY != propiaVista) {
        propiaVista = e.retardoXY;
        if (!esperas || !esperas->de(*rampa, e.retardoXY)) esperas.emplace(*rampa, e.retardoXY);
        deLaVelocidad = &*esperas;
      }
      m.retardo.esperar(deLaVelocidad->espera(pasada++, total));
    } else {
      m.retardo.esperar(e.retardoXY);
    }
  } while (e.posY != e.destinoY || e.posX != e.destinoX);

  m.reloj.encender();
}

}  // namespace velmora
