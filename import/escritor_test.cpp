// The program text: its exact lines, the pauses, and the cut into parts.
#include <gtest/gtest.h>

#include "import/escritor.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

DibujoU dosHerramientas() {
  DibujoU d;
  d.grupos.push_back({"pluma 1", false, {{{10, 20}, {30, 20}, {30, 40}}}});
  d.grupos.push_back({"T2 0.800 mm", true, {{{5, 5}}, {{7, 5}}}});
  return d;
}

TEST(Escritor, LineasExactasConPausa) {
  const ProgramaEscrito p = EscribirPrograma(dosHerramientas(), true);
  ASSERT_EQ(p.partes.size(), 1u);
  EXPECT_EQ(p.partes[0],
            "CO pluma 1\r\n"
            "PU10,20;\r\nPD30,20;\r\nPD30,40;\r\n"
            "PU30,40;\r\nCO T2 0.800 mm\r\nSP\r\n"
            "PU5,5;\r\nPD5,5;\r\nPU7,5;\r\nPD7,5;\r\n"
            "PU0,0;\r\nSP\r\n");
  EXPECT_EQ(p.lineas, 13);
  EXPECT_EQ(p.pausas, std::vector<std::string>{"T2 0.800 mm"});
}

TEST(Escritor, SinPausas) {
  const ProgramaEscrito p = EscribirPrograma(dosHerramientas(), false);
  EXPECT_EQ(p.partes[0],
            "CO pluma 1\r\n"
            "PU10,20;\r\nPD30,20;\r\nPD30,40;\r\n"
            "PU5,5;\r\nPD5,5;\r\nPU7,5;\r\nPD7,5;\r\n"
            "PU0,0;\r\nSP\r\n");
  EXPECT_TRUE(p.pausas.empty());
}

// The comment line's name: plain ASCII without commas, a default by the
// group's place when the file names none, and none for a single unnamed pen.
TEST(Escritor, NombresDeHerramienta) {
  struct Caso {
    std::vector<std::pair<std::string, bool>> grupos;  // name, drill
    std::vector<std::string> nombres;
  };
  const Caso casos[] = {
      {{{"", false}}, {""}},
      {{{"T1 0,600 mm", true}}, {"T1 0.600 mm"}},
      {{{"", false}, {"", false}}, {"Pluma 1", "Pluma 2"}},
      {{{"", true}, {"T2", true}, {"", true}}, {"Herramienta 1", "T2", "Herramienta 3"}},
      {{{"  pluma \xC3\xB1\t2  ", false}}, {"pluma ??2"}},
      {{{std::string(80, 'x'), false}}, {std::string(60, 'x')}},
  };
  for (const Caso& c : casos) {
    DibujoU d;
    for (const auto& [nombre, taladro] : c.grupos) d.grupos.push_back({nombre, taladro, {{{1, 1}}}});
    for (size_t g = 0; g < c.grupos.size(); ++g) {
      SCOPED_TRACE(c.grupos[g].first);
      const std::string t = comentarioHerramienta(d, g);
      EXPECT_EQ(t, c.nombres[g]);
      if (!t.empty()) {
        EXPECT_EQ(t.find(','), std::string::npos);
        EXPECT_GE(t.size() + 3, 4u);
      }
    }
  }
}

// Where a part ends: a pause takes its own lines (a raise, the tool's name,
// "SP") and stays only with room for the next tool's first run after it;
// a run that fits an empty part is not split. Exact parts at the limits.
TEST(Escritor, PartesEnElLimite) {
  DibujoU pausa;
  pausa.grupos.push_back({"A", false, {{{10, 20}, {30, 20}}}});
  pausa.grupos.push_back({"B", true, {{{5, 5}}}});
  DibujoU entera;
  TrazoU siete;
  for (int64_t i = 0; i < 7; ++i) siete.push_back({i, 3});
  entera.grupos.push_back({"T1", true, {{{1, 1}}, siete}});
  const std::string sieteLineas = "PU0,3;\r\nPD1,3;\r\nPD2,3;\r\nPD3,3;\r\nPD4,3;\r\nPD5,3;\r\nPD6,3;\r\n";
  struct Caso {
    const char* nombre;
    const DibujoU* dibujo;
    int64_t maximo;
    std::vector<std::string> partes;
  };
  const Caso casos[] = {
      {"la pausa cabe justa", &pausa, 10,
       {"CO A\r\nPU10,20;\r\nPD30,20;\r\nPU30,20;\r\nCO B\r\nSP\r\nPU5,5;\r\nPD5,5;\r\nPU0,0;\r\nSP\r\n"}},
      {"una línea menos: la parte acaba antes de la pausa", &pausa, 9,
       {"CO A\r\nPU10,20;\r\nPD30,20;\r\nPU0,0;\r\nSP\r\n", "CO B\r\nPU5,5;\r\nPD5,5;\r\nPU0,0;\r\nSP\r\n"}},
      {"un trazo que llena una parte vacía va entero a la siguiente", &entera, 10,
       {"CO T1\r\nPU1,1;\r\nPD1,1;\r\nPU0,0;\r\nSP\r\n", "CO T1\r\n" + sieteLineas + "PU0,0;\r\nSP\r\n"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const ProgramaEscrito p = EscribirPrograma(*c.dibujo, true, c.maximo);
    EXPECT_EQ(p.partes, c.partes);
    for (int64_t n : p.lineasParte) EXPECT_LE(n, c.maximo);
  }
}

TEST(Escritor, DibujoVacio) {
  EXPECT_EQ(EscribirPrograma(DibujoU{}, true).partes, std::vector<std::string>{"PU0,0;\r\nSP\r\n"});
}

TEST(Escritor, PartesDesdeYHastaElOrigen) {
  DibujoU d = prueba::trazosAzar(3, 200, 500, 40);
  d.grupos[0].trazos.push_back({});
  for (int i = 0; i < 40; ++i) d.grupos[0].trazos.back().push_back({i * 3, (i % 2) * 9});  // a long run
  for (auto& t : d.grupos[0].trazos) t.erase(std::unique(t.begin(), t.end()), t.end());
  std::erase_if(d.grupos[0].trazos, [](const TrazoU& t) { return t.empty(); });
  d.grupos.push_back({"T9", true, {{{1, 1}}, {{2, 2}}}});
  for (int64_t maximo : {8, 13, 32768}) {
    SCOPED_TRACE(maximo);
    const ProgramaEscrito p = EscribirPrograma(d, true, maximo);
    std::string todo;
    int64_t suma = 0;
    for (size_t k = 0; k < p.partes.size(); ++k) {
      const std::string& parte = p.partes[k];
      EXPECT_LE(p.lineasParte[k], maximo);
      // Every part names its tool first.
      EXPECT_TRUE(parte.starts_with("CO Pluma 1\r\nPU") || parte.starts_with("CO T9\r\nPU"))
          << parte.substr(0, 40);
      EXPECT_TRUE(parte.ends_with("PU0,0;\r\nSP\r\n"));
      EXPECT_EQ(std::count(parte.begin(), parte.end(), '\n'), p.lineasParte[k]);
      suma += p.lineasParte[k];
      todo += parte;
    }
    EXPECT_EQ(suma, p.lineas);
    EXPECT_EQ(p.partes.size() > 1, maximo < 32768);
    EXPECT_EQ(p.pausas.size(), 1u);
    // Part after part, the machine draws exactly the drawing.
    EXPECT_EQ(prueba::segmentosPrograma(todo), prueba::segmentos(d));
  }
}

}  // namespace
}  // namespace velmora
