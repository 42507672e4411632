// The whole conversion: what its summary counts, and the options that reach
// each step.
#include <gtest/gtest.h>

#include <set>

#include "import/conversion.h"
#include "engine/herramientas.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

TEST(Conversion, CuentaAgujerosYTrazos) {
  // One hole and one G85 slot: a slot has two points and is a stroke.
  const std::string taladros = "M48\nMETRIC\nT1C0.8\n%\nT1\nX1.0Y2.0\nX5.0Y2.0G85X9.0Y2.0\nM30\n";
  OpcionesImportacion op;
  op.formato = Formato::Excellon;
  const Conversion c = Convertir(taladros, "placa.drl", op);
  EXPECT_EQ(c.agujeros, 1);
  EXPECT_EQ(c.trazos, 1);
  ASSERT_EQ(c.grupos.size(), 1u);
  EXPECT_EQ(c.grupos[0].agujeros, 1);
  EXPECT_EQ(c.grupos[0].trazos, 1);
}

TEST(Conversion, LaToleranciaLlegaALaSimplificacion) {
  // A bump of 8 units on a straight run: kept at a tolerance of 1 unit,
  // smoothed away at 20.
  const std::string hpgl = "IN;PU0,0;PD400,0,800,8,1200,0;";
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  EXPECT_NE(Convertir(hpgl, "a.plt", op).programa.partes.at(0).find("PD800,8;"), std::string::npos);
  op.tolerancia = 20;
  EXPECT_EQ(Convertir(hpgl, "a.plt", op).programa.partes.at(0).find("PD800,8;"), std::string::npos);
}

// The holes a program drills, as machine places.
std::multiset<std::pair<int64_t, int64_t>> agujeros(const std::string& programa) {
  std::multiset<std::pair<int64_t, int64_t>> r;
  for (const auto& [x0, y0, x1, y1] : prueba::segmentosPrograma(programa))
    if (x0 == x1 && y0 == y1) r.insert({x0, y0});
  return r;
}

TEST(Conversion, DosCarasDeUnaPlaca) {
  // Holes at (10, 10), (30, 10) and (30, 25) mm; 3 mm pins 10 mm beyond
  // them (and half their size) on the mirror line.
  const std::string placa = "M48\nMETRIC\nT1C1.0\n%\nT1\nX10.0Y10.0\nX30.0Y10.0\nX30.0Y25.0\nM30\n";
  using A = std::multiset<std::pair<int64_t, int64_t>>;
  struct Caso {
    const char* nombre;
    std::optional<double> eje;
    A arriba, abajo;  // the holes of each side, the two pins among them
    const char* texto;
  };
  const Caso casos[] = {
      // About the holes' centre line X = 20: the corner goes to the origin.
      {"eje en el centro", std::nullopt, A{{0, 460}, {800, 460}, {800, 1060}, {400, 0}, {400, 1520}},
       A{{800, 460}, {0, 460}, {0, 1060}, {400, 0}, {400, 1520}}, "X = 20.000 mm del archivo"},
      // About X = 50: the bottom side is shifted as the top one is.
      {"--mirror-x 50", 50.0, A{{0, 460}, {800, 460}, {800, 1060}, {1600, 0}, {1600, 1520}},
       A{{3200, 460}, {2400, 460}, {2400, 1060}, {1600, 0}, {1600, 1520}}, "X = 50.000 mm del archivo"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    OpcionesImportacion op;
    op.cara.dada = true;
    op.cara.ejeX = c.eje;
    op.cara.alineacionMm = 3;
    const Conversion arriba = Convertir(placa, "placa.drl", op);
    op.cara.abajo = true;
    const Conversion abajo = Convertir(placa, "placa.drl", op);
    EXPECT_EQ(agujeros(arriba.programa.partes.at(0)), c.arriba);
    EXPECT_EQ(agujeros(abajo.programa.partes.at(0)), c.abajo);
    EXPECT_EQ(arriba.alineacion, abajo.alineacion);
    // Both programs name the pins first, for the window's alignment.
    const std::string pasadores = marcaPasadores({abajo.alineacion.at(0).x, abajo.alineacion.at(0).y},
                                                 {abajo.alineacion.at(1).x, abajo.alineacion.at(1).y}) + "\r\n";
    EXPECT_EQ(arriba.programa.partes.at(0).rfind(pasadores, 0), 0u);
    EXPECT_EQ(abajo.programa.partes.at(0).rfind(pasadores, 0), 0u);
    EXPECT_NE(resumenConversion(arriba).find("Cara de arriba: para la de abajo, X se invierte alrededor de " +
                                             std::string(c.texto)),
              std::string::npos)
        << resumenConversion(arriba);
    EXPECT_NE(resumenConversion(abajo).find("Cara de abajo: X invertida alrededor de " + std::string(c.texto)),
              std::string::npos);
    EXPECT_NE(resumenConversion(abajo).find("Agujeros de alineación: 2 de 3 mm, en (" +
                                            std::to_string(abajo.alineacion.at(0).x) + ", 0)"),
              std::string::npos)
        << resumenConversion(abajo);
  }
  // The side is mirrored already: --mirror with it cannot mean anything.
  OpcionesImportacion op;
  op.cara.abajo = op.cara.dada = true;
  // Without pins the program names none.
  EXPECT_EQ(Convertir(placa, "placa.drl", op).programa.partes.at(0).find("CO pasadores"), std::string::npos);
  op.colocacion.espejo = 'x';
  EXPECT_THROW(Convertir(placa, "placa.drl", op), ErrorImportacion);
}

}  // namespace
}  // namespace velmora
