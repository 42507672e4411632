// The count of machine time from the lines against the dry run, which makes
// every pass: the same ticks, passes and half-steps, or no count at all.
#include "engine/tiempo_maquina.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/modelos_memoria.h"
#include "engine/herramientas.h"

namespace velmora {
namespace {

void esperarComoElEnsayo(const std::vector<std::string>& lineas, const EstadoMaquina& estado,
                         const AjustesMemoria& ajustes, int16_t inicio, bool exacto) {
  const ResultadoEnsayo r = Ensayar(lineas, inicio, estado, ajustes, INT64_MAX / 4);
  const std::optional<CuentasEnsayo> c = ContarLineas(lineas, inicio, estado, ajustes);
  EXPECT_EQ(c.has_value(), exacto);
  const CuentasEnsayo t = CuentasMaquina(lineas, inicio, estado, ajustes);
  EXPECT_EQ(t.ticks, r.total.ticks);
  EXPECT_EQ(t.pasadasXY, r.total.pasadasXY);
  EXPECT_EQ(t.mediosPasosZ, r.total.mediosPasosZ);
}

std::vector<std::string> partir(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    r.push_back(l);
  }
  return r;
}

TEST(TiempoMaquina, ComoElEnsayoEnCadaCaso) {
  const std::string conMarca = marcaParte("x", 1, 2) + "\nPD10;\npu40,30;\nXY5,5;\n\nPU;\nSP";
  struct Caso {
    const char* nombre;
    const char* lineas;
    bool exacto = true;
    const char* escala = "1";
    const char* profundidad = "100";
    int16_t inicio = -1;
    float distX = 0, distY = 0;  // kept from an earlier run
  } casos[] = {
      {"lines, a hole, home", "PU100,50;\nPD400,50;\nPD400,170;\nPU30,20;\nPD30,20;\nPU0,0;\nSP"},
      {"diagonal and steep", "PD300,300;\nPD310,700;\nPD0,699;\nPU0,0;\nSP"},
      // A kept distance above one unit slows the last passes of the next
      // line along the other axis.
      {"kept distance from an earlier run", "PU0,0;\nPD500,0;\nSP", true, "1", "100", -1, 0, 37.5f},
      {"kept distance, along Y", "PD0,120;\nSP", true, "1", "100", -1, 9, 0},
      // A whole diagonal refreshes both distances: the next line's kept one
      // is 1, not the earlier run's.
      {"a diagonal, then along X to half a unit", "PD50,50;\nPD90.5,50;\nSP", true, "1", "100", -1, 0, 37.5f},
      {"fractional targets", "PD10.5,3.25;\nPD0.5,20.75;\nPU0,0;\nSP"},
      {"scale and shallow depth", "PD10,3;\nPU7,1;\nSP", true, "3", "7"},
      {"depth 0 and below", "PD10,3;\nPU0,0;\nSP", true, "1", "-5"},
      {"skipped and comment lines", conMarca.c_str()},
      {"an SP in the middle, then more", "PD40,10;\nSP\nPD80,20;\nSP1;\nPD0,0;\nSP"},
      {"no SP at the end", "PD40,10;\nPU5,5;"},
      {"from a chosen line", "PU1000,0;\nPD20,30;\nPU0,0;\nSP", false, "1", "100", 1},
      {"a chosen line past the end", "PD20,30;\nSP", true, "1", "100", 5},
      {"an empty list", "", true},
      {"below 0: the move fails", "PD20,30;\nPD-3,30;\nPU0,0;\nSP", false},
      {"scale out of range", "PD20,30;\nSP", false, "40000"},
      {"depth out of range", "PD20,30;\nSP", false, "1", "99999"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AjustesMemoria ajustes;
    ajustes.escala = c.escala;
    ajustes.profundidad = c.profundidad;
    EstadoMaquina estado;
    estado.distX = c.distX;
    estado.distY = c.distY;
    esperarComoElEnsayo(partir(c.lineas), estado, ajustes, c.inicio, c.exacto);
  }
}

// Random programs of whole and fractional targets, with the tool strokes and
// speeds changing: every one counted exactly.
TEST(TiempoMaquina, ComoElEnsayoEnProgramasAlAzar) {
  std::mt19937 g(7);
  for (int programa = 0; programa < 40; ++programa) {
    SCOPED_TRACE(programa);
    std::vector<std::string> lineas;
    const bool fracciones = programa % 3 == 0;
    for (int i = 0; i < 60; ++i) {
      const char* codigo = g() % 3 == 0 ? "PU" : (g() % 5 == 0 ? "XY" : "PD");
      std::string x = std::to_string(g() % 900), y = std::to_string(g() % 400);
      if (fracciones && g() % 2) x += ".5";
      if (g() % 7 == 0) y = x;  // diagonals
      if (g() % 9 == 0) x = lineas.empty() ? "0" : lineas.back().substr(2, lineas.back().find(',') - 2);
      lineas.push_back(std::string(codigo) + x + "," + y + ";");
    }
    lineas.push_back("PU0,0;");
    lineas.push_back("SP");
    AjustesMemoria ajustes;
    ajustes.perforacion = static_cast<int16_t>(1 + g() % 15);
    ajustes.desplazamiento = static_cast<int16_t>(1 + g() % 15);
    ajustes.profundidad = std::to_string(g() % 200);
    esperarComoElEnsayo(lineas, EstadoMaquina{}, ajustes, -1, true);
  }
}

TEST(TiempoMaquina, UnaCargaLlenaSeCuentaEntera) {
  // A converted part holds as many lines as one load takes: the count must
  // not leave it to the dry run, with or without its closing "SP".
  for (const bool conFin : {true, false}) {
    std::vector<std::string> lineas;
    for (int32_t i = 0; static_cast<int32_t>(lineas.size()) < kLineasMaximas - 1; ++i)
      lineas.push_back((i % 2 ? "PD" : "PU") + std::to_string(i % 97 * 3) + "," + std::to_string(i % 89 * 2) + ";");
    lineas.push_back(conFin ? "SP" : "PU0,0;");
    SCOPED_TRACE(conFin ? "con SP" : "sin SP");
    esperarComoElEnsayo(lineas, EstadoMaquina{}, AjustesMemoria{}, -1, true);
  }
}

TEST(TiempoMaquina, ComoElEnsayoEnLosEjemplos) {
  int vistos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(VELMORA_EJEMPLOS)) {
    if (entrada.path().extension() != ".cnc") continue;
    ++vistos;
    SCOPED_TRACE(entrada.path().string());
    std::ifstream f(entrada.path(), std::ios::binary);
    ASSERT_TRUE(f);
    std::stringstream texto;
    texto << f.rdbuf();
    esperarComoElEnsayo(partir(texto.str()), EstadoMaquina{}, AjustesMemoria{}, -1, true);
  }
  EXPECT_GE(vistos, 3);
}

}  // namespace
}  // namespace velmora
