// Step punctuality: each write's delay against the interval meant before it,
// late beyond half of it, from a clock the test makes stall; relative pacing
// that never catches up.
#include "engine/puntualidad.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/dobles_prueba.h"
#include "engine/retardo.h"

namespace velmora {
namespace {

// Notes the clock at every write, to see the intervals the motor got.
struct PuertoHoras final : public PuertoSalida {
  explicit PuertoHoras(RelojSaltos& r) : reloj(r) {}
  RelojSaltos& reloj;
  std::vector<int64_t> horas;
  void PortOut(uint16_t, uint8_t) override { horas.push_back(reloj.ns); }
};

TEST(Puntualidad, CadaPasoFrenteAlIntervaloPrevistoAntesDeEl) {
  // Five steps of 100 us (100 units of 1 us); the clock stalls once, either
  // just before the third write (the step comes late) or just after it
  // (inside the step's own interval, which the wait then absorbs).
  struct Caso {
    const char* nombre;
    bool antesDeEscribir;
    int64_t paradaNs;
    int64_t tarde;
    int64_t totalMinNs, totalMaxNs;  // every positive delay added up
  } casos[] = {
      {"steady clock", true, 0, 0, 0, 15'000},
      {"30 us before a write: under half the interval", true, 30'000, 0, 30'000, 45'000},
      {"60 us before a write: late", true, 60'000, 1, 60'000, 75'000},
      {"80 us inside a step's own wait: absorbed", false, 80'000, 0, 0, 15'000},
      {"20 ms inside a step's wait: the next one late", false, 20'000'000, 1, 19'900'000, 19'915'000},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    RelojSaltos reloj;
    RetardoCalibrado r(1.0, nullptr, reloj);
    PuertoHoras horas(reloj);
    PuertoPuntual puerto(horas, r.pasos(), reloj);
    r.reiniciarRetrasos();
    for (int i = 0; i < 5; ++i) {
      if (i == 2 && c.antesDeEscribir) reloj.ns += c.paradaNs;
      puerto.PortOut(kPuertoDatos, 17);
      if (i == 2 && !c.antesDeEscribir) reloj.ns += c.paradaNs;
      r.esperar(100);
    }
    const Retrasos& t = *r.retrasos();
    EXPECT_EQ(t.pasos, 5);
    EXPECT_EQ(t.tarde, c.tarde);
    EXPECT_GE(t.totalNs, c.totalMinNs);
    EXPECT_LE(t.totalNs, c.totalMaxNs);
    EXPECT_LE(t.peorNs, t.totalNs);
    // Never a burst: however late a step came, the next follows it by its
    // whole interval.
    for (size_t k = 1; k < horas.horas.size(); ++k)
      EXPECT_GE(horas.horas[k] - horas.horas[k - 1], 100'000) << k;
  }
}

// A run clock's tick and an operator's pause are meant time: neither makes
// the step after them late, and the pause is kept apart.
TEST(Puntualidad, LosTicsYLasPausasSonTiempoPrevisto) {
  CuentaPasos c;
  c.empezar(0);
  c.periodo(1'000'000);
  EXPECT_FALSE(c.escritura(1'000'000));  // the first step, one tick after the start
  c.periodo(1'000'000);
  c.periodo(700'000);
  EXPECT_FALSE(c.escritura(3'049'000));  // 349 us late, under half of 1.7 ms
  c.excluir(30'000'000'000);
  EXPECT_FALSE(c.escritura(30'003'049'000));
  EXPECT_TRUE(c.escritura(30'003'069'001));  // nothing meant between: the floor
  EXPECT_EQ(c.retrasos().pasos, 4);
  EXPECT_EQ(c.retrasos().tarde, 1);
  EXPECT_EQ(c.retrasos().peorNs, 349'000);
  EXPECT_EQ(c.retrasos().totalNs, 349'000 + 20'001);
  EXPECT_EQ(c.excluidoNs(), 30'000'000'000);
}

TEST(Puntualidad, LaLinea) {
  Retrasos r;
  r.tarde = 3;
  r.peorNs = 4'250'000;
  r.totalNs = 344'000'000;
  EXPECT_EQ(textoTiempoReal(12.3456, 12.001, r),
            "Tiempo real: 12.346 s (previsto 12.001 s); pasos tarde: 3, el peor 4.2 ms, en total 0.344 s");
  EXPECT_EQ(textoTiempoReal(1, -1, {}), "Tiempo real: 1.000 s; pasos tarde: 0, el peor 0.0 ms, en total 0.000 s");
}

}  // namespace
}  // namespace velmora
