// The conversion's work budget: the bound, the stop request, and a whole
// conversion ended by either.
#include <gtest/gtest.h>

#include "import/conversion.h"
#include "import/presupuesto.h"

namespace velmora {
namespace {

// Returns the kind of the ErrorImportacion that ends `f`, copying its message to `texto` if given;
// any other exception passes through.
ErrorImportacion::Tipo tipoDeFallo(const std::function<void()>& f, std::string* texto = nullptr) {
  try {
    f();
  } catch (const ErrorImportacion& e) {
    if (texto) *texto = e.what();
    return e.tipo();
  }
  ADD_FAILURE() << "no refusal";
  // ADD_FAILURE does not leave the function, so a value is still due; no test here expects this
  // kind.
  return ErrorImportacion::Tipo::Lectura;
}

// Held through a case: no stop request from before it reaches it, and none
// of its own outlives it.
struct SinInterrupcion {
  SinInterrupcion() { olvidarInterrupcion(); }
  ~SinInterrupcion() { olvidarInterrupcion(); }
  SinInterrupcion(const SinInterrupcion&) = delete;
  SinInterrupcion& operator=(const SinInterrupcion&) = delete;
};

TEST(Presupuesto, ElLimiteSeNombraYElTrabajoSeDetiene) {
  const SinInterrupcion sinInterrupcion;
  Presupuesto p(10);
  p.cobrar(10, "nodos XML");  // exactly the bound still converts
  std::string texto;
  EXPECT_EQ(tipoDeFallo([&] { p.cobrar(1, "nodos XML"); }, &texto), ErrorImportacion::Tipo::Contenido);
  EXPECT_NE(texto.find("10 pasos"), std::string::npos) << texto;
  EXPECT_NE(texto.find("nodos XML"), std::string::npos) << texto;

  Presupuesto q(5);
  EXPECT_TRUE(q.intentar(5));
  EXPECT_FALSE(q.intentar(1));  // spent: the caller keeps what it has
}

TEST(Presupuesto, ParadaPorCancelacionPorSenalYHeredada) {
  const SinInterrupcion sinInterrupcion;
  Presupuesto cancelado;
  Presupuesto hijo(1000, cancelado);
  cancelado.cancelar();
  EXPECT_EQ(tipoDeFallo([&] { cancelado.cobrar(1, "x"); }), ErrorImportacion::Tipo::Interrumpida);
  EXPECT_FALSE(hijo.intentar(1));

  Presupuesto p;
  pedirInterrupcion();
  EXPECT_EQ(tipoDeFallo([&] { p.comprobar(); }), ErrorImportacion::Tipo::Interrumpida);
  // Interrupted beats the bound: the operator asked for the stop.
  Presupuesto corto(1);
  EXPECT_EQ(tipoDeFallo([&] { corto.cobrar(2, "x"); }), ErrorImportacion::Tipo::Interrumpida);
  olvidarInterrupcion();
  EXPECT_NO_THROW(p.comprobar());
}

TEST(Presupuesto, UnaConversionEntera) {
  const SinInterrupcion sinInterrupcion;
  const std::string hpgl = "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;";
  OpcionesImportacion op;
  op.formato = Formato::Hpgl;
  Presupuesto amplio;
  op.presupuesto = &amplio;
  EXPECT_EQ(Convertir(hpgl, "a.plt", op).trazos, 1);
  EXPECT_GT(amplio.usados(), 0);

  Presupuesto escaso(2);
  op.presupuesto = &escaso;
  EXPECT_EQ(tipoDeFallo([&] { Convertir(hpgl, "a.plt", op); }), ErrorImportacion::Tipo::Contenido);

  Presupuesto cancelado;
  cancelado.cancelar();
  op.presupuesto = &cancelado;
  EXPECT_EQ(tipoDeFallo([&] { Convertir(hpgl, "a.plt", op); }), ErrorImportacion::Tipo::Interrumpida);
}

}  // namespace
}  // namespace velmora
