// The machine profile applied to the operator's window: mm on the panel, the
// work area outlined in the preview and kept by the jogs, the sliders' start
// values. Before the form's iniciar(), which sets those values.
#pragma once

#include <QSizeF>

#include "app/perfil.h"
#include "ui/ventana_operador.h"

namespace velmora {

inline void aplicarPerfilVentana(VentanaOperador& v, const PerfilMaquina& p) {
  v.fijarUnidadesPorMm(p.unidadesPorMmX(), p.unidadesPorMmEnY());
  v.fijarMediosPasosZPorMm(p.mediosPasosZPorMm);
  if (p.tieneArea()) {
    const double ancho = static_cast<double>(p.anchoUnidades());
    const double alto = static_cast<double>(p.altoUnidades());
    v.fijarAreaTrabajo(QSizeF(ancho, alto));
    v.formulario().sesion().fijarArea(AreaTrabajo{ancho, alto});
  }
  v.formulario().fijarRampa(p.rampaMovimiento(v.formulario().unidadUs()), p.arranqueMediosPasosS.value_or(0));
  if (p.velocidadPerforacion || p.velocidadDesplazamiento)
    v.formulario().fijarVelocidadesIniciales(p.velocidadPerforacion.value_or(kPerforacionInicial),
                                             p.velocidadDesplazamiento.value_or(kDesplazamientoInicial));
}

}  // namespace velmora
