// What belongs to no single drawing reader: the program reader on lines of
// its own, and the choice of a reader by a file's content and its name. Each
// drawing reader has its own file of cases (lector_*_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::avisa;
using prueba::Puntos;
using prueba::puntos;

// --- program files ---

TEST(LectorPrograma, CualquierFinDeLineaYLasReglasDelInterprete) {
  const std::string lineas[] = {"PU100,50;", "PD 300 ,50;", "PD300,250,7,7;", "XY5,5;", "PU10;",
                                "  ", "SP", "PD40,0;", "SP"};
  for (const char* fin : {"\r", "\r\n", "\n"}) {
    SCOPED_TRACE(testing::Message() << "fin " << int(fin[0]) << " " << std::strlen(fin));
    std::string texto;
    for (const auto& l : lineas) texto += l + std::string(fin);
    const DibujoMm d = leerPrograma(texto, {});
    ASSERT_EQ(d.grupos.size(), 2u);
    ASSERT_EQ(d.grupos[0].trazos.size(), 1u);
    EXPECT_EQ(puntos(d.grupos[0].trazos[0]), (Puntos{{2.5, 1.25}, {7.5, 1.25}, {7.5, 6.25}}));
    // After the pause the tool goes down where the machine stands.
    EXPECT_EQ(puntos(d.grupos[1].trazos[0]), (Puntos{{7.5, 6.25}, {1, 0}}));
    EXPECT_TRUE(avisa(d, "3 líneas")) << d.avisos.at(0);
    EXPECT_TRUE(avisa(d, "4, 5, 6"));
  }
}

// --- choosing the reader ---

TEST(Formatos, PorContenidoYPorExtension) {
  struct Caso {
    std::string datos;
    const char* ruta;
    std::optional<Formato> esperado;
  };
  // Clear content wins over the extension, as with the gzip bytes in a.svg. Where it is unclear
  // the extension decides: the same "%\nG21" is Excellon as .drl and G-code as .txt. The PU and PD
  // commands are HPGL when they share a line and a program when each has its own.
  const Caso casos[] = {
      {"<?xml version=\"1.0\"?>\n<svg/>", "a.txt", Formato::Svg},
      {"\x1f\x8b\x08", "a.svg", Formato::Svgz},
      {"M48\nMETRIC\n", "a.cnc", Formato::Excellon},
      {"IN;SP1;PU0,0;", "a.cnc", Formato::Hpgl},
      {"PU0,0;PD10,10;SP;", "a", Formato::Hpgl},
      {"PU0,0;\r\nPD10,10;\r\nSP\r\n", "a", Formato::Programa},
      {"%\nG21\n", "a.drl", Formato::Excellon},
      {"%\nM48\nM72\nT01C0.0236\n%\n", "a.txt", Formato::Excellon},
      {"%\nG21\n", "a.txt", Formato::Gcode},
      {"cualquier cosa", "A.PLT", Formato::Hpgl},
      {"cualquier cosa", "a.cnc", Formato::Programa},
      {"cualquier cosa", "a.txt", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.datos);
    EXPECT_EQ(detectarFormato(c.datos, c.ruta), c.esperado);
  }
  EXPECT_EQ(formatoPorExtension("plano.SVGZ"), Formato::Svgz);
  // The extension .cnc alone gives no answer here, though detectarFormato falls back on a program
  // for it when the content says nothing.
  EXPECT_EQ(formatoPorExtension("x.cnc"), std::nullopt);
  // The dot belongs to the folder; the file itself has no extension.
  EXPECT_EQ(formatoPorExtension("dir.svg/archivo"), std::nullopt);
}

}  // namespace
}  // namespace velmora
