// The tick's rules over the lines, with the move's passes counted instead of
// made: a move between whole places whose passes are known is counted at
// once, any other steps through the move routine's own pass arithmetic.
#include "engine/tiempo_maquina.h"

#include <cmath>

#include "engine/ajustes_iniciales.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/mover.h"

namespace velmora {
namespace {

bool entero(float v) { return std::floor(v) == v; }

// XY passes of the move from the record's position to its target, leaving
// the record as the move would (positions, kept distances). Empty when the
// move could fail: a target below 0 takes an axis below 0.
std::optional<int64_t> pasadasXY(EstadoMaquina& e, int64_t maximo) {
  if (!(e.destinoX >= 0 && e.destinoY >= 0 && e.posX >= 0 && e.posY >= 0)) return std::nullopt;
  const bool xFuera = e.destinoX != e.posX, yFuera = e.destinoY != e.posY;
  if (entero(e.posX) && entero(e.posY) && entero(e.destinoX) && entero(e.destinoY)) {
    // Whole places: the axis that moves steps one unit a pass as long as its
    // distance, a whole number, is not below the other's. A kept distance of
    // at most one never is; equal distances step both axes a unit a pass.
    // Its last pass refreshes the distance to 1.
    const float dx = std::fabs(e.destinoX - e.posX), dy = std::fabs(e.posY - e.destinoY);
    std::optional<int64_t> n;
    if (!xFuera && !yFuera) {
      n = 1;
    } else if (xFuera && !yFuera && e.distY <= 1) {
      n = static_cast<int64_t>(dx);
      e.distX = 1;
    } else if (!xFuera && yFuera && e.distX <= 1) {
      n = static_cast<int64_t>(dy);
      e.distY = 1;
    } else if (xFuera && yFuera && dx == dy) {
      n = static_cast<int64_t>(dx);
      e.distX = e.distY = 1;
    }
    if (n) {
      // The increments of the last pass, which nothing reads before the next
      // pass writes them again, as the move leaves them.
      e.pasoX = e.pasoY = 1;
      if (e.distX > e.distY) e.pasoY = e.distY / e.distX;
      else if (e.distX < e.distY) e.pasoX = e.distX / e.distY;
      e.posX = e.destinoX;
      e.posY = e.destinoY;
      return n;
    }
  }
  return PasadasXY(e, maximo);
}

}  // namespace

std::optional<CuentasEnsayo> ContarLineas(const std::vector<std::string>& lineas, int16_t indiceInicio,
                                          const EstadoMaquina& estadoInicial, const AjustesOperador& ajustes,
                                          int64_t pasosMaximos) {
  if (lineas.size() > static_cast<size_t>(kLineasMaximas)) return std::nullopt;
  const int32_t n = static_cast<int32_t>(lineas.size());
  // A start from a chosen line first travels to where it begins: the
  // session's rule, left to the dry run.
  if (indiceInicio >= 0 && indiceInicio < n) return std::nullopt;
  EstadoMaquina e = estadoInicial;
  CuentasEnsayo c;
  int16_t escala = 0;
  try {
    escala = redondear16(numeroInicial(ajustes.textoEscala()));
    e.profundidad = redondear16(numeroInicial(ajustes.textoProfundidad()));
  } catch (const Falla&) {
    return std::nullopt;
  }
  // Trazar: the origin with the tool raised.
  e.posX = e.posY = 0;
  e.posZ = 0;
  int32_t indice = -1;
  auto pasos = [&] { return c.pasadasXY + c.mediosPasosZ; };
  for (;;) {
    ++c.ticks;
    static const std::string kVacia;
    const std::string& linea = indice < 0 ? kVacia : lineas[static_cast<size_t>(indice)];
    if (linea.size() > kLargoMaximoLinea) return std::nullopt;
    const bool fin = linea.size() >= 2 && linea[0] == 'S' && linea[1] == 'P';
    // The advance past the last line ends the run (after an "SP": Finalizado).
    if (indice + 1 >= n) break;
    ++indice;
    e.linea = linea;
    e.largoLinea = static_cast<int16_t>(linea.size());
    e.escala = escala;
    e.comando = linea.substr(0, 2);
    e.comando.resize(2, ' ');
    try {
      LeerDestino(e);
    } catch (const Falla&) {
      // A skipped line: the run goes on, unless an "SP" switched the clock off.
      if (fin) break;
      continue;
    }
    if (e.comando == "PU") {
      if (e.posZ > 0) c.mediosPasosZ += e.posZ;
      e.posZ = 0;
      e.plumaAbajo = 0;
    } else if (e.comando == "PD") {
      if (e.posZ < e.profundidad) {
        c.mediosPasosZ += e.profundidad - e.posZ;
        e.posZ = e.profundidad;
      }
      e.plumaAbajo = -1;
    }
    try {
      const std::optional<int64_t> xy = pasadasXY(e, pasosMaximos - pasos());
      if (!xy) return std::nullopt;
      c.pasadasXY += *xy;
    } catch (const Falla&) {
      return std::nullopt;
    }
    if (pasos() > pasosMaximos) return std::nullopt;
  }
  return c;
}

CuentasEnsayo CuentasMaquina(const std::vector<std::string>& lineas, int16_t indiceInicio,
                             const EstadoMaquina& estado, const AjustesOperador& ajustes, bool* completo) {
  if (completo) *completo = true;
  if (const auto c = ContarLineas(lineas, indiceInicio, estado, ajustes)) return *c;
  const ResultadoEnsayo r = Ensayar(lineas, indiceInicio, estado, ajustes);
  if (completo) *completo = r.fin != FinEnsayo::Incompleto;
  return r.total;
}

}  // namespace velmora
