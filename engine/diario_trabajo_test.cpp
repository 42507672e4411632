// The job journal's file: what one run stores is read back, a torn or
// foreign file is told apart and kept aside, and the file is opened only as
// the user's own regular file.
#include "engine/diario_trabajo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/carpeta_prueba.h"
#include "engine/dobles_prueba.h"
#include "engine/modelos_memoria.h"
#include "engine/sesion.h"

namespace velmora {
namespace {

constexpr size_t kCabecera = 8192;
constexpr size_t kRanura = sizeof(DiarioTrabajo::Ranura);

CabeceraTrabajo cabeceraDePrueba() {
  CabeceraTrabajo c;
  c.programa = "/tmp/tablero con espacios.cnc";
  c.hash = 0x0123456789ABCDEFull;
  c.opciones = "escala=2\nprofundidad=35\n";
  c.arranque = "8d1c6a52-0f2e-4c8e-9d55-3a1b2c3d4e5f";
  c.lineas = 812;
  return c;
}

InstanteTrabajo instante(float x, int32_t indice) {
  EstadoMaquina e;
  e.posX = x;
  e.posY = 7.25f;
  e.destinoX = 300;
  e.destinoY = 41;
  e.distX = 299;
  e.distY = 33.75f;
  e.pasoY = 0.11287625f;
  e.pasoX = 1;
  e.plumaAbajo = -1;
  e.faseX = 5;
  e.faseY = 7;
  e.posZ = 35;
  e.profundidad = 35;
  e.escala = 2;
  e.comando = "PD";
  InstanteTrabajo i = instanteDe(e, EtapaTrabajo::EnMovimiento, indice, 0);
  std::strcpy(i.herramienta, "T2 0.80 mm");
  return i;
}

// Writes a journal of two moments: the first with 2 writes after it, the
// second with 5.
void escribirDosMomentos(const prueba::Carpeta& c) {
  std::string error;
  auto d = DiarioTrabajo::abrir(c.ruta(), "diario", error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->leido().estado, EstadoDiario::Ninguno);
  ASSERT_TRUE(d->empezar(cabeceraDePrueba(), error)) << error;
  d->guardar(instante(1, 3));
  d->escritura();
  d->escritura();
  d->guardar(instante(9, 4));
  for (int k = 0; k < 5; ++k) d->escritura();
}

TrabajoLeido leerDe(const prueba::Carpeta& c) {
  std::string error;
  auto d = DiarioTrabajo::abrir(c.ruta(), "diario", error);
  EXPECT_TRUE(d) << error;
  return d ? d->leido() : TrabajoLeido{};
}

void cambiarBytes(const std::string& ruta, size_t desde, const std::string& bytes) {
  std::fstream f(ruta, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(desde));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(DiarioTrabajo, SeReleenElUltimoMomentoYSusEscrituras) {
  prueba::Carpeta c;
  escribirDosMomentos(c);
  const TrabajoLeido l = leerDe(c);
  ASSERT_EQ(l.estado, EstadoDiario::Valido) << l.defecto;
  EXPECT_EQ(l.cabecera.programa, cabeceraDePrueba().programa);
  EXPECT_EQ(l.cabecera.hash, cabeceraDePrueba().hash);
  EXPECT_EQ(l.cabecera.opciones, cabeceraDePrueba().opciones);
  EXPECT_EQ(l.cabecera.arranque, cabeceraDePrueba().arranque);
  EXPECT_EQ(l.cabecera.lineas, 812);
  const InstanteTrabajo guardado = instante(9, 4);
  EXPECT_EQ(std::memcmp(&l.instante, &guardado, sizeof(InstanteTrabajo)), 0);
  EXPECT_EQ(l.escrituras, 5);
  EstadoMaquina e;
  aplicarInstante(l.instante, e);
  EXPECT_EQ(e.comando, "PD");
  EXPECT_EQ(e.pasoY, 0.11287625f);
  EXPECT_EQ(e.posZ, 35);
  EXPECT_STREQ(l.instante.herramienta, "T2 0.80 mm");
}

// Which slot holds the newer moment depends on how many were stored; the
// damage is done to the newer one.
size_t ranuraNueva() { return kCabecera + 1 * kRanura; }
// The run's write count, after the two slots.
constexpr size_t kCuenta = kCabecera + 2 * kRanura;
std::string palabra(uint64_t n) { return std::string(reinterpret_cast<const char*>(&n), 8); }

TEST(DiarioTrabajo, UnArchivoCortadoODanadoSeDistingue) {
  struct Caso {
    const char* nombre;
    std::function<void(const std::string&)> danar;
    EstadoDiario estado;
    float posX;          // the moment read, when valid
    int64_t escrituras;  // and its writes
  } casos[] = {
      {"intact", [](const std::string&) {}, EstadoDiario::Valido, 9, 5},
      {"the newer moment torn: the older one, with the writes since it",
       [](const std::string& r) { cambiarBytes(r, ranuraNueva() + 20, "\x55"); }, EstadoDiario::Valido, 1, 7},
      {"a count past the move's writes: the writes made after it",
       [](const std::string& r) { cambiarBytes(r, kCuenta, palabra(2 + 40)); }, EstadoDiario::Valido, 9, 40},
      {"a count below the one its moment began with",
       [](const std::string& r) { cambiarBytes(r, kCuenta, palabra(1)); }, EstadoDiario::Malo, 0, 0},
      {"an older layout", [](const std::string& r) { cambiarBytes(r, 8, std::string("\x01\0\0\0", 4)); },
       EstadoDiario::Malo, 0, 0},
      {"both moments torn", [](const std::string& r) {
         cambiarBytes(r, kCabecera + 20, "\x55");
         cambiarBytes(r, ranuraNueva() + 20, "\x55");
       }, EstadoDiario::Malo, 0, 0},
      {"the header damaged", [](const std::string& r) { cambiarBytes(r, 30, "x"); }, EstadoDiario::Malo, 0, 0},
      {"cut short", [](const std::string& r) { ::truncate(r.c_str(), 5000); }, EstadoDiario::Malo, 0, 0},
      {"another program's file", [](const std::string& r) { cambiarBytes(r, 0, "SQLite f"); },
       EstadoDiario::Malo, 0, 0},
      {"empty: no job", [](const std::string& r) { ::truncate(r.c_str(), 0); }, EstadoDiario::Ninguno, 0, 0},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    prueba::Carpeta c;
    escribirDosMomentos(c);
    k.danar(c.ruta("diario"));
    const TrabajoLeido l = leerDe(c);
    EXPECT_EQ(l.estado, k.estado) << l.defecto;
    if (k.estado == EstadoDiario::Malo) {
      EXPECT_FALSE(l.defecto.empty());
    }
    if (k.estado != EstadoDiario::Valido) continue;
    EXPECT_EQ(l.instante.posX, k.posX);
    EXPECT_EQ(l.escrituras, k.escrituras);
  }
}

TEST(DiarioTrabajo, UnArchivoMaloSeApartaYUnoVaciadoNoTieneTrabajo) {
  prueba::Carpeta c;
  escribirDosMomentos(c);
  cambiarBytes(c.ruta("diario"), 0, "GARBAGE!");
  const std::string antes = prueba::leer(c.ruta("diario"));
  {
    std::string error;
    auto d = DiarioTrabajo::abrir(c.ruta(), "diario", error);
    ASSERT_TRUE(d) << error;
    ASSERT_EQ(d->leido().estado, EstadoDiario::Malo);
    ASSERT_TRUE(d->apartar(error)) << error;
    EXPECT_EQ(prueba::leer(c.ruta("diario.malo")), antes);
    ASSERT_TRUE(d->empezar(cabeceraDePrueba(), error)) << error;
    d->guardar(instante(3, 1));
  }
  EXPECT_EQ(leerDe(c).estado, EstadoDiario::Valido);
  {
    std::string error;
    auto d = DiarioTrabajo::abrir(c.ruta(), "diario", error);
    ASSERT_TRUE(d) << error;
    d->borrar();
  }
  EXPECT_EQ(leerDe(c).estado, EstadoDiario::Ninguno);
  EXPECT_EQ(prueba::leer(c.ruta("diario.malo")), antes);
}

TEST(DiarioTrabajo, SoloSeAbreComoArchivoNormalDelUsuarioYPorUnSoloPrograma) {
  prueba::Carpeta c;
  const std::string otro = c.escribir("otro", "no se toca");
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    const char* error;
  } casos[] = {
      {"a symbolic link", [&] { ::symlink(otro.c_str(), c.ruta("diario").c_str()); }, "enlace simbólico"},
      {"a second name", [&] { ::link(otro.c_str(), c.ruta("diario").c_str()); }, "un solo nombre"},
      {"a folder", [&] { ::mkdir(c.ruta("diario").c_str(), 0700); }, "es una carpeta"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    std::filesystem::remove_all(c.ruta("diario"));
    k.preparar();
    std::string error;
    EXPECT_FALSE(DiarioTrabajo::abrir(c.ruta(), "diario", error));
    EXPECT_NE(error.find(k.error), std::string::npos) << error;
    EXPECT_EQ(prueba::leer(otro), "no se toca");
  }
  std::filesystem::remove_all(c.ruta("diario"));
  std::string error;
  auto d = DiarioTrabajo::abrir(c.ruta(), "diario", error);
  ASSERT_TRUE(d) << error;
  EXPECT_FALSE(DiarioTrabajo::abrir(c.ruta(), "diario", error));
  EXPECT_NE(error.find("lo usa otro programa"), std::string::npos) << error;
  // A missing folder is made for the user alone.
  auto e = DiarioTrabajo::abrir(c.ruta("a/b"), "diario", error);
  ASSERT_TRUE(e) << error;
  struct stat st {};
  ASSERT_EQ(::stat(c.ruta("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmora


namespace velmora {
namespace {

// Records every write; at its k-th (from 1) asks for the immediate stop.
struct PuertoQueParaYGraba final : public PuertoSalida {
  Sesion* s = nullptr;
  int64_t k = 0;
  std::vector<EscrituraPuerto> escrituras;
  void PortOut(uint16_t p, uint8_t b) override {
    escrituras.push_back({p, b});
    if (static_cast<int64_t>(escrituras.size()) == k && s) s->pedirParadaInmediata();
  }
};

// A motor's patterns in order, a pattern written again and the idle bytes
// left out.
std::vector<int> pasosVistos(const std::vector<EscrituraPuerto>& w, uint16_t puerto, uint8_t reposo) {
  std::vector<int> r;
  for (const EscrituraPuerto& e : w)
    if (e.puerto == puerto && e.byte != reposo && (r.empty() || r.back() != e.byte)) r.push_back(e.byte);
  return r;
}

// A session of a lopsided drawing at depth 6 over `puerto`.
struct SesionDelDibujo {
  explicit SesionDelDibujo(PuertoSalida& puerto) : s(ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos}) {}
  ListaMemoria lista = [] {
    ListaMemoria l;
    for (const char* t : {"PU12,5;", "PD90,41;", "PU30,70;", "PD75,22;", "SP"}) l.insertarLinea(t, l.numeroLineas());
    return l;
  }();
  AjustesMemoria ajustes = [] {
    AjustesMemoria a;
    a.profundidad = "6";
    return a;
  }();
  RelojMemoria reloj;
  LienzoNulo lienzo;
  RetardoVirtual retardo;
  AvisosMemoria avisos;
  Sesion s;
};

// One session of the drawing with a journal in `carpeta`; the immediate
// stop at write `k`, then (with `seguir`) the tool back down and the run to
// its end, or the process "killed" there: what the journal holds at the
// stop. The writes the port took.
std::vector<EscrituraPuerto> correrConParada(const std::string& carpeta, int64_t k, bool seguir,
                                             TrabajoLeido* alParar) {
  PuertoQueParaYGraba puerto;
  puerto.k = k;
  SesionDelDibujo b(puerto);
  Sesion& s = b.s;
  RelojMemoria& reloj = b.reloj;
  puerto.s = &s;
  std::string error;
  auto d = DiarioTrabajo::abrir(carpeta, "diario", error);
  EXPECT_TRUE(d) << error;
  if (!d) return {};
  EXPECT_TRUE(d->empezar(cabeceraDePrueba(), error)) << error;
  s.iniciar();
  s.ordenTrazar();
  s.fijarDiario(d.get());
  std::thread marcha([&] {
    for (int i = 0; i < 100 && reloj.encendido; ++i) s.tick();
  });
  while (!s.enParadaInmediata()) std::this_thread::yield();
  const size_t hechas = puerto.escrituras.size();
  if (alParar) *alParar = leerTrabajo(carpeta + "/diario");
  seguir ? s.seguirTrasParada() : s.abortarParada();
  marcha.join();
  if (!seguir) puerto.escrituras.resize(hechas);
  return puerto.escrituras;
}

// Killed while the immediate stop holds the tool up, the job resumes with
// the tool going down where it was and the move going on: the motors see
// what they see when the operator goes on from the stop.
TEST(DiarioTrabajo, MatadoEnUnaParadaInmediataLaHerramientaBajaYElMovimientoSigue) {
  for (const int64_t k : {9, 40, 75}) {
    SCOPED_TRACE("stopped at write " + std::to_string(k));
    prueba::Carpeta c;
    const std::vector<EscrituraPuerto> seguida = correrConParada(c.ruta(), k, true, nullptr);
    TrabajoLeido t;
    std::vector<EscrituraPuerto> vistas = correrConParada(c.ruta(), k, false, &t);
    ASSERT_EQ(t.estado, EstadoDiario::Valido) << t.defecto;
    EXPECT_EQ(t.instante.etapa, static_cast<uint32_t>(EtapaTrabajo::EnParada));
    // A fresh session takes the job up.
    PuertoGrabador puerto;
    SesionDelDibujo b(puerto);
    Sesion& s = b.s;
    ASSERT_FALSE(s.reanudarTrabajo(t));
    for (int i = 0; i < 100 && b.reloj.encendido; ++i) s.tick();
    EXPECT_EQ(s.estado(), EstadoSesion::Terminado);
    vistas.insert(vistas.end(), puerto.escrituras.begin(), puerto.escrituras.end());
    EXPECT_EQ(pasosVistos(vistas, kPuertoDatos, kReposoDatos), pasosVistos(seguida, kPuertoDatos, kReposoDatos));
    EXPECT_EQ(pasosVistos(vistas, kPuertoControl, kReposoControl),
              pasosVistos(seguida, kPuertoControl, kReposoControl));
    EXPECT_TRUE(revisarBobinas(vistas).empty());
  }
}

}  // namespace
}  // namespace velmora
