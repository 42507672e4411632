/*
 * Tests velmora-run at two levels. The Corrida tests call correr in-process with a recording port
 * and compare the exact bytes, delays and counts that reach it. The VelmoraRun tests mostly start
 * the built binary and look at its exit status, its output and the files it leaves, the way a
 * shell would. Each test works in a temporary folder of its own, and the expected numbers are
 * worked out from short programs, so a change in pacing, in the order of writes or in a message
 * shows up here.
 */
#include "app/corrida.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/construccion_prueba.h"
#include "app/prueba_proceso.h"
#include "engine/dobles_prueba.h"

namespace velmora {
namespace {

using prueba::Carpeta;
using prueba::leer;

// Runs the program binary as a user would; returns its exit status.
int ejecutar(const std::string& argumentos, std::string* salida = nullptr) {
  // The output is always collected, and handed over only when the caller gave somewhere to put it.
  std::string texto;
  const int estado = prueba::ejecutarOrden(std::string(VELMORA_RUN) + " " + argumentos, texto);
  if (salida) *salida = texto;
  return estado;
}

TEST(Corrida, CuentasYTiempoDeMaquinaDeUnaTrazaResuelta) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PU0,0;\r\nPD100,50;\r\nSP\r\n");
  PuertoGrabador puerto;
  const auto r = correr(op, &puerto);
  EXPECT_EQ(r.fin, FinCorrida::GraficoFinalizado);
  EXPECT_EQ(r.estado, kSalidaBien);
  // Three lines take four ticks: a run without a start line begins with a tick that executes none.
  EXPECT_EQ(r.ticks, 4);
  EXPECT_EQ(r.lineasEjecutadas, 3);
  // The stroke to 100,50 takes 100 passes, as many as its longer axis has units. The blank tick
  // and PU0,0 add one pass each without moving.
  EXPECT_EQ(r.pasadasXY, 102);
  EXPECT_EQ(r.mediosPasosZ, 100);
  // Start-up writes 2 bytes, the two passes in place 4, the descent 100 half-steps and one
  // release, the stroke 100, the closing SP 2 and the exit 2: 211 in all.
  EXPECT_EQ(r.escrituras, 211);
  // Each pass waits 70 units and each Z half-step 90, at the default speeds: 140 + 9000 + 7000 =
  // 16140.
  EXPECT_EQ(r.unidadesRetardo, 70 + 70 + 100 * 90 + 100 * 70);
  // One millisecond for each of the 4 ticks, plus 16140 units of 10 microseconds: 0.1654 s.
  EXPECT_NEAR(r.tiempoMaquinaS, 0.004 + 16140 * 10e-6, 1e-12);
  // Start-up first, Salir last.
  ASSERT_GE(puerto.escrituras.size(), 4u);
  EXPECT_EQ(puerto.escrituras[0], (EscrituraPuerto{888, 0}));
  EXPECT_EQ(puerto.escrituras[1], (EscrituraPuerto{890, 11}));
  EXPECT_EQ(puerto.escrituras.end()[-2], (EscrituraPuerto{890, 11}));
  EXPECT_EQ(puerto.escrituras.end()[-1], (EscrituraPuerto{888, 0}));
}

// Pins the complete log, line by line, so any write, wait or clock switch that moves to another
// place fails. Speed 15 on both axes of the setting makes each wait 0, and a depth of 2 keeps the
// descent to two half-steps.
TEST(Corrida, RegistroDeEventosDeUnProgramaCorto) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PU0,0;\r\nPD3,1;\r\nSP");
  op.profundidad = "2";
  op.perforacion = 15;
  op.desplazamiento = 15;
  op.eventos = c.ruta("eventos.txt");
  PuertoGrabador puerto;
  correr(op, &puerto);
  // The log is read as soon as correr returns, so it must be complete and under its final name by
  // then. The Y values carry single-precision rounding: -0.666666627 is not the float nearest to
  // -2/3, so even reordering that arithmetic would change the text.
  EXPECT_EQ(leer(op.eventos),
            "out 888 0\nout 890 11\nclock off\nclock on\n"
            "tick\nclock off\nout 890 11\nout 888 17\nwait 0\nclock on\n"
            "tick\nclock off\nout 890 11\nout 888 17\nwait 0\nclock on\n"
            "tick\nclock off\nout 890 8\nwait 0\nout 890 9\nwait 0\nout 890 11\n"
            "out 888 19\npoint 1 -0.333333343\nwait 0\n"
            "out 888 18\npoint 2 -0.666666627\nwait 0\n"
            "out 888 54\npoint 3 -1\nwait 0\nclock on\n"
            "tick\nclock off\nmessage Grafico Finalizado\nout 888 0\nout 890 11\n"
            "out 890 11\nout 888 0\n");
}

// How a run can end, with its status. Running out of lines without a closing SP still counts as a
// good end, and so does an empty file. An SP before the last line does not finish the run, even
// one written "SP1;". A line number of 0 means that no line failed.
TEST(Corrida, Finales) {
  struct Caso {
    const char* nombre;
    const char* programa;
    std::optional<int32_t> lineaInicio;
    FinCorrida fin;
    int estado;
    int32_t lineaFalla;
  } casos[] = {
      {"out of lines", "PU5,5;\r\nPU9,9;\r\n", {}, FinCorrida::SinLineas, kSalidaBien, 0},
      {"empty file", "", {}, FinCorrida::SinLineas, kSalidaBien, 0},
      {"below zero", "PU1,1;\r\nPU2,-3;\r\nPU1,1;\r\nSP", {}, FinCorrida::Falla, kSalidaFalla, 2},
      {"start line", "PU2,-3;\r\nPU1,1;\r\nSP", 2, FinCorrida::GraficoFinalizado, kSalidaBien, 0},
      {"SP with bad parse", "PU1,1;\r\nSP1;\r\nPU1,1;\r\nSP", {}, FinCorrida::GraficoFinalizado,
       kSalidaBien, 0},
      {"start at the closing SP", "PU1,1;\r\nPU2,2;\r\nSP", 3, FinCorrida::GraficoFinalizado,
       kSalidaBien, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Carpeta c;
    OpcionesCorrida op;
    op.programa = c.escribir("p.cnc", caso.programa);
    op.lineaInicio = caso.lineaInicio;
    PuertoGrabador puerto;
    const auto r = correr(op, &puerto);
    EXPECT_EQ(r.fin, caso.fin);
    EXPECT_EQ(r.estado, caso.estado);
    EXPECT_EQ(r.lineaFalla, caso.lineaFalla);
    // Whichever way the run ended, the last byte sent leaves the data port at 0.
    EXPECT_EQ(puerto.escrituras.end()[-1], (EscrituraPuerto{888, 0}));
  }
}

// A start from a later line first travels, tool up, to where that line
// begins: the machine sees what a program that begins with that travel writes.
TEST(Corrida, LaLineaDeInicioSeDesplazaADondeEmpiezaSuLinea) {
  Carpeta c;
  OpcionesCorrida desde;
  desde.programa = c.escribir("p.cnc", "PU100,100;\r\nPD300,100;\r\nCO nada\r\nPD300,250;\r\nSP\r\n");
  desde.lineaInicio = 4;
  OpcionesCorrida plano;
  plano.programa = c.escribir("q.cnc", "PU300,100;\r\nPD300,250;\r\nSP\r\n");
  plano.lineaInicio = 1;  // no blank first tick
  PuertoGrabador a, b;
  const auto ra = correr(desde, &a);
  const auto rb = correr(plano, &b);
  EXPECT_EQ(ra.fin, FinCorrida::GraficoFinalizado);
  // The whole sequences are compared, so the same bytes in another order would fail too.
  EXPECT_EQ(a.escrituras, b.escrituras);
  EXPECT_EQ(ra.unidadesRetardo, rb.unidadesRetardo);
  EXPECT_EQ(ra.ticks + 1, rb.ticks);  // the travel takes no tick
}

TEST(Corrida, ComprobarHallaLoQueNoHaraLoQueParece) {
  using T = TipoHallazgo;
  // The fields with defaults come last, so most cases give just a name, a program and the expected
  // findings. Findings are compared in order and with repeats: two skipped lines must give two of
  // them.
  struct Caso {
    const char* nombre;
    std::string programa;
    std::vector<T> hallazgos;
    const char* escala = "1";
    const char* profundidad = "100";
    std::optional<std::pair<double, double>> area = {};
    size_t pausas = 0;
  } casos[] = {
      {"sound", "PU5,5;\r\nPD9,9;\r\nPU0,0;\r\nSP", {}},
      {"every line skipped", "PU10;\r\nPD5;\r\nSP", {T::LineaSaltada, T::LineaSaltada}},
      {"target beyond reach", "PU16777216,1;\r\nSP", {T::LineaSaltada}},
      {"last line not SP", "PU5,5;\r\nPU0,0;", {T::LineaSinEjecutar}},
      {"last line a PD, never run", "PU5,5;\r\nPD9,3;", {T::LineaSinEjecutar}},
      {"lower-case and other codes", "pu5,5;\r\nXY1,1;\r\n\r\nSP",
       {T::CodigoDesconocido, T::CodigoDesconocido}},
      {"scale rounding to 0", "PU5,5;\r\nSP", {T::EscalaCero}, "0.5"},
      {"depth 0", "PD5,5;\r\nPU0,0;\r\nSP", {T::ProfundidadNula}, "1", "0"},
      {"depth below 0", "PU5,5;\r\nSP", {T::ProfundidadNula}, "1", "-3"},
      {"tool left down", "PD5,5;\r\nSP", {T::HerramientaAbajo}},
      {"below 0 stops the run there", "PU1,1;\r\nPU2,-3;\r\nPU1,1;\r\nSP", {T::BajoCero}},
      {"outside the area", "PU50,5;\r\nPU5,80;\r\nPU40,40;\r\nSP",
       {T::FueraDeArea, T::FueraDeArea}, "1", "100", std::make_pair(40.0, 40.0)},
      {"SP in the middle is a pause", "PU5,5;\r\nSP\r\nPU0,0;\r\nSP", {}, "1", "100", {}, 1},
      // Wider than high: Y 30 is beyond the height though within the width.
      {"outside a lopsided area", "PU50,15;\r\nPU10,30;\r\nPU0,0;\r\nSP", {T::FueraDeArea}, "1", "100",
       std::make_pair(60.0, 20.0)},
      {"tool left down by one half-step", "PD5,5;\r\nSP", {T::HerramientaAbajo}, "1", "1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Carpeta dir;
    OpcionesCorrida op;
    op.programa = dir.escribir("p.cnc", c.programa);
    op.escala = c.escala;
    op.profundidad = c.profundidad;
    op.area = c.area;
    op.comprobar = true;
    PuertoGrabador noSeUsa;  // the check runs on the simulated machine
    const ResultadoCorrida r = correr(op, &noSeUsa);
    std::vector<T> tipos;
    for (const Hallazgo& h : r.hallazgos) tipos.push_back(h.tipo);
    EXPECT_EQ(tipos, c.hallazgos) << informeComprobacion(r);
    EXPECT_EQ(r.pausas.size(), c.pausas);
    // Pauses do not count as findings: the program with an SP in the middle reports one pause and
    // still ends with status 0.
    EXPECT_EQ(r.estado, c.hallazgos.empty() ? kSalidaBien : kSalidaHallazgos);
    EXPECT_TRUE(noSeUsa.escrituras.empty());
  }
}

TEST(Corrida, ComprobarCuentaAgujerosSoloDondePdNoSeMueve) {
  // A PD along one axis only is a stroke, not a hole.
  Carpeta dir;
  OpcionesCorrida op;
  // The first PD goes to the 5,5 where the tool already is, so it is the one hole. The other two
  // move along X alone and along Y alone. All three count as PD lines of T1.
  op.programa = dir.escribir("p.cnc", "CO T1\r\nPU5,5;\r\nPD5,5;\r\nPD9,5;\r\nPD9,7;\r\nPU0,0;\r\nSP");
  op.comprobar = true;
  PuertoGrabador noSeUsa;
  const ResultadoCorrida r = correr(op, &noSeUsa);
  EXPECT_NE(informeComprobacion(r).find("T1 (línea 1): 1 agujeros, 3 líneas PD\n"), std::string::npos)
      << informeComprobacion(r);
}

TEST(Corrida, ElResumenCuentaLasLineasSaltadasYNombraLaPrimera) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PU1,1;\r\nPU10;\r\nPD5;\r\nSP");
  PuertoGrabador puerto;
  const ResultadoCorrida r = correr(op, &puerto);
  EXPECT_EQ(r.lineasSaltadas, 2);
  EXPECT_NE(resumenCorrida(r).find("Líneas saltadas: 2 (la primera, la 2: \"PU10;\")\n"),
            std::string::npos)
      << resumenCorrida(r);
}

TEST(Corrida, UnPuertoQueFallaParaEnEseByteYAunIntentaElReposo) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PU50,0;\r\nSP");
  PuertoGrabador puerto;
  puerto.fallarDesde = 10;  // unplugged mid-move
  const auto r = correr(op, &puerto);
  EXPECT_EQ(r.fin, FinCorrida::Falla);
  // A failing port has a status of its own, apart from the one for a line that cannot be run.
  EXPECT_EQ(r.estado, kSalidaPuerto);
  EXPECT_EQ(r.lineaFalla, 1);
  // Nothing after the failing byte but the two tries to idle the ports.
  EXPECT_EQ(puerto.escrituras.size(), 10u);
  // Ten writes got through, the eleventh failed, and the two that idle the ports were tried after
  // it: 13 attempts.
  EXPECT_EQ(puerto.intentos, 13);
}

TEST(Corrida, UnaParadaPedidaPoneEnReposoPrimeroLosDatos) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PD500,0;\r\nSP");
  // The stop is already requested when the run begins, so the result does not depend on timing.
  std::atomic<bool> parar{true};
  PuertoGrabador puerto;
  const auto r = correr(op, &puerto, &parar);
  EXPECT_EQ(r.fin, FinCorrida::Interrumpida);
  EXPECT_EQ(r.estado, kSalidaInterrumpida);
  // A stop idles the data port first and the control port after it, the reverse of the normal
  // exit, which ends with the data port.
  EXPECT_EQ(puerto.escrituras.end()[-2], (EscrituraPuerto{888, 0}));
  EXPECT_EQ(puerto.escrituras.end()[-1], (EscrituraPuerto{890, 11}));
}

// --frame runs no line: the machine goes round the drawing's frame and
// back, and a frame outside the area is refused before any move.
TEST(Corrida, ElContornoSeRecorreOSeRechazaFueraDelArea) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PU40,10;\r\nPD90,35;\r\nPU0,0;\r\nSP\r\n");
  op.contorno = true;
  // A move takes as many passes as its longer axis, so the way from the origin to 40,10 takes 40,
  // and the whole round 231. An area of exactly 90 x 35 holds the frame, as its edges belong to
  // it; with a width of 89 the frame's X of 90 is outside.
  struct Caso {
    std::optional<std::pair<double, double>> area;
    int estado;
    size_t pasadas;  // XY passes: the rise's, then round 40,10 .. 90,35 and back
  } casos[] = {
      {std::nullopt, kSalidaBien, 1 + 40 + 50 + 25 + 50 + 25 + 40},
      {std::make_pair(90.0, 35.0), kSalidaBien, 1 + 40 + 50 + 25 + 50 + 25 + 40},
      {std::make_pair(89.0, 100.0), kSalidaNoCabe, 0},
  };
  for (const Caso& k : casos) {
    op.area = k.area;
    PuertoGrabador puerto;
    const auto r = correr(op, &puerto);
    EXPECT_EQ(r.estado, k.estado) << r.motivo;
    EXPECT_EQ(r.lineasEjecutadas, 0);
    // Start-up and exit around the trace; no byte of a line.
    const std::vector<int> datos = puerto.bytes(kPuertoDatos);
    // The two extra bytes are start-up and exit: 233 for a full round. A refused frame still has
    // those two, so the port is started and idled even when nothing moves.
    ASSERT_EQ(datos.size(), k.pasadas + 2);
    EXPECT_EQ(datos.front(), 0);
    if (k.pasadas > 0) {
      EXPECT_EQ(datos.end()[-2], 17);  // back at the origin's phases
    } else {
      EXPECT_NE(r.motivo.find("sale del área de trabajo (89 x 100)"), std::string::npos) << r.motivo;
    }
  }
}

TEST(Corrida, ImagenDelLienzo) {
  Carpeta c;
  OpcionesCorrida op;
  op.programa = c.escribir("p.cnc", "PD150,300;\r\nSP");
  // With depth 0 the tool makes no half-step down, yet the PD is still drawn on the canvas.
  op.profundidad = "0";
  op.png = c.ruta("lienzo.png");
  PuertoGrabador puerto;
  ASSERT_EQ(correr(op, &puerto).estado, kSalidaBien);
  QImage img(QString::fromStdString(op.png));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.width(), 573);   // (8655 - 60) / 15
  EXPECT_EQ(img.height(), 517);  // (7815 - 60) / 15
  // One pixel on the stroke is red, and one far from it shows the black background.
  EXPECT_EQ(img.pixel(10, 501), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(300, 100), qRgb(0, 0, 0));
}

// The statuses are written as plain numbers, so changing the value of a constant fails here as it
// would in a user's script. Many cases share status 2; the expected text tells whether the refusal
// came from the option meant and not from another check. The repeated --scale shows that giving an
// option twice is accepted.
TEST(VelmoraRun, EstadosDeSalidaComoLosVeUnUsuario) {
  Carpeta c;
  const std::string bueno = c.escribir("bueno.cnc", "PU10,10;\r\nSP\r\n");
  const std::string fuera = c.escribir("fuera.cnc", "PU10,-10;\r\nSP\r\n");
  struct Caso {
    std::string argumentos;
    int estado;
    const char* texto;
  } casos[] = {
      {bueno, 0, "Final: Grafico Finalizado"},
      {"--port sim " + bueno, 0, "Máquina: máquina simulada"},
      {"--help", 0, "Uso: velmora-run"},
      {"", 2, "falta el archivo"},
      {"--tool-speed 16 " + bueno, 2, "--tool-speed"},
      {"--travel-speed x " + bueno, 2, "--travel-speed"},
      {"--frobnicate " + bueno, 2, "opción desconocida"},
      {bueno + " --start-line", 2, "falta el valor de --start-line"},
      {bueno + " " + bueno, 2, "sobra el argumento"},
      {"--scale=2 --scale 1 --depth=0 " + bueno, 0, "Final: Grafico Finalizado"},
      {"--start-line 3 " + bueno, 2, "no existe"},
      {"--port bogus " + bueno, 2, "bogus"},
      {c.ruta("no-existe.cnc"), 3, "no-existe.cnc"},
      {c.ruta(), 3, "no se puede leer"},
      {"--depth 99999 " + bueno, 5, "99999"},
      {"--scale 40000 " + bueno, 5, "40000"},
      {"--port lib:" + c.ruta("no-existe.so") + " " + bueno, 4, "no-existe.so"},
      {"--port lib:no-existe.so " + bueno, 2, "debe llevar «/»"},
      {"--port io:0x20 " + bueno, 4, "use io:0x20:forzar"},
      {fuera, 1, "línea 1"},
      {"--events " + c.ruta("no/such/dir/e.txt") + " " + bueno, 6, "registro"},
      {"--check " + bueno, 0, "Hallazgos: 0\n"},
      {"--check " + fuera, 7, "línea 1 \"PU10,-10;\": por debajo de 0: el eje Y"},
      {"--check --area 5x5 " + bueno, 7, "Destinos fuera del área: 1\n"},
      {"--area 5x5 " + bueno, 2, "--check"},
      {"--check --area 5 " + bueno, 2, "ANCHOxALTO"},
      {"--check --area 0x5 " + bueno, 2, "ANCHOxALTO"},
      {"--check --area 5x0 " + bueno, 2, "ANCHOxALTO"},
      {"--check --realtime " + bueno, 2, "--realtime"},
      {"--png-fit 0x5 " + bueno, 2, "--png-fit"},
      {"--png-fit 300 " + bueno, 2, "ANCHOxALTO en píxeles"},
  };
  for (const auto& caso : casos) {
    std::string salida;
    // The command line is printed with a failure, since the cases carry no name.
    EXPECT_EQ(ejecutar(caso.argumentos, &salida), caso.estado) << caso.argumentos << "\n" << salida;
    EXPECT_NE(salida.find(caso.texto), std::string::npos) << caso.argumentos << "\n" << salida;
  }
}

// A drawing of more lines than one load takes runs part after part in one
// session, on one canvas: every stroke of every part is in the picture,
// which --png-fit makes cover the whole drawing.
TEST(VelmoraRun, DibujoEnteroDeVariasPartes) {
  // 20000 diagonal strokes of 20 units, set 40 apart in 200 rows of 100.
  Carpeta c;
  std::string hpgl = "IN;";
  for (int i = 0; i < 20000; ++i) {
    const int x = (i % 100) * 40, y = (i / 100) * 40;
    hpgl += "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" + std::to_string(x + 20) + "," +
            std::to_string(y + 20) + ";";
  }
  const std::string dibujo = c.escribir("muchos.plt", hpgl);
  const Conversion conv = ConvertirArchivo(dibujo, {});
  // Without a second part the test would pass and prove nothing about going from one to the next.
  ASSERT_GT(conv.programa.partes.size(), 1u);
  std::string salida;
  ASSERT_EQ(ejecutar("--png " + c.ruta("m.png") + " --png-fit 200x100 " + dibujo, &salida), 0) << salida;
  // The count covers the lines of all the parts, not just those of the last one run.
  EXPECT_NE(salida.find("Líneas ejecutadas: " + std::to_string(conv.programa.lineas) + "\n"), std::string::npos)
      << salida;
  const QImage imagen(QString::fromStdString(c.ruta("m.png")));
  ASSERT_EQ(imagen.size(), QSize(200, 100));
  // The drawing reaches (3980, 7980): Y sets the scale, the far corner in
  // the top row, the origin in the bottom one. The middle of every stroke
  // is red.
  const double porPixel = 7980.0 / 100;
  int rojos = 0;
  for (int i = 0; i < 20000; ++i) {
    const double x = (i % 100) * 40 + 10, y = (i / 100) * 40 + 10;
    // A pixel covers 79.8 units. The first stroke's middle, 10,10, falls in column 0 and row 99;
    // the last one's, 3970,7970, in column 49 and row 0.
    const int columna = static_cast<int>(x / porPixel), fila = static_cast<int>(100 - y / porPixel);
    // This counts strokes, not pixels: neighbours are 40 units apart, so several of them share one
    // pixel.
    rojos += imagen.pixel(columna, fila) == qRgb(255, 0, 0);
  }
  EXPECT_EQ(rojos, 20000);
}

// The speed test's stroke: out and back on the axis, tool up, 50 mm at the
// profile's units per mm, less in a smaller area; Z down and up.
TEST(VelmoraRun, TrazoDeLaPruebaDeVelocidad) {
  PerfilMaquina p;
  p.unidadesPorMm = 40;
  // A different scale for Y shows up any mix-up of the axes: X is cut to the 30 mm of width and
  // gives 30 x 40 = 1200, while Y keeps its 50 mm and gives 50 x 80 = 4000.
  p.unidadesPorMmY = 80;
  p.anchoMm = 30;
  p.altoMm = 100;
  int64_t largo = 0;
  EXPECT_EQ(programaPruebaVelocidad('X', p, largo), "PU0,0;\r\nPU1200,0;\r\nPU0,0;\r\nSP\r\n");
  EXPECT_EQ(largo, 1200);  // 30 mm, the area's width
  EXPECT_EQ(programaPruebaVelocidad('Y', p, largo), "PU0,0;\r\nPU0,4000;\r\nPU0,0;\r\nSP\r\n");
  EXPECT_EQ(programaPruebaVelocidad('Z', p, largo), "PU0,0;\r\nPD0,0;\r\nPU0,0;\r\nSP\r\n");
  // The profile has no Z calibration yet, so the fixed length is used.
  EXPECT_EQ(largo, 400);
  p.mediosPasosZPorMm = 150;
  programaPruebaVelocidad('Z', p, largo);
  EXPECT_EQ(largo, 300);  // 2 mm
}

// The example programs must both run to their end and pass the check. Status 0 from --check means
// no finding at all, as a single one would give 7.
TEST(VelmoraRun, LosEjemplosTerminanYPasanLaComprobacion) {
  for (const char* ejemplo : {"cuadrado.cnc", "estrella.cnc", "taladros.cnc"}) {
    std::string salida;
    EXPECT_EQ(ejecutar(std::string(VELMORA_EJEMPLOS) + "/" + ejemplo, &salida), 0) << salida;
    EXPECT_NE(salida.find("Final: Grafico Finalizado"), std::string::npos) << salida;
    EXPECT_EQ(ejecutar("--check --area 8000x8000 " + std::string(VELMORA_EJEMPLOS) + "/" + ejemplo,
                       &salida),
              0)
        << salida;
  }
}

// From the command line: a start at a later "PD" line draws only that line's
// stroke, never one from the origin.
TEST(VelmoraRun, LaLineaDeInicioNoDibujaUnTrazoDesdeElOrigen) {
  Carpeta c;
  const std::string programa =
      c.escribir("p.cnc", "PU100,100;\r\nPD300,100;\r\nCO nada\r\nPD300,250;\r\nSP\r\n");
  const std::string eventos = c.ruta("e.txt");
  ASSERT_EQ(ejecutar("--start-line 4 --events " + eventos + " " + programa), 0);
  std::istringstream log(leer(eventos));
  int puntos = 0;
  for (std::string linea; std::getline(log, linea);) {
    // Searching backwards from position 0 tests the start of the line only, so other events are
    // skipped without looking through them.
    if (linea.rfind("point ", 0) != 0) continue;
    ++puntos;
    EXPECT_EQ(linea.substr(0, 10), "point 300 ") << linea;
  }
  // One point for each unit from Y 100 to 250. The travel to the line's beginning is made with the
  // tool up and logs none.
  EXPECT_EQ(puntos, 150);
}

TEST(VelmoraRun, SigintParaUnaCorridaEnTiempoRealYPoneLosPuertosEnReposo) {
  Carpeta c;
  // At 70 delay units of 10 microseconds a pass, 30000 passes take about 21 seconds, so the signal
  // arrives while the stroke is still being drawn.
  const std::string programa = c.escribir("largo.cnc", "PD30000,0;\r\nSP\r\n");
  const std::string eventos = c.ruta("e.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    execl(VELMORA_RUN, VELMORA_RUN, "--realtime", "--events", eventos.c_str(), programa.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit leaves at once, without the
    // destructors and exit handlers that the child has copied from the test.
    _exit(127);
  }
  // The signal goes once the run is under way (its first pacing wait is in
  // the log): a loaded machine may take longer than any fixed sleep to start
  // the program, and before its handler is set SIGINT would just kill it.
  // The log is written beside its name until the end.
  const auto empezado = [&] {
    std::error_code e;
    // On an error file_size returns the largest possible value, which is above 200, so the error
    // code must be looked at after the size and not before.
    for (const auto& f : std::filesystem::directory_iterator(c.ruta(""), e))
      if (f.path().filename().string().rfind(".e.txt.", 0) == 0 && std::filesystem::file_size(f.path(), e) > 200 && !e)
        return true;
    return false;
  };
  // Waits up to 20 seconds, then sends the signal whether or not the log has grown.
  for (int i = 0; i < 2000 && !empezado(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  // The program must leave by itself; ending by the signal would mean that its handler did not
  // idle the ports.
  ASSERT_TRUE(WIFEXITED(st)) << "signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  // 130 is the shell's convention for SIGINT: 128 plus signal number 2.
  EXPECT_EQ(WEXITSTATUS(st), 130);
  // Read after waitpid, because the log takes this name only when the run closes it.
  const std::string log = leer(eventos);
  const std::string cola = "out 888 0\nout 890 11\n";
  ASSERT_GE(log.size(), cola.size());
  EXPECT_EQ(log.substr(log.size() - cola.size()), cola);
  // Stopped within one pass: no pass after the last wait.
  const auto ultimaEspera = log.rfind("wait ");
  // The first data write after the last wait must be the tail's own "out 888 0". A pass begun
  // after that wait would put another one before it.
  EXPECT_EQ(log.find("out 888 ", ultimaEspera), log.size() - cola.size());
}

}  // namespace
}  // namespace velmora
