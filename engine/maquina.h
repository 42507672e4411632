// Everything one move or one tick works on: the state record and the models,
// the port and the pacing. The window or the runner owns each piece.
#pragma once

#include "estado.h"
#include "modelos.h"
#include "puerto_salida.h"
#include "retardo.h"

namespace velmora {

struct Maquina {
  EstadoMaquina& estado;
  ListaPrograma& lista;
  AjustesOperador& ajustes;
  RelojMarcha& reloj;
  Lienzo& lienzo;
  PuertoSalida& puerto;
  Retardo& retardo;
  Avisos& avisos;
};

}  // namespace velmora
