// The texts of a finished run: its summary, the speeds' rates it used and
// the check's report.
#include "app/corrida.h"

#include <cstdio>
#include <string>

#include "engine/ajustes_iniciales.h"
#include "engine/comprobacion.h"
#include "engine/puntualidad.h"
#include "engine/rampa.h"
#include "engine/textos_sistema.h"

namespace velmora {

// The speeds and the ramp are read from the settings the session holds, not from the options,
// while the unit of delay and the scale come from op. A profile without a Z calibration passes 0
// as its half-steps per mm.
std::string textoRitmos(const OpcionesCorrida& op, const AjustesOperador& ajustes) {
  const double z = op.perfil.mediosPasosZPorMm.value_or(0);
  std::string t = "Ritmos: desplazamiento " + std::to_string(ajustes.velocidadDesplazamiento()) + ", " +
                  textoRitmo(ajustes.velocidadDesplazamiento(), op.unidadUs, op.perfil.unidadesPorMmX()) +
                  "; perforación " + std::to_string(ajustes.velocidadPerforacion()) + ", " +
                  textoRitmo(ajustes.velocidadPerforacion(), op.unidadUs, z) + "; ";
  return t + (ajustes.rampa() ? textoRampa(*ajustes.rampa()) : std::string("sin rampa"));
}

// This calls the overload that takes the findings, pauses and tools apart; the different arguments
// keep it from calling itself.
std::string informeComprobacion(const ResultadoCorrida& r) {
  return informeComprobacion(r.hallazgos, r.pausas, &r.herramientas);
}

// Builds the whole text from the result alone. The switch has no default, so a new FinCorrida
// value needs a case of its own or the "Final" line stays blank.
std::string resumenCorrida(const ResultadoCorrida& r) {
  std::string fin;
  switch (r.fin) {
    case FinCorrida::GraficoFinalizado: fin = kMensajeFinal; break;
    case FinCorrida::SinLineas: fin = "sin más líneas"; break;
    case FinCorrida::Falla: fin = mensajeSeguro(r.motivo); break;
    case FinCorrida::Interrumpida: fin = "interrumpido"; break;
    case FinCorrida::NoEmpezo: fin = "no empezó: " + mensajeSeguro(r.motivo); break;
  }
  char tiempo[64];
  std::snprintf(tiempo, sizeof tiempo, "%.3f s", r.tiempoMaquinaS);
  const std::string saltadas =
      r.lineasSaltadas == 0 ? std::string()
                            : "\nLíneas saltadas: " + std::to_string(r.lineasSaltadas) +
                                  " (la primera, la " + std::to_string(r.primeraSaltada) + ": \"" +
                                  r.textoPrimeraSaltada + "\")";
  // Only a run in real time has delays to report; otherwise the machine time is followed directly
  // by the line's end.
  const std::string retraso =
      r.tiempoReal ? "\n" + textoTiempoReal(r.tiempoRealS, r.tiempoMaquinaS, r.retrasos) : std::string();
  // Names from the operator's files and profile, with any control byte
  // escaped: never a terminal's command.
  return (r.maquina.empty() ? std::string() : "Máquina: " + mensajeSeguro(r.maquina) + "\n") +
         "Líneas ejecutadas: " + std::to_string(r.lineasEjecutadas) + saltadas +
         "\nPasadas XY: " + std::to_string(r.pasadasXY) +
         "\nMedios pasos Z: " + std::to_string(r.mediosPasosZ) +
         "\nEscrituras al puerto: " + std::to_string(r.escrituras) +
         "\nFinal: " + fin +
         (r.ritmos.empty() ? std::string() : "\n" + r.ritmos) +
         "\nTiempo de máquina: " + tiempo + retraso + "\n" +
         // The operator's time at each change is not machine time.
         (r.cambiosPrograma > 0 ? "Cambios de herramienta: " + std::to_string(r.cambiosPrograma) +
                                      " (su tiempo no cuenta en el de máquina)\n"
                                : std::string());
}

}  // namespace velmora
