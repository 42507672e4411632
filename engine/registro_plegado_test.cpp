// The folded event log gives back every byte, folds what repeats, and
// refuses what is not a folded log.
#include "engine/registro_plegado.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmora {
namespace {

std::string numero(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v + 0.0f));
  return b;
}

// A move as the log shows it: the coil byte cycling through eight
// patterns, the position growing by a step rounded in single precision,
// the pacing wait.
std::string movimiento(float x0, float paso, int pasos) {
  static const int patrones[8] = {17, 51, 34, 102, 68, 204, 136, 153};
  std::string s;
  float x = x0;
  for (int i = 0; i < pasos; ++i) {
    x = x + paso;
    s += "out 888 " + std::to_string(patrones[i % 8]) + "\n";
    s += "point " + numero(x) + " -1000\n";
    s += "wait 70\n";
  }
  return s;
}

std::string desplegar(const std::string& plegado) {
  std::string r, error;
  EXPECT_TRUE(desplegarRegistro(plegado, r, error)) << error;
  return r;
}

int lineas(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(RegistroPlegado, DevuelveCadaByte) {
  // An irregular byte between regular runs, a float step that is not a
  // whole number, a run that repeats only twice, lines that look like the
  // block's own, and a last line without its line end.
  const std::string casos[] = {
      "",
      "tick\n",
      "out 888 0\nout 890 11\nclock off\n",
      movimiento(1000, 1, 500),
      movimiento(3499.67505f, -0.324951172f, 300) + "out 888 3\n" + movimiento(12, 0.1f, 40),
      "clock on\ntick\nclock on\ntick\n",
      "repite 3\n  out 888 1\nfin\nfin\n  out 1 2\n\\x\nmessage a~b {c,d}\n",
      movimiento(5, 2, 30) + "message Grafico Finalizado",
      "point -0 0\npoint -0 0\npoint -0 0\npoint -0 0\n",
      // Numbers as a hand-edited log may write them, which print otherwise.
      "point 1.50 -1000\npoint 2.50 -1000\npoint 3.50 -1000\npoint 4.50 -1000\npoint 5.50 -1000\n",
      "wait 070\nwait 070\nwait 070\nwait 070\n",
  };
  for (const std::string& registro : casos) {
    const std::string plegado = plegarRegistro(registro);
    EXPECT_EQ(desplegar(plegado), registro) << plegado;
  }
}

TEST(RegistroPlegado, UnaRectaOcupaUnBloqueDeOchoPasos) {
  const std::string registro = movimiento(1000, 1, 4000);
  const std::string plegado = plegarRegistro(registro);
  EXPECT_EQ(plegado.substr(0, plegado.find('\n')), "repite 500");
  EXPECT_NE(plegado.find("  point 1001~8 -1000\n"), std::string::npos) << plegado;
  EXPECT_EQ(lineas(plegado), 8 * 3 + 2);
}

TEST(RegistroPlegado, UnPasoDeMasEsUnaLineaDeMas) {
  // A reviewer sees one extra step as a few lines, not as a rewritten log.
  const std::string antes = movimiento(1000, 1, 400) + movimiento(1400, 1, 400);
  const std::string despues = movimiento(1000, 1, 400) + "wait 70\n" + movimiento(1400, 1, 400);
  EXPECT_LE(lineas(plegarRegistro(despues)) - lineas(plegarRegistro(antes)), 1 + 2 * 26);
  EXPECT_EQ(desplegar(plegarRegistro(despues)), despues);
}

TEST(RegistroPlegado, UnaDiagonalLlevaSusBytesEnUnaLista) {
  // Bytes without a step of their own (a diagonal's patterns) go into one
  // list a line; the positions that follow a step keep it.
  std::string registro;
  const int bytes[] = {73, 105, 40, 56, 24, 152, 140, 204, 76, 108, 44, 52, 20, 148};
  for (int r = 0; r < 14; ++r)
    registro += "out 888 " + std::to_string(bytes[r]) + "\npoint 2000 -" + std::to_string(3000 + r) +
                "\nwait 70\n";
  const std::string plegado = plegarRegistro(registro);
  EXPECT_EQ(plegado,
            "repite 14\n"
            "  out 888 {73,105,40,56,24,152,140,204,76,108,44,52,20,148}\n"
            "  point 2000 -3000~-1\n"
            "  wait 70\n"
            "fin\n");
  EXPECT_EQ(desplegar(plegado), registro);
}

TEST(RegistroPlegado, RechazaLoQueNoEsUnRegistroPlegado) {
  const char* casos[] = {
      "repite 0\n  tick\nfin\n",        // no repetitions
      "repite 2x\n  tick\nfin\n",       // not a count
      "repite 2\n  tick\n",             // no end
      "repite 2\ntick\nfin\n",          // not indented
      "repite 2\nfin\n",                // nothing to repeat
      "  tick\n",                       // indented outside a block
      "fin\n",                          // an end without its start
      "repite 3\n  point 1~x 0\nfin\n", // a step that is not a number
      "repite 3\n  out 888 {1,2}\nfin\n",  // a list one short
      "repite 99999999999\n  tick\nfin\n", // more than any session writes
  };
  for (const char* c : casos) {
    std::string r, error;
    EXPECT_FALSE(desplegarRegistro(c, r, error)) << c;
    EXPECT_FALSE(error.empty()) << c;
  }
}

}  // namespace
}  // namespace velmora
