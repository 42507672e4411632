// The folded event log gives back every byte, folds what repeats, and
// refuses what is not a folded log.
#include "engine/registro_plegado.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/banco_prueba.h"
#include "engine/mover.h"
#include "engine/registro.h"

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
std::string textoMovimiento(float x0, float paso, int pasos) {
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

int cuentaLineas(const std::string& s) {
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
      textoMovimiento(1000, 1, 500),
      textoMovimiento(3499.67505f, -0.324951172f, 300) + "out 888 3\n" + textoMovimiento(12, 0.1f, 40),
      "clock on\ntick\nclock on\ntick\n",
      "repite 3\n  out 888 1\nfin\nfin\n  out 1 2\n\\x\nmessage a~b {c,d}\n",
      textoMovimiento(5, 2, 30) + "message Grafico Finalizado",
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
  const std::string registro = textoMovimiento(1000, 1, 4000);
  const std::string plegado = plegarRegistro(registro);
  EXPECT_EQ(plegado.substr(0, plegado.find('\n')), "repite 500");
  EXPECT_NE(plegado.find("  point 1001~8 -1000\n"), std::string::npos) << plegado;
  EXPECT_EQ(cuentaLineas(plegado), 8 * 3 + 2);
}

TEST(RegistroPlegado, UnPasoDeMasEsUnaLineaDeMas) {
  // A reviewer sees one extra step as a few lines, not as a rewritten log.
  const std::string antes = textoMovimiento(1000, 1, 400) + textoMovimiento(1400, 1, 400);
  const std::string despues = textoMovimiento(1000, 1, 400) + "wait 70\n" + textoMovimiento(1400, 1, 400);
  EXPECT_LE(cuentaLineas(plegarRegistro(despues)) - cuentaLineas(plegarRegistro(antes)), 1 + 2 * 26);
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

struct PasoPedido {
  const char* comando;
  float x, y;
  bool empiezaMarcha = false;  // a new run first: the position taken as the origin
};

// The log of moves made by the move routine itself, from program start.
std::string moverRegistrado(const std::vector<PasoPedido>& pasos) {
  char* datos = nullptr;
  std::size_t largo = 0;
  std::FILE* f = open_memstream(&datos, &largo);
  {
    BancoPrueba b;
    RegistroEventos reg(f);
    PuertoRegistrado puerto(b.puerto, reg);
    RetardoRegistrado retardo(b.retardo, reg);
    LienzoRegistrado lienzo(b.lienzo, reg);
    Maquina m{b.estado, b.lista, b.ajustes, b.reloj, lienzo, puerto, retardo, b.avisos};
    b.estado.profundidad = 3;
    for (const PasoPedido& p : pasos) {
      if (p.empiezaMarcha) b.estado.posX = b.estado.posY = 0, b.estado.posZ = 0;
      b.estado.comando = p.comando;
      b.estado.destinoX = p.x;
      b.estado.destinoY = p.y;
      Mover(m);
    }
  }
  std::fclose(f);
  std::string s(datos, largo);
  std::free(datos);
  return s;
}

std::vector<std::string> partir(const std::string& s) {
  std::vector<std::string> ls;
  std::size_t i = 0;
  for (std::size_t j; (j = s.find('\n', i)) != std::string::npos; i = j + 1) ls.push_back(s.substr(i, j - i));
  return ls;
}

TEST(RegistroPlegado, CadaMovimientoEsUnaLinea) {
  // Lopsided moves up and down, steep and shallow, with the tool up and
  // down, an axis that stands still while it keeps a longer distance, a
  // target between whole numbers, and a new run from the origin.
  const std::vector<PasoPedido> pasos = {
      {"PU", 1400, 2560}, {"PD", 789, 679},  {"PD", 2389, 1841}, {"PD", 411, 1841},
      {"XY", 411, 1845},  {"PD", 12.5f, 7},  {"PU", 3001, 17},   {"PD", 3001, 17},
      {"PU", 40, 903, true},
  };
  const std::string registro = moverRegistrado(pasos);
  const std::string plegado = plegarRegistro(registro);
  EXPECT_EQ(desplegar(plegado), registro);
  int rectas = 0;
  for (const std::string& l : partir(plegado)) {
    rectas += l.starts_with("pasadas ");
    EXPECT_LT(l.size(), 100u) << l;
  }
  // Every move but the one that stays where it is (a single pass).
  EXPECT_EQ(rectas, static_cast<int>(pasos.size()) - 1) << plegado;
}

TEST(RegistroPlegado, LasPasadasSeDesplieganComoLasHaceLaMaquina) {
  // The machine's own worked moves: bytes and points known beforehand, not
  // taken from the move routine.
  struct Caso {
    const char* linea;
    std::string registro;
  } casos[] = {
      {"pasadas 10 desde 0,0 hasta 10,3 distancias 0,0 espera 70\n", [] {
         std::string r;
         for (int b : {19, 18, 22, 52, 60, 56, 41, 33, 35, 98}) r += "out 888 " + std::to_string(b) + "\nwait 70\n";
         return r;
       }()},
      // X on target keeps its distance of 1 from the move before.
      {"pasadas 2 desde 10,3 hasta 10,5 distancias 1,0.333333492 espera 0\n",
       "out 888 66\nwait 0\nout 888 194\nwait 0\n"},
      {"pasadas 3 desde 0,0 hasta 3,1 distancias 0,0 espera 70 puntos\n",
       "out 888 19\npoint 1 -0.333333343\nwait 70\nout 888 18\npoint 2 -0.666666627\nwait 70\n"
       "out 888 54\npoint 3 -1\nwait 70\n"},
      {"pasadas 4 desde 0,0 hasta 4,4 distancias 0,0 espera 70\n",
       "out 888 51\nwait 70\nout 888 34\nwait 70\nout 888 102\nwait 70\nout 888 68\nwait 70\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    EXPECT_EQ(desplegar(c.linea), c.registro);
  }
}

TEST(RegistroPlegado, UnaUnidadDeMasCambiaPocasLineas) {
  std::vector<PasoPedido> pasos = {{"PU", 1400, 2560}, {"PD", 789, 679}, {"PD", 2389, 1841}, {"PD", 411, 1841},
                             {"PU", 0, 0}};
  const std::vector<std::string> antes = partir(plegarRegistro(moverRegistrado(pasos)));
  pasos[2].x += 1;
  const std::string registro = moverRegistrado(pasos);
  const std::vector<std::string> despues = partir(plegarRegistro(registro));
  ASSERT_EQ(antes.size(), despues.size());
  int distintas = 0;
  for (std::size_t i = 0; i < antes.size(); ++i) distintas += antes[i] != despues[i];
  // The move itself, the one after it (its start and the distances it
  // keeps), and the next one's kept distances.
  EXPECT_LE(distintas, 3);
  EXPECT_GE(distintas, 1);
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
      "repite 4294967296\n  tick\nfin\n",
      "repite 18446744073709551616\n  tick\nfin\n",
      "tick\nrepite 30000000\n  out 888 17\nfin\n",          // 330 MB of short lines
      "repite 9\n  point {1,2,3,4,5,6,7,8,9} 0~1\nfin\nrepite 40000000\n  wait 70\nfin\n",
      "pasadas 20000000 desde 0,0 hasta 16000000,0 distancias 0,0 espera 70 puntos\n",
      "pasadas 3 desde 0,0 hasta 5,2 distancias 0,0 espera 70\n",  // the loop takes 5
      "pasadas 9 desde 0,0 hasta 5,2 distancias 0,0 espera 70\n",
      "pasadas 2 desde 1,0 hasta 0,-2 distancias 0,0 espera 70\n",  // below 0
      "pasadas 2 desde 0,0 hasta 2,1 distancias 0,0\n",
      "pasadas 2 desde 0,0 hasta 2,1 distancias 0,0 espera 70 puntos de mas\n",
      "pasadas 0 desde 0,0 hasta 0,0 distancias 0,0 espera 70\n",
      "pasadas 2 desde 0,0 hasta 2,nan distancias 0,0 espera 70\n",
  };
  for (const char* c : casos) {
    std::string r, error;
    EXPECT_FALSE(desplegarRegistro(c, r, error)) << c;
    EXPECT_FALSE(error.empty()) << c;
    // Refused before it is built, not once the memory is full.
    EXPECT_LT(r.size(), 100u) << c;
  }
}

}  // namespace
}  // namespace velmora
