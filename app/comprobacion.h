// The check of a program (velmora-run --check): it watches the virtual
// session tick by tick and notes in the result every line, setting and coil
// byte that will not do what the program's author probably means.
#pragma once

#include <cstddef>

#include "app/corrida.h"
#include "engine/comprobador_bobinas.h"
#include "engine/estado.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"

namespace velmora {

// Quotes a program line for a terminal: printable ASCII, at most 60 characters.
std::string citarLinea(const std::string& linea);

class Comprobacion {
 public:
  Comprobacion(const OpcionesCorrida& op, ResultadoCorrida& res, const ComprobadorBobinas& bobinas)
      : op_(op), res_(res), bobinas_(bobinas) {}

  // After Trazar has read the depth, before the first tick.
  void alEmpezar(const EstadoMaquina& e);
  void trasTick(const ResultadoTick& r, const EstadoMaquina& e);
  // Once the session has ended, the exit writes included.
  void alTerminar(const EstadoMaquina& e, const ListaMemoria& lista);

 private:
  void anotar(TipoHallazgo tipo, int32_t linea, const std::string& texto, std::string detalle);
  void anotarBobinas(int32_t linea, const std::string& texto);

  const OpcionesCorrida& op_;
  ResultadoCorrida& res_;
  const ComprobadorBobinas& bobinas_;
  size_t bobinasVistas_ = 0;
};

}  // namespace velmora
