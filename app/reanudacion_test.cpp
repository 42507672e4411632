// A real-time job killed at a chosen port write and taken up again with
// --resume: the points of the two runs join into the uninterrupted run's,
// no coil pattern jumps; and every journal --resume must not trust is
// refused or kept aside.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/prueba_proceso.h"
#include "app/salidas.h"
#include "engine/construccion_prueba.h"
#include "engine/diario_trabajo.h"
#include "engine/dobles_prueba.h"
#include "port/puerto.h"

namespace velmora {
namespace {

// A lopsided drawing: strokes of every slope, a plunge of 7 half-steps and
// its lift, a travel with the tool up in the middle.
constexpr const char* kPrograma =
    "PU12,5;\r\nPD131,47;\r\nPD40,93;\r\nPU205,14;\r\nPD219,61;\r\nPD150,66;\r\nPU3,2;\r\nSP\r\n";
const std::vector<std::string> kOpciones = {"--realtime", "--pacing-us", "0", "--depth", "7", "--tool-speed",
                                            "9"};

struct Marcha {
  prueba::Hijo hijo;
  std::vector<EscrituraPuerto> escrituras;  // as the port took them
  std::vector<std::string> eventos;   // the event log's lines
};

class Reanudacion : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = carpeta_.escribir("tablero.cnc", kPrograma);
    ::setenv("VELMORA_LOCK_DIR", carpeta_.ruta().c_str(), 1);
    diario("diario");
  }
  void TearDown() override { ::unsetenv("VELMORA_MAQUINA"); }
  // The journal's folder for what follows.
  void diario(const std::string& nombre) {
    trabajo_ = carpeta_.ruta(nombre);
    ::setenv("VELMORA_TRABAJO", trabajo_.c_str(), 1);
  }
  // velmora-run on the cutting adapter, ended at write `corte` (0 never).
  Marcha correr(std::vector<std::string> extra, long corte = 0) {
    const std::string escrituras = carpeta_.ruta("escrituras.txt"), eventos = carpeta_.ruta("eventos.txt");
    std::remove(escrituras.c_str());
    std::remove(eventos.c_str());
    ::setenv("VELMORA_PRUEBA_ESCRITURAS", escrituras.c_str(), 1);
    ::setenv("VELMORA_PRUEBA_CORTE", std::to_string(corte).c_str(), 1);
    prueba::Lanzamiento l;
    l.argv = {VELMORA_RUN, "--port", std::string("lib:") + VELMORA_ADAPTADOR_CORTE, "--events", eventos};
    l.argv.insert(l.argv.end(), opciones_.begin(), opciones_.end());
    l.argv.insert(l.argv.end(), extra.begin(), extra.end());
    l.argv.push_back(programa_);
    Marcha m;
    m.hijo = prueba::lanzar(l);
    std::istringstream w(prueba::leer(escrituras));
    for (unsigned p, b; w >> p >> b;) m.escrituras.push_back({static_cast<uint16_t>(p), static_cast<uint8_t>(b)});
    std::istringstream e(prueba::leer(eventos));
    for (std::string linea; std::getline(e, linea);) m.eventos.push_back(linea);
    return m;
  }
  std::string rutaDiario() const {
    return trabajo_ + "/" + clave() + ".trabajo";
  }
  static std::string clave() { return clavePuerto(std::string("lib:") + VELMORA_ADAPTADOR_CORTE); }

  prueba::Carpeta carpeta_;
  std::string programa_, trabajo_;
  std::vector<std::string> opciones_ = kOpciones;
};

// The point lines of a log, and for each the number of port writes before it.
std::vector<std::pair<size_t, std::string>> puntos(const std::vector<std::string>& eventos) {
  std::vector<std::pair<size_t, std::string>> r;
  size_t salidas = 0;
  for (const std::string& e : eventos) {
    if (e.rfind("out ", 0) == 0) ++salidas;
    if (e.rfind("point ", 0) == 0) r.emplace_back(salidas, e);
  }
  return r;
}

// The uninterrupted run's point lines; and those of a run killed at write k
// (the points of its first k - 1 writes) followed by the resumed run's.
std::vector<std::string> lineasDe(const std::vector<std::pair<size_t, std::string>>& todos) {
  std::vector<std::string> r;
  for (const auto& [antes, p] : todos) r.push_back(p);
  return r;
}
std::vector<std::string> juntarCorte(const std::vector<std::pair<size_t, std::string>>& todos, long k,
                                     const std::vector<std::string>& eventosSeguida) {
  std::vector<std::string> r;
  for (const auto& [antes, p] : todos)
    if (antes < static_cast<size_t>(k)) r.push_back(p);
  for (const auto& [antes, p] : puntos(eventosSeguida)) r.push_back(p);
  return r;
}

TEST_F(Reanudacion, MatadaEnCualquierEscrituraYReanudadaDaElDibujoSinInterrupcion) {
  const Marcha entera = correr({});
  ASSERT_EQ(entera.hijo.estado, kSalidaBien) << entera.hijo.salida;
  const auto todos = puntos(entera.eventos);
  const size_t total = entera.escrituras.size();
  ASSERT_GT(total, 400u);
  ASSERT_GT(todos.size(), 300u);
  // 20 write numbers from a fixed seed, past the start-up's two and before
  // the exit's two (once the job has ended its journal is cleared).
  std::set<long> cortes;
  for (unsigned semilla = 20240601u; cortes.size() < 20;) {
    semilla = semilla * 1103515245u + 12345u;
    cortes.insert(3 + static_cast<long>((semilla >> 8) % (total - 4)));
  }
  for (const long k : cortes) {
    SCOPED_TRACE("cut at write " + std::to_string(k));
    diario("diario-" + std::to_string(k));
    const Marcha cortada = correr({}, k);
    ASSERT_EQ(cortada.hijo.senal, SIGKILL) << cortada.hijo.salida;
    ASSERT_EQ(cortada.escrituras.size(), static_cast<size_t>(k - 1));
    ASSERT_TRUE(std::equal(cortada.escrituras.begin(), cortada.escrituras.end(), entera.escrituras.begin()));
    const Marcha seguida = correr({"--resume"});
    ASSERT_EQ(seguida.hijo.estado, kSalidaBien) << seguida.hijo.salida;
    EXPECT_NE(seguida.hijo.salida.find("Se reanuda: Trabajo interrumpido: tablero.cnc, línea "), std::string::npos)
        << seguida.hijo.salida;
    // The killed run drew the points of its first k - 1 writes; the resumed
    // run draws the rest, none twice and none left out.
    EXPECT_EQ(juntarCorte(todos, k, seguida.eventos), lineasDe(todos));
    // What the motors saw across the cut never jumps a half-step.
    std::vector<EscrituraPuerto> vistas = cortada.escrituras;
    vistas.insert(vistas.end(), seguida.escrituras.begin(), seguida.escrituras.end());
    EXPECT_TRUE(revisarBobinas(vistas).empty());
    // Ended well: nothing is left to resume.
    const Marcha otra = correr({"--resume"});
    EXPECT_EQ(otra.hijo.estado, kSalidaUso);
    EXPECT_NE(otra.hijo.salida.find("no hay un trabajo interrumpido"), std::string::npos) << otra.hijo.salida;
  }
}

// A drawing of more lines than one load takes runs part after part; a job
// killed in its second part and resumed goes on in that part: the points of
// the two runs join into the uninterrupted run's.
TEST_F(Reanudacion, MatadaEnLaSegundaParteDeUnDibujoYReanudada) {
  // A zigzag of 33,000 corners, one line each: two parts.
  std::string hpgl = "IN;PU0,0;PD";
  for (int i = 1, x = 0, y = 0; i <= 33000; ++i) {
    (i % 2 ? x : y) += 2;
    hpgl += std::to_string(x) + "," + std::to_string(y) + (i < 33000 ? "," : ";PU0,0;");
  }
  programa_ = carpeta_.escribir("zigzag.plt", hpgl);
  // The uninterrupted run in machine time: the same writes and points, with
  // no wait for the first part's real time.
  opciones_ = {"--pacing-us", "0", "--depth", "7", "--tool-speed", "9"};
  const Marcha entera = correr({});
  opciones_ = kOpciones;
  ASSERT_EQ(entera.hijo.estado, kSalidaBien) << entera.hijo.salida;
  ASSERT_NE(entera.hijo.salida.find("Se ejecutan las 2 partes"), std::string::npos) << entera.hijo.salida;
  const auto todos = puntos(entera.eventos);
  // The second part's points: after the longest stretch with none, where
  // the first part goes back to the origin and the second comes out again.
  size_t desde = 1;
  for (size_t i = 1; i < todos.size(); ++i)
    if (todos[i].first - todos[i - 1].first > todos[desde].first - todos[desde - 1].first) desde = i;
  const size_t primera = todos[desde].first, ultima = todos.back().first;
  ASSERT_GT(ultima, primera + 100);
  // One cut from a fixed seed: each run through the first part takes its
  // lines' real time.
  const unsigned semilla = 20250117u * 1103515245u + 12345u;
  const long k = static_cast<long>(primera + 1 + (semilla >> 8) % (ultima - primera));
  SCOPED_TRACE("cut at write " + std::to_string(k));
  diario("partes-" + std::to_string(k));
  const Marcha cortada = correr({}, k);
  ASSERT_EQ(cortada.hijo.senal, SIGKILL) << cortada.hijo.salida;
  const Marcha seguida = correr({"--resume"});
  ASSERT_EQ(seguida.hijo.estado, kSalidaBien) << seguida.hijo.salida;
  // Compared whole, not printed whole: tens of thousands of lines.
  const std::vector<std::string> juntos = juntarCorte(todos, k, seguida.eventos), esperados = lineasDe(todos);
  EXPECT_EQ(juntos.size(), esperados.size());
  EXPECT_TRUE(juntos == esperados);
}

// What a register's motor sees: its patterns in order, a pattern written
// again (the coils energised anew) and the idle bytes left out.
std::vector<int> pasosVistos(const std::vector<EscrituraPuerto>& w, uint16_t puerto, uint8_t reposo) {
  std::vector<int> r;
  for (const EscrituraPuerto& e : w)
    if (e.puerto == puerto && e.byte != reposo && (r.empty() || r.back() != e.byte)) r.push_back(e.byte);
  return r;
}

// Cut, resumed and cut again, then resumed to the end: both motors see the
// uninterrupted run's steps, none repeated and none left out.
TEST_F(Reanudacion, CortadaDosVecesLosMotoresVenLosPasosSinInterrupcion) {
  const Marcha entera = correr({});
  ASSERT_EQ(entera.hijo.estado, kSalidaBien) << entera.hijo.salida;
  const size_t total = entera.escrituras.size();
  unsigned semilla = 77u;
  for (int caso = 0; caso < 5; ++caso) {
    semilla = semilla * 1103515245u + 12345u;
    const long k1 = 3 + static_cast<long>((semilla >> 8) % (total / 2));
    semilla = semilla * 1103515245u + 12345u;
    const long k2 = 4 + static_cast<long>((semilla >> 8) % ((total - static_cast<size_t>(k1)) / 2));
    SCOPED_TRACE("cuts at write " + std::to_string(k1) + ", then " + std::to_string(k2));
    diario("dos-cortes-" + std::to_string(caso));
    const Marcha a = correr({}, k1);
    ASSERT_EQ(a.hijo.senal, SIGKILL);
    const Marcha b = correr({"--resume"}, k2);
    ASSERT_EQ(b.hijo.senal, SIGKILL) << b.hijo.salida;
    const Marcha c = correr({"--resume"});
    ASSERT_EQ(c.hijo.estado, kSalidaBien) << c.hijo.salida;
    std::vector<EscrituraPuerto> vistas = a.escrituras;
    vistas.insert(vistas.end(), b.escrituras.begin(), b.escrituras.end());
    vistas.insert(vistas.end(), c.escrituras.begin(), c.escrituras.end());
    EXPECT_EQ(pasosVistos(vistas, kPuertoDatos, kReposoDatos), pasosVistos(entera.escrituras, kPuertoDatos, kReposoDatos));
    EXPECT_EQ(pasosVistos(vistas, kPuertoControl, kReposoControl),
              pasosVistos(entera.escrituras, kPuertoControl, kReposoControl));
    EXPECT_TRUE(revisarBobinas(vistas).empty());
  }
}

// The XY passes of a log: for each, the number of its data-port write
// counted among all the writes, and the wait after it (its point between
// them); the Z strokes' and the ticks' waits left out.
struct PasadaXY {
  long escritura;
  int espera;
};
std::vector<PasadaXY> pasadasConEspera(const std::vector<std::string>& eventos) {
  const std::string datos = "out " + std::to_string(kPuertoDatos) + " ";
  std::vector<PasadaXY> r;
  long escritas = 0;
  bool trasDatos = false;
  for (const std::string& e : eventos) {
    if (e.rfind("wait ", 0) == 0 && trasDatos) r.push_back({escritas, std::stoi(e.substr(5))});
    if (e.rfind("out ", 0) == 0) ++escritas;
    if (e.rfind("point ", 0) != 0) trasDatos = e.rfind(datos, 0) == 0;
  }
  return r;
}

// Under the acceleration ramp a move cut while cruising goes on from rest
// when resumed: its remaining passes climb again from the start rate, the
// same climb the move began with, never straight at the cruise speed.
TEST_F(Reanudacion, ConRampaElMovimientoReanudadoArrancaDesdeElRitmoDeArranque) {
  // 1000 half-steps/s at a 10 us pacing unit: waits of 100 units.
  constexpr int kEsperaArranque = 100;
  ::setenv("VELMORA_MAQUINA",
           carpeta_.escribir("maquina.ini", "[maquina]\nunidades_por_mm = 40\narranque_medios_pasos_s = 1000\n"
                                            "aceleracion_medios_pasos_s2 = 50000\nrampa = si\n")
               .c_str(),
           1);
  programa_ = carpeta_.escribir("recta.cnc", "PU0,0;\r\nPD400,0;\r\nPU0,0;\r\nSP\r\n");
  opciones_ = {"--realtime", "--pacing-us", "10", "--depth", "7"};
  const Marcha entera = correr({});
  ASSERT_EQ(entera.hijo.estado, kSalidaBien) << entera.hijo.salida;
  const std::vector<PasadaXY> xy = pasadasConEspera(entera.eventos);
  ASSERT_GT(xy.size(), 700u);
  const int crucero = std::min_element(xy.begin(), xy.end(), [](const PasadaXY& a, const PasadaXY& b) {
                        return a.espera < b.espera;
                      })->espera;
  // The stroke's climb: its waits from the start rate's down to the cruise's.
  size_t llega = 0;
  while (xy[llega].espera != crucero) ++llega;
  size_t sale = llega;
  while (sale > 0 && xy[sale - 1].espera > xy[sale].espera) --sale;
  std::vector<int> subida;
  for (size_t i = sale; i <= llega; ++i) subida.push_back(xy[i].espera);
  ASSERT_GT(subida.size(), 5u);
  ASSERT_EQ(subida.front(), kEsperaArranque);
  // Cuts at a pass of a cruising move, cruise before it and more than a
  // climb of cruise still ahead in the same move.
  const size_t adelante = 2 * subida.size();
  std::vector<long> crucando;
  for (size_t j = 1; j + adelante < xy.size(); ++j) {
    bool enCrucero = xy[j - 1].espera == crucero;
    for (size_t m = 0; m <= adelante; ++m)
      enCrucero = enCrucero && xy[j + m].espera == crucero &&
                  xy[j + m].escritura == xy[j].escritura + static_cast<long>(m);
    if (enCrucero) crucando.push_back(xy[j].escritura);
  }
  ASSERT_GT(crucando.size(), 100u);
  unsigned semilla = 4093u;
  for (int caso = 0; caso < 3; ++caso) {
    semilla = semilla * 1103515245u + 12345u;
    const long k = crucando[(semilla >> 8) % crucando.size()];
    SCOPED_TRACE("cut at write " + std::to_string(k));
    diario("rampa-" + std::to_string(k));
    const Marcha cortada = correr({}, k);
    ASSERT_EQ(cortada.hijo.senal, SIGKILL) << cortada.hijo.salida;
    const Marcha seguida = correr({"--resume"});
    ASSERT_EQ(seguida.hijo.estado, kSalidaBien) << seguida.hijo.salida;
    std::vector<int> primeras;
    for (const PasadaXY& p : pasadasConEspera(seguida.eventos))
      if (primeras.size() < subida.size()) primeras.push_back(p.espera);
    EXPECT_EQ(primeras, subida);
  }
}

TEST_F(Reanudacion, LoQueNoSePuedeReanudarSeRechazaYElDiarioSeConserva) {
  const Marcha cortada = correr({}, 300);
  ASSERT_EQ(cortada.hijo.senal, SIGKILL);
  const std::string guardado = prueba::leer(rutaDiario());
  struct Caso {
    const char* nombre;
    std::vector<std::string> extra;
    std::string programa;  // "" keeps it
    const char* dice;
  } casos[] = {
      {"a new run over the interrupted job", {}, "", "Trabajo interrumpido: tablero.cnc, línea "},
      {"other options", {"--resume", "--scale", "2"}, "", "--scale \"2\" (el trabajo tenía \"1\")"},
      {"a changed program", {"--resume"}, std::string(kPrograma) + "PD1,1;\r\n", "no es el del trabajo interrumpido"},
      {"the same boot from a line", {"--resume", "--start-line", "3"}, "", "sin --start-line"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    carpeta_.escribir("tablero.cnc", c.programa.empty() ? kPrograma : c.programa);
    const Marcha m = correr(c.extra);
    EXPECT_EQ(m.hijo.estado, kSalidaUso) << m.hijo.salida;
    EXPECT_NE(m.hijo.salida.find(c.dice), std::string::npos) << m.hijo.salida;
    EXPECT_TRUE(m.escrituras.empty());  // refused before any byte
    EXPECT_EQ(prueba::leer(rutaDiario()), guardado);
  }
  carpeta_.escribir("tablero.cnc", kPrograma);

  // After a reboot the position is lost: only a start from a line.
  {
    std::string error;
    auto d = DiarioTrabajo::abrir(trabajo_, clave() + ".trabajo", error);
    ASSERT_TRUE(d) << error;
    TrabajoLeido l = d->leido();
    ASSERT_EQ(l.estado, EstadoDiario::Valido);
    l.cabecera.arranque = "otro-arranque";
    ASSERT_TRUE(d->empezar(l.cabecera, error)) << error;
    d->guardar(l.instante);
    for (int64_t i = 0; i < l.escrituras; ++i) d->escritura();
  }
  const Marcha exacta = correr({"--resume"});
  EXPECT_EQ(exacta.hijo.estado, kSalidaUso);
  EXPECT_NE(exacta.hijo.salida.find("Tome el origen sobre una marca y reanude desde la línea"), std::string::npos)
      << exacta.hijo.salida;
  const Marcha desdeLinea = correr({"--resume", "--start-line", "4"});
  EXPECT_EQ(desdeLinea.hijo.estado, kSalidaBien) << desdeLinea.hijo.salida;

  // --new-job gives the interrupted job up; the run that ends clears it.
  ASSERT_EQ(correr({}, 300).hijo.senal, SIGKILL);
  EXPECT_EQ(correr({"--new-job"}).hijo.estado, kSalidaBien);
  EXPECT_EQ(correr({}).hijo.estado, kSalidaBien);
}

TEST_F(Reanudacion, UnDiarioMaloSeApartaYUnoQueNoSePuedeEscribirParaLaCorrida) {
  std::filesystem::create_directories(trabajo_);
  const std::string basura(8576, 'x');
  carpeta_.escribir("diario/" + clave() + ".trabajo", basura);
  const Marcha m = correr({});
  EXPECT_EQ(m.hijo.estado, kSalidaBien) << m.hijo.salida;
  EXPECT_NE(m.hijo.salida.find("queda aparte como"), std::string::npos) << m.hijo.salida;
  EXPECT_EQ(prueba::leer(rutaDiario() + ".malo"), basura);
  EXPECT_EQ(correr({"--resume"}).hijo.estado, kSalidaUso);

  // A file where the journal's folder should be.
  carpeta_.escribir("no-carpeta", "");
  diario("no-carpeta");
  const Marcha sinDiario = correr({});
  EXPECT_EQ(sinDiario.hijo.estado, kSalidaEscritura);
  EXPECT_NE(sinDiario.hijo.salida.find("no se puede escribir el diario del trabajo"), std::string::npos)
      << sinDiario.hijo.salida;
  EXPECT_TRUE(sinDiario.escrituras.empty());
  EXPECT_EQ(correr({"--no-journal"}).hijo.estado, kSalidaBien);
}

}  // namespace
}  // namespace velmora
