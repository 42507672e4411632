// The program of velmora-run's speed test: one axis stroked out and back.
#include "app/corrida.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora {

// mediosPasos returns the stroke's length, in units for X and Y and in half-steps for Z. The Z
// text is the same for any profile, so the caller must set the depth from it.
std::string programaPruebaVelocidad(char eje, const PerfilMaquina& p, int64_t& mediosPasos) {
  constexpr double kRecorridoMm = 50;
  constexpr int64_t kRecorridoZ = 400;  // half-steps, without medios_pasos_z_por_mm
  double mm = kRecorridoMm;
  if (p.tieneArea()) mm = std::min(mm, std::floor(eje == 'Y' ? *p.altoMm : *p.anchoMm));
  if (eje == 'Z') {
    // Two millimetres of Z, rounded down: 150 half-steps per mm give 300. The clamp below keeps at
    // least one half-step.
    mediosPasos = p.mediosPasosZPorMm ? static_cast<int64_t>(std::floor(2 * *p.mediosPasosZPorMm)) : kRecorridoZ;
    mediosPasos = std::clamp<int64_t>(mediosPasos, 1, 32767);
    return "PU0,0;\r\nPD0,0;\r\nPU0,0;\r\nSP\r\n";
  }
  mediosPasos = std::max<int64_t>(1, static_cast<int64_t>(std::floor(mm * (eje == 'Y' ? p.unidadesPorMmEnY() : p.unidadesPorMmX()))));
  const std::string ida = eje == 'X' ? std::to_string(mediosPasos) + ",0" : "0," + std::to_string(mediosPasos);
  return "PU0,0;\r\nPU" + ida + ";\r\nPU0,0;\r\nSP\r\n";
}

}  // namespace velmora
