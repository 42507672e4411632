// Drill files mapped onto the operator's drills: which drill each size takes,
// what is merged, warned about and refused, and the order they are drilled in.
#include <gtest/gtest.h>

#include <algorithm>

#include "import/brocas.h"
#include "import/conversion.h"
#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

// A metric drill file: one hole per tool at (k, 0) mm, tool k of size
// diametros[k-1].
std::string archivo(const std::vector<const char*>& diametros) {
  std::string s = "M48\nMETRIC\n";
  for (size_t k = 0; k < diametros.size(); ++k) s += "T" + std::to_string(k + 1) + "C" + diametros[k] + "\n";
  s += "%\n";
  for (size_t k = 0; k < diametros.size(); ++k)
    s += "T" + std::to_string(k + 1) + "\nX" + std::to_string(k + 1) + ".0Y0.0\n";
  return s + "M30\n";
}

struct Grupos {
  std::vector<std::string> nombres;
  std::vector<size_t> agujeros;
  std::vector<FilaBroca> filas;
  std::vector<std::string> avisos;
};

Grupos asignar(const std::vector<const char*>& diametros, const std::optional<std::vector<double>>& propias) {
  DibujoMm d = leerExcellon(archivo(diametros), {});
  Grupos g;
  g.filas = asignarBrocas(d, propias, g.avisos);
  for (const GrupoMm& gr : d.grupos) {
    g.nombres.push_back(gr.nombre);
    g.agujeros.push_back(gr.trazos.size());
  }
  return g;
}

const std::vector<double> kPropias{0.8, 1.0, 1.2, 1.5, 3.2};

TEST(Brocas, CadaTamanoTomaLaBrocaMasCercanaQueNoLoAchica) {
  // 0.85 takes 0.8 (0.05 under is allowed), 1.1 takes 1.2 (1.0 would be
  // 0.1 under), 1.3 takes 1.5 with a warning (0.2 over), the two inch
  // sizes of one drill are one group; finest first.
  const Grupos g = asignar({"1.021", "0.8", "1.3", "1.1", "0.85", "1.001"}, kPropias);
  EXPECT_EQ(g.nombres, (std::vector<std::string>{"Broca 0.8 mm (T2 T5)", "Broca 1 mm (T6 T1)", "Broca 1.2 mm (T4)",
                                                 "Broca 1.5 mm (T3)"}));
  EXPECT_EQ(g.agujeros, (std::vector<size_t>{2, 2, 1, 1}));
  ASSERT_EQ(g.avisos.size(), 1u);
  EXPECT_EQ(g.avisos[0], "Brocas: T3 1.300 mm se taladra con la broca de 1.5 mm, 0.2 mm más gruesa que el agujero");
  EXPECT_EQ(textoTablaBrocas(g.filas, "las de [brocas] de maquina.ini"),
            "Brocas, de la más fina a la más gruesa (las de [brocas] de maquina.ini):\n"
            "  T2 0.800 mm, T5 0.850 mm -> broca de 0.8 mm: 2 agujeros\n"
            "  T6 1.001 mm, T1 1.021 mm -> broca de 1 mm: 2 agujeros\n"
            "  T4 1.100 mm -> broca de 1.2 mm: 1 agujero\n"
            "  T3 1.300 mm -> broca de 1.5 mm: 1 agujero\n");
}

TEST(Brocas, SinBrocaCercanaSeRechazaDiciendoLoQueFalta) {
  const std::string e = prueba::textoDeRechazo([] { asignar({"0.8", "2.0", "5.0"}, kPropias); });
  EXPECT_EQ(e,
            "no hay broca para 2 herramientas: T2 2.000 mm (1 agujero; la más cercana, de 3.2 mm, lo agranda 1.2 mm), "
            "T3 5.000 mm (1 agujero; ninguna es tan gruesa); hacen falta brocas de 2 5 mm "
            "(las de [brocas]: 0.8 1 1.2 1.5 3.2 mm)");
}

TEST(Brocas, SinBrocasPropiasSeJuntanLosTamanosCasiIguales) {
  // 1.001 and 1.021 differ by 0.02: one drill, the larger; 1.2 and 1.25
  // differ by 0.05: two.
  const Grupos g = asignar({"1.25", "1.021", "1.2", "1.001", "0.6"}, std::nullopt);
  EXPECT_EQ(g.nombres, (std::vector<std::string>{"T5 0.600 mm", "T4 1.001 mm + T2 1.021 mm", "T3 1.200 mm",
                                                 "T1 1.250 mm"}));
  ASSERT_EQ(g.filas.size(), 4u);
  EXPECT_DOUBLE_EQ(g.filas[1].brocaMm, 1.021);
  EXPECT_TRUE(g.avisos.empty());
}

TEST(Brocas, LaConversionMuestraLaTablaYNuncaEscalaUnPatron) {
  OpcionesImportacion op;
  op.brocas = kPropias;
  op.origenBrocas = "maquina.ini";
  const Conversion c = Convertir(archivo({"1.0", "0.8"}), "placa.drl", op);
  EXPECT_NE(resumenConversion(c).find("Brocas, de la más fina a la más gruesa (las de [brocas] de maquina.ini):\n"
                                      "  T2 0.800 mm -> broca de 0.8 mm: 1 agujero\n"),
            std::string::npos)
      << resumenConversion(c);
  EXPECT_EQ(c.programa.pausas, (std::vector<std::string>{"Broca 1 mm (T1)"}));
  // --fit on a hole pattern is refused as an option; too large a board says
  // how to move it instead.
  op.colocacion.ajustar = true;
  op.colocacion.ajuste = TamanoU{100, 100};
  try {
    Convertir(archivo({"1.0"}), "placa.drl", op);
    ADD_FAILURE() << "--fit aceptado";
  } catch (const ErrorImportacion& e) {
    EXPECT_EQ(e.tipo(), ErrorImportacion::Tipo::Opcion);
    EXPECT_NE(std::string(e.what()).find("--place y gírelo con --rotate"), std::string::npos);
  }
  op.colocacion.ajustar = false;
  op.colocacion.area = TamanoU{20, 20};
  EXPECT_NE(prueba::textoDeRechazo([&] { Convertir(archivo({"1.0", "0.8"}), "placa.drl", op); })
                .find("un patrón de agujeros no se escala: muévalo con --place o gírelo con --rotate"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
