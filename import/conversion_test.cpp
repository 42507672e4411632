// The whole conversion: what its summary counts, and the options that reach
// each step.
#include <gtest/gtest.h>

#include "import/conversion.h"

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

}  // namespace
}  // namespace velmora
