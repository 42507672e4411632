// The machine's last line of defence: a port that checks every byte on its
// way to the motors against the last byte of its register, so that no motor
// is ever told to move by more than one half-step and the tool stays within
// 0..depth. ComprobadorBobinas records what it finds and passes every byte
// on (velmora-run --check, the tests and the fuzz targets); PuertoVigilado,
// always in front of the machine's port in the window and velmora-run,
// refuses the byte and stops the run.
#pragma once

#include <array>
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
  PuertoAjeno,    // a write to neither of the machine's ports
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

// Always between the session and the machine's port: every byte is checked
// as it is written, with the rules above. A byte that breaks one is not
// written; PortOut throws Falla(Bobinas) instead, which ends the move at
// once as any failure does, so the motors hold the last pattern they got.
// Where the machine's own start rules move a motor by more than a half-step
// (Trazar takes the present place as the origin without moving, so the
// first pattern after it may stand anywhere from the last one), the first
// byte of each register after Trazar is only warned about.
class PuertoVigilado final : public PuertoSalida {
 public:
  explicit PuertoVigilado(PuertoSalida& real) : real_(real) {}

  void PortOut(uint16_t puerto, uint8_t byte) override {
    if (puerto == kPuertoDatos) [[likely]] {
      if (byte != kReposoDatos) {
        const uint8_t f = kFasesDatos[byte];
        if (f == kSinFase || ultimaFase_ == kSinFase || !vecinas(ultimaFase_, f)) [[unlikely]]
          revisarDatos(byte, f);
        ultimaFase_ = f;
      }
    } else {
      revisarControl(puerto, byte);
    }
    ++escrituras_;
    real_.PortOut(puerto, byte);
  }

  // Trazar is about to take the present place as the origin: the next
  // pattern of each motor is taken as it comes (with a warning where it
  // jumps), and the tool's range counts from where it stands. `desfaseZ` is
  // the session's tool phase offset from this Trazar on: the first stroke's
  // pattern is that of depth 1 turned by it.
  void alTrazar(int16_t desfaseZ = 0);
  // The depth strokes may reach from the origin of the last Trazar: the
  // run's, or a deeper one a jog lowers to.
  void fijarProfundidad(int16_t profundidad);
  void admitirProfundidad(int16_t profundidad);

  // The first refusal since the last Trazar, if any; and whether the latest
  // one was of the X and Y motors (the tool may then be raised) or of the
  // tool's.
  const std::optional<HallazgoBobinas>& primerRechazo() const { return falla_; }
  bool fallaDeDatos() const { return ultimaEnDatos_; }
  // Warnings not taken yet, oldest first.
  std::vector<std::string> tomarAvisos() { return std::move(avisos_); }
  bool hayAvisos() const { return !avisos_.empty(); }
  int64_t escrituras() const { return escrituras_; }

 private:
  static constexpr uint8_t kSinFase = 0xFF;
  // X phase in bits 0-2 and Y phase in bits 4-6 of each data byte; kSinFase
  // for a byte that is not a half-step pattern of both motors.
  static const std::array<uint8_t, 256> kFasesDatos;
  // Each motor kept its phase or moved one half-step either way.
  static bool vecinas(uint8_t a, uint8_t b) {
    const unsigned dx = (b - a) & 7u, dy = ((b >> 4) - (a >> 4)) & 7u;
    return ((0x83u >> dx) & (0x83u >> dy) & 1u) != 0;
  }
  void revisarDatos(uint8_t byte, uint8_t fase);
  void revisarControl(uint16_t puerto, uint8_t byte);
  [[noreturn]] void rechazar(TipoHallazgoBobinas tipo, uint16_t puerto, int antes, uint8_t byte, int posZ = 0);
  void avisar(const std::string& texto);

  // A motor's phase is known only from the first pattern it is sent: at
  // start-up the motors may stand anywhere.
  PuertoSalida& real_;
  int64_t escrituras_ = 0;
  uint8_t ultimaFase_ = kSinFase;  // of the last data byte that was not idle; kSinFase after Trazar
  uint8_t faseAntesDeTrazar_ = kSinFase;
  int faseZ_ = -1;                 // last Z phase; -1 before the first stroke
  bool zLibre_ = false;            // the next stroke is the first after a Trazar
  int faseTrasTrazar_ = 1;  // the Z phase of the first stroke after Trazar
  std::optional<int> posZ_;        // the tool from the origin of the last Trazar, in half-steps
  std::optional<int16_t> profundidad_;
  std::optional<HallazgoBobinas> falla_;
  bool ultimaEnDatos_ = false;
  std::vector<std::string> avisos_;
};

}  // namespace velmora
