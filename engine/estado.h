// The plotter state record: one instance for the program's life, zeroed at
// start, never saved. Positions are in plotter units (one half-step of an axis
// motor, one twip on the canvas); Z counts half-steps of the tool motor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora {

// Nine slots; 0..7 hold the half-step patterns, slot 8 is never written.
using TablaBytes = std::array<uint8_t, 9>;

struct EstadoMaquina {
  std::string linea;        // the program line being interpreted
  std::string comando;      // first two characters of linea, blank-padded (set by the first tick)
  std::string textoX;       // X coordinate text cut from linea
  std::string textoY;       // Y coordinate text cut from linea
  int16_t posComa = 0;      // 1-based position of the first ',', 0 if none
  int16_t largoLinea = 0;   // characters in linea
  int16_t contador = 0;     // loading: next insertion index; clearing: loop counter
  int16_t cantidad = 0;     // lines counted when clearing begins
  float distX = 0;          // |destinoX - posX| at its last refresh (plotter units)
  float distY = 0;          // |posY - destinoY| at its last refresh (plotter units)
  int16_t plumaAbajo = 0;   // tool state: 0 up, -1 down
  TablaBytes fasesZ{};      // Z coil bytes for the control register
  TablaBytes fasesX{};      // X coil patterns, low half of the data register
  TablaBytes fasesY{};      // Y coil patterns, high half of the data register
  int16_t faseX = 0;        // floor(posX) rem 8
  int16_t faseY = 0;        // floor(posY) rem 8
  int16_t faseZ = 0;        // posZ mod 8
  int16_t retardoXY = 0;    // pacing units after one XY pass: (15 - travel speed) * 10
  int16_t retardoZ = 0;     // pacing units after one Z half-step: (15 - tool speed) * 10
  float destinoX = 0;       // target X of the current line (plotter units)
  float destinoY = 0;       // target Y of the current line (plotter units)
  int16_t profundidad = 0;  // plunge depth (Z half-steps), read at run start
  float pasoX = 0;          // X increment of one XY pass (plotter units, 0..1)
  float pasoY = 0;          // Y increment of one XY pass (plotter units, 0..1)
  float posX = 0;           // current X (plotter units)
  float posY = 0;           // current Y, upwards on the canvas (plotter units)
  int16_t escala = 0;       // scale factor, read at every tick
  int16_t posZ = 0;         // current tool depth (Z half-steps), 0 = raised
};

}  // namespace velmora
