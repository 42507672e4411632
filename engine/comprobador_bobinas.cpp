// Checks of the coil bytes against the half-step sequence of each motor.
#include "engine/comprobador_bobinas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/bobinas.h"
#include "engine/falla.h"

namespace velmora {
namespace {

// Half-steps from phase a to phase b, -4..3 (4 counts as -4: two ways round).
int diferenciaFases(int a, int b) {
  // The 8 is added because % keeps the sign of a negative difference. From phase 7 to 0 gives 1,
  // one half-step on; from 0 to 7 gives 7, which the next line turns into -1.
  const int d = (b - a + 8) % 8;
  return d >= 4 ? d - 8 : d;
}

std::string numero(int b) {
  char t[16];
  std::snprintf(t, sizeof t, "%d", b);
  return t;
}

}  // namespace

// A phase is the pattern's index in the half-step table, so neighbouring indices are one half-step
// apart.
int faseDePatron(unsigned patron) {
  for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i)
    if (kPatronesMedioPaso[i] == patron) return static_cast<int>(i);
  return -1;
}

// X is in the low four bits and Y in the high four. The -1 tests must come before the distances,
// since -1 would otherwise be measured as if it were a phase. X from 7 to 0 with Y still is legal;
// four phases apart is not.
bool pasoDatosLegal(unsigned antes, unsigned despues) {
  const int xa = faseDePatron(antes & 15u), xd = faseDePatron(despues & 15u);
  const int ya = faseDePatron(antes >> 4), yd = faseDePatron(despues >> 4);
  return xa >= 0 && xd >= 0 && ya >= 0 && yd >= 0 &&
         std::abs(diferenciaFases(xa, xd)) <= 1 && std::abs(diferenciaFases(ya, yd)) <= 1;
}

std::string HallazgoBobinas::describir() const {
  // PuertoVigilado::rechazar cuts this text after its first ": " to drop the write's number, so
  // nothing before the port may contain that pair.
  const std::string escrito = "escritura " + std::to_string(escritura + 1) + ": puerto " +
                              std::to_string(puerto) + " <- " + numero(byte);
  const std::string previo = antes >= 0 ? " tras " + numero(antes) : "";
  switch (tipo) {
    case TipoHallazgoBobinas::PuertoAjeno:
      return escrito + ": el puerto no es de la máquina";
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
  // escrituras_ has not been raised yet for the byte being checked, so it is that byte's number
  // from 0.
  hallazgos_.push_back({tipo, escrituras_, puerto, antes, byte, posZ});
}

// With no last pattern the next byte of each motor is taken as it comes. Nothing in this class
// sets posZ_ again, so from here on the tool's range is no longer checked. Findings, write count
// and depth stay.
void ComprobadorBobinas::olvidar() {
  ultimoDatos_ = -1;
  faseZ_ = -1;
  posZ_.reset();
}

void ComprobadorBobinas::PortOut(uint16_t puerto, uint8_t byte) {
  if (puerto == kPuertoDatos) {
    // The idle byte leaves ultimoDatos_ alone, so a pattern after a release is still compared with
    // the last real one.
    if (byte != kReposoDatos) {
      if (faseDePatron(byte & 15u) < 0 || faseDePatron(byte >> 4u) < 0) {
        anotar(TipoHallazgoBobinas::PatronInvalido, puerto, ultimoDatos_, byte);
      } else {
        if (ultimoDatos_ >= 0 && !pasoDatosLegal(static_cast<unsigned>(ultimoDatos_), byte))
          anotar(TipoHallazgoBobinas::SaltoDeFase, puerto, ultimoDatos_, byte);
        // Kept even after a jump, so one jump gives one finding. An invalid byte is not kept, and
        // the next one is compared with the last valid pattern.
        ultimoDatos_ = byte;
      }
    }
  } else if (puerto == kPuertoControl) {
    if (byte != kReposoControl) {
      // Control bytes carry some lines inverted; the same exclusive or restores the pattern here
      // and rebuilds the previous byte for a finding.
      const int fase = faseDePatron(static_cast<unsigned>(byte ^ kInversionControl));
      if (fase < 0) {
        anotar(TipoHallazgoBobinas::PatronInvalido, puerto, -1, byte);
      } else {
        if (faseZ_ >= 0) {
          const int d = diferenciaFases(faseZ_, fase);
          if (std::abs(d) > 1) {
            anotar(TipoHallazgoBobinas::SaltoDeFase, puerto,
                   kPatronesMedioPaso[static_cast<size_t>(faseZ_)] ^ kInversionControl, byte);
            posZ_.reset();  // where the motor went is no longer known
          } else if (posZ_) {
            *posZ_ += d;
            // A negative depth counts as 0. With a depth of 3, positions 0 to 3 pass and 4 is
            // noted; until the depth is known only the lower limit is checked.
            const int fondo = std::max<int>(0, profundidad_.value_or(0));
            if (*posZ_ < 0 || (profundidad_ && *posZ_ > fondo))
              anotar(TipoHallazgoBobinas::ZFueraDeRango, puerto, -1, byte, *posZ_);
          }
        }
        faseZ_ = fase;
      }
    }
  } else {
    anotar(TipoHallazgoBobinas::PuertoAjeno, puerto, -1, byte);
  }
  ++escrituras_;
  // The byte goes on whatever was found: this class only records.
  if (real_) real_->PortOut(puerto, byte);
}

// Lets PortOut check a data byte with one look-up. Phases 3 for X and 5 for Y are stored as 0x53;
// the largest real entry is 0x77, so it cannot be mistaken for kSinFase.
const std::array<uint8_t, 256> PuertoVigilado::kFasesDatos = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    const int x = faseDePatron(b & 15u), y = faseDePatron(b >> 4);
    t[b] = x < 0 || y < 0 ? kSinFase : static_cast<uint8_t>(x | y << 4);
  }
  return t;
}();

// Once 64 warnings wait, later ones are dropped until tomarAvisos empties the list.
void PuertoVigilado::avisar(const std::string& texto) {
  // A session of many Trazar would otherwise grow this without end.
  if (avisos_.size() < 64) avisos_.push_back(texto);
}

// Throws before PortOut counts or writes the byte, so escrituras_ + 1 is the refused write's
// number from 1. The details are stored first, for whoever catches the failure to ask for.
void PuertoVigilado::rechazar(TipoHallazgoBobinas tipo, uint16_t puerto, int antes, uint8_t byte,
                              int posZ) {
  const HallazgoBobinas h{tipo, escrituras_, puerto, antes, byte, posZ};
  if (!falla_) falla_ = h;  // the first refusal is the one that stopped the run
  ultimaEnDatos_ = puerto == kPuertoDatos;
  const std::string d = h.describir();
  throw Falla(TipoFalla::Bobinas, "Falla de bobinas: paso " + std::to_string(escrituras_ + 1) + " (" +
                                      d.substr(d.find(": ") + 2) + "); el byte no se escribió");
}

// The data byte of the patterns of a phase pair.
static int byteDeFases(uint8_t fase) {
  return fase == 0xFF ? -1 : kPatronesMedioPaso[fase & 7u] | kPatronesMedioPaso[fase >> 4] << 4;
}

// Reached only when PortOut's quick test fails. Right after Trazar the byte is compared with the
// phase saved from before it, and a jump there earns a warning; at any other time a jump is
// refused. With no phase known at all, any valid pattern is accepted.
void PuertoVigilado::revisarDatos(uint8_t byte, uint8_t fase) {
  const bool trasTrazar = ultimaFase_ == kSinFase;
  const uint8_t previa = trasTrazar ? faseAntesDeTrazar_ : ultimaFase_;
  if (fase == kSinFase) rechazar(TipoHallazgoBobinas::PatronInvalido, kPuertoDatos, byteDeFases(previa), byte);
  if (previa == kSinFase || vecinas(previa, fase)) return;
  if (!trasTrazar) rechazar(TipoHallazgoBobinas::SaltoDeFase, kPuertoDatos, byteDeFases(previa), byte);
  faseAntesDeTrazar_ = kSinFase;
  avisar("Tras Trazar, los motores X e Y pasan del patrón " + std::to_string(byteDeFases(previa)) +
         " al " + std::to_string(byte) + ": más de un medio paso de una vez, y pueden perder su posición.");
}

void PuertoVigilado::revisarControl(uint16_t puerto, uint8_t byte) {
  if (puerto != kPuertoControl) rechazar(TipoHallazgoBobinas::PuertoAjeno, puerto, -1, byte);
  // Returning here keeps zLibre_ set, so an idle byte does not use up the first stroke after
  // Trazar.
  if (byte == kReposoControl) return;
  const int fase = faseDePatron(static_cast<unsigned>(byte ^ kInversionControl));
  const int antes = faseZ_ >= 0 ? kPatronesMedioPaso[static_cast<size_t>(faseZ_)] ^ kInversionControl : -1;
  if (fase < 0) rechazar(TipoHallazgoBobinas::PatronInvalido, puerto, antes, byte);
  // An unknown previous phase gives a distance of 0, so the first stroke ever is neither refused
  // nor warned about as a jump.
  const int d = faseZ_ >= 0 ? diferenciaFases(faseZ_, fase) : 0;
  if (zLibre_) {
    // Trazar counts the tool from 0 again wherever it stands, so its first
    // stroke is the one to depth 1, whatever the motor's phase was.
    if (fase != faseTrasTrazar_) rechazar(TipoHallazgoBobinas::SaltoDeFase, puerto, antes, byte);
    if (std::abs(d) > 1)
      avisar("Tras Trazar, el motor de la herramienta pasa del patrón " + std::to_string(antes) + " al " +
             std::to_string(byte) + ": más de un medio paso de una vez.");
    posZ_ = 1;
  } else {
    if (std::abs(d) > 1) rechazar(TipoHallazgoBobinas::SaltoDeFase, puerto, antes, byte);
    if (posZ_) {
      // Worked out apart from posZ_, so a refused byte leaves the tool's recorded position as it
      // was. Before the first Trazar posZ_ is empty and the range is not checked.
      const int nueva = *posZ_ + d;
      if (nueva < 0 || (profundidad_ && nueva > std::max<int>(0, *profundidad_)))
        rechazar(TipoHallazgoBobinas::ZFueraDeRango, puerto, -1, byte, nueva);
      posZ_ = nueva;
    }
  }
  zLibre_ = false;
  faseZ_ = fase;
}

void PuertoVigilado::alTrazar(int16_t desfaseZ) {
  // The phase of depth 1 turned by the offset: 0 gives 1, and 7 wraps round to 0.
  faseTrasTrazar_ = (1 + desfaseZ) % 8;
  // With two Trazar in a row and no byte between them, the second finds ultimaFase_ already empty
  // and must not overwrite the phase the first one saved.
  if (ultimaFase_ != kSinFase) faseAntesDeTrazar_ = ultimaFase_;
  ultimaFase_ = kSinFase;
  zLibre_ = true;
  posZ_ = 0;
  falla_.reset();
  ultimaEnDatos_ = false;
}

void PuertoVigilado::fijarProfundidad(int16_t profundidad) { profundidad_ = profundidad; }

void PuertoVigilado::admitirProfundidad(int16_t profundidad) {
  // Only ever widens the range: with a depth of 40, 60 raises it and 20 changes nothing. With no
  // depth set it does nothing.
  if (profundidad_ && profundidad > *profundidad_) profundidad_ = profundidad;
}

}  // namespace velmora
