// The operator window's member templates, shared by its files: the guard
// around every handler, and the one path every load takes.
#pragma once

#include <filesystem>

#include "engine/falla.h"
#include "engine/modelos_memoria.h"
#include "ui/ventana.h"

namespace velmora {

// A handler's failure (a model the system refused) must not cross the event
// loop; the operator is told, and the window goes on.
template <typename F>
void VentanaPrincipal::atender(F&& accion) {
  try {
    accion();
  } catch (const Falla& f) {
    try {
      sesion_->maquina().avisos.advertencia(f.what());
    } catch (const Falla&) {
    }
  }
}

// Every load goes through here: the warning of a load cut at its line limit
// goes to the indicator line, not to a box, and the preview follows.
template <typename F>
ResultadoCarga VentanaPrincipal::cargarConAviso(CausaPausa causa, F&& carga) {
  AvisosMemoria avisosCarga;
  Maquina& s = sesion_->maquina();
  Maquina m{s.estado, s.lista, s.ajustes, s.reloj, s.lienzo, s.puerto, s.retardo, avisosCarga};
  ocupado_ = true;
  const ResultadoCarga res = carga(m);
  ocupado_ = false;
  // A cancelled dialog loads nothing, and the clock is off all the same.
  if (res.fin == FinCarga::Cancelada) {
    sesion_->pausaPor(CausaPausa::Dialogo);
  } else {
    sesion_->antesDeCargar(causa, std::filesystem::path(res.ruta).filename().string());
  }
  trasCarga(res);
  return res;
}

}  // namespace velmora
