// What one program must never do to another's files and machine, seen from
// outside as a user sees it: an output named like an input is refused with
// the input untouched; a port or an event log in use by another program is
// refused at once, naming that program where the system tells.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/construccion_prueba.h"
#include "app/opciones.h"
#include "app/prueba_proceso.h"
#include "app/salidas.h"
#include "engine/falla.h"
#include "port/puerto.h"
#include "engine/herramientas.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using prueba::Carpeta;
using prueba::ejecutarOrden;
using prueba::leer;

const std::string kPrograma = "PU10,20;\r\nPD30,25;\r\nSP\r\n";
const std::string kDibujo = "IN;PU0,0;PD400,0,400,300;\n";  // HPGL

TEST(SalidaSobreEntrada, SeRechazaAntesDeEscribirNadaPorCualquierNombre) {
  Carpeta c;
  const std::string programa = c.escribir("p.cnc", kPrograma);
  fs::create_directory(c.ruta("sub"));
  fs::create_symlink(programa, c.ruta("enlace.cnc"));
  fs::create_hard_link(programa, c.ruta("duro.cnc"));
  // A part of a converted set names its siblings in its first line.
  const std::string parte1 = c.escribir("d-1.cnc", marcaParte("d", 1, 2) + "\r\n" + kPrograma);
  const std::string parte2 = c.escribir("d-2.cnc", marcaParte("d", 2, 2) + "\r\n" + kPrograma);
  const std::string dibujo = c.escribir("dibujo.plt", kDibujo);
  struct Caso {
    std::string opciones, entrada, pisada;
    int estado;
  } casos[] = {
      {"--events " + programa, programa, programa, kSalidaSobreEntrada},
      {"--png " + programa, programa, programa, kSalidaSobreEntrada},
      {"--events " + c.ruta("sub/../p.cnc"), programa, programa, kSalidaSobreEntrada},
      {"--events " + c.ruta("enlace.cnc"), programa, programa, kSalidaSobreEntrada},
      {"--png " + c.ruta("duro.cnc"), programa, programa, kSalidaSobreEntrada},
      {"--events " + programa, c.ruta("enlace.cnc"), programa, kSalidaSobreEntrada},
      {"--events " + parte2, parte1, parte2, kSalidaSobreEntrada},
      {"--png " + parte1, parte2, parte1, kSalidaSobreEntrada},
      {"--events " + dibujo, dibujo, dibujo, kSalidaSobreEntrada},
      // Other names are written as before.
      {"--events " + c.ruta("eventos.txt") + " --png " + c.ruta("p.png"), programa, "", kSalidaBien},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.opciones + " " + k.entrada);
    const std::string antes = k.pisada.empty() ? "" : leer(k.pisada);
    std::string salida;
    EXPECT_EQ(ejecutarOrden(std::string(VELMORA_RUN) + " " + k.opciones + " " + k.entrada, salida),
              k.estado)
        << salida;
    if (k.pisada.empty()) continue;
    EXPECT_NE(salida.find("escribiría sobre"), std::string::npos) << salida;
    EXPECT_EQ(leer(k.pisada), antes);
  }
  EXPECT_FALSE(leer(c.ruta("eventos.txt")).empty());
#ifdef VELMORA_VENTANA
  std::string salida;
  EXPECT_EQ(ejecutarOrden("QT_QPA_PLATFORM=offscreen " + std::string(VELMORA_VENTANA) +
                              " --port sim --events " + c.ruta("enlace.cnc") + " " + programa,
                          salida),
            kSalidaSobreEntrada)
      << salida;
  EXPECT_EQ(leer(programa), kPrograma);
#endif
}

// Polls for a condition a child process brings about; false after 60 s.
template <class F>
bool esperarA(F listo) {
  for (int i = 0; i < 6000; ++i) {
    if (listo()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The lock between two real processes, over the test adapter library: this
// test holds the port and velmora-run is refused, naming this process; then
// velmora-run holds it and this test is refused, naming velmora-run.
TEST(PuertoEnUso, ElSegundoProgramaSeRechazaEnSeguidaYNombraAlPrimero) {
  Carpeta c;
  const std::string bloqueos = c.ruta("bloqueos");
  fs::create_directory(bloqueos);
  fs::create_symlink(VELMORA_ADAPTADOR, c.ruta("adaptador.so"));
  const std::string programa = c.escribir("p.cnc", kPrograma);
  const std::string entorno = "VELMORA_LOCK_DIR=" + bloqueos + " ";
  const std::string run = entorno + VELMORA_RUN + " --port lib:" + c.ruta("adaptador.so") + " ";
  EntornoPuerto mio;
  mio.carpetaBloqueos = bloqueos;

  std::string salida;
  {
    PuertoEnlazado yo = enlazarPuerto(std::string("lib:") + VELMORA_ADAPTADOR, mio);
    EXPECT_EQ(ejecutarOrden(run + programa, salida), kSalidaPuerto);
    EXPECT_NE(salida.find("ya lo usa otro programa (proceso " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << salida;
    EXPECT_EQ(salida.find("Escrituras al puerto"), std::string::npos) << salida;
  }
  EXPECT_EQ(ejecutarOrden(run + programa, salida), kSalidaBien) << salida;

  // A slow real-time run (1.4 ms a step, a minute long) holds the port until
  // it is stopped.
  const std::string lento = c.escribir("lento.cnc", "PU0,0;\r\nPD40000,30000;\r\nSP\r\n");
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    setenv("VELMORA_LOCK_DIR", bloqueos.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    const std::string puerto = "lib:" + c.ruta("adaptador.so");
    execl(VELMORA_RUN, VELMORA_RUN, "--realtime", "--travel-speed", "1", "--port", puerto.c_str(),
          lento.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The holder writes its process id into the lock once it holds it.
  const auto escrito = [&] {
    for (const auto& f : fs::directory_iterator(bloqueos))
      if (leer(f.path().string()) == std::to_string(hijo) + "\n") return true;
    return false;
  };
  const bool tomado = esperarA(escrito);
  std::string rechazo;
  if (tomado) {
    try {
      enlazarPuerto(std::string("lib:") + VELMORA_ADAPTADOR, mio);
    } catch (const Falla& f) {
      rechazo = f.what();
    }
  }
  kill(hijo, SIGTERM);
  int st = 0;
  waitpid(hijo, &st, 0);
  ASSERT_TRUE(tomado);
  EXPECT_NE(rechazo.find("ya lo usa otro programa (proceso " + std::to_string(hijo) + ")"),
            std::string::npos)
      << rechazo;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGTERM);
  EXPECT_NE(enlazarPuerto(std::string("lib:") + VELMORA_ADAPTADOR, mio).puerto, nullptr);
}

#ifdef VELMORA_VENTANA
// The window refused the same way: the cause on its standard error and in
// its warning box (closed here by SIGTERM), status 4.
TEST(PuertoEnUso, LaVentanaLoDiceEnSuCuadroDeAviso) {
  Carpeta c;
  const std::string bloqueos = c.ruta("bloqueos");
  fs::create_directory(bloqueos);
  EntornoPuerto mio;
  mio.carpetaBloqueos = bloqueos;
  PuertoEnlazado yo = enlazarPuerto(std::string("lib:") + VELMORA_ADAPTADOR, mio);
  const std::string errores = c.ruta("errores.txt");
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    setenv("VELMORA_LOCK_DIR", bloqueos.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    freopen(errores.c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    const std::string puerto = std::string("lib:") + VELMORA_ADAPTADOR;
    execl(VELMORA_VENTANA, VELMORA_VENTANA, "--port", puerto.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string esperado = "ya lo usa otro programa (proceso " + std::to_string(getpid()) + ")";
  const bool dicho = esperarA([&] { return leer(errores).find(esperado) != std::string::npos; });
  kill(hijo, SIGTERM);
  int st = 0;
  waitpid(hijo, &st, 0);
  EXPECT_TRUE(dicho) << leer(errores);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == kSalidaPuerto) << st;
}
#endif

// An event log being written by another program (it holds the log's lock)
// keeps every byte.
TEST(RegistroEnUso, SeRechazaSinTocarlo) {
  Carpeta c;
  const std::string programa = c.escribir("p.cnc", kPrograma);
  const std::string registro = c.escribir("eventos.txt", "out 888 0\n");
  std::string salida;
  {
    const int otro = ::open(registro.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(otro, 0);
    long pid = 0;
    int e = 0;
    ASSERT_EQ(bloquearSinEsperar(otro, pid, e), EstadoBloqueo::Tomado);
    EXPECT_EQ(ejecutarOrden(std::string(VELMORA_RUN) + " --events " + registro + " " + programa, salida),
              kSalidaEscritura);
    EXPECT_NE(salida.find("el registro " + registro + " ya lo escribe otro programa (proceso " +
                          std::to_string(getpid()) + ")"),
              std::string::npos)
        << salida;
    EXPECT_EQ(leer(registro), "out 888 0\n");
    ArchivoEventos tercero;
    std::string error;
    EXPECT_FALSE(tercero.abrir(registro, error));
    ::close(otro);
  }
  EXPECT_EQ(ejecutarOrden(std::string(VELMORA_RUN) + " --events " + registro + " " + programa, salida),
            kSalidaBien)
      << salida;
  EXPECT_EQ(leer(registro).rfind("out 888 0\nout 890 11\nclock off\n", 0), 0u);
}

}  // namespace
}  // namespace velmora
