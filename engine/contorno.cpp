#include "engine/contorno.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/ensayo.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "engine/textos_sistema.h"

namespace velmora {

std::optional<Contorno> contornoDelPrograma(const ListaPrograma& lista, const AjustesOperador& ajustes) {
  std::vector<std::string> lineas;
  for (int32_t i = 0; i < lista.numeroLineas(); ++i) lineas.push_back(lista.textoLinea(i));
  const ResultadoEnsayo r = Ensayar(lineas, lista.indice(), EstadoMaquina{}, ajustes);
  if (!r.hayTrazo || r.fin == FinEnsayo::Incompleto || r.fin == FinEnsayo::EscalaInvalida ||
      r.fin == FinEnsayo::ProfundidadInvalida)
    return std::nullopt;
  // A stroke's points begin one pass after its start, where the tool went
  // down: the start belongs to the frame too.
  Contorno c{r.minX, r.minY, r.maxX, r.maxY};
  for (size_t i = 1; i < r.vertices.size(); ++i) {
    if (r.vertices[i].tipo != VerticeEnsayo::Tipo::Trazo) continue;
    const VerticeEnsayo& v = r.vertices[i - 1];
    c = {std::min(c.minX, v.x), std::min(c.minY, v.y), std::max(c.maxX, v.x), std::max(c.maxY, v.y)};
  }
  return c;
}

std::string contornoFueraDelArea(const Contorno& c, const std::optional<std::pair<double, double>>& area) {
  const std::string rectangulo = "el contorno (" + numeroAcotado(c.minX) + ", " + numeroAcotado(c.minY) + ") a (" +
                                 numeroAcotado(c.maxX) + ", " + numeroAcotado(c.maxY) + ")";
  if (c.minX < 0 || c.minY < 0) return rectangulo + " queda por debajo de 0";
  if (area && (c.maxX > area->first || c.maxY > area->second))
    return rectangulo + " sale del área de trabajo (" + numeroAcotado(area->first) + " x " + numeroAcotado(area->second) + ")";
  return {};
}

void RecorrerContorno(Maquina& m, const Contorno& c) {
  EstadoMaquina& e = m.estado;
  const EstadoMaquina guardado = e;
  RelojMemoria reloj;  // a trace switches no run clock on
  LienzoNulo lienzo;   // and draws nothing
  Maquina viaje{e, m.lista, m.ajustes, reloj, lienzo, m.puerto, m.retardo, m.avisos};
  // Back as it was, but for where the machine stands: the tool the trace
  // raised, and the axes wherever a stop left them.
  const auto devolver = [&e, &guardado] {
    const EstadoMaquina ahora = e;
    e = guardado;
    e.posX = ahora.posX;
    e.posY = ahora.posY;
    e.faseX = ahora.faseX;
    e.faseY = ahora.faseY;
    e.posZ = ahora.posZ;
    e.faseZ = ahora.faseZ;
  };
  try {
    const float inicioX = e.posX, inicioY = e.posY;
    e.comando = "PU";
    e.destinoX = inicioX;
    e.destinoY = inicioY;
    Mover(viaje);
    e.comando = "  ";
    // The drawing starts where the tool stands: a start from here takes it
    // as the origin.
    const float x0 = inicioX + c.minX, y0 = inicioY + c.minY;
    const float x1 = inicioX + c.maxX, y1 = inicioY + c.maxY;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}, {inicioX, inicioY}}) {
      e.destinoX = x;
      e.destinoY = y;
      Mover(viaje);
    }
  } catch (...) {
    devolver();
    throw;
  }
  devolver();
}

}  // namespace velmora
