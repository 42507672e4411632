// Warnings before a run: each setting and area case, told once, and none
// for a program that keeps to its area.
#include <gtest/gtest.h>

#include "engine/avisos_marcha.h"
#include "engine/modelos_memoria.h"

namespace velmora {
namespace {

TEST(AvisosMarcha, EscalaProfundidadYArea) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> lineas;
    const char* escala;
    const char* profundidad;
    std::optional<AreaTrabajo> area;
    std::vector<std::string> avisos;
  };
  const std::vector<std::string> programa = {"CO T1", "PU10,20;", "PD300,20;", "PD300,150;", "SP"};
  const AreaTrabajo area{600, 200};
  const Caso casos[] = {
      {"todo bien", programa, "1", "100", area, {}},
      {"sin área no se juzga", programa, "9", "100", std::nullopt, {}},
      {"escala 0", programa, "0.4", "100", area,
       {"La escala \"0.4\" se redondea a 0: todos los destinos quedan en 0, 0."}},
      {"profundidad 0", programa, "1", "0.4", area, {"La profundidad \"0.4\" da 0: \"PD\" no baja la herramienta."}},
      {"profundidad negativa", programa, "1", "-20", area,
       {"La profundidad \"-20\" da -20: \"PD\" no baja la herramienta."}},
      // At scale 2: X 600 fits, Y 300 does not; then both further lines.
      {"escala 2 sale en Y", programa, "2", "100", area,
       {"La línea 4 \"PD300,150;\" sale del área de trabajo de 600 x 200 unidades (X 600, Y 300)."}},
      {"escala 3 salen dos", programa, "3", "100", area,
       {"La línea 3 \"PD300,20;\" sale del área de trabajo de 600 x 200 unidades (X 900, Y 60); salen 2 líneas."}},
      {"por debajo de 0", {"PU-5,3;", "SP"}, "1", "100", area,
       {"La línea 1 \"PU-5,3;\" sale del área de trabajo de 600 x 200 unidades (X -5, Y 3)."}},
      {"Y por debajo de 0", {"PU5,-3;", "SP"}, "1", "100", area,
       {"La línea 1 \"PU5,-3;\" sale del área de trabajo de 600 x 200 unidades (X 5, Y -3)."}},
      // Lines the interpreter skips or that carry no target are not judged.
      {"saltadas", {"PU9000;", "PD;", "SP9000,9000;"}, "1", "100", area, {}},
      {"escala fuera de rango", programa, "99999", "100", area, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ListaMemoria lista;
    for (const std::string& l : c.lineas) lista.insertarLinea(l, lista.numeroLineas());
    EXPECT_EQ(avisosMarcha(lista, c.escala, c.profundidad, c.area), c.avisos);
  }
}

}  // namespace
}  // namespace velmora
