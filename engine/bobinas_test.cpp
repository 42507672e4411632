#include "engine/bobinas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "engine/dobles_prueba.h"
#include "engine/modelos_memoria.h"
#include "engine/retardo.h"

namespace velmora {
namespace {

TEST(Bobinas, BytesDeDatosYDeControl) {
  EstadoMaquina e;
  llenarTablasFases(e);
  EXPECT_EQ(e.fasesX, (TablaBytes{1, 3, 2, 6, 4, 12, 8, 9, 0}));
  EXPECT_EQ(e.fasesY, (TablaBytes{16, 48, 32, 96, 64, 192, 128, 144, 0}));
  EXPECT_EQ(e.fasesZ, (TablaBytes{10, 8, 9, 13, 15, 7, 3, 2, 0}));

  struct Caso { int16_t x, y; int byte; } casos[] = {{0, 0, 17}, {7, 5, 201}, {5, 5, 204}};
  for (const auto& c : casos) {
    e.faseX = c.x;
    e.faseY = c.y;
    EXPECT_EQ(byteDatos(e), c.byte);
  }
  EXPECT_EQ(leerTabla(e.fasesZ, 0), 10);
  // Slot 8 passes the index test; it holds 0.
  e.faseX = 8;
  e.faseY = 8;
  EXPECT_EQ(byteDatos(e), 0);
}

TEST(Bobinas, UnIndiceNegativoOGrandeFalla) {
  EstadoMaquina e;
  llenarTablasFases(e);
  for (int16_t malo : {int16_t{-1}, int16_t{-7}, int16_t{9}}) {
    e.faseX = 0;
    e.faseY = malo;
    try {
      byteDatos(e);
      ADD_FAILURE() << malo;
    } catch (const Falla& f) {
      EXPECT_EQ(f.tipo(), TipoFalla::Subindice);
    }
  }
}

TEST(Bobinas, CuentasDeRetardo) {
  for (int16_t v = 1; v <= 15; ++v) EXPECT_EQ(cuentaRetardo(v), (15 - v) * 10);
  EXPECT_THROW(cuentaRetardo(-32767), Falla);  // (15 - v) * 10 leaves 16 bits
}

TEST(Retardo, LaEsperaCalibradaDuraSusUnidadesYParaAlPedirlo) {
  RetardoCalibrado r(10.0);
  const auto t0 = std::chrono::steady_clock::now();
  r.esperar(50);  // 500 us
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(us, 500);

  std::atomic<bool> parar{true};
  RetardoCalibrado detenido(10.0, &parar);
  EXPECT_THROW(detenido.esperar(0), Falla);
}

// Sleeping waits (real-time priority): none spins more than 200 us of the
// clock; a long one sleeps to 100 us before its deadline, in slices that
// let a stop request through; a sleep that overshoots is measured as late.
TEST(Retardo, LasEsperasDormidasHacenComoMucho200usDeEsperaActiva) {
  struct Caso {
    int16_t unidades;
    double unidadUs;
    size_t suenos;
  } casos[] = {{100, 1.0, 0}, {200, 1.0, 0}, {140, 10.0, 1}, {100, 1000.0, 10}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.unidades * c.unidadUs);
    RelojSaltos reloj;
    RetardoCalibrado r(c.unidadUs, nullptr, reloj);
    r.dormirEsperasLargas(true);
    const int64_t inicio = reloj.ns + 1000;  // the wait's first reading
    const int64_t fin = inicio + static_cast<int64_t>(c.unidades * c.unidadUs * 1000);
    r.esperar(c.unidades);
    ASSERT_EQ(reloj.suenos.size(), c.suenos);
    if (c.suenos > 0) {
      EXPECT_EQ(reloj.suenos.back(), fin - 100'000);
    }
    const int64_t despertar = c.suenos > 0 ? reloj.suenos.back() : inicio;
    EXPECT_LE(fin - despertar, RetardoCalibrado::kGiroMaximoNs);
  }
  // A sleep that overshoots makes the next step late by as much.
  RelojSaltos reloj;
  reloj.excesoSueno = 7'000'000;
  RetardoCalibrado r(10.0, nullptr, reloj);
  r.dormirEsperasLargas(true);
  PuertoNulo nulo;
  PuertoPuntual puerto(nulo, r.pasos(), reloj);
  r.reiniciarRetrasos();
  puerto.PortOut(kPuertoDatos, 17);
  r.esperar(140);
  puerto.PortOut(kPuertoDatos, 19);
  EXPECT_EQ(r.retrasos()->tarde, 1);
  EXPECT_GE(r.retrasos()->peorNs, 6'900'000);
  // The tick between lines sleeps even without real-time priority.
  RetardoCalibrado tick(10.0, nullptr, reloj);
  reloj.excesoSueno = 0;
  tick.esperarTick(reloj.ns + 1'000'000);
  EXPECT_EQ(reloj.suenos.size(), 2u);
}

TEST(Retardo, TextoDeLaUnidad) {
  double u = 0;
  EXPECT_TRUE(leerUnidadRetardo("2.5", u));
  EXPECT_EQ(u, 2.5);
  for (const char* malo : {"", "x", "-1", "nan", "inf", "10us", "2e9"})
    EXPECT_FALSE(leerUnidadRetardo(malo, u)) << malo;
}

}  // namespace
}  // namespace velmora
