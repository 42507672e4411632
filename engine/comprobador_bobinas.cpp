// Checks of the coil bytes against the half-step sequence of each motor.
#include "engine/comprobador_bobinas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/bobinas.h"

namespace velmora {
namespace {

// Half-steps from phase a to phase b, -4..3 (4 counts as -4: two ways round).
int diferenciaFases(int a, int b) {
  // Adding 8 keeps the dividend positive for phases 0..7, because % takes the sign of its left
  // side. From phase 0 to 7 this gives 7, folded below to -1: one half-step back.
  const int d = (b - a + 8) % 8;
  return d >= 4 ? d - 8 : d;
}

std::string numero(int b) {
  char t[8];
  std::snprintf(t, sizeof t, "%d", b);
  return t;
}

}  // namespace

// The place in the table is the phase. The whole value is compared, so a bit set above the low
// four also gives -1.
int faseDePatron(unsigned patron) {
  for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i)
    if (kPatronesMedioPaso[i] == patron) return static_cast<int>(i);
  return -1;
}

bool pasoDatosLegal(unsigned antes, unsigned despues) {
  // X sits in the low four bits, Y in the high four. From 17 to 51 both go from pattern 1 to its
  // neighbour 3, which is legal. The tests for -1 come first, so diferenciaFases is given real
  // phases only.
  const int xa = faseDePatron(antes & 15u), xd = faseDePatron(despues & 15u);
  const int ya = faseDePatron(antes >> 4), yd = faseDePatron(despues >> 4);
  return xa >= 0 && xd >= 0 && ya >= 0 && yd >= 0 &&
         std::abs(diferenciaFases(xa, xd)) <= 1 && std::abs(diferenciaFases(ya, yd)) <= 1;
}

std::string HallazgoBobinas::describir() const {
  const std::string escrito = "escritura " + std::to_string(escritura + 1) + ": puerto " +
                              std::to_string(puerto) + " <- " + numero(byte);
  const std::string previo = antes >= 0 ? " tras " + numero(antes) : "";
  switch (tipo) {
    case TipoHallazgoBobinas::RegistroAjeno:
      return escrito + ": no es un registro de la máquina";
    case TipoHallazgoBobinas::PatronInvalido:
      return escrito + ": no es un patrón de medio paso";
    case TipoHallazgoBobinas::SaltoDeFase:
      return escrito + previo + ": un motor avanzaría más de un medio paso";
    case TipoHallazgoBobinas::ZFueraDeRango:
      return escrito + ": la herramienta llegaría a Z " + std::to_string(posZ) +
             ", fuera de 0 a la profundidad";
  }
  return escrito;
}

void ComprobadorBobinas::anotar(TipoHallazgoBobinas tipo, uint16_t puerto, int antes,
                                uint8_t byte, int posZ) {
  hallazgos_.push_back({tipo, escrituras_, puerto, antes, byte, posZ});
}

void ComprobadorBobinas::olvidar() {
  ultimoDatos_ = -1;
  faseZ_ = -1;
  // No later write sets the position again, so from here on the Z motor is judged by its phase
  // steps alone.
  posZ_.reset();
}

void ComprobadorBobinas::PortOut(uint16_t puerto, uint8_t byte) {
  if (puerto == kPuertoDatos) {
    // The idle byte leaves ultimoDatos_ as it was: 17, 0, 18 is judged as 17 to 18.
    if (byte != kReposoDatos) {
      if (faseDePatron(byte & 15u) < 0 || faseDePatron(byte >> 4u) < 0) {
        anotar(TipoHallazgoBobinas::PatronInvalido, puerto, ultimoDatos_, byte);
      } else {
        if (ultimoDatos_ >= 0 && !pasoDatosLegal(static_cast<unsigned>(ultimoDatos_), byte))
          anotar(TipoHallazgoBobinas::SaltoDeFase, puerto, ultimoDatos_, byte);
        // A byte that jumped becomes the new reference too, so one jump gives one finding. An
        // invalid pattern never gets here and leaves the reference alone.
        ultimoDatos_ = byte;
      }
    }
  } else if (puerto == kPuertoControl) {
    if (byte != kReposoControl) {
      const int fase = faseDePatron(static_cast<unsigned>(byte ^ kInversionControl));
      if (fase < 0) {
        anotar(TipoHallazgoBobinas::PatronInvalido, puerto, -1, byte);
      } else {
        if (faseZ_ >= 0) {
          const int d = diferenciaFases(faseZ_, fase);
          if (std::abs(d) > 1) {
            // Only the phase is kept between writes; the inversion turns its pattern back into the
            // byte the register held.
            anotar(TipoHallazgoBobinas::SaltoDeFase, puerto,
                   kPatronesMedioPaso[static_cast<size_t>(faseZ_)] ^ kInversionControl, byte);
            posZ_.reset();  // where the motor went is no longer known
          } else if (posZ_) {
            *posZ_ += d;
            // A negative depth counts as 0. With depth 1, reaching position 2 is a finding.
            const int fondo = std::max<int>(0, profundidad_.value_or(0));
            if (*posZ_ < 0 || (profundidad_ && *posZ_ > fondo))
              anotar(TipoHallazgoBobinas::ZFueraDeRango, puerto, -1, byte, *posZ_);
          }
        }
        faseZ_ = fase;
      }
    }
  } else {
    anotar(TipoHallazgoBobinas::RegistroAjeno, puerto, -1, byte);
  }
  // Counted after the checks, so findings carry a number from 0, and before passing the byte on,
  // so a write whose port throws still counts.
  ++escrituras_;
  if (real_) real_->PortOut(puerto, byte);
}

}  // namespace velmora
