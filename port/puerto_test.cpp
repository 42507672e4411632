/*
 * Checks how port names are parsed and bound, and what the bound ports then do, without touching
 * real hardware. The fixture gives enlazarPuerto two fakes, a private lock folder and invented
 * kernel paths through one EntornoPuerto. The tests bind a name, write the logical ports 888
 * (data) and 890 (control), and compare the calls the fakes recorded, in order. Library ports
 * really load a test adapter, whose records are read back through its own exports. Many tests
 * clear the recordings after binding, so what is left comes from the step under test.
 */
#include "port/puerto.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/construccion_prueba.h"
#include "engine/carpeta_prueba.h"
#include "engine/falla.h"
#include "port/bloqueo.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

using Llamadas = std::vector<std::string>;

// The expected lists spell this descriptor out as "close 7", so a new value here means changing
// those strings too.
constexpr int kFd = 7;

// The kernel's parallel-port device as the ppdev backend sees it: records
// every call in order ("open PATH", "PPWDATA 17", "close 7") and fails an
// open or a given ioctl with a chosen errno.
class PpdevFalso final : public LlamadasPpdev {
 public:
  Llamadas llamadas;
  int errnoAbrir = 0;
  // A request that is missing from the map and one mapped to 0 both succeed. RechazosDePpdev
  // counts on this when it stores {PPCLAIM, 0} for the rows where the open is what fails.
  std::map<unsigned long, int> errnoPedido;

  int abrir(const std::string& ruta) override {
    llamadas.push_back("open " + ruta);
    // The attempt is recorded before it fails, so a refused open still leaves its "open PATH"
    // entry, and a list holding nothing else proves that no request or close followed.
    return fallar(errnoAbrir, kFd);
  }
  int ioctl(int fd, unsigned long pedido, void* arg) override {
    EXPECT_EQ(fd, kFd);
    std::string t = nombre(pedido);
    // The argument is read as a single unsigned char, the type ppdev uses for data and control
    // writes. A null argument leaves the bare name, which is why PPEXCL, PPCLAIM and PPRELEASE
    // appear without a number.
    if (arg != nullptr) t += " " + std::to_string(*static_cast<unsigned char*>(arg));
    llamadas.push_back(t);
    const auto e = errnoPedido.find(pedido);
    return fallar(e == errnoPedido.end() ? 0 : e->second, 0);
  }
  int cerrar(int fd) override {
    llamadas.push_back("close " + std::to_string(fd));
    return 0;
  }

 private:
  // Follows the system call convention: on failure it sets errno and returns -1, on success it
  // returns the given value and leaves errno alone.
  static int fallar(int e, int bien) {
    if (e == 0) return bien;
    errno = e;
    return -1;
  }
  static std::string nombre(unsigned long pedido) {
    switch (pedido) {
      case PPEXCL: return "PPEXCL";
      case PPCLAIM: return "PPCLAIM";
      case PPRELEASE: return "PPRELEASE";
      case PPWDATA: return "PPWDATA";
      case PPWCONTROL: return "PPWCONTROL";
    }
    // An unlisted request keeps its number in the record, so an unexpected ioctl breaks the exact
    // list comparison instead of passing unseen.
    return "ioctl " + std::to_string(pedido);
  }
};

class IoFalso final : public LlamadasIo {
 public:
  Llamadas llamadas;
  bool hayPuertos = true;
  int errnoIoperm = 0;

  bool disponible() const override { return hayPuertos; }
  int ioperm(unsigned long desde, unsigned long cuantos, int activar) override {
    // The address is in hexadecimal, the count and the switch in decimal: "ioperm 0x378 3 1" asks
    // for 0x378 to 0x37A, and the same text ending in 0 gives them back.
    llamadas.push_back("ioperm " + hex(desde) + " " + std::to_string(cuantos) + " " +
                       std::to_string(activar));
    if (errnoIoperm == 0) return 0;
    errno = errnoIoperm;
    return -1;
  }
  void outb(uint8_t byte, uint16_t puerto) override {
    // The record puts the port before the byte, the reverse of the parameter order: outb(17,
    // 0x378) becomes "outb 0x378 17".
    llamadas.push_back("outb " + hex(puerto) + " " + std::to_string(byte));
  }

 private:
  static std::string hex(unsigned long n) {
    char t[16];
    // The digits come out in upper case, so expected strings must say 0x37A and not 0x37a.
    std::snprintf(t, sizeof t, "0x%lX", n);
    return t;
  }
};

// The records of the test adapter library, read through its own exports.
class AdaptadorPrueba {
 public:
  struct Anotacion {
    int puerto, valor, rutina;
    friend bool operator==(const Anotacion&, const Anotacion&) = default;
  };

  // dlopen gives back the copy already loaded when the same file is opened again in one process.
  // The records made through a bound lib port are therefore visible here, although the port opened
  // the library by itself.
  AdaptadorPrueba() : h_(dlopen(VELMORA_ADAPTADOR_PRUEBA, RTLD_NOW | RTLD_LOCAL)) {
    if (h_ == nullptr) throw std::runtime_error(dlerror());
    leer_ = reinterpret_cast<FuncionLeer>(dlsym(h_, "AdaptadorPruebaLeer"));
    vaciar_ = reinterpret_cast<void (*)()>(dlsym(h_, "AdaptadorPruebaVaciar"));
    // The records live in the library and not in this object, so they are emptied first to keep
    // earlier writes out of the comparison.
    vaciar();
  }
  ~AdaptadorPrueba() { dlclose(h_); }

  void vaciar() { vaciar_(); }
  std::vector<Anotacion> anotaciones() const {
    unsigned short p = 0;
    unsigned char v = 0;
    int r = 0;
    std::vector<Anotacion> todas;
    // Index -1 asks for the number of records and the result is used as the loop bound. Indexes
    // from 0 to n - 1 then fill p, v and r with one record at a time.
    const int n = leer_(-1, &p, &v, &r);
    for (int i = 0; i < n; ++i) {
      leer_(i, &p, &v, &r);
      todas.push_back({p, v, r});
    }
    return todas;
  }

 private:
  using FuncionLeer = int (*)(int, unsigned short*, unsigned char*, int*);
  void* h_;
  FuncionLeer leer_ = nullptr;
  void (*vaciar_)() = nullptr;
};

using prueba::Carpeta;

class Puerto : public ::testing::Test {
 protected:
  // The order of these members matters: entorno takes the addresses of both fakes and the path of
  // bloqueos, so it must be declared after them. Ports held in a test body are destroyed before
  // the fixture, so their release calls still find the fakes alive.
  PpdevFalso ppdev;
  IoFalso io;
  Carpeta bloqueos;  // this test's own port locks
  // No kernel listing of parallel ports unless a test writes one.
  EntornoPuerto entorno{&ppdev, &io, "/dev/parport0", "/no/existe/ioports", "/no/existe/parport",
                        bloqueos.ruta()};

  // Reads entorno at the moment of the call, so a test can change a path or an errno between two
  // bindings.
  PuertoEnlazado enlazar(const std::string& nombre) { return enlazarPuerto(nombre, entorno); }

  // Binds the name expecting a refusal; returns its message.
  std::string rechazo(const std::string& nombre) {
    try {
      // The result is dropped at once, so a name that is bound by mistake does not stay held. The
      // empty string returned below then makes the caller's text checks fail as well.
      enlazar(nombre);
    } catch (const Falla& f) {
      EXPECT_EQ(f.tipo(), TipoFalla::Puerto) << nombre;
      return f.what();
    }
    ADD_FAILURE() << nombre << " was bound";
    return "";
  }
};

// A run's worth of bytes: start-up idle, a Z half-step, a Z release, an
// XY pass, exit idle (control first).
const std::vector<std::pair<uint16_t, uint8_t>> kCorrida = {
    {888, 0}, {890, 11}, {890, 10}, {890, 11}, {888, 17}, {890, 11}, {888, 0}};

// Makes seven writes, three to 888 and four to 890, ending with control at 11 and data at 0. Other
// tests build their expected values from that sequence.
void escribirCorrida(PuertoSalida& p) {
  for (const auto& [puerto, byte] : kCorrida) p.PortOut(puerto, byte);
}

::testing::AssertionResult contieneTodo(const std::string& texto,
                                        const std::vector<std::string>& partes) {
  // Stops at the first piece that is missing and names it. The pieces may appear in the text in
  // any order.
  for (const auto& p : partes)
    if (texto.find(p) == std::string::npos)
      return ::testing::AssertionFailure() << "«" << p << "» missing from «" << texto << "»";
  return ::testing::AssertionSuccess();
}

TEST(Nombres, ValidosEInvalidos) {
  std::string error;
  // Only the form of the name is judged here, so the paths need not exist. 0xFFFD is the highest
  // base because control sits at base + 2: 0xFFFD + 2 is 0xFFFF, while 0xFFFE + 2 no longer fits
  // in 16 bits. In a library name the last colon starts the routine, so a path may hold a colon if
  // a routine follows it.
  for (const char* bueno :
       {"sim", "auto", "ppdev", "ppdev:/dev/parport1", "io", "io:0x278", "io:0X3BC", "io:888",
        "io:0xFFFD", "io:0x2F8:forzar", "lib:./adaptador.so", "lib:/opt/a/adaptador.so:Escribir",
        "lib:/opt/a:b/adaptador.so:PortOut", "lib:./x.so:_w2"}) {
    EXPECT_TRUE(nombrePuertoValido(bueno, error)) << bueno << ": " << error;
  }

  struct Caso {
    // A std::string and not a C string because the last row has a NUL inside. Its length is given
    // as 21: 19 characters of "ppdev:/dev/parport0", the NUL and the x.
    std::string nombre;
    const char* causa;
  } malos[] = {
      {"", "no se ha indicado el puerto"},
      {"SIM", "puerto desconocido"},
      {"simulado", "puerto desconocido"},
      {"parport", "puerto desconocido"},
      {" sim", "puerto desconocido"},
      {"sim:1", "no lleva parámetros"},
      {"auto:", "no lleva parámetros"},
      {"ppdev:", "falta el dispositivo"},
      {"io:", "dirección base"},
      {"io:0x", "dirección base"},
      {"io:-1", "dirección base"},
      {"io:+888", "dirección base"},
      {"io:0", "dirección base"},
      {"io:0xFFFE", "dirección base"},
      {"io:65536", "dirección base"},
      {"io:99999999999999999999", "dirección base"},
      {"io:0x378 ", "dirección base"},
      {"io:378h", "dirección base"},
      {"io:0x-1", "dirección base"},
      {"lib", "falta la ruta"},
      {"lib:", "falta la ruta"},
      {"lib::PortOut", "falta la ruta"},
      {"io:0x2F8:", "«:forzar»"},
      {"io:0x2F8:si", "«:forzar»"},
      {"io::forzar", "dirección base"},
      {"lib:./x.so:", "no es un nombre de rutina"},
      {"lib:./x.so:9a", "no es un nombre de rutina"},
      // A bare name is never looked up, in the current folder or elsewhere.
      {"lib:adaptador.so", "debe llevar «/»: escriba lib:./adaptador.so"},
      {"lib:libc.so.6:PortOut", "debe llevar «/»"},
      {"lib:/opt/a:b/adaptador.so", "no es un nombre de rutina"},
      {std::string("ppdev:/dev/parport0\0x", 21), "carácter nulo"},
  };
  for (const auto& c : malos) {
    // Without this, a refusal that set no message could pass on the text left by the previous
    // case.
    error.clear();
    EXPECT_FALSE(nombrePuertoValido(c.nombre, error)) << c.nombre;
    EXPECT_TRUE(contieneTodo(error, {c.causa})) << c.nombre;
    if (!c.nombre.empty() && c.nombre.find('\0') == std::string::npos) {
      EXPECT_TRUE(contieneTodo(error, {"«" + c.nombre + "»"}));
    }
    try {
      // This call receives no test environment, so it is used with refused names alone. The
      // message must equal the validator's exactly, which keeps the two entry points from drifting
      // apart.
      crearPuerto(c.nombre);
      ADD_FAILURE() << c.nombre << " was bound";
    } catch (const Falla& f) {
      EXPECT_EQ(f.tipo(), TipoFalla::Puerto);
      EXPECT_EQ(f.what(), error);
    }
  }
}

TEST(PuertoSimulado, GuardaElUltimoByteDeCadaPuertoYCuenta) {
  PuertoSimulado sim;
  escribirCorrida(sim);
  // Replaces the final 0 of the run on the data port while control keeps its 11. The count becomes
  // 7 + 1 = 8, which shows that repeated values are counted too.
  sim.PortOut(888, 201);
  EXPECT_EQ(sim.ultimoDatos(), 201);
  EXPECT_EQ(sim.ultimoControl(), 11);
  EXPECT_EQ(sim.escrituras(), static_cast<int64_t>(kCorrida.size()) + 1);
}

TEST_F(Puerto, PpdevReclamaEncaminaEnOrdenYDevuelveElDispositivo) {
  auto p = enlazar("ppdev:/dev/parport1");
  EXPECT_EQ(p.descripcion, "puerto paralelo /dev/parport1");
  // PPEXCL has to come before PPCLAIM: it marks the descriptor as exclusive, and the claim is what
  // then applies it.
  EXPECT_EQ(ppdev.llamadas, (Llamadas{"open /dev/parport1", "PPEXCL", "PPCLAIM"}));
  ppdev.llamadas.clear();
  escribirCorrida(*p.puerto);
  // Destroying the port is what sends PPRELEASE and the close, in that order, after the seven
  // writes.
  p.puerto.reset();
  EXPECT_EQ(ppdev.llamadas,
            (Llamadas{"PPWDATA 0", "PPWCONTROL 11", "PPWCONTROL 10", "PPWCONTROL 11", "PPWDATA 17",
                      "PPWCONTROL 11", "PPWDATA 0", "PPRELEASE", "close 7"}));
}

TEST_F(Puerto, RechazosDePpdev) {
  struct Caso {
    int errnoAbrir, errnoClaim;
    std::vector<std::string> partes;
    Llamadas llamadas;
  } casos[] = {
      {EACCES, 0, {"no se puede abrir", "grupo lp"}, {"open /dev/parport0"}},
      {EPERM, 0, {"no se puede abrir", "grupo lp"}, {"open /dev/parport0"}},
      {ENOENT, 0, {"no se puede abrir", "modprobe ppdev"}, {"open /dev/parport0"}},
      {0, EBUSY, {"PPCLAIM", "en exclusiva", "Otro controlador"}, {"open /dev/parport0", "PPEXCL", "PPCLAIM", "close 7"}},
      {0, ENOTTY, {"PPCLAIM", "no es un puerto paralelo"}, {"open /dev/parport0", "PPEXCL", "PPCLAIM", "close 7"}},
  };
  for (const auto& c : casos) {
    ppdev.llamadas.clear();
    ppdev.errnoAbrir = c.errnoAbrir;
    // A row has either an open error or a claim error, and the 0 in the other place means success.
    // After a failed claim the list must end in a close without PPRELEASE, since nothing was
    // claimed; after a failed open there is nothing to close.
    ppdev.errnoPedido = {{PPCLAIM, c.errnoClaim}};
    const int e = c.errnoAbrir != 0 ? c.errnoAbrir : c.errnoClaim;
    const std::string m = rechazo("ppdev");
    EXPECT_TRUE(contieneTodo(m, {"ppdev /dev/parport0", textoErrno(e)})) << e;
    EXPECT_TRUE(contieneTodo(m, c.partes)) << e;
    EXPECT_EQ(ppdev.llamadas, c.llamadas) << e;
  }
}

TEST_F(Puerto, UnErrorDeEntradaSalidaDePpdevAMitadDeMarchaSoloFallaEsaEscritura) {
  auto p = enlazar("ppdev").puerto;
  p->PortOut(888, 17);
  // The two requests fail with different errnos, so a message that named the wrong request or
  // reported a stale errno would be caught.
  ppdev.errnoPedido = {{PPWDATA, EIO}, {PPWCONTROL, ENODEV}};
  const struct {
    uint16_t puerto;
    int e;
    const char* pedido;
  } casos[] = {{888, EIO, "PPWDATA"}, {890, ENODEV, "PPWCONTROL"}};
  for (const auto& c : casos) {
    try {
      p->PortOut(c.puerto, 11);
      ADD_FAILURE() << c.pedido;
    } catch (const Falla& f) {
      EXPECT_EQ(f.tipo(), TipoFalla::Puerto);
      EXPECT_TRUE(contieneTodo(f.what(), {"ppdev /dev/parport0", c.pedido, textoErrno(c.e)}));
    }
  }
  // The device back: the next write goes through.
  ppdev.errnoPedido.clear();
  ppdev.llamadas.clear();
  // The same descriptor is still in use: the list holds this write and the release, with no second
  // open or claim.
  p->PortOut(890, 11);
  p.reset();
  EXPECT_EQ(ppdev.llamadas, (Llamadas{"PPWCONTROL 11", "PPRELEASE", "close 7"}));
}

TEST_F(Puerto, IoEncaminaALaBaseYALaBaseMasDos) {
  struct Caso {
    const char* nombre;
    const char* descripcion;
    const char* datos;
    const char* control;
  } casos[] = {
      {"io", "puerto paralelo en 0x378 (E/S directa)", "0x378", "0x37A"},
      {"io:888", "puerto paralelo en 0x378 (E/S directa)", "0x378", "0x37A"},
      {"io:0x278", "puerto paralelo en 0x278 (E/S directa)", "0x278", "0x27A"},
      {"io:0x3BC", "puerto paralelo en 0x3BC (E/S directa)", "0x3BC", "0x3BE"},
      {"io:0xFFFD:forzar", "puerto paralelo en 0xFFFD (E/S directa)", "0xFFFD", "0xFFFF"},
  };
  for (const auto& c : casos) {
    io.llamadas.clear();
    auto p = enlazar(c.nombre);
    EXPECT_EQ(p.descripcion, c.descripcion);
    // Callers write 888 and 890 whatever the real base is. With io:0x278 these become 0x278 and
    // 0x27A. Permission is asked for three ports in a row, although the one in the middle is not
    // written.
    p.puerto->PortOut(888, 17);
    p.puerto->PortOut(890, 10);
    p.puerto->PortOut(888, 0);
    p.puerto.reset();
    const std::string d = c.datos, k = c.control;
    EXPECT_EQ(io.llamadas, (Llamadas{"ioperm " + d + " 3 1", "outb " + d + " 17", "outb " + k + " 10",
                                     "outb " + d + " 0", "ioperm " + d + " 3 0"}))
        << c.nombre;
  }
}

TEST_F(Puerto, RechazosDeIo) {
  io.errnoIoperm = EPERM;
  EXPECT_TRUE(contieneTodo(rechazo("io"), {"io 0x378", "ioperm", textoErrno(EPERM), "root",
                                           "CAP_SYS_RAWIO"}));
  // A refused ioperm is not followed by a call to give the ports back, since none were granted.
  EXPECT_EQ(io.llamadas, (Llamadas{"ioperm 0x378 3 1"}));

  io.llamadas.clear();
  io.errnoIoperm = 0;
  io.hayPuertos = false;
  EXPECT_TRUE(contieneTodo(rechazo("io:0x278"), {"io 0x278", "x86"}));
  // Availability is tested before permission, so on a machine without port I/O not even ioperm is
  // attempted.
  EXPECT_TRUE(io.llamadas.empty());
}

TEST_F(Puerto, LibLlamaEnOrdenALaRutinaNombrada) {
  AdaptadorPrueba adaptador;
  const std::string ruta = VELMORA_ADAPTADOR_PRUEBA;
  struct Caso {
    std::string nombre;
    std::string descripcion;
    int rutina;
  } casos[] = {
      {"lib:" + ruta, "biblioteca " + ruta + " (rutina PortOut)", 1},
      {"lib:" + ruta + ":EscribirPuerto", "biblioteca " + ruta + " (rutina EscribirPuerto)", 2},
  };
  for (const auto& c : casos) {
    auto p = enlazar(c.nombre);
    EXPECT_EQ(p.descripcion, c.descripcion);
    escribirCorrida(*p.puerto);
    std::vector<AdaptadorPrueba::Anotacion> esperadas;
    // The last field tells which export received the call, 1 for PortOut and 2 for EscribirPuerto,
    // so a port that ignored the routine in its name would fail here.
    for (const auto& [puerto, byte] : kCorrida) esperadas.push_back({puerto, byte, c.rutina});
    EXPECT_EQ(adaptador.anotaciones(), esperadas) << c.nombre;
    adaptador.vaciar();
  }
}

TEST_F(Puerto, RechazosDeLib) {
  Carpeta t;
  // This file exists but is not a library, so it tests the loader's refusal apart from the case of
  // a missing path.
  const std::string texto = t.escribir("texto.so", "no es una biblioteca\n");
  const std::string ruta = VELMORA_ADAPTADOR_PRUEBA;
  struct Caso {
    std::string nombre;
    std::vector<std::string> partes;
  } casos[] = {
      {"lib:/no/existe/adaptador.so", {"lib /no/existe/adaptador.so", "no se puede cargar", "No such file"}},
      {"lib:" + texto, {"lib " + texto, "no se puede cargar"}},
      {"lib:" + ruta + ":NoExiste", {"lib " + ruta, "no tiene la rutina NoExiste"}},
  };
  for (const auto& c : casos) EXPECT_TRUE(contieneTodo(rechazo(c.nombre), c.partes));
}

// A bare name is refused even with a library of that name in the current
// folder: nothing is loaded from where the program happens to be started.
TEST_F(Puerto, LibRechazaUnNombreSueltoAunqueExistaEseArchivo) {
  Carpeta t;
  std::filesystem::copy_file(VELMORA_ADAPTADOR_PRUEBA, t.ruta("adaptador.so"));
  const auto antes = std::filesystem::current_path();
  // The current folder belongs to the whole process. The results are stored and a Falla is caught,
  // so the old folder is restored before the checks and later tests do not run from here.
  std::filesystem::current_path(t.ruta());
  const std::string m = rechazo("lib:adaptador.so");
  bool conBarra = false;
  try {
    conBarra = enlazar("lib:./adaptador.so").puerto != nullptr;
  } catch (const Falla& f) {
    ADD_FAILURE() << f.what();
  }
  std::filesystem::current_path(antes);
  EXPECT_TRUE(contieneTodo(m, {"adaptador.so", "debe llevar «/»"}));
  EXPECT_TRUE(conBarra);
}

// io: only the standard bases, those the kernel lists (its I/O ranges
// named parport, its per-port base-addr), or one the operator forces;
// a refused base is never asked for.
TEST_F(Puerto, IoSoloTomaBasesDePuertoParalelo) {
  Carpeta t;
  entorno.rutaIoports = t.escribir("ioports",
                                  "0000-001f : dma1\n0020-0021 : pic1\n  02f8-02ff : serial\n"
                                  "  d010-d012 : parport1\n  d014-d017 : parport1\n");
  std::filesystem::create_directories(t.ruta("parport/parport2"));
  // The file holds two decimal numbers and the first is the base: 49152 is 0xC000. The second,
  // 50176, must not appear among the bases.
  std::ofstream(t.ruta("parport/parport2/base-addr")) << "49152\t50176\n";
  entorno.carpetaParport = t.ruta("parport");
  // The ranges from ioports come first, in file order, and then those of the parport folder. The
  // serial range is left out because its name is not parport, and the leading spaces of nested
  // ranges are accepted.
  EXPECT_EQ(basesParalelasDelNucleo(entorno), (std::vector<uint16_t>{0xD010, 0xD014, 0xC000}));
  struct Caso {
    const char* nombre;
    bool tomado;
  } casos[] = {
      {"io", true},           {"io:0x278", true},        {"io:0x3BC", true},
      {"io:0xD010", true},    {"io:49152", true},        {"io:0x20", false},
      {"io:0x2F8", false},    {"io:0x379", false},       {"io:0x20:forzar", true},
  };
  // 0x379 is refused although it lies inside the port at 0x378, because it is not the start of
  // one. 0x20 is refused by itself and taken with the forcing suffix.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    io.llamadas.clear();
    if (c.tomado) {
      EXPECT_NE(enlazar(c.nombre).puerto, nullptr);
      ASSERT_FALSE(io.llamadas.empty());
    } else {
      EXPECT_TRUE(contieneTodo(rechazo(c.nombre),
                               {"no es la base de un puerto paralelo", "0xD010, 0xD014, 0xC000",
                                ":forzar"}));
      EXPECT_TRUE(io.llamadas.empty());
    }
  }
  // With both listings gone, 0xD010, accepted a moment ago, is refused, and the message offers the
  // forced form of the name.
  entorno.rutaIoports = "/no/existe";
  entorno.carpetaParport = "/no/existe";
  EXPECT_TRUE(contieneTodo(rechazo("io:0xD010"), {"no da ninguna", "io:0xD010:forzar"}));
}

TEST_F(Puerto, CadaTipoDePuertoRechazaOtrosPuertosYNoEscribeNada) {
  AdaptadorPrueba adaptador;
  PuertoSimulado sim;
  // The ppdev and io ports can be held together here because no base-addr file ties /dev/parport0
  // to 0x378. The lock test below writes that file, and there the same pair is refused.
  auto pp = enlazar("ppdev").puerto;
  auto pio = enlazar("io").puerto;
  auto plib = enlazar(std::string("lib:") + VELMORA_ADAPTADOR_PRUEBA).puerto;
  ppdev.llamadas.clear();
  io.llamadas.clear();
  for (PuertoSalida* p : {static_cast<PuertoSalida*>(&sim), pp.get(), pio.get(), plib.get()}) {
    // 0x3BC and 0x278 are real bases but still wrong here, since PortOut takes the logical numbers
    // 888 and 890 and not hardware addresses.
    for (uint16_t malo : std::initializer_list<uint16_t>{0, 887, 889, 891, 0x3BC, 0x278, 65535}) {
      try {
        p->PortOut(malo, 17);
        ADD_FAILURE() << malo;
      } catch (const Falla& f) {
        EXPECT_EQ(f.tipo(), TipoFalla::Puerto);
        EXPECT_TRUE(contieneTodo(f.what(), {std::to_string(malo), "888", "890"}));
      }
    }
  }
  EXPECT_EQ(sim.escrituras(), 0);
  EXPECT_TRUE(ppdev.llamadas.empty());
  EXPECT_TRUE(io.llamadas.empty());
  EXPECT_TRUE(adaptador.anotaciones().empty());
}

TEST_F(Puerto, AutoEligePpdevSoloSiExisteElDispositivo) {
  Carpeta t;
  // The path is named but not created, so auto falls back to the simulation without trying to open
  // anything.
  entorno.dispositivoAuto = t.ruta("parport0");
  auto sinPuerto = enlazar("auto");
  EXPECT_EQ(sinPuerto.descripcion, "máquina simulada (no hay puerto paralelo)");
  EXPECT_NE(dynamic_cast<PuertoSimulado*>(sinPuerto.puerto.get()), nullptr);
  EXPECT_TRUE(ppdev.llamadas.empty());

  entorno.dispositivoAuto = t.escribir("parport0", "");
  auto conPuerto = enlazar("auto");
  EXPECT_EQ(conPuerto.descripcion, "puerto paralelo " + entorno.dispositivoAuto);
  conPuerto.puerto->PortOut(888, 0);
  EXPECT_EQ(ppdev.llamadas,
            (Llamadas{"open " + entorno.dispositivoAuto, "PPEXCL", "PPCLAIM", "PPWDATA 0"}));
  // The port must be let go first. The lock is checked before the device is opened, so a port
  // still held would be refused as in use and the permission error would never be reached.
  conPuerto.puerto.reset();

  // A port that is there but refused is reported, not swapped for the
  // simulation: the operator would watch a machine that never moves.
  ppdev.errnoAbrir = EACCES;
  EXPECT_TRUE(contieneTodo(rechazo("auto"), {"ppdev " + entorno.dispositivoAuto, "grupo lp"}));
}

// One port, one program: ppdev and io of the same base share a lock, so do
// two paths of one library; each refusal names this process as the holder
// and touches nothing; the port is free again once its holder lets go.
TEST_F(Puerto, UnPuertoEnUsoSeRechazaSeaCualSeaElNombreQueLlegueAEl) {
  Carpeta t;
  std::filesystem::create_directories(t.ruta("parport/parport0"));
  // 888 is 0x378, and this file is what links the device name parport0 to the address used by io.
  std::ofstream(t.ruta("parport/parport0/base-addr")) << "888\t1912\n";
  entorno.carpetaParport = t.ruta("parport");
  const std::string biblioteca = VELMORA_ADAPTADOR_PRUEBA;
  std::filesystem::create_symlink(biblioteca, t.ruta("enlace.so"));
  // Two names of one file, by a hard link: one adapter, one lock.
  std::filesystem::copy_file(biblioteca, t.ruta("copia.so"));
  // Hard links cannot cross file systems, so the link is made to a copy in this folder and not to
  // the library itself. Resolving paths does not join these two names, as it does for the symbolic
  // link; they are one file by identity.
  std::filesystem::create_hard_link(t.ruta("copia.so"), t.ruta("duro.so"));
  // Both holders are in this process, so the lock must also conflict between two openings by the
  // same process. One owned by the process as a whole would let the second binding through.
  const std::string proceso = "(proceso " + std::to_string(getpid()) + ")";
  struct Caso {
    std::string primero, segundo;
    std::vector<std::string> partes;
  } casos[] = {
      {"io", "io:888", {"io 0x378: el puerto 0x378 ya lo usa otro programa", proceso}},
      {"ppdev", "io", {"io 0x378: el puerto 0x378 ya lo usa otro programa", proceso}},
      {"io:0x378", "ppdev:/dev/parport0", {"ppdev /dev/parport0: el puerto 0x378 ya lo usa", proceso}},
      {"ppdev:/dev/parport0", "ppdev", {"ppdev /dev/parport0: el puerto 0x378 ya lo usa", proceso}},
      {"lib:" + biblioteca, "lib:" + t.ruta("enlace.so") + ":EscribirPuerto",
       {"lib " + t.ruta("enlace.so") + ": el puerto de la biblioteca " + biblioteca +
            " ya lo usa otro programa",
        proceso}},
      {"lib:" + t.ruta("copia.so"), "lib:" + t.ruta("duro.so"),
       {"lib " + t.ruta("duro.so") + ": el puerto de la biblioteca " + t.ruta("duro.so") +
            " ya lo usa otro programa",
        proceso}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.primero + " then " + c.segundo);
    auto primero = enlazar(c.primero);
    ppdev.llamadas.clear();
    io.llamadas.clear();
    EXPECT_TRUE(contieneTodo(rechazo(c.segundo), c.partes));
    EXPECT_TRUE(ppdev.llamadas.empty());  // nothing opened, claimed or asked for
    EXPECT_TRUE(io.llamadas.empty());
    primero.puerto.reset();
    // Binding the second name after the release shows that the refusal came from the first holder,
    // and that the refused attempt left no lock behind.
    EXPECT_NE(enlazar(c.segundo).puerto, nullptr);
  }
  // Other bases and the simulated machine take locks of their own, or none.
  auto a = enlazar("io:0x278"), b = enlazar("io:0x3BC"), s1 = enlazar("sim"), s2 = enlazar("sim");
  // Lock files outlast their ports: the three from the table are already released but still
  // counted, and 3 + 2 new bases makes 5.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bloqueos.ruta()),
                          std::filesystem::directory_iterator()),
            5);  // 0x378, the two libraries and the two bases just bound: none for sim
}

// Lock files planted in the lock folder: a symbolic link, a hard link to
// another file, something that is not a file. Each is refused, saying what
// was found, and the file it leads to is never touched; a holder that wrote
// another process's id into its lock is still named as the kernel knows it.
TEST_F(Puerto, LosArchivosDeBloqueoPlantadosSeRechazanYSeNombran) {
  Carpeta t;
  const std::string ajeno = t.ruta("ajeno.txt");
  const std::string nombre = bloqueos.ruta() + "/velmora-puerto-0x378.lock";
  struct Caso {
    // Planting is delayed until the loop runs because the cases share one lock path, and the hard
    // link needs its target to exist already.
    std::function<void()> plantar;
    std::string causa;
  } casos[] = {
      {[&] { std::filesystem::create_symlink(ajeno, nombre); }, "es un enlace simbólico hacia " + ajeno},
      {[&] { std::filesystem::create_hard_link(ajeno, nombre); }, "tiene 2 enlaces duros"},
      {[&] { std::filesystem::create_directory(nombre); }, "es una carpeta, no un archivo normal"},
  };
  for (const Caso& c : casos) {
    std::ofstream(ajeno) << "datos\n";
    c.plantar();
    const std::string r = rechazo("io:0x378");
    SCOPED_TRACE(r);
    EXPECT_TRUE(contieneTodo(r, {"io 0x378: el bloqueo del puerto " + nombre, c.causa}));
    EXPECT_TRUE(io.llamadas.empty());
    EXPECT_EQ(prueba::leer(ajeno), "datos\n");
    // Removes the planted name and not what it leads to, and also works on the empty folder,
    // leaving the path free for the next case.
    std::filesystem::remove(nombre);
  }
  ASSERT_NE(enlazar("io:0x378").puerto, nullptr);  // a sound one is taken again

  // The holder wrote "1" into its lock: the refusal names the real holder.
  auto primero = enlazar("io:0x378");
  // Rewrites the contents of the same file, so the lock held on it stays in force while the
  // written process id becomes false.
  std::ofstream(nombre) << "1\n";
  EXPECT_TRUE(contieneTodo(rechazo("io"), {"ya lo usa otro programa (proceso " + std::to_string(getpid()) + ")"}));
}

// With the exclusive claim refused, the message says whether it is the
// kernel's printer driver that holds the port.
TEST_F(Puerto, ElReclamoExclusivoDePpdevNombraElControladorDeImpresora) {
  Carpeta t;
  entorno.carpetaParport = t.ruta("parport");
  // The entry under devices decides the wording: parport1 has lp, so the printer driver is blamed,
  // while parport0 has ppdev0 and must get the general message without any mention of a printer.
  std::filesystem::create_directories(t.ruta("parport/parport1/devices/lp"));
  std::ofstream(t.ruta("parport/parport1/devices/active")) << "none\n";
  std::filesystem::create_directories(t.ruta("parport/parport0/devices/ppdev0"));
  ppdev.errnoPedido = {{PPCLAIM, ENXIO}};
  EXPECT_TRUE(contieneTodo(rechazo("ppdev:/dev/parport1"),
                           {"en exclusiva (PPCLAIM)", "controlador de impresora", "modprobe -r lp"}));
  const std::string otro = rechazo("ppdev:/dev/parport0");
  EXPECT_TRUE(contieneTodo(otro, {"en exclusiva (PPCLAIM)", "Otro controlador"}));
  EXPECT_EQ(otro.find("impresora"), std::string::npos);
  // The new map replaces the old one, so PPCLAIM would now succeed and the refusal has to come
  // from the earlier PPEXCL.
  ppdev.errnoPedido = {{PPEXCL, EINVAL}};
  EXPECT_TRUE(contieneTodo(rechazo("ppdev:/dev/parport1"), {"en exclusiva (PPEXCL)"}));
}

TEST_F(Puerto, ElDiferidoSoloSeEnlazaEnLaPrimeraEscritura) {
  PuertoDiferido p("ppdev", entorno);
  EXPECT_FALSE(p.enlazado());
  EXPECT_EQ(p.descripcion(), "");
  EXPECT_TRUE(ppdev.llamadas.empty());

  p.PortOut(888, 0);
  p.PortOut(890, 11);
  EXPECT_TRUE(p.enlazado());
  EXPECT_FALSE(p.simulado());
  EXPECT_EQ(p.descripcion(), "puerto paralelo /dev/parport0");
  EXPECT_EQ(p.errorEnlace(), "");
  // Two writes share one open and one claim: the first write binds the port and the second uses it
  // as it is.
  EXPECT_EQ(ppdev.llamadas,
            (Llamadas{"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPWDATA 0", "PPWCONTROL 11"}));

  PuertoDiferido sim("sim", entorno);
  sim.PortOut(888, 0);
  EXPECT_TRUE(sim.simulado());
  EXPECT_EQ(sim.descripcion(), "máquina simulada");
}

// Bound on one thread, written from another: direct I/O asks the kernel for
// the ports again on the writing thread; ppdev's descriptor needs nothing.
TEST_F(Puerto, ElDiferidoEnlazadoEnOtroHiloSeTomaEnEste) {
  PuertoDiferido p("io", entorno);
  // On Linux ioperm grants access to the calling thread, so what this thread obtains does not
  // serve the one that writes later. The join also keeps the fakes, which have no locking, from
  // being used by two threads at once.
  std::thread([&] { p.PortOut(888, 0); }).join();
  p.tomarEnEsteHilo();
  p.PortOut(890, 11);
  EXPECT_EQ(io.llamadas, (Llamadas{"ioperm 0x378 3 1", "outb 0x378 0", "ioperm 0x378 3 1",
                                   "outb 0x37A 11"}));
  PuertoDiferido pp("ppdev", entorno);
  std::thread([&] { pp.PortOut(888, 0); }).join();
  pp.tomarEnEsteHilo();
  EXPECT_EQ(ppdev.llamadas, (Llamadas{"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPWDATA 0"}));
}

TEST_F(Puerto, ElDiferidoConEnlaceFallidoFallaCadaEscrituraYNuncaReintenta) {
  ppdev.errnoAbrir = EACCES;
  std::string primero;
  {
    // The inner scope destroys the port before the calls are compared, so the single open in the
    // list also shows that a port that never bound releases and closes nothing.
    PuertoDiferido p("ppdev", entorno);
    for (int i = 0; i < 3; ++i) {
      try {
        p.PortOut(888, 0);
        ADD_FAILURE() << i;
      } catch (const Falla& f) {
        EXPECT_EQ(f.tipo(), TipoFalla::Puerto);
        // The first message is kept as the reference. Later writes must repeat it word for word
        // even though the open would now succeed, so the stored failure is what answers them.
        if (i == 0) primero = f.what();
        EXPECT_EQ(f.what(), primero);
      }
      ppdev.errnoAbrir = 0;  // the device became usable: still not retried
    }
    EXPECT_FALSE(p.enlazado());
    EXPECT_EQ(p.errorEnlace(), primero);
    EXPECT_EQ(p.descripcion(), "");
  }
  EXPECT_TRUE(contieneTodo(primero, {"ppdev /dev/parport0", "grupo lp"}));
  EXPECT_EQ(ppdev.llamadas, (Llamadas{"open /dev/parport0"}));

  PuertoDiferido malo("paralelo", entorno);  // a bad name fails at the write, not before
  EXPECT_THROW(malo.PortOut(888, 0), Falla);
  EXPECT_TRUE(contieneTodo(malo.errorEnlace(), {"«paralelo»", "puerto desconocido"}));
}

}  // namespace
}  // namespace velmora
