/*
 * Checks the dry run first against paths, bounds and endings worked out by hand, then against the
 * engine itself running on in-memory models that record its waits. In the comparisons, Ensayar and
 * the live side get the same program, start line, settings and state record; ticks are then driven
 * by hand until the clock goes off, and the counts must match exactly. Each side needs its own
 * copy of the program, because a live run moves the list's current line as it goes.
 */
#include "engine/ensayo.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/banco_prueba.h"
#include "engine/sesion.h"

namespace velmora {
namespace {

using Tipo = VerticeEnsayo::Tipo;

std::vector<std::string> programa(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST(Ensayo, RecorridoAgujerosExtensionYCuentasDeUnaMarchaReal) {
  const auto lineas = programa({"PU100,100;", "PD300,100;", "PD300,200;", "PU400,0;",
                                "PD400,0;", "PU0,0;", "SP"});
  AjustesMemoria ajustes;
  ajustes.profundidad = "3";
  EstadoMaquina estado;
  // Starting at -1 means no line is current, so the run opens with a blank tick; every tick number
  // expected below is shifted by that one.
  const ResultadoEnsayo r = Ensayar(lineas, -1, estado, ajustes);

  EXPECT_EQ(r.fin, FinEnsayo::Finalizado);
  const std::vector<VerticeEnsayo> camino{{0, 0, Tipo::Inicio},   {100, 100, Tipo::Viaje},
                                          {300, 100, Tipo::Trazo}, {300, 200, Tipo::Trazo},
                                          {400, 0, Tipo::Viaje},   {400, 0, Tipo::Taladro},
                                          {0, 0, Tipo::Viaje}};
  EXPECT_EQ(r.vertices, camino);
  // What the machine draws: from the first pass after each start on.
  ASSERT_TRUE(r.hayTrazo);
  // The stroke leaves X 100, and its first pass ends at 101. The 400 and the 0 come only from the
  // drill hole at (400, 0), since the drawn strokes stay within X 300 and Y 100 to 200; plunges
  // therefore have to count towards the bounds.
  EXPECT_EQ(r.minX, 101);
  EXPECT_EQ(r.maxX, 400);
  EXPECT_EQ(r.minY, 0);
  EXPECT_EQ(r.maxY, 200);
  EXPECT_EQ(estado.posX, 0.0f);  // the caller's record is untouched
  EXPECT_EQ(estado.comando, "");

  // The same run on the recording machine: the same steps, and the same
  // machine time by the one formula.
  BancoPrueba b;
  b.ajustes.profundidad = "3";
  for (const auto& l : lineas) b.lista.insertarLinea(l, b.lista.numeroLineas());
  Trazar(b.m);
  int64_t ticks = 0;
  // The tick limit keeps a run that never turns its clock off from hanging the test.
  while (b.reloj.encendido && ticks < 100) {
    EjecutarLinea(b.m);
    ++ticks;
  }
  int64_t unidades = 0;
  for (int u : b.retardo.esperas) unidades += u;
  EXPECT_EQ(r.total.ticks, ticks);
  // The engine waits once per step, so the number of recorded waits is the number of XY passes and
  // Z half-steps together.
  EXPECT_EQ(r.total.pasadasXY + r.total.mediosPasosZ, int64_t(b.retardo.esperas.size()));
  EXPECT_EQ(r.total.mediosPasosZ, 12);  // 3 down, 3 up, twice
  // Speeds 6 and 8 have to be those the bench ran with, because the recorded waits already contain
  // them. By (15 - speed) * 10, a Z half-step waits 90 units and an XY pass 70, so the 12
  // half-steps alone make 1080.
  EXPECT_DOUBLE_EQ(tiempoCuentasS(r.total, 6, 8, 10.0), tiempoMaquinaS(ticks, unidades, 10.0));

  // Per line, the counts grow with the run: line 1 starts after the blank
  // tick and line 0's move.
  ASSERT_EQ(r.alEmpezarLinea.size(), lineas.size());
  EXPECT_EQ(r.alEmpezarLinea[0].ticks, 1);
  EXPECT_EQ(r.alEmpezarLinea[1].ticks, 2);
  // Line i begins after the blank tick and the i lines before it, so index 6 gives 7.
  EXPECT_EQ(r.alEmpezarLinea[6].ticks, 7);
  for (size_t i = 1; i < r.alEmpezarLinea.size(); ++i)
    EXPECT_LE(r.alEmpezarLinea[i - 1].pasadasXY, r.alEmpezarLinea[i].pasadasXY);
}

TEST(Ensayo, EstadoGuardadoYLineaDeInicioComoLosDejaTrazar) {
  // A record left by an earlier run: tool down towards (50, 0). With no line
  // selected, the blank first tick draws there before line 1 runs.
  EstadoMaquina estado;
  estado.plumaAbajo = -1;
  estado.destinoX = 50;
  estado.posX = 700;  // Trazar takes the origin whatever the record says
  AjustesMemoria ajustes;
  const auto lineas = programa({"PU60,0;", "SP"});
  const ResultadoEnsayo desdeNada = Ensayar(lineas, -1, estado, ajustes);
  ASSERT_EQ(desdeNada.vertices.size(), 3u);
  EXPECT_EQ(desdeNada.vertices[1], (VerticeEnsayo{50, 0, Tipo::Trazo}));
  EXPECT_EQ(desdeNada.vertices[2], (VerticeEnsayo{60, 0, Tipo::Viaje}));
  const ResultadoEnsayo desdeLaPrimera = Ensayar(lineas, 0, estado, ajustes);
  ASSERT_EQ(desdeLaPrimera.vertices.size(), 2u);
  EXPECT_EQ(desdeLaPrimera.vertices[1], (VerticeEnsayo{60, 0, Tipo::Viaje}));
}

TEST(Ensayo, ComoSeDetendriaUnaMarcha) {
  struct Caso {
    std::vector<std::string> lineas;
    const char* escala;
    const char* profundidad;
    int64_t pasos;
    FinEnsayo fin;
    int32_t linea;
    char eje;
  } casos[] = {
      {programa({"PU10,10;", "PU5,10;", "PU-3,10;", "SP"}), "1", "100", kPasosMaximosEnsayo,
       FinEnsayo::FallaMovimiento, 3, 'X'},
      {programa({"PU10,10;", "PU10,-1;", "SP"}), "1", "100", kPasosMaximosEnsayo,
       FinEnsayo::FallaMovimiento, 2, 'Y'},
      {programa({"PU10,10;", "PD20,10;"}), "1", "100", kPasosMaximosEnsayo, FinEnsayo::SinLineas,
       0, 0},
      {programa({"PU10,10;", "SP"}), "40000", "100", kPasosMaximosEnsayo,
       FinEnsayo::EscalaInvalida, 0, 0},
      {programa({"PU10,10;", "SP"}), "1", "99999", kPasosMaximosEnsayo,
       FinEnsayo::ProfundidadInvalida, 0, 0},
      {programa({"PU10,10;", "PU1000,10;", "SP"}), "1", "100", 500, FinEnsayo::Incompleto, 2, 0},
      {{}, "1", "100", kPasosMaximosEnsayo, FinEnsayo::SinLineas, 0, 0},
  };
  for (const Caso& c : casos) {
    AjustesMemoria ajustes;
    ajustes.escala = c.escala;
    ajustes.profundidad = c.profundidad;
    const ResultadoEnsayo r = Ensayar(c.lineas, -1, EstadoMaquina{}, ajustes, c.pasos);
    // The empty program has no first line to print, so it gets a label of its own.
    SCOPED_TRACE(c.lineas.empty() ? "vacío" : c.lineas[0] + " " + c.escala + " " + c.profundidad);
    EXPECT_EQ(r.fin, c.fin);
    // Running out of budget also leaves a Falla and a line, so it is checked like a failed move.
    // For the other endings the line and axis in the table are not compared.
    if (c.fin == FinEnsayo::FallaMovimiento || c.fin == FinEnsayo::Incompleto) {
      EXPECT_EQ(r.lineaFalla, c.linea);
      EXPECT_EQ(r.ejeBajoCero, c.eje);
      EXPECT_TRUE(r.falla.has_value());
    }
    // The vector has one entry per line even when the run never starts, as with the invalid depth.
    EXPECT_EQ(r.alEmpezarLinea.size(), c.lineas.size());
  }
}


// The dry run against the session itself on the recording machine: random
// programs (fractional, negative and unreadable targets, "SP" mid-way), every
// start line, kept records and both ways in, the same steps and the same end.
TEST(Ensayo, ComoLaSesionDesdeCualquierLinea) {
  // The fixed seed lets a case number in a failure message lead back to the same program on the
  // next run.
  std::mt19937 azar(27);
  auto coordenada = [&]() -> std::string {
    // One coordinate in eight is negative ("-0" to "-4"), one in eight ends in .5, and the rest
    // are whole numbers from 0 to 59.
    switch (azar() % 8) {
      case 0: return "-" + std::to_string(azar() % 5);
      case 1: return std::to_string(azar() % 40) + ".5";
      default: return std::to_string(azar() % 60);
    }
  };
  for (int caso = 0; caso < 400; ++caso) {
    std::vector<std::string> lineas;
    const int n = 1 + static_cast<int>(azar() % 7);
    for (int i = 0; i < n; ++i) {
      const unsigned k = static_cast<unsigned>(azar() % 10);
      // Of ten values of k, one gives a pause, one a line without coordinates, four PU (3, 5, 7,
      // 9) and four PD (2, 4, 6, 8).
      lineas.push_back(k == 0 ? "SP" : k == 1 ? "PUx" : std::string(k % 2 ? "PU" : "PD") + coordenada() + "," + coordenada() + ";");
    }
    EstadoMaquina inicial;
    inicial.posX = static_cast<float>(azar() % 20);
    inicial.posY = static_cast<float>(azar() % 20);
    inicial.posZ = static_cast<int16_t>(azar() % 3);
    inicial.plumaAbajo = azar() % 2 ? -1 : 0;
    inicial.distX = static_cast<float>(azar() % 3) * 0.25f;
    inicial.distY = static_cast<float>(azar() % 3) * 0.75f;
    // With n = 3 the remainder is 0 to 3 and the start -1 to 2, so "no line selected" is drawn as
    // well. The inner cast makes the subtraction signed.
    const int16_t inicio = static_cast<int16_t>(static_cast<int>(azar() % (n + 1)) - 1);
    const ModoEnsayo modo = azar() % 4 == 0 ? ModoEnsayo::Continuar : ModoEnsayo::Trazar;
    const int64_t pasos = azar() % 5 == 0 ? 40 : kPasosMaximosEnsayo;
    AjustesMemoria ajustes;
    ajustes.profundidad = std::to_string(azar() % 4);
    const ResultadoEnsayo r = Ensayar(lineas, inicio, inicial, ajustes, pasos, modo);

    ListaMemoria lista;
    for (const auto& l : lineas) lista.insertarLinea(l, lista.numeroLineas());
    lista.fijarIndice(inicio);
    RelojMemoria reloj;
    LienzoNulo lienzo;
    PuertoGrabador puerto;
    RetardoGrabador retardo;
    AvisosMemoria avisos;
    Sesion s(ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                           kUnidadRetardoPorDefectoUs, {}, false});
    // The record goes in before the start order, so that both sides begin from the same position,
    // tool state and distances.
    s.estadoMaquina() = inicial;
    bool empezo = true;
    if (modo == ModoEnsayo::Trazar) empezo = s.ordenTrazar();
    else s.ordenContinuar();
    bool finalizado = false;
    for (int t = 0; t < 100 && reloj.encendido && empezo; ++t) {
      const int16_t antes = lista.indice();
      const ResultadoTick tr = s.tick();
      finalizado = tr.mensajeFinal;
      // A tick that neither moved nor advanced the list has run out of lines; more of them could
      // only add ticks that the dry run does not have.
      if (!tr.llamoMover && lista.indice() == antes) break;
    }
    SCOPED_TRACE("caso " + std::to_string(caso));
    const CuentasSesion& c = s.cuentas();
    if (r.fin == FinEnsayo::Incompleto) {
      // The session has no budget: it went at least as far.
      EXPECT_GE(c.pasadasXY + c.mediosPasosZ, pasos);
      // The dry run's counts stop at the budget while the session went on, so the exact
      // comparisons below hold only for runs that reached their end.
      continue;
    }
    EXPECT_EQ(r.total.ticks, c.ticks);
    EXPECT_EQ(r.total.pasadasXY, c.pasadasXY);
    EXPECT_EQ(r.total.mediosPasosZ, c.mediosPasosZ);
    EXPECT_EQ(r.fin == FinEnsayo::Finalizado, finalizado);
    // The start order can also return false because the travel to the start line failed;
    // fallaViaje() sets that case apart from a refused depth.
    EXPECT_EQ(r.fin == FinEnsayo::ProfundidadInvalida, !empezo && !s.fallaViaje());
  }
}

}  // namespace
}  // namespace velmora
