// The one routine through which every byte reaches the machine. The engine
// knows only this table of one operation; port/ fills it in per backend.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr uint16_t kPuertoDatos = 888;    // 0x378: X on bits 0-3, Y on bits 4-7
inline constexpr uint16_t kPuertoControl = 890;  // 0x37A: Z on bits 0-3
inline constexpr uint8_t kReposoDatos = 0;       // all X and Y coil lines low
inline constexpr uint8_t kReposoControl = 11;    // all Z lines low at the connector

class PuertoSalida {
 public:
  virtual ~PuertoSalida() = default;
  // Writes one byte; the byte stands on the register's lines when this
  // returns. A write that cannot be made throws Falla(Puerto).
  virtual void PortOut(uint16_t puerto, uint8_t byte) = 0;
};

}  // namespace velmora
