// Choosing the reader by a file's content: the cases an extension gets wrong.
#include <gtest/gtest.h>

#include "import/lectores.h"
#include "engine/herramientas.h"

namespace velmora {
namespace {

// Goes through detectarFormato, so each case covers both stages: the content is tried first, and
// the path's extension counts when the content gives no answer or looks like G-code under a drill
// file's name.
TEST(Contenido, ElContenidoDecideSiNoEsAmbiguo) {
  struct Caso {
    const char* nombre;
    std::string datos;
    const char* ruta;
    std::optional<Formato> esperado;
  };
  // "SP1;PA100,100;" is HPGL because text follows the first ";" on its line, while a program line
  // ends there. "SI 3 veces" passes as one instruction, but "ve" after its parameter is not
  // another, so it is refused; "PARA" fails sooner, as "R" cannot follow "PA". "CO nada" is
  // skipped as a comment with nothing behind it, which leaves ".cnc" to decide.
  const Caso casos[] = {
      {"G-code con parámetros en .cnc", "#100=2.000000  (altura segura)\nG17 G21\nG0 X1 Y1\n", "placa.cnc", Formato::Gcode},
      {"G-code con G en .cnc", "G21\nG0X1Y1\n", "a.cnc", Formato::Gcode},
      {"número de línea delante", "N10 G90\nN20 G0 X1\n", "a.txt", Formato::Gcode},
      {"M delante", "M3 S1000\nG0 X1\n", "x.cnc", Formato::Gcode},
      {"comentario y parámetro", "(hecho a mano)\n#1=3\n", "a.cnc", Formato::Gcode},
      {"HPGL en .hp", "IN;SP1;PU0,0;", "a.hp", Formato::Hpgl},
      {"HPGL que empieza por SP", "SP1;PA100,100;PD200,100;", "dibujo.hp", Formato::Hpgl},
      {"HPGL de una instrucción por línea", "DF;\nPA0,0;\nPD40,0;\n", "a.hgl", Formato::Hpgl},
      {"HPGL tras un comentario entre comillas", "CO \"hecho a mano\";IN;", "a.cnc", Formato::Hpgl},
      {"HPGL tras un comentario sin comillas", "CO CIRCULO;IN;PU0,0;", "a", Formato::Hpgl},
      {"parte de un programa", marcaParte("plano", 2, 3) + "\r\nPU0,0;\r\nPD40,0;\r\n", "plano-2.cnc",
       Formato::Programa},
      // As velmora-convert writes a part: its set's line, then its tool's.
      {"parte con su herramienta", marcaParte("plano", 2, 3) + "\r\nCO T1 0.800 mm\r\nPU0,0;\r\nPD40,0;\r\n",
       "plano-2.txt", Formato::Programa},
      {"texto que empieza como HPGL", "SI 3 veces\n", "a.txt", std::nullopt},
      {"palabra que empieza como HPGL", "PARA hacer\n", "a.txt", std::nullopt},
      {"G de taladros con su extensión", "G90\nT1\nX1Y1\n", "a.drl", Formato::Excellon},
      {"taladros sin M48 por extensión", "INCH,TZ\nT1C0.035\n", "a.drl", Formato::Excellon},
      {"comentario de programa y nada más", "CO nada\n", "a.cnc", Formato::Programa},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(detectarFormato(c.datos, c.ruta), c.esperado);
  }
}

// A file that holds drawing commands and draws nothing is refused, naming
// what was left out.
TEST(Contenido, NadaDibujadoDeUnArchivoConOrdenesFalla) {
  struct Caso {
    const char* nombre;
    std::string datos;
    Formato formato;
    const char* causa;
  };
  // Each cause is a piece of the expected message. In "PD1,2,3;" the last X has no Y, so the
  // instruction cannot be read as points.
  const Caso casos[] = {
      {"G-code sin bajar", "G0 X1 Y1\nG1 X5 Y1\n", Formato::Gcode, "2 movimientos"},
      {"G-code leído como programa", "G21\nG0X1Y1\nG1Z-1\n", Formato::Programa, "3 líneas"},
      {"HPGL todo ilegible", "IN;PD1,2,3;", Formato::Hpgl, "instrucción ilegible"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Stays empty if nothing is thrown, and then both searches below fail, so a missing refusal is
    // caught without a separate check.
    std::string e;
    try {
      leerDibujo(c.datos, c.formato, {});
    } catch (const ErrorImportacion& x) {
      e = x.what();
    }
    EXPECT_NE(e.find("nada que dibujar"), std::string::npos) << e;
    EXPECT_NE(e.find(c.causa), std::string::npos) << e;
  }
  // Files without drawing commands stay empty drawings.
  EXPECT_NO_THROW(leerDibujo("G21\nG90\n", Formato::Gcode, {}));
  // A raised move and a pause are valid lines that leave no stroke, so the drawing is empty
  // without being an error.
  EXPECT_NO_THROW(leerDibujo("PU0,0;\r\nSP\r\n", Formato::Programa, {}));
  EXPECT_NO_THROW(leerDibujo(marcaParte("a", 1, 2) + "\r\n\r\n", Formato::Programa, {}));
}

// Each reader charges its lines, instructions and points to the
// conversion's budget: a small one stops a long file, a cancel stops it at
// once.
TEST(Lectores, CobranSuTrabajoAlPresupuesto) {
  struct Caso {
    Formato formato;
    std::string linea;
  };
  const Caso casos[] = {
      {Formato::Hpgl, "PD400,0;PD0,0;"},
      {Formato::Excellon, "X1.0Y1.0\n"},
      {Formato::Gcode, "G1 X1 Y1 Z-1\nG1 X0 Y0\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(nombreFormato(c.formato));
    // The drill file needs its header and a selected tool before the first coordinate; the other
    // two formats can start straight with the repeated text.
    std::string datos = c.formato == Formato::Excellon ? "M48\nMETRIC\nT1C1.0\n%\nT1\n" : "";
    for (int k = 0; k < 2000; ++k) datos += c.linea;
    // Made anew for each format, so steps spent by one reader do not count against the next. The
    // 2000 repeats below the header are far more than 500 steps.
    Presupuesto pequeno(500);
    OpcionesLectura op;
    op.presupuesto = &pequeno;
    try {
      leerDibujo(datos, c.formato, op);
      ADD_FAILURE() << "sin límite";
    } catch (const ErrorImportacion& e) {
      EXPECT_NE(std::string(e.what()).find("500 pasos"), std::string::npos) << e.what();
    }
    Presupuesto cancelado;
    // Cancelled before reading starts, so the outcome does not depend on timing between threads.
    cancelado.cancelar();
    op.presupuesto = &cancelado;
    try {
      leerDibujo(datos, c.formato, op);
      ADD_FAILURE() << "sin cancelar";
    } catch (const ErrorImportacion& e) {
      // Checks the type, not the text: callers can tell a stop request from a refused drawing by
      // it.
      EXPECT_EQ(e.tipo(), ErrorImportacion::Tipo::Interrumpida);
    }
    // The same data must pass under the default limit, which shows that the two failures above
    // came from the budget and not from the input.
    Presupuesto holgado;
    op.presupuesto = &holgado;
    EXPECT_NO_THROW(leerDibujo(datos, c.formato, op));
  }
}

}  // namespace
}  // namespace velmora
