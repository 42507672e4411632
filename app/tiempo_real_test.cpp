// Real-time truth in the runner: every step's delay on the run's clock, from
// a clock made to stall, told in the summary beside the estimate; the exit
// status and the bytes stay those of the run.
#include <gtest/gtest.h>
#include <QImage>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/construccion_prueba.h"
#include "app/corrida.h"
#include "app/prueba_proceso.h"
#include "engine/dobles_prueba.h"

namespace velmora {
namespace {


TEST(TiempoReal, LosPasosTardeSeDicenJuntoAlEstimado) {
  prueba::Carpeta carpeta;
  const std::string p = carpeta.escribir("p.cnc", "PU0,0;\r\nPD30,20;\r\nPU5,5;\r\nSP\r\n");
  struct Caso {
    const char* nombre;
    std::map<int64_t, int64_t> saltos;  // clock reading -> stall
    int64_t tarde;
    int64_t peorNs;  // the largest stall: the worst delay lies within 1 ms below it
  } casos[] = {
      {"on time", {}, 0, 0},
      {"one stall of 40 ms inside a wait", {{20'000, 40'000'000}}, 1, 40'000'000},
      {"two stalls, the worst 112 ms", {{20'000, 9'000'000}, {60'000, 112'400'000}}, 2, 112'400'000},
  };
  PuertoGrabador referencia;
  OpcionesCorrida virtual_;
  virtual_.programa = p;
  const ResultadoCorrida esperado = correr(virtual_, &referencia);
  EXPECT_EQ(resumenCorrida(esperado).find("Tiempo real"), std::string::npos);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    RelojSaltos reloj;
    reloj.saltos = c.saltos;
    OpcionesCorrida op;
    op.programa = p;
    op.tiempoReal = true;
    op.reloj = &reloj;
    op.png = carpeta.ruta("p.png");
    op.pngAjuste = std::make_pair(300, 200);  // the drawing fills the picture
    PuertoGrabador puerto;
    const ResultadoCorrida r = correr(op, &puerto);
    EXPECT_EQ(r.estado, kSalidaBien);
    EXPECT_EQ(r.fin, FinCorrida::GraficoFinalizado);
    EXPECT_EQ(puerto.escrituras, referencia.escrituras);
    EXPECT_EQ(r.tiempoMaquinaS, esperado.tiempoMaquinaS);
    // Every write of the run is a step (start-up and exit are outside it).
    EXPECT_EQ(r.retrasos.pasos, static_cast<int64_t>(referencia.escrituras.size()) - 4);
    EXPECT_EQ(r.retrasos.tarde, c.tarde);
    // The delays explain the time lost against the estimate.
    const double perdido = r.tiempoRealS - r.tiempoMaquinaS;
    EXPECT_NEAR(static_cast<double>(r.retrasos.totalNs) * 1e-9, perdido, 0.05 * perdido + 1e-4);
    EXPECT_LE(r.retrasos.peorNs, std::max<int64_t>(c.peorNs, kRetrasoMinimoNs));
    EXPECT_GE(r.retrasos.peorNs, c.peorNs - 1'000'000);
    // Late steps are marked in blue over the drawing, and only they.
    const QImage imagen(QString::fromStdString(op.png));
    ASSERT_FALSE(imagen.isNull());
    int azules = 0;
    for (int y = 0; y < imagen.height(); ++y)
      for (int x = 0; x < imagen.width(); ++x) azules += imagen.pixel(x, y) == qRgb(0, 0, 255);
    EXPECT_EQ(azules > 0, c.tarde > 0) << azules;
    // One line, late steps or none.
    EXPECT_NE(resumenCorrida(r).find(textoTiempoReal(r.tiempoRealS, r.tiempoMaquinaS, r.retrasos)),
              std::string::npos)
        << resumenCorrida(r);
  }
}

int ejecutar(const std::string& argumentos, std::string& salida) {
  return prueba::ejecutarOrden(std::string(VELMORA_RUN) + " " + argumentos, salida);
}

// --rt-priority goes with --realtime only; granted or refused, the run goes
// on and ends as it would without it.
TEST(TiempoReal, LaPrioridadSePideYLaCorridaSigueDeTodosModos) {
  prueba::Carpeta carpeta;
  const std::string p = carpeta.escribir("p.cnc", "PU0,0;\r\nPD3,2;\r\nSP\r\n");
  std::string salida;
  EXPECT_EQ(ejecutar("--rt-priority " + p, salida), kSalidaUso);
  EXPECT_NE(salida.find("--rt-priority solo vale con --realtime"), std::string::npos) << salida;
  EXPECT_EQ(ejecutar("--realtime --rt-priority " + p, salida), kSalidaBien) << salida;
  EXPECT_NE(salida.find("Final: Grafico Finalizado"), std::string::npos) << salida;
  // The log says at start which it was: obtained, or refused and why.
  EXPECT_TRUE(salida.find("Prioridad de tiempo real (SCHED_FIFO) para el hilo de la máquina.") != std::string::npos ||
              salida.find("no se concede la prioridad de tiempo real") != std::string::npos)
      << salida;
  EXPECT_EQ(ejecutar("--realtime " + p, salida), kSalidaBien) << salida;
  EXPECT_EQ(salida.rfind("Prioridad de tiempo real: no pedida (--rt-priority la pide).\n", 0), 0u) << salida;
  // A refusal says why and what to do, and the run goes on: without the
  // capabilities and with no real-time limit even root is refused.
  if (std::system("command -v capsh > /dev/null") != 0) GTEST_SKIP() << "capsh is not installed";
  const std::string orden = "capsh --drop=cap_sys_nice,cap_ipc_lock -- -c 'ulimit -r 0; ulimit -l 64; " +
                            std::string(VELMORA_RUN) + " --realtime --rt-priority " + p + "' 2>&1";
  FILE* tubo = popen(orden.c_str(), "r");
  salida.clear();
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, tubo)) > 0) salida.append(b, n);
  const int st = pclose(tubo);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == kSalidaBien) << salida;
  EXPECT_NE(salida.find("aviso: no se concede la prioridad de tiempo real (SCHED_FIFO)"),
            std::string::npos)
      << salida;
  EXPECT_NE(salida.find("CAP_SYS_NICE"), std::string::npos) << salida;
  EXPECT_NE(salida.find("sigue con la prioridad normal"), std::string::npos) << salida;
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer makes mlockall succeed, doing nothing
  EXPECT_NE(salida.find("no se puede fijar la memoria en RAM (mlockall)"), std::string::npos) << salida;
#endif
  EXPECT_NE(salida.find("Final: Grafico Finalizado"), std::string::npos) << salida;
}

}  // namespace
}  // namespace velmora
