// The coil check: what a motor can follow, what it cannot, and the tool's
// range, each from a short sequence of writes.
#include "engine/comprobador_bobinas.h"

#include <gtest/gtest.h>

#include "engine/banco_prueba.h"
#include "engine/mover.h"

namespace velmora {
namespace {

using T = TipoHallazgoBobinas;

// Each case runs on a new check, with the Z motor at position 0 and phase 0 and no data byte seen
// yet, so the first valid data pattern is taken as it comes.
TEST(ComprobadorBobinas, SequencesOfWrites) {
  struct Caso {
    const char* nombre;
    // Left empty, no depth is set and the tool has no lower end to pass; going above 0 is still
    // found.
    std::optional<int16_t> profundidad;
    std::vector<Escritura> escrituras;
    // The kinds expected, in the order of the writes; an empty list means the whole sequence can
    // be followed.
    std::vector<T> hallazgos;
  } casos[] = {
      {"start-up, X and Y one half-step each, exit", {},
       {{888, 0}, {890, 11}, {888, 17}, {888, 51}, {888, 50}, {890, 11}, {888, 0}}, {}},
      {"an idle byte between two passes moves nothing", {}, {{888, 17}, {888, 0}, {888, 51}}, {}},
      {"the same pattern again", {}, {{888, 17}, {888, 17}}, {}},
      {"backwards across phase 0", {}, {{888, 17}, {888, 9 * 16 + 9}}, {}},
      {"X two half-steps", {}, {{888, 17}, {888, 18}}, {T::SaltoDeFase}},
      {"Y four half-steps", {}, {{888, 17}, {888, 65}}, {T::SaltoDeFase}},
      {"an idle byte does not hide a jump", {}, {{888, 17}, {888, 0}, {888, 18}}, {T::SaltoDeFase}},
      {"no pattern of the sequence", {}, {{888, 5 * 16 + 1}}, {T::PatronInvalido}},
      {"half a byte released", {}, {{888, 1}}, {T::PatronInvalido}},
      {"a register that is not the machine's", {}, {{0x20, 17}}, {T::RegistroAjeno}},
      // Z: pattern p of phase k goes out as p ^ 11.
      {"tool down three and up three, depth 3", 3,
       {{890, 3 ^ 11}, {890, 2 ^ 11}, {890, 6 ^ 11}, {890, 2 ^ 11}, {890, 3 ^ 11}, {890, 1 ^ 11}},
       {}},
      {"tool past the depth", 1, {{890, 3 ^ 11}, {890, 2 ^ 11}}, {T::ZFueraDeRango}},
      {"tool above 0", {}, {{890, 9 ^ 11}}, {T::ZFueraDeRango}},
      {"tool two half-steps at once", {}, {{890, 2 ^ 11}}, {T::SaltoDeFase}},
      {"control byte of no phase", {}, {{890, 0}}, {T::PatronInvalido}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The recorder stands behind the check, so the case can compare what went in with what came
    // out.
    PuertoGrabador real;
    ComprobadorBobinas comprobador(&real);
    if (c.profundidad) comprobador.fijarProfundidad(*c.profundidad);
    for (const Escritura& w : c.escrituras) comprobador.PortOut(w.puerto, w.byte);
    std::vector<T> tipos;
    for (const HallazgoBobinas& h : comprobador.hallazgos()) tipos.push_back(h.tipo);
    EXPECT_EQ(tipos, c.hallazgos);
    EXPECT_EQ(real.escrituras, c.escrituras);  // every byte is passed on, found or not
  }
}

TEST(ComprobadorBobinas, ForgettingTakesTheNextPatternsAsTheyCome) {
  ComprobadorBobinas c;
  c.PortOut(888, 17);
  c.PortOut(890, 3 ^ 11);
  c.olvidar();
  // Both motors go from phase 0 to phase 4 here, which would be a jump if the 17 were still
  // remembered.
  c.PortOut(888, 4 * 16 + 4);
  c.PortOut(890, 12 ^ 11);
  // Patterns 12 and 8 are neighbours, so the Z motor is followed again from the first pattern
  // after the forgetting.
  c.PortOut(890, 8 ^ 11);
  EXPECT_TRUE(c.hallazgos().empty());
  // Both motors jump four half-steps, yet the data byte is judged as a whole and gives one
  // finding.
  c.PortOut(888, 17);
  ASSERT_EQ(c.hallazgos().size(), 1u);
  // The sixth write has number 5: forgetting does not restart the count.
  EXPECT_EQ(c.hallazgos()[0].escritura, 5);
  EXPECT_NE(c.hallazgos()[0].describir().find("más de un medio paso"), std::string::npos);
}

TEST(ComprobadorBobinas, AMoveWithAStrokePassesItsOwnCheck) {
  BancoPrueba b;
  b.estado.profundidad = 12;
  b.estado.comando = "PD";
  b.estado.destinoX = 40;
  b.estado.destinoY = 17;
  Mover(b.m);
  b.estado.comando = "PU";
  b.estado.destinoX = 3;
  Mover(b.m);
  ComprobadorBobinas c;
  // Set before the replay, so that every Z position of the stroke is held to 0..12.
  c.fijarProfundidad(12);
  for (const Escritura& w : b.puerto.escrituras) c.PortOut(w.puerto, w.byte);
  EXPECT_TRUE(c.hallazgos().empty()) << c.hallazgos().front().describir();
  // Guards against an empty or cut-off recording, which would have no findings either.
  EXPECT_GT(c.escrituras(), 60);
}

}  // namespace
}  // namespace velmora
