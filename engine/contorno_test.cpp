// The frame trace: the tool up first, the four corners at travel speed and
// back, nothing drawn, and the record as it was for the run that follows.
#include "engine/contorno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/banco_prueba.h"
#include "engine/dobles_prueba.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"

namespace velmora {
namespace {

// A machine on a recording port and canvas, left by a stroke with the tool
// down at (37, 21) and lopsided kept distances, as after a run.
struct Banco : BancoPrueba {
  Banco() {
    estado.profundidad = 5;
    estado.comando = "PD";
    estado.destinoX = 37;
    estado.destinoY = 21;
    Mover(m);
    puerto.escrituras.clear();
    lienzo.puntos.clear();
    retardo.esperas.clear();
  }
};

TEST(Contorno, SeRecorreConLaHerramientaArribaYElMovimientoSiguienteEscribeLoQueHabriaEscrito) {
  Banco sin, con;
  const Contorno c{10, 4, 60, 33};
  RecorrerContorno(con.m, c);
  // The tool rose from 5 to 0 first, before any XY byte.
  const std::vector<int> z = con.puerto.bytes(kPuertoControl);
  ASSERT_GE(z.size(), 5u);
  EXPECT_EQ(std::vector<int>(z.begin(), z.begin() + 5), (std::vector<int>{15, 13, 9, 8, 10}));
  EXPECT_EQ(con.puerto.escrituras.front().puerto, kPuertoControl);
  EXPECT_TRUE(con.lienzo.puntos.empty());
  EXPECT_EQ(con.estado.posZ, 0);
  // Back where it started, at travel speed: every XY wait is the travel count.
  EXPECT_EQ(con.estado.posX, 37);
  EXPECT_EQ(con.estado.posY, 21);
  const int viaje = cuentaRetardo(con.ajustes.desplazamiento);
  EXPECT_EQ(std::count(con.retardo.esperas.begin(), con.retardo.esperas.end(), viaje),
            static_cast<long>(con.puerto.bytes(kPuertoDatos).size()));
  // The passes went round the rectangle drawn from here, (47, 25) to
  // (97, 54): the rise's one, 10 there, 50 + 29 + 50 + 29 round, 10 back.
  EXPECT_EQ(con.puerto.bytes(kPuertoDatos).size(), 1u + 10u + 50u + 29u + 50u + 29u + 10u);
  // The record is the one the trace found (the tool excepted), so a move
  // from it writes, draws and waits as it would have.
  con.estado.posZ = sin.estado.posZ;
  con.estado.faseZ = sin.estado.faseZ;
  EXPECT_EQ(std::memcmp(&con.estado.distX, &sin.estado.distX, sizeof(float)), 0);
  for (Banco* b : {&sin, &con}) {
    b->puerto.escrituras.clear();
    b->estado.comando = "XY";
    b->estado.destinoX = 52;
    b->estado.destinoY = 23;
    Mover(b->m);
  }
  EXPECT_EQ(con.puerto.escrituras, sin.puerto.escrituras);
  EXPECT_EQ(con.lienzo.puntos.size(), sin.lienzo.puntos.size());
}

// Stopped part way, the record keeps where the machine stands and takes
// back everything else.
TEST(Contorno, UnaParadaDejaLaPosicionYDevuelveElResto) {
  Banco b;
  struct RetardoQueSePara final : public Retardo {
    int quedan = 40;
    void esperar(int16_t) override {
      if (--quedan == 0) throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
    }
  } parada;
  Maquina m{b.estado, b.lista, b.ajustes, b.reloj, b.lienzo, b.puerto, parada, b.avisos};
  const EstadoMaquina antes = b.estado;
  EXPECT_THROW(RecorrerContorno(m, Contorno{10, 4, 60, 33}), Falla);
  EXPECT_NE(b.estado.posX, 37);  // stopped on the way to the first corner
  EXPECT_EQ(b.estado.distX, antes.distX);
  EXPECT_EQ(b.estado.distY, antes.distY);
  EXPECT_EQ(b.estado.destinoX, antes.destinoX);
  EXPECT_EQ(b.estado.plumaAbajo, antes.plumaAbajo);
  EXPECT_EQ(b.estado.comando, antes.comando);
}

TEST(Contorno, ElMarcoDelProgramaIncluyeDondeEmpiezaCadaTrazo) {
  ListaMemoria lista;
  for (const char* l : {"PU20,10;", "PD70,15;", "PU5,90;", "PD5,91;", "SP"}) lista.insertarLinea(l, lista.numeroLineas());
  AjustesMemoria ajustes;
  ajustes.escala = "2";
  const std::optional<Contorno> c = contornoDelPrograma(lista, ajustes);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->minX, 10);
  EXPECT_EQ(c->minY, 20);
  EXPECT_EQ(c->maxX, 140);
  EXPECT_EQ(c->maxY, 182);
  ListaMemoria sinTrazo;
  sinTrazo.insertarLinea("PU20,10;", 0);
  EXPECT_FALSE(contornoDelPrograma(sinTrazo, ajustes));

  struct Caso {
    Contorno c;
    std::optional<std::pair<double, double>> area;
    const char* dice;  // "" when it fits
  } casos[] = {
      {{10, 20, 140, 182}, std::nullopt, ""},
      {{10, 20, 140, 182}, std::make_pair(140.0, 182.0), ""},
      {{10, 20, 140, 182}, std::make_pair(139.0, 400.0), "sale del área de trabajo (139 x 400)"},
      {{10, 20, 140, 182}, std::make_pair(400.0, 181.5), "sale del área"},
      {{-1, 20, 140, 182}, std::nullopt, "queda por debajo de 0"},
  };
  for (const Caso& k : casos) {
    const std::string r = contornoFueraDelArea(k.c, k.area);
    if (*k.dice == '\0') {
      EXPECT_EQ(r, "");
    } else {
      EXPECT_NE(r.find(k.dice), std::string::npos) << r;
    }
  }
}

}  // namespace
}  // namespace velmora
