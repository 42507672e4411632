// Tool comments: which lines are comments, the first tool, the changes and
// the tool each pause waits for.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/herramientas.h"
#include "engine/modelos_memoria.h"

namespace velmora {
namespace {

TEST(Herramientas, LineasDeComentario) {
  struct Caso {
    std::string linea;
    bool comentario;
    const char* herramienta;
  };
  const Caso casos[] = {
      {"CO T2 0.80 mm", true, "T2 0.80 mm"},
      {"CO  Pluma 2 \r", true, "Pluma 2"},
      {"COT1", true, "T1"},
      {"CO", true, ""},
      {marcaParte("placa", 2, 3), true, ""},
      {"CO pasadores 860 0 860 1840", true, ""},
      {"CO T2 0,80 mm", false, ""},  // a comma: a move, not a comment
      {"co T2", false, ""},
      {" CO T2", false, ""},
      {"PU0,0;", false, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    EXPECT_EQ(esLineaComentario(c.linea), c.comentario);
    EXPECT_EQ(herramientaDeLinea(c.linea), c.herramienta);
  }
}

TEST(Herramientas, MarcaDeUnaParte) {
  // The converter's own comment for part 2 of 3 of placa.cnc, kept apart
  // from the tools: every reader of a part recognises it by this text.
  EXPECT_EQ(marcaParte("placa.cnc", 2, 3), "CO velmora-convert placa.cnc parte " "2 de 3");
  EXPECT_EQ(prefijoMarcaParte("placa.cnc"), "CO velmora-convert placa.cnc parte ");
  EXPECT_TRUE(esLineaComentario(marcaParte("placa.cnc", 2, 3)));
}

TEST(Herramientas, LineaDeLosPasadores) {
  const std::string linea = marcaPasadores({860, 0}, {860, 1840});
  EXPECT_EQ(linea, "CO pasadores 860 0 860 1840");
  const auto p = pasadoresDeLinea(linea + "\r");
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0], (LugarPasador{860, 0}));
  EXPECT_EQ((*p)[1], (LugarPasador{860, 1840}));
  for (const char* otra : {"CO pasadores 860 0 860", "CO pasadores 860 0 860 1840 5", "CO pasadores 860 0 860 x",
                           "CO T1 0.80 mm", "PU860,0;"}) {
    SCOPED_TRACE(otra);
    EXPECT_FALSE(pasadoresDeLinea(otra));
  }
}

TEST(Herramientas, PrimeraCambiosYPausas) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> lineas;
    const char* texto;
    std::vector<std::pair<int32_t, std::string>> cambios;
  };
  const Caso casos[] = {
      {"ninguna", {"PU0,0;", "PD5,0;", "SP"}, "", {}},
      {"dos brocas",
       {marcaParte("p", 1, 2), "CO T1 0.60 mm", "PU1,1;", "PD1,1;", "PU1,1;", "CO T2 0.80 mm", "SP",
        "PU2,2;", "PD2,2;", "PU0,0;", "SP"},
       "Herramienta: T1 0.60 mm; 1 cambio",
       {{6, "T2 0.80 mm"}}},
      // A pause without a comment right before it names no tool; a comment
      // further up does not count for it.
      {"pausa sin nombre",
       {"CO Pluma 1", "PU0,0;", "PD5,0;", "SP", "PD6,0;", "CO Pluma 2", "CO otra nota", "SP", "PD7,0;", "SP"},
       "Herramienta: Pluma 1; 1 cambio",
       {{7, "otra nota"}}},
      // The last line's "SP" ends the run: no change.
      {"al final", {"CO Pluma 1", "PD5,0;", "CO Pluma 2", "SP"}, "Herramienta: Pluma 1; sin cambios", {}},
      {"sin primera", {"PD5,0;", "CO T3", "SP", "PD6,0;", "CO T4", "SP", "PD1,1;", "SP"},
       "Herramienta: sin nombre; 2 cambios",
       {{2, "T3"}, {5, "T4"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const HerramientasPrograma h = leerHerramientas(c.lineas);
    EXPECT_EQ(textoHerramientas(h), c.texto);
    ASSERT_EQ(h.lista.size(), c.cambios.size());
    EXPECT_EQ(h.cambios, static_cast<int32_t>(c.cambios.size()));
    ListaMemoria lista;
    for (const std::string& l : c.lineas) lista.insertarLinea(l, lista.numeroLineas());
    EXPECT_EQ(leerHerramientas(lista).primera, h.primera);
    for (size_t k = 0; k < c.cambios.size(); ++k) {
      EXPECT_EQ(h.lista[k].indiceSP, c.cambios[k].first);
      EXPECT_EQ(h.lista[k].herramienta, c.cambios[k].second);
      EXPECT_EQ(herramientaDeLaPausa(lista, c.cambios[k].first), c.cambios[k].second);
    }
    // Any other pause names no tool, however close an older comment stands
    // (the last line's "SP" ends the run, which is no pause).
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(c.lineas.size()); ++i) {
      const bool cambio = std::any_of(c.cambios.begin(), c.cambios.end(), [i](const auto& k) { return k.first == i; });
      if (c.lineas[static_cast<size_t>(i)].starts_with("SP") && !cambio) {
        EXPECT_EQ(herramientaDeLaPausa(lista, i), "") << "SP de la línea " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
