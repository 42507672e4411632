#include "engine/interprete.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/banco_prueba.h"
#include "engine/herramientas.h"

namespace velmora {
namespace {

TEST(NumeroInicial, ReglaDelNumeroDelPrincipio) {
  struct Caso { const char* texto; double valor; } casos[] = {
      {"100", 100},    {"200;", 200},   {"-12.5", -12.5}, {".5", 0.5},
      {"+3;", 3},      {"50,20,60;", 50}, {"", 0},        {"abc", 0},
      {" \t 12.5 ", 12.5}, {"1.2.3", 1.2}, {"1,5", 1},    {"1e5", 1},
      {"-", 0},        {"+", 0},        {".", 0},         {"-.", 0},
      {"- 5", 0},      {"5.", 5},       {"007", 7},       {"nan", 0},
      {"inf", 0},      {"0x10", 0},
      // Whole numbers each side of 15 digits, where the reading takes its
      // quick way, and a double that rounds past it.
      {"999999999999999;", 999999999999999.0}, {"-1234567890123456", -1234567890123456.0},
      {"12345678901234567,1", 12345678901234568.0}, {"123456789012345.5", 123456789012345.5},
  };
  for (const auto& c : casos) EXPECT_EQ(numeroInicial(c.texto), c.valor) << c.texto;

  EXPECT_TRUE(std::isinf(numeroInicial(std::string(400, '9'))));
  EXPECT_EQ(numeroInicial("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_LT(numeroInicial("-" + std::string(400, '9')), 0);
}

TEST(Redondear16, EmpatesAlParYRango) {
  struct Caso { double valor; int16_t r; } casos[] = {
      {2.5, 2}, {3.5, 4}, {-0.5, 0}, {100.5, 100}, {-2.5, -2}, {2.4999, 2},
      {32767.4, 32767}, {-32768.5, -32768},
  };
  for (const auto& c : casos) EXPECT_EQ(redondear16(c.valor), c.r) << c.valor;
  for (double malo : {32767.5, -32769.0, 1e300, double(NAN), double(INFINITY)})
    EXPECT_THROW(redondear16(malo), Falla) << malo;
}

struct Interprete : ::testing::Test {
  BancoPrueba b;
  EstadoMaquina& e = b.estado;

  ResultadoTick tick() { return EjecutarLinea(b.m); }
  // Ticks while the clock is on, at most n times.
  std::vector<ResultadoTick> marchar(int n) {
    std::vector<ResultadoTick> r;
    while (b.reloj.encendido && n-- > 0) r.push_back(tick());
    return r;
  }
};

TEST_F(Interprete, TrazaPasoAPasoDeUnProgramaDeTresLineas) {
  b.ponerLineas({"PU0,0;", "PD100,50;", "SP"});
  ASSERT_TRUE(Trazar(b.m));
  EXPECT_EQ(e.profundidad, 100);
  EXPECT_TRUE(b.reloj.encendido);

  // Tick 1: no line selected: a blank move to (0, 0).
  auto r = tick();
  EXPECT_EQ(r.fin, FinTick::Movio);
  EXPECT_EQ(e.comando, "  ");
  EXPECT_EQ(b.lista.indice(), 0);
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{{890, 11}, {888, 17}}));
  EXPECT_EQ(b.retardo.esperas, std::vector<int>{70});

  // Tick 2: PU at the origin, no Z step.
  b.puerto.escrituras.clear();
  tick();
  EXPECT_EQ(e.comando, "PU");
  EXPECT_EQ(e.posComa, 4);
  EXPECT_EQ(e.textoX, "0");
  EXPECT_EQ(e.textoY, "0;");
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{{890, 11}, {888, 17}}));

  // Tick 3: 100 half-steps down, then 100 passes with Y at half speed.
  b.puerto.escrituras.clear();
  b.retardo.esperas.clear();
  tick();
  EXPECT_EQ(e.posComa, 6);
  EXPECT_EQ(e.textoX, "100");
  EXPECT_EQ(e.textoY, "50;");
  const auto z = b.puerto.bytes(890);
  ASSERT_EQ(z.size(), 101u);
  EXPECT_EQ(std::vector<int>(z.begin(), z.begin() + 9),
            (std::vector<int>{8, 9, 13, 15, 7, 3, 2, 10, 8}));
  EXPECT_EQ(z[99], 15);
  EXPECT_EQ(z[100], 11);
  const auto xy = b.puerto.bytes(888);
  ASSERT_EQ(xy.size(), 100u);
  EXPECT_EQ(xy[0], 19);
  EXPECT_EQ(xy[1], 50);
  EXPECT_EQ(b.lienzo.puntos.size(), 100u);
  EXPECT_EQ(std::count(b.retardo.esperas.begin(), b.retardo.esperas.end(), 90), 100);
  EXPECT_EQ(std::count(b.retardo.esperas.begin(), b.retardo.esperas.end(), 70), 100);
  EXPECT_EQ(e.posX, 100.0f);
  EXPECT_EQ(e.posY, 50.0f);

  // Tick 4: the end message, the idle bytes, the clock off, index on SP.
  b.puerto.escrituras.clear();
  r = tick();
  EXPECT_TRUE(r.mensajeFinal);
  EXPECT_EQ(r.fin, FinTick::FueraDeLineas);
  EXPECT_EQ(b.avisos.mensajes, std::vector<std::string>{"Grafico Finalizado"});
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{{888, 0}, {890, 11}}));
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(b.lista.indice(), 2);
  EXPECT_EQ(e.posZ, 100);
  EXPECT_EQ(e.plumaAbajo, -1);

  // A new start on the closing SP shows the message again; nothing moves.
  b.puerto.escrituras.clear();
  Trazar(b.m);
  marchar(5);
  EXPECT_EQ(b.avisos.mensajes.size(), 2u);
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{{888, 0}, {890, 11}}));
}

TEST_F(Interprete, TablaDeLecturaDeLineas) {
  struct Caso {
    const char* linea;
    const char* escala;
    const char* comando;
    float x, y;          // the target after the tick (previous target 7, 9)
    FinTick fin;
    MotivoSalto motivo = MotivoSalto::Ninguno;
  } casos[] = {
      {"PU100,50;", "2", "PU", 200, 100, FinTick::Movio},
      {"PD 12.5 ,7;", "1", "PD", 12.5f, 7, FinTick::Movio},
      {"PD100,50,20,60;", "1", "PD", 100, 50, FinTick::Movio},
      {"PU,5;", "1", "PU", 0, 5, FinTick::Movio},
      {"PU5,", "1", "PU", 5, 0, FinTick::Movio},
      {"PU10;", "1", "PU", 7, 9, FinTick::LineaSaltada, MotivoSalto::SinComa},
      {"P,10;", "1", "P,", 7, 9, FinTick::LineaSaltada, MotivoSalto::SinComa},  // comma at 2
      {"PU;", "1", "PU", 7, 9, FinTick::Movio},           // no target
      {"pu100,50;", "1", "pu", 100, 50, FinTick::Movio},
      {"XY100,50;", "1", "XY", 100, 50, FinTick::Movio},
      {"", "1", "  ", 7, 9, FinTick::Movio},
      {"P", "1", "P ", 7, 9, FinTick::Movio},
      {"PU3,4", "2.5", "PU", 6, 8, FinTick::Movio},    // 2.5 rounds to 2
      {"PU3,4", "3.5", "PU", 12, 16, FinTick::Movio},  // 3.5 rounds to 4
      {"PU3,4", "", "PU", 0, 0, FinTick::Movio},
      {"PU3,4", "abc", "PU", 0, 0, FinTick::Movio},
      {"PU3,4", "1,5", "PU", 3, 4, FinTick::Movio},
      {"PU9000000,1", "2", "PU", 7, 9, FinTick::LineaSaltada, MotivoSalto::DestinoX},  // 2^24
      {"PU1,9000000", "2", "PU", 2, 9, FinTick::LineaSaltada, MotivoSalto::DestinoY},  // X set
      {"PU1e40,1", "1", "PU", 1, 1, FinTick::Movio},             // no exponents
      {"PU999999999999999999999999999999999999999999,1", "1", "PU", 7, 9,
       FinTick::LineaSaltada, MotivoSalto::DestinoX},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    BancoPrueba banco;
    banco.ponerLineas({c.linea, "SP"});
    banco.lista.fijarIndice(0);
    banco.ajustes.escala = c.escala;
    banco.ajustes.desplazamiento = 15;
    banco.estado.destinoX = 7;
    banco.estado.destinoY = 9;
    banco.estado.posX = 7;
    banco.estado.posY = 9;
    banco.reloj.encendido = true;
    const auto r = EjecutarLinea(banco.m);
    EXPECT_EQ(banco.estado.comando, c.comando);
    EXPECT_EQ(banco.estado.destinoX, c.x);
    EXPECT_EQ(banco.estado.destinoY, c.y);
    EXPECT_EQ(r.fin, c.fin);
    EXPECT_EQ(r.motivoSalto, c.motivo);
    EXPECT_EQ(r.llamoMover, c.fin == FinTick::Movio);
    // A skipped line leaves the run going with the next line current.
    EXPECT_TRUE(banco.reloj.encendido);
    EXPECT_EQ(banco.lista.indice(), 1);
    if (c.fin == FinTick::LineaSaltada) {
      EXPECT_TRUE(banco.puerto.escrituras.empty());
    }
  }
}

TEST_F(Interprete, LosDestinosSeQuedanUnaUnidadAntesDe2A24) {
  // From one unit before, so that the move that runs is a single pass.
  struct Caso {
    const char* linea;
    FinTick fin;
  } casos[] = {
      {"PU16777215,16777215;", FinTick::Movio},
      {"PU16777216,0;", FinTick::LineaSaltada},
      {"PU0,16777216;", FinTick::LineaSaltada},
      {"PU-16777216,0;", FinTick::LineaSaltada},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    BancoPrueba banco;
    banco.ponerLineas({c.linea, "SP"});
    banco.lista.fijarIndice(0);
    banco.estado.posX = banco.estado.destinoX = 16777214;
    banco.estado.posY = banco.estado.destinoY = 16777214;
    banco.reloj.encendido = true;
    EXPECT_EQ(EjecutarLinea(banco.m).fin, c.fin);
    if (c.fin == FinTick::Movio) {
      EXPECT_EQ(banco.estado.posX, 16777215.0f);
      EXPECT_EQ(banco.estado.posY, 16777215.0f);
      EXPECT_EQ(banco.puerto.bytes(kPuertoDatos).size(), 1u);
    }
  }
}

TEST_F(Interprete, UnSpEnMedioSigueYUnSpMalLeidoSeDetiene) {
  b.ajustes.desplazamiento = 15;
  b.ponerLineas({"PU2,0;", "SP;", "PU4,0;", "SP1;", "PU6,0;", "SP"});
  b.lista.fijarIndice(0);
  Trazar(b.m);
  marchar(10);
  // The middle SP shows the message and goes on; SP1; fails its parse after
  // the message, so the run stays stopped on the next line.
  EXPECT_EQ(b.avisos.mensajes.size(), 2u);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(b.lista.indice(), 4);
  EXPECT_EQ(e.posX, 4.0f);

  Continuar(b.m);
  marchar(10);
  EXPECT_EQ(e.posX, 6.0f);
  EXPECT_EQ(b.avisos.mensajes.size(), 3u);
  EXPECT_EQ(b.lista.indice(), 5);
}

// The converter's tool comments run in every program: each is one tick that
// writes nothing, with the clock still on, and the run takes the next line;
// the session's bytes are those of the same program without them.
TEST_F(Interprete, LasLineasDeComentarioSeSaltanConElRelojEncendido) {
  const std::string marca = marcaParte("x", 1, 2);
  const std::vector<const char*> comentarios = {"CO T2 0.80 mm", "CO Pluma 2", marca.c_str(),
                                                "COxy"};
  for (const char* c : comentarios) {
    SCOPED_TRACE(c);
    BancoPrueba con, sin;
    con.ponerLineas({"PU3,0;", c, "PD5,2;", c, "SP"});
    sin.ponerLineas({"PU3,0;", "PD5,2;", "SP"});
    for (BancoPrueba* banco : {&con, &sin}) {
      banco->lista.fijarIndice(0);
      Trazar(banco->m);
    }
    EjecutarLinea(con.m);  // PU3,0;
    const size_t antes = con.puerto.escrituras.size();
    const ResultadoTick r = EjecutarLinea(con.m);
    EXPECT_EQ(r.fin, FinTick::LineaSaltada);
    EXPECT_EQ(r.motivoSalto, MotivoSalto::SinComa);
    EXPECT_FALSE(r.llamoMover);
    EXPECT_TRUE(con.reloj.encendido);
    EXPECT_EQ(con.puerto.escrituras.size(), antes);
    EXPECT_EQ(con.lista.indice(), 2);
    for (BancoPrueba* banco : {&con, &sin})
      for (int n = 0; banco->reloj.encendido && n < 20; ++n) EjecutarLinea(banco->m);
    EXPECT_EQ(con.puerto.escrituras, sin.puerto.escrituras);
    EXPECT_EQ(con.avisos.mensajes, sin.avisos.mensajes);
  }
}

TEST_F(Interprete, LaUltimaLineaNuncaSeEjecutaYSinLineasSiguenLosTics) {
  b.ponerLineas({"PU5,0;", "PU9,0;"});
  b.lista.fijarIndice(0);
  Trazar(b.m);
  tick();
  const auto r = tick();
  EXPECT_EQ(r.fin, FinTick::FueraDeLineas);
  EXPECT_FALSE(r.llamoMover);
  EXPECT_TRUE(b.reloj.encendido);
  EXPECT_EQ(e.posX, 5.0f);
  const auto antes = b.puerto.escrituras.size();
  tick();
  EXPECT_EQ(b.puerto.escrituras.size(), antes);
  EXPECT_TRUE(b.avisos.mensajes.empty());

  BancoPrueba vacia;  // an empty list: the clock ticks and nothing moves
  Trazar(vacia.m);
  EXPECT_EQ(EjecutarLinea(vacia.m).fin, FinTick::FueraDeLineas);
  EXPECT_TRUE(vacia.reloj.encendido);
  EXPECT_TRUE(vacia.puerto.escrituras.empty());
}

TEST_F(Interprete, UnMovimientoBajoCeroSeDetieneYContinuarTomaLaLineaSiguiente) {
  b.ajustes.desplazamiento = 15;
  b.ponerLineas({"PU2,-3;", "PU4,1;", "SP"});
  b.lista.fijarIndice(0);
  Trazar(b.m);
  const auto r = tick();
  EXPECT_EQ(r.fin, FinTick::FallaMovimiento);
  ASSERT_TRUE(r.falla.has_value());
  EXPECT_EQ(r.falla->tipo(), TipoFalla::Subindice);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(b.lista.indice(), 1);
  EXPECT_TRUE(b.avisos.advertencias.empty());  // silent, as the window has it

  // The positions are back where the last byte left the motors (the origin,
  // no byte written yet), and Continuar takes the next line from there.
  EXPECT_EQ(e.posX, 0.0f);
  EXPECT_EQ(e.posY, 0.0f);
  Continuar(b.m);
  EXPECT_EQ(tick().indiceLeido, 1);
  EXPECT_EQ(b.lista.indice(), 2);
  EXPECT_EQ(e.posX, 4.0f);
  EXPECT_EQ(e.posY, 1.0f);
}

TEST_F(Interprete, AlReanudarTrasUnMovimientoFallidoAvanzaMedioPasoDesdeElUltimoByte) {
  b.ponerLineas({"PU4,2;", "PU2,-3;", "PU5,1;", "SP"});
  b.lista.fijarIndice(0);
  Trazar(b.m);
  EXPECT_EQ(tick().fin, FinTick::Movio);
  // Y is the major axis: (3.6, 1), (3.2, 0), then below 0 on the third pass.
  EXPECT_EQ(tick().fin, FinTick::FallaMovimiento);
  EXPECT_EQ(e.posY, 0.0f);
  EXPECT_FLOAT_EQ(e.posX, 3.2f);
  const size_t escritos = b.puerto.bytes(kPuertoDatos).size();

  Continuar(b.m);
  EXPECT_EQ(tick().fin, FinTick::Movio);
  const std::vector<int> datos = b.puerto.bytes(kPuertoDatos);
  ASSERT_GT(datos.size(), escritos);
  const std::vector<HallazgoBobinas> h = revisarBobinas(b.puerto.escrituras);
  EXPECT_TRUE(h.empty()) << h.front().describir();
  EXPECT_EQ(e.posX, 5.0f);
  EXPECT_EQ(e.posY, 1.0f);
}

TEST_F(Interprete, LaDistanciaGuardadaDeUnMovimientoFallidoFrenaElSiguiente) {
  // The failed pass refreshed distX to 2; the next move leaves X on target,
  // so that 2 against a Y distance of 1 sets the share, and the distances
  // kept give 25 passes to go one unit.
  b.ponerLineas({"PU2,-3;", "PU0,1;", "SP"});
  b.lista.fijarIndice(0);
  b.ajustes.desplazamiento = 15;
  Trazar(b.m);
  ASSERT_EQ(tick().fin, FinTick::FallaMovimiento);
  b.lista.fijarIndice(1);
  Trazar(b.m);
  b.puerto.escrituras.clear();
  EXPECT_EQ(tick().fin, FinTick::Movio);
  std::vector<int> esperados(24, 17);
  esperados.push_back(49);
  EXPECT_EQ(b.puerto.bytes(kPuertoDatos), esperados);
  EXPECT_EQ(e.posY, 1.0f);
}

TEST_F(Interprete, LasFallasRepetidasBajoCeroNuncaLleganAUnaFaseQuePase) {
  // Each failing pass used to leave Y one unit lower; at -8 the phase test
  // passed and bytes went out for a negative position. Now Y stays at 0.
  b.ponerLineas({"PU0,-20;", "PU0,-20;", "PU0,-20;", "PU0,-20;", "PU0,-20;", "PU0,-20;",
            "PU0,-20;", "PU0,-20;", "PU0,-20;", "PU0,-20;", "SP"});
  b.lista.fijarIndice(0);
  Trazar(b.m);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(tick().fin, FinTick::FallaMovimiento) << "line " << i;
    Continuar(b.m);
  }
  EXPECT_TRUE(b.puerto.bytes(kPuertoDatos).empty());
  EXPECT_EQ(e.posY, 0.0f);
}

TEST_F(Interprete, ElInicioDeLaMarchaTomaLaProfundidadYGuardaElResto) {
  struct Caso { const char* texto; int16_t profundidad; } casos[] = {
      {"100.5", 100}, {"abc", 0}, {" 7;", 7}, {"-3", -3}};
  for (const auto& c : casos) {
    BancoPrueba banco;
    banco.ajustes.profundidad = c.texto;
    banco.estado.posX = 5;
    banco.estado.posZ = 4;
    banco.estado.plumaAbajo = -1;
    banco.estado.distX = 3;
    EXPECT_TRUE(Trazar(banco.m));
    EXPECT_EQ(banco.estado.profundidad, c.profundidad) << c.texto;
    EXPECT_EQ(banco.estado.posX, 0.0f);
    EXPECT_EQ(banco.estado.posZ, 0);
    EXPECT_EQ(banco.estado.plumaAbajo, -1);
    EXPECT_EQ(banco.estado.distX, 3.0f);
    EXPECT_TRUE(banco.puerto.escrituras.empty());
  }
}

TEST_F(Interprete, LosAjustesFueraDeRangoDetienenLaMarchaYAvisanAlOperador) {
  b.ajustes.profundidad = "40000";
  EXPECT_FALSE(Trazar(b.m));
  EXPECT_FALSE(b.reloj.encendido);
  ASSERT_EQ(b.avisos.advertencias.size(), 1u);
  EXPECT_NE(b.avisos.advertencias[0].find("40000"), std::string::npos);

  b.ponerLineas({"PU5,5;", "SP"});
  b.ajustes.profundidad = "10";
  b.ajustes.escala = "-99999";
  Trazar(b.m);
  const auto r = tick();
  EXPECT_EQ(r.fin, FinTick::AjusteInvalido);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_TRUE(b.puerto.escrituras.empty());
  ASSERT_EQ(b.avisos.advertencias.size(), 2u);
  EXPECT_NE(b.avisos.advertencias[1].find("-99999"), std::string::npos);
}

TEST_F(Interprete, UnaLineaDemasiadoLargaSeSalta) {
  b.ponerLineas({"SP", "", "SP"});
  b.lista.insertarLinea("PU1,1" + std::string(40000, '0'), 1);
  b.lista.fijarIndice(1);
  Trazar(b.m);
  const auto r = tick();
  EXPECT_EQ(r.fin, FinTick::LineaSaltada);
  EXPECT_TRUE(b.reloj.encendido);
  EXPECT_EQ(b.lista.indice(), 2);
}

TEST_F(Interprete, ContinuarAntesDeEmpezarMarchaConProfundidadCero) {
  b.ponerLineas({"PD3,0;", "SP"});
  b.lista.fijarIndice(0);
  Continuar(b.m);
  tick();
  EXPECT_EQ(e.posZ, 0);
  EXPECT_EQ(e.plumaAbajo, -1);
  EXPECT_EQ(b.lienzo.puntos.size(), 3u);
}

TEST_F(Interprete, UnaEscrituraDeReposoFallidaTrasSpDejaElIndice) {
  b.ponerLineas({"SP", "PU1,1;"});
  b.lista.fijarIndice(0);
  b.puerto.fallarDesde = 1;  // 888 <- 0 goes, 890 <- 11 fails
  Trazar(b.m);
  const auto r = tick();
  EXPECT_EQ(r.fin, FinTick::FallaPuerto);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(b.lista.indice(), 0);
}

}  // namespace
}  // namespace velmora
