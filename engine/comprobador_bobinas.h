// The machine's last line of defence: a port that checks every byte on its
// way to the motors against the last byte of its register, so that no motor
// is ever told to move by more than one half-step and the tool stays within
// 0..depth. velmora-run --check, the tests and the fuzz targets all use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/puerto_salida.h"

namespace velmora {

// Phase 0..7 of a four-bit coil pattern of the half-step sequence; -1 for a
// pattern that is none of them.
int faseDePatron(unsigned patron);

// A data byte may follow another when both hold a real phase of each motor
// and each motor keeps its phase or moves one half-step.
bool pasoDatosLegal(unsigned antes, unsigned despues);

enum class TipoHallazgoBobinas {
  RegistroAjeno,  // a write to neither of the machine's registers
  PatronInvalido,  // a byte that is no half-step pattern of its motors
  SaltoDeFase,    // a motor moved by more than one half-step
  ZFueraDeRango,  // the tool went below 0 or past the depth
};

struct HallazgoBobinas {
  TipoHallazgoBobinas tipo;
  int64_t escritura;  // which write, counted from 0
  uint16_t puerto;
  int antes;          // the register's last byte, -1 when there was none
  uint8_t byte;
  int posZ;           // for ZFueraDeRango: the tool's position reached
  std::string describir() const;  // in the operator's words
};

class ComprobadorBobinas final : public PuertoSalida {
 public:
  // `real` receives every byte after its check (null: checks only). The Z
  // motor starts at position 0, phase 0: where a session's start-up finds it.
  explicit ComprobadorBobinas(PuertoSalida* real = nullptr) : real_(real) {}

  void PortOut(uint16_t puerto, uint8_t byte) override;

  // The depth a run strokes to, once Trazar has read it; before that the
  // tool's range is not checked.
  void fijarProfundidad(int16_t profundidad) { profundidad_ = profundidad; }
  // Forgets the last pattern of every motor and where the tool stands: for a
  // caller that knows the motors may stand elsewhere than the bytes say (a
  // new run over a machine whose position was taken as the new origin).
  void olvidar();

  const std::vector<HallazgoBobinas>& hallazgos() const { return hallazgos_; }
  int64_t escrituras() const { return escrituras_; }

 private:
  void anotar(TipoHallazgoBobinas tipo, uint16_t puerto, int antes, uint8_t byte, int posZ = 0);

  PuertoSalida* real_;
  std::vector<HallazgoBobinas> hallazgos_;
  int64_t escrituras_ = 0;
  int ultimoDatos_ = -1;  // last non-idle data byte; the idle 0 releases without moving
  int faseZ_ = 0;         // last Z phase; -1 unknown
  std::optional<int> posZ_ = 0;  // the tool's position, where it can be followed
  std::optional<int16_t> profundidad_;
};

}  // namespace velmora
