// Hostile program files, setting texts and ports through velmora-run as an
// operator would run it, and a port that fails at every possible byte of a
// session. Whatever goes in, the runner must end in time with its documented
// exit status and a message, and its event log must show nothing on the
// ports beyond what the coil drive allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/construccion_prueba.h"
#include "app/corrida.h"
#include "app/prueba_proceso.h"
#include "engine/bobinas.h"
#include "engine/dobles_prueba.h"
#include "engine/textos_sistema.h"
#include "import/prueba_comun.h"
#include "import/prueba_gzip.h"
#include "port/puerto.h"

namespace velmora {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

using prueba::Carpeta;
using prueba::leer;

// Runs velmora-run with these arguments, killing it after `segundos`: a run
// that does not end is a failure of its own, not a stalled test.
prueba::Hijo ejecutar(const std::vector<std::string>& argumentos, int segundos = 120) {
  prueba::Lanzamiento l;
  l.argv = {VELMORA_RUN};
  l.argv.insert(l.argv.end(), argumentos.begin(), argumentos.end());
  l.segundosMaximos = segundos;
  return prueba::lanzar(l);
}

// What the ports received, as the event log tells it.
struct EscriturasDelRegistro {
  int64_t total = 0;
  std::vector<std::pair<int, int>> cola;  // the last two (port, byte)
  std::string error;                       // the first rule broken, empty if none
};

// Checks every port write of a log against the coil drive, from the
// machine's start-up state: only the two registers, only half-step patterns
// and the idle bytes, no motor moving more than one half-step.
EscriturasDelRegistro revisarRegistro(const std::string& registro) {
  EscriturasDelRegistro r;
  ComprobadorBobinas bobinas;
  std::istringstream lineas(registro);
  std::string linea;
  int64_t n = 0;
  while (std::getline(lineas, linea)) {
    ++n;
    if (linea.rfind("out ", 0) != 0) continue;
    int puerto = -1, byte = -1;
    if (std::sscanf(linea.c_str(), "out %d %d", &puerto, &byte) != 2 || byte < 0 || byte > 255 ||
        puerto < 0 || puerto > 65535) {
      if (r.error.empty()) r.error = "line " + std::to_string(n) + " \"" + linea + "\": unreadable";
      continue;
    }
    ++r.total;
    r.cola.emplace_back(puerto, byte);
    if (r.cola.size() > 2) r.cola.erase(r.cola.begin());
    const size_t antes = bobinas.hallazgos().size();
    bobinas.PortOut(static_cast<uint16_t>(puerto), static_cast<uint8_t>(byte));
    if (r.error.empty() && bobinas.hallazgos().size() > antes)
      r.error = "line " + std::to_string(n) + " \"" + linea + "\": " +
                bobinas.hallazgos().back().describir();
  }
  return r;
}

// The ends of a session that started: the start-up writes first, the exit
// writes (control, then data) last.
void esperarReposoAlFinal(const EscriturasDelRegistro& w, const std::string& registro) {
  ASSERT_GE(w.total, 4) << registro.substr(0, 400);
  EXPECT_EQ(registro.rfind("out 888 0\nout 890 11\n", 0), 0u);
  EXPECT_EQ(w.cola, (std::vector<std::pair<int, int>>{{890, 11}, {888, 0}}));
}

std::string repetir(const std::string& s, int veces) {
  std::string r;
  r.reserve(s.size() * static_cast<size_t>(veces));
  for (int i = 0; i < veces; ++i) r += s;
  return r;
}

// Bytes of every value, from a fixed generator: the same file at every run.
std::string binario(size_t largo) {
  std::string r(largo, '\0');
  uint32_t x = 2463534242u;
  for (char& c : r) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return r;
}

struct CasoArchivo {
  const char* nombre;
  std::string bytes;
  std::vector<std::string> opciones;
  std::set<int> estados;  // the exit statuses allowed
  const char* texto;      // in the output
};

TEST(Hostil, ArchivosDePrograma) {
  const std::string nueves(400, '9');
  const std::vector<CasoArchivo> casos = {
      {"empty", "", {}, {kSalidaBien}, "Final: sin más líneas"},
      {"binary data", binario(64 * 1024), {}, {kSalidaBien, kSalidaFalla}, "Final: "},
      {"NUL bytes", "PU1\0,2;\r\nPD\0\0\0\r\n\0SP\r\n\0\r\nSP"s, {}, {kSalidaBien},
       "Final: Grafico Finalizado"},
      {"a line of a million characters among others",
       "PU5,5;\r\nPD" + std::string(1000000, '7') + ",1;\r\nPU6,6;\r\nSP", {}, {kSalidaBien},
       "Final: Grafico Finalizado"},
      {"one line of a million characters", "PU1,1;" + std::string(1000000, 'x'), {},
       {kSalidaBien}, "Final: sin más líneas"},
      {"200,000 lines", repetir("PU1,1;\r\nPD2,1;\r\n", 100000), {"--depth", "1"}, {kSalidaBien},
       "como máximo 32768 líneas"},
      {"numbers of hundreds of digits",
       "PU" + nueves + ",1;\r\nPU1," + nueves + ";\r\nPU-" + nueves + ",1;\r\nPU0." +
           std::string(400, '0') + "1,2;\r\nPU5,5;\r\nSP",
       {}, {kSalidaBien}, "Final: Grafico Finalizado"},
      {"exponents, signs alone, nan and inf",
       "PU1e3,2E2;\r\nPU1e-3,5;\r\nPU+,-;\r\nPU-,+;\r\nPU+-1,2;\r\nPUnan,inf;\r\n"
       "PUNaN,-inf;\r\nPUinfinity,1;\r\nPU0x10,0X1p4;\r\nPU.,-.;\r\nSP",
       {}, {kSalidaBien}, "Final: Grafico Finalizado"},
      {"coordinates beyond 2^24 after scaling",
       "PU513,1;\r\nPU1,513;\r\nPU0.001,0.002;\r\nSP", {"--scale", "32767"}, {kSalidaBien},
       "Final: Grafico Finalizado"},
      {"negative coordinate", "PU5,5;\r\nPU-1,5;\r\nSP", {}, {kSalidaFalla},
       "Final: Detenido en la línea 2: el eje X quedaría por debajo de 0"},
      {"negative coordinate through the scale", "PU5,5;\r\nSP", {"--scale", "-1"},
       {kSalidaFalla}, "por debajo de 0"},
      {"LF alone ends nothing", "PU1,1;\nPD2,2;\nSP\n", {}, {kSalidaBien},
       "Final: sin más líneas"},
      {"every mix of CR, LF and CR LF", "PU1,1;\r\n\nPD2,2;\r\rSP\n\r\nPU3,3;\n\r\r\n\r\nSP", {},
       {kSalidaBien}, "Final: Grafico Finalizado"},
      {"CR alone", "\r\r\r", {}, {kSalidaBien}, "Final: sin más líneas"},
      // A position just below a whole number, stepped up past 1024: single
      // precision must not round a unit step into two half-steps.
      {"a fraction just below a whole number", "PU0,0.99999;\r\nPU0,1100;\r\nPU3000.99,1;\r\nSP",
       {}, {kSalidaBien}, "Final: Grafico Finalizado"},
  };
  Carpeta dir;
  for (const CasoArchivo& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string eventos = dir.ruta("eventos.txt");
    std::vector<std::string> args{"--port", "sim", "--events", eventos};
    args.insert(args.end(), c.opciones.begin(), c.opciones.end());
    args.push_back(dir.escribir("programa.cnc", c.bytes));
    const prueba::Hijo r = ejecutar(args);
    ASSERT_FALSE(r.colgado);
    EXPECT_TRUE(c.estados.count(r.estado)) << r.estado << "\n" << r.salida;
    EXPECT_NE(r.salida.find(c.texto), std::string::npos) << r.salida;
    const std::string registro = leer(eventos);
    const EscriturasDelRegistro w = revisarRegistro(registro);
    EXPECT_EQ(w.error, "");
    esperarReposoAlFinal(w, registro);
  }
}

TEST(Hostil, ArchivosQueNoSonArchivos) {
  Carpeta dir;
  const std::string fifo = dir.ruta("tuberia.cnc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& ruta : {fifo, "/dev/zero"s}) {
    SCOPED_TRACE(ruta);
    const std::string eventos = dir.ruta("eventos.txt");
    const prueba::Hijo r = ejecutar({"--port", "sim", "--events", eventos, ruta}, 30);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, kSalidaArchivo) << r.salida;
    EXPECT_NE(r.salida.find("no es un archivo normal"), std::string::npos) << r.salida;
    const std::string registro = leer(eventos);
    EXPECT_EQ(registro, "out 888 0\nout 890 11\nclock off\nout 890 11\nout 888 0\n");
  }
}

struct CasoOpcion {
  const char* opcion;
  std::string valor;
  int estado;
  const char* texto;
};

TEST(Hostil, TextosDeAjusteYVelocidades) {
  const std::string enorme(400, '9');
  std::vector<CasoOpcion> casos = {
      // Scale and depth are texts whose leading number counts; one out of
      // the 16-bit range after rounding refuses the run.
      {"--scale", "", kSalidaBien, "Final: Grafico Finalizado"},
      {"--scale", "nan", kSalidaBien, "Final: Grafico Finalizado"},
      {"--scale", "1e9", kSalidaBien, "Final: Grafico Finalizado"},
      {"--scale", enorme, kSalidaAjuste, "La escala \"9999"},
      {"--scale", "-" + enorme, kSalidaAjuste, "fuera del rango"},
      {"--scale", "32767.5", kSalidaAjuste, "32767.5"},
      {"--scale", "-1", kSalidaFalla, "por debajo de 0"},
      {"--scale", "+", kSalidaBien, "Final: Grafico Finalizado"},
      {"--scale", " 5", kSalidaBien, "Final: Grafico Finalizado"},
      {"--scale", "0x10", kSalidaBien, "Final: Grafico Finalizado"},
      {"--depth", "", kSalidaBien, "Medios pasos Z: 0\n"},
      {"--depth", "nan", kSalidaBien, "Medios pasos Z: 0\n"},
      {"--depth", "1e9", kSalidaBien, "Medios pasos Z: 1\n"},
      {"--depth", enorme, kSalidaAjuste, "la profundidad"},
      {"--depth", "32768", kSalidaAjuste, "32768"},
      {"--depth", "-5", kSalidaBien, "Medios pasos Z: 0\n"},
      {"--depth", "+", kSalidaBien, "Medios pasos Z: 0\n"},
      {"--depth", " 5", kSalidaBien, "Medios pasos Z: 5\n"},
      {"--depth", "0x10", kSalidaBien, "Medios pasos Z: 0\n"},
  };
  // Speeds are slider positions: a whole number from 1 to 15 and nothing else,
  // the same rule for both.
  for (const char* velocidad : {"--tool-speed", "--travel-speed"}) {
    for (const std::string& v : {""s, "nan"s, "1e9"s, enorme, "-3"s, "0"s, "16"s, "+"s, "0x10"s, "5 "s, " 5"s})
      casos.push_back({velocidad, v, kSalidaUso, velocidad});
    for (const char* v : {"1", "15"}) casos.push_back({velocidad, v, kSalidaBien, "Final: Grafico Finalizado"});
  }
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PU10,10;\r\nPD20,5;\r\nSP\r\n");
  for (const CasoOpcion& c : casos) {
    SCOPED_TRACE(std::string(c.opcion) + " \"" + c.valor + "\"");
    const std::string eventos = dir.ruta("eventos.txt");
    fs::remove(eventos);
    const prueba::Hijo r = ejecutar({"--port", "sim", "--events", eventos, c.opcion, c.valor, programa});
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, c.estado) << r.salida;
    EXPECT_NE(r.salida.find(c.texto), std::string::npos) << r.salida;
    if (c.estado == kSalidaUso) {
      // Refused before the session: the port was never touched.
      EXPECT_FALSE(fs::exists(eventos));
      continue;
    }
    const std::string registro = leer(eventos);
    const EscriturasDelRegistro w = revisarRegistro(registro);
    EXPECT_EQ(w.error, "");
    esperarReposoAlFinal(w, registro);
    if (c.estado == kSalidaAjuste) {
      EXPECT_EQ(w.total, 4) << registro;  // nothing moved
    }
  }
}

TEST(Hostil, PuertosQueNoSeEnlazanNoEscribenNada) {
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PU10,10;\r\nSP\r\n");
  struct Caso {
    std::string puerto;
    const char* texto;
  } casos[] = {
      {"lib:"s + VELMORA_ADAPTADOR + ":NoSuchSymbol", "no tiene la rutina NoSuchSymbol"},
      {"lib:" + dir.ruta("no-existe.so"), "no se puede cargar la biblioteca"},
      {"lib:" + programa, "no se puede cargar la biblioteca"},  // not a library at all
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.puerto);
    const std::string eventos = dir.ruta("eventos.txt");
    const prueba::Hijo r = ejecutar({"--port", c.puerto, "--events", eventos, programa}, 30);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, kSalidaPuerto) << r.salida;
    EXPECT_NE(r.salida.find(c.texto), std::string::npos) << r.salida;
    EXPECT_EQ(leer(eventos).find("out "), std::string::npos);
  }
}

// A device unplugged at each byte of a session in turn, from the first
// start-up write to the last exit write: the session stops at that byte,
// nothing is tried after it but the two idle writes, and the port's failure
// is the reason given.
TEST(Hostil, PuertoQueFallaEnCadaByte) {
  Carpeta dir;
  OpcionesCorrida op;
  op.programa = dir.escribir("p.cnc", "PU0,0;\r\nPD3,2;\r\nSP\r\nPU5,5;\r\nSP\r\n");
  op.profundidad = "2";
  PuertoGrabador completo;
  const ResultadoCorrida sano = correr(op, &completo);
  ASSERT_EQ(sano.fin, FinCorrida::GraficoFinalizado);
  const auto total = static_cast<int64_t>(completo.escrituras.size());
  ASSERT_GT(total, 20);

  for (int64_t k = 0; k < total; ++k) {
    SCOPED_TRACE("failing from write " + std::to_string(k));
    PuertoGrabador puerto;
    puerto.fallarDesde = k;
    char* texto = nullptr;
    size_t largo = 0;
    std::FILE* errores = open_memstream(&texto, &largo);
    const ResultadoCorrida r = correr(op, &puerto, nullptr, nullptr, errores);
    std::fclose(errores);
    const std::string avisos(texto, largo);
    std::free(texto);

    EXPECT_EQ(r.estado, kSalidaPuerto);
    EXPECT_NE(r.motivo.find("fallo de escritura simulado"), std::string::npos) << r.motivo;
    // What was written is exactly what the sound session wrote up to there.
    ASSERT_EQ(static_cast<int64_t>(puerto.escrituras.size()), k);
    EXPECT_TRUE(std::equal(puerto.escrituras.begin(), puerto.escrituras.end(),
                           completo.escrituras.begin()));
    if (k < 2) {
      // The binding write itself: the session never started.
      EXPECT_EQ(r.fin, FinCorrida::NoEmpezo);
      EXPECT_EQ(puerto.intentos, k + 1);
    } else if (k < total - 2) {
      EXPECT_EQ(r.fin, FinCorrida::Falla);
      EXPECT_EQ(puerto.intentos, k + 1 + 2);
      EXPECT_NE(avisos.find("fallo de escritura simulado"), std::string::npos);
    } else {
      // Only the exit writes fail: the drawing was finished, each is tried.
      EXPECT_EQ(r.fin, FinCorrida::GraficoFinalizado);
      EXPECT_EQ(puerto.intentos, total);
    }
  }
}

// The kernel's parallel-port device that stops answering after a number of
// byte writes, as when the cable is pulled: every later write fails with EIO.
class PpdevDesenchufado final : public LlamadasPpdev {
 public:
  explicit PpdevDesenchufado(int escriturasBuenas) : buenas_(escriturasBuenas) {}
  std::vector<std::string> escritas;  // "888 17" for each byte that reached the lines

  int abrir(const std::string&) override { return 7; }
  int ioctl(int, unsigned long pedido, void* arg) override {
    if (pedido != PPWDATA && pedido != PPWCONTROL) return 0;  // claim, release
    if (static_cast<int>(escritas.size()) >= buenas_) {
      errno = EIO;
      return -1;
    }
    escritas.push_back(std::string(pedido == PPWDATA ? "888 " : "890 ") +
                       std::to_string(*static_cast<unsigned char*>(arg)));
    return 0;
  }
  int cerrar(int) override { return 0; }

 private:
  int buenas_;
};

TEST(Hostil, ErrorDelControladorAMitadDeLaCorridaPorElPuertoReal) {
  Carpeta dir;
  OpcionesCorrida op;
  op.programa = dir.escribir("p.cnc", "PD30,10;\r\nSP\r\n");
  op.profundidad = "3";
  PpdevDesenchufado ppdev(20);  // start-up, the stroke, a few passes
  EntornoPuerto entorno;
  entorno.ppdev = &ppdev;
  PuertoDiferido puerto("ppdev:/dev/parport-prueba", entorno);
  const ResultadoCorrida r = correr(op, &puerto);
  EXPECT_EQ(r.fin, FinCorrida::Falla);
  EXPECT_EQ(r.estado, kSalidaPuerto);
  EXPECT_EQ(r.lineaFalla, 1);
  EXPECT_NE(r.motivo.find("ppdev /dev/parport-prueba"), std::string::npos) << r.motivo;
  EXPECT_NE(r.motivo.find(textoErrno(EIO)), std::string::npos) << r.motivo;
  EXPECT_EQ(ppdev.escritas.size(), 20u);
  std::string registro;
  for (const std::string& e : ppdev.escritas) registro += "out " + e + "\n";
  EXPECT_EQ(revisarRegistro(registro).error, "");
}

std::string svg(const std::string& cuerpo, const char* tamano = "width=\"100mm\" height=\"100mm\"") {
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + tamano + ">" + cuerpo + "</svg>";
}

// What a message may hold: no control byte but the line feed, no number
// of more than 20 digits.
std::string textoInseguro(const std::string& salida) {
  size_t cifras = 0;
  for (size_t i = 0; i < salida.size(); ++i) {
    const auto c = static_cast<unsigned char>(salida[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return "control byte " + std::to_string(c) + " at " + std::to_string(i);
    cifras = (c >= '0' && c <= '9') ? cifras + 1 : 0;
    if (cifras > 20) return "a number of more than 20 digits at " + std::to_string(i);
  }
  return "";
}

struct CasoDibujo {
  const char* nombre;
  std::string archivo;  // its name decides the reader unless --from says
  std::string bytes;
  std::set<int> estados;
  const char* texto;    // in the message of a refusal
};

// Hostile drawing files through velmora-convert: each ends with its status
// and a message, never a crash, a hang or raw bytes of the file on the
// terminal; the earlier program is kept on every refusal, and no temporary
// file is left. Time and peak memory are bounded (checked in the release
// build; the sanitizers only count status and crashes).
void probarDibujos(const std::vector<CasoDibujo>& casos) {
  Carpeta dir;
  const std::string anterior = "PU0,0;\r\nSP\r\n";
  for (const CasoDibujo& c : casos) {
    SCOPED_TRACE(c.nombre);
    dir.escribir(c.archivo, c.bytes);
    dir.escribir("salida.cnc", anterior);
    prueba::Lanzamiento l;
    l.argv = {VELMORA_CONVERT, c.archivo, "-o", "salida.cnc"};
    l.carpeta = dir.ruta("");
    const prueba::Hijo r = prueba::lanzar(l);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.senal, 0);
    EXPECT_TRUE(c.estados.count(r.estado)) << r.estado << "\n" << r.salida.substr(0, 2000);
    EXPECT_NE(r.salida.find(r.estado == kSalidaBien ? "Escrit" : c.texto), std::string::npos)
        << r.salida.substr(0, 2000);
    EXPECT_EQ(textoInseguro(r.salida), "") << r.salida.substr(0, 2000);
    // A refusal is said once.
    if (r.estado != kSalidaBien) {
      EXPECT_EQ(std::count(r.salida.begin(), r.salida.end(), '\n'), 1) << r.salida.substr(0, 2000);
      EXPECT_EQ(leer(dir.ruta("salida.cnc")), anterior);
    }
    for (const auto& e : fs::directory_iterator(dir.ruta(""))) EXPECT_NE(e.path().filename().string()[0], '.');
    if (prueba::kLimitesDeRecursos) {
      EXPECT_LT(r.picoKb, 1024 * 1024) << "peak " << r.picoKb << " KB";
      EXPECT_LT(r.segundos, 60) << r.segundos << " s";
    }
    testing::Test::RecordProperty(std::string("pico_kb_") + c.archivo, std::to_string(r.picoKb));
    std::printf("%-40s %6.2f s %8ld KB estado %d\n", c.nombre, r.segundos, r.picoKb, r.estado);
    fs::remove(dir.ruta(c.archivo));
  }
}

TEST(Hostil, ArchivosDeDibujo) {
  using namespace std::string_literals;
  std::string anidado;
  for (int i = 0; i < 100000; ++i) anidado += "<g>";
  std::string plumas = "IN;";  // 100,000 pens, each drawing one stroke
  for (int i = 1; i <= 100000; ++i)
    plumas += "SP" + std::to_string(i) + ";PU" + std::to_string(i % 1000) + ",0;PD" + std::to_string(i % 1000) + ",10;";
  const std::vector<CasoDibujo> casos = {
      {"an HPGL label with no terminator", "e.plt", "IN;PU0,0;PD400,0;LB" + std::string(200000, 'A'),
       {kSalidaBien, kSalidaDibujo}, "e.plt"},
      {"HPGL label sizes of 1e30, NaN and infinity", "s.plt", "IN;SI1e30,1e30;SInan,nan;SRinf,1;PA0,0;LBA\x03",
       {kSalidaBien}, "s.plt"},
      {"100,000 HPGL pens", "m.plt", plumas, {kSalidaBien}, "m.plt"},
      {"an Excellon format of 0:0", "f.drl", "M48\n;FILE_FORMAT=0:0\nMETRIC\nT1C1.0\n%\nT1\nX100Y100\nM30\n",
       {kSalidaDibujo}, "formato de números imposible"},
      {"empty SVG", "v.svg", "", {kSalidaDibujo}, "v.svg"},
      {"empty HPGL", "v.plt", "", {kSalidaBien, kSalidaDibujo}, "v.plt"},
      {"empty G-code", "v.nc", "", {kSalidaBien, kSalidaDibujo}, "v.nc"},
      {"empty Excellon", "v.drl", "", {kSalidaBien, kSalidaDibujo}, "v.drl"},
      {"binary data as SVG", "b.svg", binario(64 * 1024), {kSalidaDibujo}, "b.svg"},
      {"binary data as HPGL", "b.plt", binario(64 * 1024), {kSalidaBien, kSalidaDibujo}, "b.plt"},
      {"binary data as G-code", "b.nc", binario(64 * 1024), {kSalidaBien, kSalidaDibujo}, "b.nc"},
      {"binary data as Excellon", "b.drl", binario(64 * 1024), {kSalidaBien, kSalidaDibujo}, "b.drl"},
      {"binary data as SVGZ", "b.svgz", binario(64 * 1024), {kSalidaDibujo}, "b.svgz"},
      {"NUL and escape bytes in HPGL", "n.plt", "IN;PU0,0;PD\0\x1b[2J\x07,5;PD40,\0"s, {kSalidaBien, kSalidaDibujo},
       "n.plt"},
      {"a NUL byte where G-code expects a letter", "z.nc", "\0G1 X1\n"s, {kSalidaDibujo}, "'\\x00'"},
      {"60,000 '#' in a G-code number", "h.nc", "G1 X" + std::string(60000, '#') + "1\n", {kSalidaDibujo}, "'#'"},
      {"a radius of 300 digits", "r.nc", "G0 X0 Y0\nG1 Z-1\nG2 X10 Y0 R" + std::string(300, '9') + "\n",
       {kSalidaBien, kSalidaDibujo}, "r.nc"},
      {"an infinite coordinate", "i.svg", svg("<path d=\"M0 0L1e999 5\"/>"), {kSalidaDibujo, kSalidaNoCabe}, "i.svg"},
      // The page clips the lines to what it shows, which converts.
      {"coordinates far beyond reach", "l.svg", svg("<path d=\"M0 0L1e308 1e308L-1e308 0\"/>"),
       {kSalidaBien, kSalidaDibujo, kSalidaNoCabe}, "l.svg"},
      {"groups 100,000 deep", "p.svg", svg(anidado), {kSalidaDibujo}, "p.svg"},
      {"SVGZ of three million empty groups", "g.svgz",
       prueba::gzip("<svg xmlns=\"http://www.w3.org/2000/svg\">", "<g/>", 3000000, "<path d=\"M0 0h10\"/></svg>"),
       {kSalidaBien, kSalidaDibujo}, "g.svgz"},
  };
  probarDibujos(casos);
}

// Regions, font lists and markers whose work once grew with the square of
// their size or without a bound: each converts or is refused within the
// budget.
TEST(Hostil, ArchivosDeDibujoQueAmplifican) {
  std::vector<CasoDibujo> casos;
  for (const prueba::SvgAmplificador& a : prueba::svgAmplificadores()) {
    // 10^8 copies or pieces: refused, the markers before any is drawn.
    const bool marcas = a.archivo == "k.svg", astillas = a.archivo == "a.svg";
    casos.push_back({a.nombre, a.archivo, a.bytes, {marcas || astillas ? kSalidaDibujo : kSalidaBien},
                     marcas ? "marcadores" : astillas ? "puntos" : ""});
  }
  probarDibujos(casos);
}

// The two heaviest, a test of their own so that they run beside the others.
TEST(Hostil, ArchivosDeDibujoGrandes) {
  std::string puntos;  // half a million separate zero-length strokes
  for (int i = 0; i < 500000; ++i) puntos += "M" + std::to_string(i % 997) + " " + std::to_string(i % 991) + "h0";
  const std::vector<CasoDibujo> casos = {
      {"SVGZ unpacking beyond 256 MB", "z.svgz",
       prueba::svgzMasDe256Mb(), {kSalidaDibujo}, "256"},
      {"SVGZ of half a million plunges", "c.svgz",
       prueba::gzip("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"25mm\" height=\"25mm\" "
                    "viewBox=\"0 0 1000 1000\"><path d=\"",
                    puntos, 1, "\"/></svg>"),
       {kSalidaBien, kSalidaDibujo}, "c.svgz"},
  };
  probarDibujos(casos);
}

// A file name is the operator's, but its bytes reach the terminal escaped.
TEST(Hostil, LosNombresConBytesDeControlSeMuestranEscapados) {
  Carpeta dir;
  prueba::Lanzamiento l;
  l.argv = {VELMORA_CONVERT, "no\x1b[2Jexiste.svg"};
  l.carpeta = dir.ruta("");
  const prueba::Hijo r = prueba::lanzar(l);
  EXPECT_EQ(r.estado, kSalidaArchivo);
  EXPECT_NE(r.salida.find("no\\x1B[2Jexiste.svg"), std::string::npos) << r.salida;
  EXPECT_EQ(textoInseguro(r.salida), "");

  // A port named by the profile, with an escape sequence in it: the
  // runner's refusal and summary show it escaped.
  const std::string perfil = dir.escribir("m\x1b[1mq.ini", "[maquina]\npuerto = lib:/no/\x1b[31mx.so\n");
  const std::string programa = dir.escribir("p.cnc", "PU0,0;\r\nSP\r\n");
  setenv("VELMORA_MAQUINA", perfil.c_str(), 1);
  const prueba::Hijo c = ejecutar({"--realtime", programa}, 30);
  unsetenv("VELMORA_MAQUINA");
  EXPECT_EQ(c.estado, kSalidaPuerto) << c.salida;
  EXPECT_NE(c.salida.find("/no/\\x1B[31mx.so"), std::string::npos) << c.salida;
  EXPECT_EQ(textoInseguro(c.salida), "");
}

// Ctrl+C and SIGTERM while velmora-run converts a drawing: it ends with
// 128 + the signal long before the conversion would have.
TEST(Hostil, ElEjecutorParaMientrasConvierte) {
  Carpeta dir;
  const std::string dibujo = dir.escribir("grande.plt", prueba::hpglLargo());
  for (int senal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(senal);
    prueba::Lanzamiento l;
    l.argv = {VELMORA_RUN, "--port", "sim", "--optimize", "best", dibujo};
    l.senal = senal;
    l.msAntesDeSenal = 700;
    const prueba::Hijo r = prueba::lanzar(l);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, 128 + senal) << r.salida;
    if (prueba::kLimitesDeRecursos) {
      EXPECT_LT(r.trasSenalS, 4.0);
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Every signal that would end a run, sent by the port itself at a chosen
// write (the release of Z, in the XY line): the move stops at its next step,
// the idle bytes follow (data first) and nothing else reaches the port, the
// log is kept whole, and the program ends with 128 + the signal.
TEST(Hostil, CadaSenalQueTerminaUnaCorridaDejaLaMaquinaEnReposo) {
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PD400,300;\r\nPU0,0;\r\nSP\r\n");
  const std::string adaptador = std::string("lib:") + VELMORA_ADAPTADOR_SENAL;
  setenv("VELMORA_LOCK_DIR", dir.ruta("").c_str(), 1);
  const int senales[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGALRM,   SIGTERM, SIGUSR1, SIGUSR2,
                         SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGRTMIN + 3};
  for (int senal : senales)
    for (int en : {3, 60}) {
      SCOPED_TRACE(std::string(strsignal(senal)) + " at write " + std::to_string(en));
      const std::string eventos = dir.ruta("e" + std::to_string(senal) + "-" + std::to_string(en) + ".txt");
      setenv("VELMORA_PRUEBA_SENAL", (std::to_string(senal) + ":" + std::to_string(en)).c_str(), 1);
      // Each interrupted job keeps its journal: a folder of its own for each.
      setenv("VELMORA_TRABAJO", dir.ruta("trabajo-" + std::to_string(senal) + "-" + std::to_string(en)).c_str(), 1);
      const prueba::Hijo r =
          ejecutar({"--realtime", "--pacing-us", "0", "--port", adaptador, "--events", eventos, programa}, 60);
      ASSERT_FALSE(r.colgado);
      EXPECT_EQ(r.senal, 0) << r.salida;
      EXPECT_EQ(r.estado, 128 + senal) << r.salida;
      const std::string registro = leer(eventos);
      const EscriturasDelRegistro w = revisarRegistro(registro);
      EXPECT_EQ(w.error, "");
      // At most the step under way when the signal came (a release of Z is
      // no step: the XY step after it still goes out).
      EXPECT_GE(w.total, en + 2) << registro;
      EXPECT_LE(w.total, en + 3) << registro;
      EXPECT_EQ(w.cola, (std::vector<std::pair<int, int>>{{888, 0}, {890, 11}})) << registro;
      EXPECT_NE(r.salida.find("Final: interrumpido"), std::string::npos) << r.salida;
    }
  unsetenv("VELMORA_PRUEBA_SENAL");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// No file of the runner's own the hidden temporary ones of an output left
// behind in `carpeta`.
std::vector<std::string> temporalesEn(const std::string& carpeta) {
  std::vector<std::string> t;
  for (const auto& f : fs::directory_iterator(carpeta))
    if (f.path().filename().string().front() == '.') t.push_back(f.path().filename().string());
  return t;
}

// Outputs that must not be written: a link another user planted, a
// read-only file, a folder, a FIFO (for the picture), a device, one file
// named twice. Each is refused before the run with the file and the cause,
// and nothing of what was there changes.
TEST(Hostil, SalidasQueNoDebenEscribirse) {
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PD40,30;\r\nSP\r\n");
  const std::string guardado = dir.escribir("guardado.txt", "viejo\n");
  const std::string soloLectura = dir.escribir("solo-lectura.txt", "viejo\n");
  ASSERT_EQ(chmod(soloLectura.c_str(), 0444), 0);
  const std::string ajeno = dir.ruta("ajeno.txt");
  ASSERT_EQ(symlink(guardado.c_str(), ajeno.c_str()), 0);
  const bool comoRoot = geteuid() == 0;
  if (comoRoot) {
    ASSERT_EQ(lchown(ajeno.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(mkdir(dir.ruta("carpeta").c_str(), 0755), 0);
  const std::string tubo = dir.ruta("tubo");
  ASSERT_EQ(mkfifo(tubo.c_str(), 0600), 0);
  const std::string mismo = dir.ruta("mismo.txt");

  struct Caso {
    std::vector<std::string> opciones;
    std::string texto;
  };
  std::vector<Caso> casos = {
      {{"--events", soloLectura}, "es de solo lectura (modo 0444)"},
      {{"--png", soloLectura}, "es de solo lectura (modo 0444)"},
      {{"--events", dir.ruta("carpeta")}, "es una carpeta"},
      {{"--png", dir.ruta("carpeta")}, "es una carpeta"},
      {{"--png", tubo}, "es una tubería (FIFO), no un archivo normal"},
      {{"--events", "/dev/full"}, "es un dispositivo"},
      {{"--events", mismo, "--png", mismo}, "es el mismo archivo que " + mismo},
      {{"--events", guardado, "--png", dir.ruta("./guardado.txt")}, "es el mismo archivo que " + guardado},
  };
  if (comoRoot) {
    casos.push_back({{"--events", ajeno}, "es un enlace simbólico de otro usuario (uid 65534)"});
    casos.push_back({{"--png", ajeno}, "es un enlace simbólico de otro usuario (uid 65534)"});
  }
  for (const Caso& caso : casos) {
    std::vector<std::string> argumentos = {"--port", "sim"};
    argumentos.insert(argumentos.end(), caso.opciones.begin(), caso.opciones.end());
    argumentos.push_back(programa);
    SCOPED_TRACE(argumentos[3]);
    const prueba::Hijo r = ejecutar(argumentos, 30);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, kSalidaEscritura) << r.salida;
    EXPECT_NE(r.salida.find(caso.texto), std::string::npos) << r.salida;
    EXPECT_EQ(leer(guardado), "viejo\n");
    EXPECT_EQ(leer(soloLectura), "viejo\n");
    EXPECT_FALSE(fs::exists(mismo));
    EXPECT_EQ(temporalesEn(dir.ruta("")), std::vector<std::string>{});
  }

  // The converter's program goes through the same rule.
  const std::string dibujo = dir.escribir("d.plt", "IN;SP1;PU0,0;PD400,0;");
  std::vector<std::pair<std::string, std::string>> programas = {
      {soloLectura, "es de solo lectura (modo 0444)"}, {tubo, "es una tubería (FIFO), no un archivo normal"}};
  if (comoRoot) programas.push_back({ajeno, "es un enlace simbólico de otro usuario (uid 65534)"});
  for (const auto& [salida, texto] : programas) {
    SCOPED_TRACE("velmora-convert -o " + salida);
    prueba::Lanzamiento l;
    l.argv = {VELMORA_CONVERT, dibujo, "-o", salida};
    l.segundosMaximos = 30;
    const prueba::Hijo r = prueba::lanzar(l);
    ASSERT_FALSE(r.colgado);
    EXPECT_EQ(r.estado, kSalidaEscritura) << r.salida;
    EXPECT_NE(r.salida.find(texto), std::string::npos) << r.salida;
    EXPECT_EQ(leer(guardado), "viejo\n");
    EXPECT_EQ(leer(soloLectura), "viejo\n");
    EXPECT_EQ(temporalesEn(dir.ruta("")), std::vector<std::string>{});
  }

  // A link of the user's own is the user's choice: the file it names is
  // replaced and the link stays.
  const std::string propio = dir.ruta("propio.txt");
  ASSERT_EQ(symlink("destino.txt", propio.c_str()), 0);
  const prueba::Hijo r = ejecutar({"--port", "sim", "--events", propio, programa}, 30);
  EXPECT_EQ(r.estado, kSalidaBien) << r.salida;
  EXPECT_TRUE(fs::is_symlink(propio));
  EXPECT_EQ(leer(dir.ruta("destino.txt")).rfind("out 888 0\nout 890 11\n", 0), 0u);
}

// Outputs that fail while written: the picture over a file-size limit, the
// summary on a full device. The old file stays whole, no part of the new
// one is left, and the program says so with a failing status.
TEST(Hostil, LasSalidasQueFallanDejanEnteroElArchivoAnterior) {
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PD400,300;\r\nSP\r\n");
  const std::string imagen = dir.escribir("dibujo.png", "viejo\n");
  const std::string eventos = dir.escribir("eventos.txt", "viejo\n");
  // Each names the limit as its cause, the log's too, whose stream is
  // written piecemeal through the run.
  for (const auto& [opcion, archivo, texto] :
       {std::tuple{"--png", imagen, "no se puede escribir " + imagen},
        std::tuple{"--events", eventos, "no se puede escribir el registro " + eventos}}) {
    SCOPED_TRACE(opcion);
    prueba::Lanzamiento l;
    l.argv = {VELMORA_RUN, "--port", "sim", opcion, archivo, programa};
    l.limiteArchivo = 64;
    l.segundosMaximos = 30;
    const prueba::Hijo r = prueba::lanzar(l);
    ASSERT_FALSE(r.colgado);
    EXPECT_NE(r.estado, kSalidaBien) << r.salida;
    EXPECT_NE(r.salida.find(texto + ": " + textoErrno(EFBIG, Operacion::Escribir)), std::string::npos) << r.salida;
    EXPECT_EQ(leer(archivo), "viejo\n");
    EXPECT_EQ(temporalesEn(dir.ruta("")), std::vector<std::string>{});
  }

  std::string salida;
  EXPECT_EQ(prueba::ejecutarOrden("(" + std::string(VELMORA_RUN) + " --port sim " + programa + " >/dev/full)", salida),
            kSalidaEscritura);
  EXPECT_NE(salida.find("no se puede escribir el resumen en la salida estándar"), std::string::npos) << salida;
  // The converter's summary goes to the error output: there too.
  const std::string dibujo = dir.escribir("d.plt", "IN;SP1;PU0,0;PD400,0;");
  EXPECT_EQ(prueba::ejecutarOrden("(" + std::string(VELMORA_CONVERT) + " " + dibujo + " -o " + dir.ruta("d.cnc") +
                                      " 2>/dev/full)",
                                  salida),
            kSalidaEscritura);
}

// The event log on a FIFO is a live stream: with a reader it gets the whole
// log; with none yet, the wait for one ends on Ctrl+C at once.
TEST(Hostil, RegistroDeEventosEnUnaFifo) {
  Carpeta dir;
  const std::string programa = dir.escribir("p.cnc", "PD40,30;\r\nSP\r\n");
  const std::string tubo = dir.ruta("tubo");
  ASSERT_EQ(mkfifo(tubo.c_str(), 0600), 0);
  std::string leido;
  std::thread lector([&] {
    const int fd = ::open(tubo.c_str(), O_RDONLY | O_CLOEXEC);
    char b[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, b, sizeof b)) > 0;) leido.append(b, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
  });
  const prueba::Hijo r = ejecutar({"--port", "sim", "--events", tubo, programa}, 30);
  lector.join();
  EXPECT_EQ(r.estado, kSalidaBien) << r.salida;
  EXPECT_EQ(leido.rfind("out 888 0\nout 890 11\n", 0), 0u) << leido;
  EXPECT_TRUE(fs::is_fifo(tubo));

  prueba::Lanzamiento l;
  l.argv = {VELMORA_RUN, "--port", "sim", "--events", tubo, programa};
  l.senal = SIGINT;
  l.msAntesDeSenal = 100;
  l.segundosMaximos = 30;
  const prueba::Hijo sinLector = prueba::lanzar(l);
  ASSERT_FALSE(sinLector.colgado);
  EXPECT_EQ(sinLector.estado, 128 + SIGINT) << sinLector.salida;
  EXPECT_LT(sinLector.trasSenalS, 2.0);
}

}  // namespace
}  // namespace velmora
