// The one list of the run's stop and pause texts, as the operator reads
// them in the window, the panel and velmora-run alike. Every front end words
// a stop through these; new stops add theirs here.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// "Parada inmediata en la línea N"
std::string textoParadaInmediata(int32_t linea);
// "Fuera del área: línea N, destino (X, Y)"
std::string textoFueraDelArea(int32_t linea, double x, double y);
// "Falla de bobinas: línea N, paso K"
std::string textoFallaBobinas(int32_t linea, int64_t paso);
// "En pausa (diálogo)": the open-file dialog is up during a run.
inline constexpr const char* kTextoPausaDialogo = "En pausa (diálogo)";
// "Herramienta abajo (Z N)"
std::string textoHerramientaAbajo(int16_t z);
// "Cambio de herramienta: T2 0.80 mm"
std::string textoCambioHerramienta(const std::string& herramienta);

}  // namespace velmora
