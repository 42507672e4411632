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

// The speeds' warnings: a travel speed faster than the profile's start rate
// without a ramp (not with one, nor without a start rate), and speed 15 on
// either slider only on a port that drives a machine.
TEST(AvisosMarcha, RitmosDeLasVelocidades) {
  struct Caso {
    const char* nombre;
    int16_t perforacion, desplazamiento;
    double arranque;
    bool rampa, puertoReal;
    std::vector<std::string> comienzos;
  } casos[] = {
      {"por debajo del arranque", 6, 6, 1143, false, true, {}},
      {"por encima", 6, 7, 1143, false, false, {"La velocidad de desplazamiento 7 da 1250 medios pasos/s, más que los 1143"}},
      {"con rampa", 6, 12, 1143, true, true, {}},
      {"sin arranque", 6, 12, 0, false, true, {}},
      {"15 en la simulada", 6, 15, 0, false, false, {}},
      {"15 en la máquina", 15, 15, 0, true, true,
       {"La velocidad de desplazamiento 15 no espera", "La velocidad de perforación 15 no espera"}},
      {"15 sin rampa y con arranque", 6, 15, 1143, false, true,
       {"La velocidad de desplazamiento 15 da pasos sin espera, más que los 1143",
        "La velocidad de desplazamiento 15 no espera"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AjustesMemoria a;
    a.perforacion = c.perforacion;
    a.desplazamiento = c.desplazamiento;
    a.arranque = c.arranque;
    if (c.rampa) a.conRampa = Rampa{c.arranque > 0 ? c.arranque : 800, 5000, 10};
    const std::vector<std::string> avisos = avisosRitmo(a, 10.0, c.puertoReal);
    ASSERT_EQ(avisos.size(), c.comienzos.size());
    for (size_t i = 0; i < avisos.size(); ++i) EXPECT_TRUE(avisos[i].starts_with(c.comienzos[i])) << avisos[i];
  }
}

}  // namespace
}  // namespace velmora
