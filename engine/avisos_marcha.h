// Warnings before a run, where a run would do other than the operator
// probably means without failing: a scale that rounds to 0, a depth of 0 or
// below, a program whose targets leave the machine's work area. velmora-run
// prints them before a run; the window's log shows them at load and at
// every change of the scale or the depth.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/modelos.h"
#include "engine/sesion.h"

namespace velmora {

// The warnings for the list's lines at these setting texts, in the
// operator's words, one sentence each; none when all is well. The area is
// the profile's, in plotter units; without one, the program is not judged.
// A scale or depth text out of the 16-bit range gives no warning here: the
// run refuses it.
std::vector<std::string> avisosMarcha(const ListaPrograma& lista, const std::string& textoEscala,
                                      const std::string& textoProfundidad,
                                      const std::optional<AreaTrabajo>& area);

// The warnings on the speeds before a run: the travel speed's rate above the
// profile's start rate with no ramp (naming the speed, its rate and the
// profile's figure, and what to do), and speed 15, which does not wait at
// all, on a port that drives a machine.
std::vector<std::string> avisosRitmo(const AjustesOperador& ajustes, double unidadUs, bool puertoReal);

}  // namespace velmora
