// The operator settings a session starts with, the limits every front end
// shares and the machine's own texts: one home for each, so the window, the
// runner, the dry run and the check cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Start-up values of the settings: the scale and depth texts as the fields
// show them, the two speeds as the sliders' positions (1 slow .. 15 fast).
inline constexpr const char* kEscalaInicial = "1";
inline constexpr const char* kProfundidadInicial = "100";  // Z half-steps
inline constexpr int16_t kPerforacionInicial = 6;          // tool speed
inline constexpr int16_t kDesplazamientoInicial = 8;       // travel speed
inline constexpr int16_t kVelocidadMinima = 1;
inline constexpr int16_t kVelocidadMaxima = 15;

// The most lines one load inserts and one list holds: a load's counter is
// 16-bit and stops after the line at index 32,767.
inline constexpr int32_t kLineasMaximas = 32768;
// The longest line whose length the 16-bit line field can hold.
inline constexpr size_t kLargoMaximoLinea = 32767;

// The window's caption, also the end message's title.
inline constexpr const char* kTituloVentana = "Velmora";
// The end message of an "SP" line.
inline constexpr const char* kMensajeFinal = "Grafico Finalizado";

}  // namespace velmora
