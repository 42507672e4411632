// A whole machine in memory for tests: the state, the in-memory models and
// the recording doubles, wired into one Maquina.
#pragma once

#include "engine/dobles_prueba.h"
#include "engine/maquina.h"
#include "engine/modelos_memoria.h"

namespace velmora {

struct BancoPrueba {
  EstadoMaquina estado;
  ListaMemoria lista;
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoGrabador lienzo;
  PuertoGrabador puerto;
  RetardoGrabador retardo;
  AvisosMemoria avisos;
  Maquina m{estado, lista, ajustes, reloj, lienzo, puerto, retardo, avisos};

  void ponerLineas(std::initializer_list<const char*> lineas) {
    for (const char* l : lineas) lista.insertarLinea(l, lista.numeroLineas());
  }
};

}  // namespace velmora
