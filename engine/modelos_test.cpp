/*
 * Drives one in-memory program list from empty to three lines and back to empty; each check relies
 * on the state left before it.
 */
#include "engine/modelos_memoria.h"

#include <gtest/gtest.h>

#include "engine/falla.h"

namespace velmora {
namespace {

TEST(ListaMemoria, ReglasDelIndice) {
  ListaMemoria l;
  EXPECT_EQ(l.indice(), -1);
  EXPECT_EQ(l.lineaActual(), "");
  EXPECT_THROW(l.fijarIndice(0), Falla);  // empty list
  l.fijarIndice(-1);

  l.insertarLinea("b", 0);
  l.insertarLinea("c", 1);  // at numeroLineas: appended
  l.insertarLinea("a", 0);  // at 0: first, the rest move down
  EXPECT_EQ(l.lineas(), (std::vector<std::string>{"a", "b", "c"}));
  // With three lines, 3 is still a valid place to insert; 4 is the first refused.
  EXPECT_THROW(l.insertarLinea("x", 4), Falla);
  EXPECT_THROW(l.insertarLinea("x", -1), Falla);

  l.fijarIndice(1);
  EXPECT_THROW(l.fijarIndice(3), Falla);  // numeroLineas
  EXPECT_THROW(l.fijarIndice(-2), Falla);
  EXPECT_EQ(l.indice(), 1);
  EXPECT_EQ(l.lineaActual(), "b");

  EXPECT_THROW(l.quitarLinea(3), Falla);
  while (l.numeroLineas() > 0) l.quitarLinea(0);
  // Index 1 was current before the removals; emptying the list must itself leave none.
  EXPECT_EQ(l.indice(), -1);
}

}  // namespace
}  // namespace velmora
