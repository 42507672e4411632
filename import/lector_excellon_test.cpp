// The Excellon reader on fixtures of its own: tools, holes, slots and
// routes, number formats stated or not, incremental coordinates, open
// routes, tool names, and files that are not Excellon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::archivoDePrueba;
using prueba::Puntos;
using prueba::puntos;

// True when one message holds texto anywhere inside it, false for an empty list. Tests can then
// pin the fragment that matters and leave the rest of the wording free to change.
bool contiene(const std::vector<std::string>& v, const std::string& texto) {
  return std::any_of(v.begin(), v.end(), [&](const std::string& a) { return a.find(texto) != std::string::npos; });
}

// Compares within 1e-9 mm because inch values go through a factor of 25.4 and need not come out
// exact. Both axes are expectations, so one failure shows x and y together.
void cerca(const PuntoMm& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9) << "x";
  EXPECT_NEAR(p.y, y, 1e-9) << "y";
}

std::string error(const std::string& texto) {
  return prueba::textoDeRechazo([&] { leerExcellon(texto, {}); });
}

TEST(LectorExcellon, HerramientasAgujerosRanurasYRutas) {
  const DibujoMm d = leerExcellon(archivoDePrueba("placa_decimal.drl"), {});
  // An ASSERT, since the lines below index both groups; with fewer, they would read past the end
  // of the vector.
  ASSERT_EQ(d.grupos.size(), 2u);
  EXPECT_EQ(d.grupos[0].nombre, "T1 0.800 mm");
  EXPECT_EQ(d.grupos[1].nombre, "T2 1.000 mm");
  EXPECT_TRUE(d.grupos[0].taladro);
  const auto& t1 = d.grupos[0].trazos;
  // The number of points in a stroke tells its kind: one for a hole, two for a slot, and one per
  // vertex for a route.
  ASSERT_EQ(t1.size(), 4u);
  EXPECT_EQ(puntos(t1[0]), (Puntos{{10, 20}}));
  EXPECT_EQ(puntos(t1[1]), (Puntos{{15, 20}}));  // modal Y
  EXPECT_EQ(puntos(t1[2]), (Puntos{{12.5, 30}, {17.5, 30}}));  // G85 slot
  EXPECT_EQ(puntos(t1[3]), (Puntos{{1, 1}}));
  const auto& t2 = d.grupos[1].trazos;
  ASSERT_EQ(t2.size(), 2u);
  EXPECT_EQ(puntos(t2[0]), (Puntos{{30, 5}}));
  EXPECT_EQ(puntos(t2[1]), (Puntos{{40, 5}, {45, 5}, {45, 9}}));  // route M15 .. M16
  EXPECT_TRUE(contiene(d.notas, "punto decimal"));
}

TEST(LectorExcellon, FormatoDeNumeros) {
  struct Caso {
    const char* nombre;
    std::string cabecera;
    const char* coordenada;
    double esperadoMm;
    const char* fuente;
  };
  // Where the zeros were dropped decides which end the digits are counted from. With LZ, X0125 at
  // 2.4 fills from the left: 01.25 inches, or 31.75 mm. With TZ, X12500 fills from the right:
  // 1.2500 inches, again 31.75 mm. At 2:5 the same place needs one more digit, X125000. The KiCad
  // case has no LZ or TZ in its header, so the comment must supply both the digits and the side:
  // X0015 is 001.5 mm.
  const Caso casos[] = {
      {"patrón explícito", "METRIC,LZ,000.000", "X012345Y0", 12.345, "de la cabecera"},
      {"pulgadas LZ por defecto 2.4", "INCH,LZ", "X0125Y0", 31.75, "POR DEFECTO"},
      {"pulgadas TZ por defecto 2.4", "INCH,TZ", "X12500Y0", 31.75, "POR DEFECTO"},
      {"métrico TZ por defecto 3.3", "METRIC,TZ", "X1500Y0", 1.5, "POR DEFECTO"},
      {"comentario de Altium", ";FILE_FORMAT=2:5\nINCH,TZ", "X125000Y0", 31.75, "comentario"},
      {"comentario de KiCad", "; FORMAT={3:3/ absolute / metric / suppress trailing zeros}\nMETRIC",
       "X0015Y0", 1.5, "comentario"},
      {"signo", "METRIC,TZ", "X-1500Y0", -1.5, "POR DEFECTO"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The header text is pasted in whole, so a case can carry two statements with a line feed
    // between them. There is one hole only, which leaves little evidence beyond what the header
    // says.
    const DibujoMm d = leerExcellon("M48\n" + c.cabecera + "\nT1C0.5\n%\nT1\n" + c.coordenada + "\nM30\n", {});
    ASSERT_EQ(d.grupos.size(), 1u);
    EXPECT_NEAR(d.grupos[0].trazos.at(0).at(0).x, c.esperadoMm, 1e-9);
    EXPECT_TRUE(contiene(d.notas, c.fuente)) << d.notas.back();
    // Checks both directions: the strong warning must appear when the format is a default, and
    // must be absent when the header or a comment stated it.
    EXPECT_EQ(contiene(d.avisos, "ATENCIÓN"), std::string(c.fuente) == "POR DEFECTO");
  }
}

TEST(LectorExcellon, RechazaLoQueNoEsExcellon) {
  EXPECT_NE(error("G04 a Gerber file*\n%FSLAX26Y26*%\n%MOMM*%\n").find("Gerber"), std::string::npos);
  // The length is passed because the text ends in two NULs; without it the string would stop at
  // the first and hold 7 bytes instead of 9. The literal is split after \x7f because the E that
  // follows is a hexadecimal digit and would be taken into the escape.
  EXPECT_NE(error(std::string("\x7f" "ELF\x02\x01\x01\0\0", 9)).find("binario"), std::string::npos);
  EXPECT_NE(error("hola\nmundo\n"), "");
  // The number with two points is on the fifth line, counting M48 as the first, so this also pins
  // that lines are counted from 1 and include the header.
  EXPECT_NE(error("M48\nMETRIC\n%\nT1\nX1.2.3Y0\n").find("línea 5"), std::string::npos);
}

// Files that do not state their number format; each board is plausible in
// one format only, and its first hole tells which was taken.
TEST(LectorExcellon, FormatosDeducidos) {
  struct Caso {
    const char* nombre;
    std::string texto;
    PuntoMm primero;
    const char* formato;  // in the notes
    const char* porque;   // what it was inferred from, in the same note
  };
  // The first hole is worked out by hand for each case. X5700 at 2.4 is 0.5700 inches, 14.478 mm.
  // X525000 would be 52.5 inches at 2.4, but 5.25 at 2.5; the X span of 400000 then gives the
  // 101.6 mm side named in the note. In the overlap case a step of 254 is 0.254 mm at 3.3, less
  // than the 1 mm drill, and 2.54 mm at 3.2. With fixed width, 2 + 4 digits fill all six places,
  // so the side of the zeros does not matter.
  const Caso casos[] = {
      {"pulgadas sin ceros a la izquierda",
       "M48\nM72\nT01C0.0236\n%\nT01\nX5700Y18150\nX12500Y3000\nX6000Y3000\nM30\n",
       {14.478, 46.101}, "2.4 con ceros a la derecha", "ningún número empieza por cero y 6 acaban en cero"},
      {"milímetros sin ceros a la derecha",
       "M48\nMETRIC\nT1C0.8\n%\nT1\nX0254Y00635\nX0508Y00635\nX00762Y0127\nM30\n",
       {25.4, 6.35}, "3.3 con ceros a la izquierda", "ningún número acaba en cero"},
      {"cinco decimales: la habitual daría 1,3 m",
       "M48\nINCH\nT1C0.035\n%\nT1\nX525000Y150000\nX125000Y150000\nX125000Y425000\nM30\n",
       {133.35, 38.1}, "2.5 con ceros a la derecha", "tamaño de la placa (101.6 mm de lado"},
      {"dos decimales: la habitual solaparía los agujeros",
       "M48\nMETRIC\nT1C1.0\n%\nT1\nX1000Y1000\nX1254Y1000\nX1508Y1000\nX1000Y2000\nM30\n",
       {10, 10}, "3.2 con ceros a la derecha", "agujeros sin solaparse"},
      {"ancho fijo: las cifras dan el formato",
       "M48\nINCH\nT1C0.035\n%\nT1\nX012500Y030000\nX060000Y030000\nX057000Y181500\nM30\n",
       {31.75, 76.2}, "2.4", "todos los números tienen 6 cifras"},
      // 0.2 by 40 inches at the habitual 2.4: the long side decides.
      {"placa estrecha: el lado largo decide",
       "M48\nINCH\nT1C0.035\n%\nT1\nX100000Y150000\nX102000Y550000\nX104000Y150000\nM30\n",
       {25.4, 38.1}, "2.5 con ceros a la derecha", "tamaño de la placa (101.6 mm de lado"},
      // Leading zeros kept: a board ten times smaller takes one whole digit
      // less.
      {"ceros a la izquierda, placa diez veces menor",
       "M48\nMETRIC\nT1C0.8\n%\nT1\nX0050001Y0050001\nX8000001Y0050001\nX0050001Y0100001\nM30\n",
       {0.50001, 0.50001}, "2.3 con ceros a la izquierda", "tamaño de la placa"},
      {"sin unidades, diámetros en pulgadas",
       "M48\nT01C0.0236\n%\nT01\nX5700Y18150\nX12500Y3000\nX6000Y3000\nM30\n",
       {14.478, 46.101}, "2.4 con ceros a la derecha", "ningún número empieza por cero"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leerExcellon(c.texto, {});
    ASSERT_EQ(d.grupos.size(), 1u);
    cerca(d.grupos[0].trazos.at(0).at(0), c.primero.x, c.primero.y);
    EXPECT_TRUE(contiene(d.notas, c.formato)) << d.notas.back();
    EXPECT_TRUE(contiene(d.notas, c.porque)) << d.notas.back();
    // An inferred format gives a milder warning than a default one: the user is told of it, but
    // without the strong mark.
    EXPECT_TRUE(contiene(d.avisos, "se deduce"));
    EXPECT_FALSE(contiene(d.avisos, "ATENCIÓN"));
  }
  const DibujoMm d = leerExcellon("M48\nT01C0.0236\n%\nT01\nX5700Y18150\nX12500Y3000\n", {});
  EXPECT_TRUE(contiene(d.notas, "unidades: pulgadas (deducidas"));
  // The inferred units must reach the diameter as well as the coordinates: 0.0236 inches is
  // 0.59944 mm, named with three decimals.
  EXPECT_EQ(d.grupos[0].nombre, "T1 0.599 mm");
  // A diameter of 0.2 may be a 0.2 mm drill: the units stay the default.
  const DibujoMm mm = leerExcellon("M48\nT01C0.2\n%\nT01\nX5700Y18150\nX12500Y3000\n", {});
  EXPECT_TRUE(contiene(mm.notas, "unidades: milímetros (por defecto)")) << mm.notas.front();
}

TEST(LectorExcellon, IncrementalRanurasYRutasAbiertas) {
  struct Caso {
    const char* nombre;
    std::string cuerpo;  // after a metric header with T1 of 1 mm
    std::vector<std::vector<std::pair<double, double>>> trazos;
    const char* aviso;
  };
  // In incremental mode a slot's end counts from its own start, not from the previous hole: from
  // (10, 10), X1Y1 starts it at (11, 11) and X3Y1 ends it at (14, 12), from where the next X1
  // gives (15, 12). The case with unequal X and Y would expose swapped axes. The hole written
  // after M30 must not appear, and a G00 with the tool down ends the route without drawing to its
  // target.
  const Caso casos[] = {
      {"ICI,ON", "ICI,ON\n%\nT1\nX10.0Y10.0\nX5.0\nY5.0\nM30\n", {{{10, 10}}, {{15, 10}}, {{15, 15}}}, nullptr},
      {"G91 y vuelta con G90", "%\nT1\nG91\nX10.0Y10.0\nX5.0\nG90\nX1.0\nM30\n", {{{10, 10}}, {{15, 10}}, {{1, 10}}}, nullptr},
      {"ICI,OFF", "ICI,ON\nICI,OFF\n%\nT1\nX10.0Y10.0\nX5.0\nM30\n", {{{10, 10}}, {{5, 10}}}, nullptr},
      {"G85 incremental desde la posición",
       "%\nT1\nG91\nX10.0Y10.0\nX1.0Y1.0G85X3.0Y1.0\nX1.0\nM30\n",
       {{{10, 10}}, {{11, 11}, {14, 12}}, {{15, 12}}}, nullptr},
      {"G85 incremental, X e Y distintos", "%\nT1\nG91\nX10.0Y10.0\nX1.0Y2.5G85X3.0Y0.5\nM30\n",
       {{{10, 10}}, {{11, 12.5}, {14, 13}}}, nullptr},
      {"G85 absoluto con Y modal", "%\nT1\nX10.0Y10.0G85X12.0\nM30\n", {{{10, 10}, {12, 10}}}, nullptr},
      {"ruta abierta en M30", "%\nT1\nG00X1.0Y1.0\nM15\nG01X4.0Y1.0\nX4.0Y3.0\nM30\nX9.0Y9.0\n",
       {{{1, 1}, {4, 1}, {4, 3}}}, "1 ruta queda abierta en M30"},
      {"G00 con la herramienta abajo termina la ruta",
       "%\nT1\nG00X1.0Y1.0\nM15\nG01X4.0Y1.0\nG00X9.0Y9.0\nM16\nM30\n", {{{1, 1}, {4, 1}}}, nullptr},
      {"ruta abierta al final", "%\nT1\nG00X1.0Y1.0\nM15\nG01X4.0Y1.0\n", {{{1, 1}, {4, 1}}},
       "abierta al final del archivo"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DibujoMm d = leerExcellon("M48\nMETRIC\nT1C1.0\n" + c.cuerpo, {});
    ASSERT_EQ(d.grupos.size(), 1u);
    const auto& ts = d.grupos[0].trazos;
    ASSERT_EQ(ts.size(), c.trazos.size());
    for (size_t k = 0; k < ts.size(); ++k) {
      // The sizes must match before the inner loop, which indexes both lists with the same j.
      ASSERT_EQ(ts[k].size(), c.trazos[k].size()) << k;
      for (size_t j = 0; j < ts[k].size(); ++j) cerca(ts[k][j], c.trazos[k][j].first, c.trazos[k][j].second);
    }
    // A null aviso leaves the warnings unchecked; it does not demand that there be none.
    if (c.aviso) {
      EXPECT_TRUE(contiene(d.avisos, c.aviso));
    }
  }
}

TEST(LectorExcellon, DiametrosEnPulgadasSeNombranEnMilimetros) {
  // T2 is used first and so must come first, although the header defines T1 before it. Its
  // diameter has no digit before the point: .04 inches is 1.016 mm. The coordinates have a decimal
  // point, so TZ has no bearing on them: X2.0 is 50.8 mm.
  const DibujoMm d = leerExcellon("M48\nINCH,TZ\nT1C0.035\nT2C.04\n%\nT2\nX1.0Y1.0\nT1\nX2.0Y1.0\nM30\n", {});
  ASSERT_EQ(d.grupos.size(), 2u);
  EXPECT_EQ(d.grupos[0].nombre, "T2 1.016 mm");
  EXPECT_EQ(d.grupos[1].nombre, "T1 0.889 mm");
  cerca(d.grupos[1].trazos[0][0], 50.8, 25.4);
}

TEST(LectorExcellon, FormatosImposiblesSeRechazan) {
  for (const char* formato : {";FILE_FORMAT=0:0", ";FILE_FORMAT=9:3", ";FILE_FORMAT=2:-1", "METRIC,LZ,0000000000.000"}) {
    SCOPED_TRACE(formato);
    const std::string texto = std::string("M48\n") + formato + "\nINCH,TZ\nT1C0.035\n%\nT1\nX12500Y3000\nM30\n";
    // Stays empty if the file is accepted, and then both searches below fail. An exception of
    // another type is not caught here and fails the test too.
    std::string error;
    try {
      leerExcellon(texto, {});
    } catch (const ErrorImportacion& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("línea 2"), std::string::npos) << error;
    EXPECT_NE(error.find("formato de números imposible \""), std::string::npos) << error;
  }
}

// A row of n holes 1 inch apart, written without a stated format: read as
// 2.4 with trailing zeros, 25.4 mm apart, where a row of leads is 2.54.
std::string fila(int n, const char* cabecera = "") {
  // cabecera goes between M48 and the units, so it must bring its own line feed.
  std::string s = std::string("M48\n") + cabecera + "INCH,TZ\nT1C0.032\n%\nT1\n";
  // Hole k lies at k inches when read as 2.4, all on one Y, so the row spans n - 1 inches: 23 x
  // 25.4 = 584.2 mm for 24 holes.
  for (int k = 1; k <= n; ++k) s += "X" + std::to_string(k * 10000) + "Y10000\n";
  return s + "M30\n";
}

TEST(LectorExcellon, FormatoDeducidoQueNoEsCreible) {
  // 24 holes: a 584 mm board with a 25.4 mm pitch, ten times too large.
  const std::string rechazo = prueba::textoDeRechazo([] { leerExcellon(fila(24), {}); });
  EXPECT_NE(rechazo.find("el deducido (2.4 con ceros a la derecha (TZ)"), std::string::npos) << rechazo;
  EXPECT_NE(rechazo.find("da una placa de 584.2 mm de lado con los agujeros a 25.4 mm unos de otros en vez de a "
                         "2.54: la placa saldría diez veces más grande; compruebe el formato o úselo así con "
                         "--trust-format"),
            std::string::npos)
      << rechazo;
  struct Caso {
    const char* nombre;
    std::string texto;
    bool confiar;
    const char* aviso;  // nullptr: none
  };
  // Refusal takes both signs together, a wide pitch and an oversized board. Ten holes span 9 x
  // 25.4 = 228.6 mm, a believable size, so only the pitch is odd. Two holes 230000 apart span
  // 584.2 mm, so only the size is. The last case has the refused row's coordinates, but its format
  // is stated, so it must pass without the strong warning.
  const Caso casos[] = {
      {"forzado con --trust-format", fila(24), true, "diez veces más grande; compruebe el tamaño"},
      {"solo el paso: un aviso", fila(10), false, "228.6 mm de lado con los agujeros a 25.4 mm"},
      {"solo el tamaño: un aviso", "M48\nINCH,TZ\nT1C0.032\n%\nT1\nX10000Y10000\nX240000Y10000\nM30\n", false,
       "584.2 mm de lado, que no es el de una placa (de 5 a 500 mm)"},
      {"un formato dicho se cree", fila(24, ";FILE_FORMAT=2:4\n"), false, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    OpcionesLectura op;
    op.confiarFormato = c.confiar;
    const DibujoMm d = leerExcellon(c.texto, op);
    if (c.aviso) {
      // The failure message tests for an empty list first, since back() on an empty vector is
      // undefined.
      EXPECT_TRUE(contiene(d.avisos, c.aviso)) << (d.avisos.empty() ? "" : d.avisos.back());
    } else {
      EXPECT_FALSE(contiene(d.avisos, "ATENCIÓN"));
    }
  }
}

}  // namespace
}  // namespace velmora
