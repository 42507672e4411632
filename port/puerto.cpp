// The backends behind PortOut, the parsing of their names and the binding at
// first call. Operator-facing messages name the backend and its device first
// ("ppdev /dev/parport0: ..."), then what failed and the system's cause.
#include "port/puerto.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <string_view>
#include <utility>

#include "engine/falla.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

constexpr const char* kAyudaNombres =
    "use sim, auto, ppdev[:DISPOSITIVO], io[:BASE[:forzar]] o lib:RUTA[:RUTINA]";
constexpr const char* kRutinaPorDefecto = "PortOut";
constexpr const char* kForzar = "forzar";
constexpr uint16_t kBaseIoMaxima = 0xFFFD;  // BASE + 2 must stay a 16-bit port
constexpr unsigned long kPuertosIo = 3;      // BASE .. BASE + 2

[[noreturn]] void fallar(const std::string& que) { throw Falla(TipoFalla::Puerto, que); }

std::string hex(uint16_t n) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%X", static_cast<unsigned>(n));
  return t;
}

// Only the machine's two ports are ever written; anything else is a
// caller's mistake that must not reach whatever sits at that address. Every
// step writes a port, so the backend's name (`quien`, a callable giving it)
// is only made into a text when the check fails.
template <class Quien>
void exigirPuertoMaquina(const Quien& quien, uint16_t puerto) {
  if (puerto == kPuertoDatos || puerto == kPuertoControl) [[likely]] return;
  fallar(std::string(quien()) + ": el puerto " + std::to_string(puerto) +
         " no es de la máquina (solo 888, datos, y 890, control);"
         " no se escribió nada");
}

bool esPermiso(int e) { return e == EACCES || e == EPERM; }

// --- names ---------------------------------------------------------------

enum class Motor { Sim, Auto, Ppdev, Io, Lib };

struct NombrePuerto {
  Motor motor = Motor::Sim;
  std::string dispositivo = kDispositivoPpdev;  // ppdev
  uint16_t base = kBaseIo;                      // io
  bool forzar = false;                          // io: a base no one lists as a parallel port
  std::string ruta;                             // lib, exactly as given
  std::string rutina = kRutinaPorDefecto;       // lib
};

// Decimal ("888") or hexadecimal with 0x ("0x378"); 1..0xFFFD.
bool leerBase(const std::string& t, uint16_t& base) {
  int cifras = 10;
  size_t desde = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    cifras = 16;
    desde = 2;
  }
  const char* fin = t.data() + t.size();
  uint32_t v = 0;
  const auto r = std::from_chars(t.data() + desde, fin, v, cifras);
  if (desde == t.size() || r.ec != std::errc() || r.ptr != fin) return false;
  if (v == 0 || v > kBaseIoMaxima) return false;
  base = static_cast<uint16_t>(v);
  return true;
}

// A C routine name: what dlsym can find in an adapter's library.
bool esIdentificador(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool cifra = c >= '0' && c <= '9';
    if (!letra && !(cifra && i > 0)) return false;
  }
  return true;
}

bool leerNombre(const std::string& nombre, NombrePuerto& n, std::string& error) {
  const auto malo = [&](const std::string& por) {
    error = "nombre de puerto no válido «" + nombre + "»: " + por;
    return false;
  };
  if (nombre.find('\0') != std::string::npos) {
    error = "nombre de puerto no válido: contiene un carácter nulo";
    return false;
  }
  const size_t dosPuntos = nombre.find(':');
  const std::string motor = nombre.substr(0, dosPuntos);
  const bool conParametro = dosPuntos != std::string::npos;
  const std::string parametro = conParametro ? nombre.substr(dosPuntos + 1) : "";

  if (motor == "sim" || motor == "auto") {
    if (conParametro) return malo("«" + motor + "» no lleva parámetros");
    n.motor = motor == "sim" ? Motor::Sim : Motor::Auto;
    return true;
  }
  if (motor == "ppdev") {
    n.motor = Motor::Ppdev;
    if (!conParametro) return true;
    if (parametro.empty()) return malo("falta el dispositivo tras «ppdev:» (p. ej. ppdev:/dev/parport1)");
    n.dispositivo = parametro;
    return true;
  }
  if (motor == "io") {
    n.motor = Motor::Io;
    if (!conParametro) return true;
    std::string base = parametro;
    if (const size_t segundo = parametro.find(':'); segundo != std::string::npos) {
      if (parametro.substr(segundo + 1) != kForzar)
        return malo("tras la base solo cabe «:forzar» (p. ej. io:0x2F8:forzar)");
      base = parametro.substr(0, segundo);
      n.forzar = true;
    }
    if (!leerBase(base, n.base))
      return malo("la dirección base «" + parametro +
                  "» no es un número entre 1 y 0xFFFD (p. ej. io:0x378 o io:888)");
    return true;
  }
  if (motor == "lib") {
    n.motor = Motor::Lib;
    // The routine follows the last colon, so a path may hold colons as long
    // as a routine is named after it.
    const size_t ultimo = parametro.rfind(':');
    n.ruta = parametro.substr(0, ultimo);
    if (ultimo != std::string::npos) n.rutina = parametro.substr(ultimo + 1);
    if (n.ruta.empty()) return malo("falta la ruta de la biblioteca (lib:RUTA[:RUTINA])");
    // A bare name would be looked up by the loader along its search path,
    // or taken from whatever folder the program was started in.
    if (n.ruta.find('/') == std::string::npos)
      return malo("la ruta de la biblioteca debe llevar «/»: escriba lib:./" + n.ruta +
                  " o una ruta absoluta; una biblioteca nunca se busca por su nombre");
    if (!esIdentificador(n.rutina))
      return malo("la rutina «" + n.rutina +
                  "» no es un nombre de rutina (una ruta con «:» debe ir seguida de :RUTINA)");
    return true;
  }
  if (nombre.empty()) {
    error = std::string("no se ha indicado el puerto: ") + kAyudaNombres;
    return false;
  }
  return malo(std::string("puerto desconocido; ") + kAyudaNombres);
}

// --- ppdev ---------------------------------------------------------------

// The kernel's parallel-port device. The port is claimed for the whole life
// of the object; each byte is one ioctl, which returns when the byte stands
// on the lines. The control byte goes to the register as is: the port's own
// inversion of bits 0, 1 and 3 is already in the engine's Z table.
class PuertoPpdev final : public PuertoSalida {
 public:
  // `bloqueo` is the port's lock, already held; `impresora` tells whether
  // the kernel's printer driver holds the port, asked only when a claim fails.
  PuertoPpdev(LlamadasPpdev& sistema, std::string dispositivo, Bloqueo bloqueo,
              std::function<bool()> impresora)
      : bloqueo_(std::move(bloqueo)), sistema_(sistema), dispositivo_(std::move(dispositivo)) {
    fd_ = sistema_.abrir(dispositivo_);
    if (fd_ < 0) {
      const int e = errno;
      std::string consejo;
      if (esPermiso(e))
        consejo = ". Para usar el puerto sin ser root, añada el usuario al grupo lp "
                  "(sudo usermod -aG lp USUARIO) y vuelva a iniciar la sesión";
      else if (e == ENOENT || e == ENODEV || e == ENXIO)
        consejo = ". Compruebe que el equipo tiene puerto paralelo y que el módulo "
                  "ppdev está cargado (sudo modprobe ppdev)";
      fallar(quien() + ": no se puede abrir el dispositivo: " + textoErrno(e) + consejo);
    }
    // Exclusive: while claimed, no other driver or program can take the port.
    for (const auto& [pedido, nombre] : {std::pair{PPEXCL, "PPEXCL"}, std::pair{PPCLAIM, "PPCLAIM"}}) {
      if (sistema_.ioctl(fd_, pedido, nullptr) >= 0) continue;
      const int e = errno;
      sistema_.cerrar(fd_);
      std::string consejo;
      if (e == ENOTTY) consejo = ". El archivo no es un puerto paralelo";
      if (esPermiso(e)) consejo = ". Añada el usuario al grupo lp y vuelva a iniciar la sesión";
      if (pedido == PPCLAIM && (e == ENXIO || e == EBUSY || e == EINVAL)) {
        if (impresora && impresora())
          consejo = ". El controlador de impresora del núcleo (lp) tiene el puerto: "
                    "descárguelo (sudo modprobe -r lp) y quítelo de /etc/modules para que "
                    "no vuelva al arrancar";
        else
          consejo = ". Otro controlador del núcleo u otro programa tiene el puerto";
      }
      fallar(quien() + ": no se puede reclamar el puerto en exclusiva (" + nombre + "): " +
             textoErrno(e) + consejo);
    }
  }

  ~PuertoPpdev() override {
    sistema_.ioctl(fd_, PPRELEASE, nullptr);
    sistema_.cerrar(fd_);
  }

  PuertoPpdev(const PuertoPpdev&) = delete;
  PuertoPpdev& operator=(const PuertoPpdev&) = delete;

  void PortOut(uint16_t puerto, uint8_t byte) override {
    exigirPuertoMaquina([this] { return quien(); }, puerto);
    const bool datos = puerto == kPuertoDatos;
    unsigned char b = byte;
    if (sistema_.ioctl(fd_, datos ? PPWDATA : PPWCONTROL, &b) < 0) {
      const int e = errno;
      fallar(quien() + ": no se pudo escribir el puerto de " +
             (datos ? "datos (PPWDATA)" : "control (PPWCONTROL)") + ": " + textoErrno(e));
    }
  }

 private:
  std::string quien() const { return "ppdev " + dispositivo_; }

  Bloqueo bloqueo_;  // released last, once the device is given back
  LlamadasPpdev& sistema_;
  std::string dispositivo_;
  int fd_ = -1;
};

// --- io ------------------------------------------------------------------

// Direct port I/O: the process is granted the three ports BASE..BASE + 2 for
// its life; 888 goes to BASE, 890 to BASE + 2. An outb cannot fail.
class PuertoIo final : public PuertoSalida {
 public:
  PuertoIo(LlamadasIo& sistema, uint16_t base, Bloqueo bloqueo)
      : bloqueo_(std::move(bloqueo)), sistema_(sistema), base_(base) {
    if (!sistema_.disponible())
      fallar(quien() + ": el acceso directo a los puertos de E/S solo existe en "
                       "equipos x86; use ppdev");
    conceder();
  }

  // The kernel grants the ports to the calling thread only.
  void conceder() {
    if (sistema_.ioperm(base_, kPuertosIo, 1) < 0) {
      const int e = errno;
      std::string consejo;
      if (esPermiso(e))
        consejo = ". El acceso directo necesita el privilegio de E/S: ejecute el "
                  "programa como root o concédale CAP_SYS_RAWIO "
                  "(sudo setcap cap_sys_rawio+ep PROGRAMA)";
      else if (e == ENOSYS)
        consejo = ". Este sistema no da acceso directo a los puertos (máquina virtual o "
                  "contenedor); use ppdev";
      fallar(quien() + ": no se pueden obtener los puertos " + hex(base_) + "-" +
             hex(static_cast<uint16_t>(base_ + 2)) + " (ioperm): " + textoErrno(e) + consejo);
    }
  }

  ~PuertoIo() override { sistema_.ioperm(base_, kPuertosIo, 0); }

  PuertoIo(const PuertoIo&) = delete;
  PuertoIo& operator=(const PuertoIo&) = delete;

  void PortOut(uint16_t puerto, uint8_t byte) override {
    exigirPuertoMaquina([this] { return quien(); }, puerto);
    sistema_.outb(byte, puerto == kPuertoDatos ? base_ : static_cast<uint16_t>(base_ + 2));
  }

 private:
  std::string quien() const { return "io " + hex(base_); }

  Bloqueo bloqueo_;
  LlamadasIo& sistema_;
  uint16_t base_;
};

// --- lib -----------------------------------------------------------------

// An adapter's own library, loaded from the file the operator named; its
// routine takes (port, byte) and gives nothing back.
class PuertoBiblioteca final : public PuertoSalida {
 public:
  using Rutina = void (*)(unsigned short, unsigned char);

  PuertoBiblioteca(std::string ruta, std::string rutina, Bloqueo bloqueo)
      : bloqueo_(std::move(bloqueo)), ruta_(std::move(ruta)), nombreRutina_(std::move(rutina)) {
    // The name check makes sure the path holds a slash, so dlopen opens
    // that file and never searches the library path.
    const std::string& archivo = ruta_;
    dlerror();
    biblioteca_ = dlopen(archivo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (biblioteca_ == nullptr) {
      std::string m = quien() + ": no se puede cargar la biblioteca: " + textoDlerror();
      if (::access(archivo.c_str(), R_OK) != 0 && esPermiso(errno))
        m += ". Dé al usuario permiso de lectura sobre el archivo";
      fallar(m);
    }
    dlerror();
    void* simbolo = dlsym(biblioteca_, nombreRutina_.c_str());
    const char* error = dlerror();
    if (error != nullptr || simbolo == nullptr) {
      const std::string m = quien() + ": la biblioteca no tiene la rutina " + nombreRutina_ +
                            ": " + (error != nullptr ? error : "símbolo nulo");
      dlclose(biblioteca_);
      fallar(m);
    }
    rutina_ = reinterpret_cast<Rutina>(simbolo);
  }

  ~PuertoBiblioteca() override { dlclose(biblioteca_); }

  PuertoBiblioteca(const PuertoBiblioteca&) = delete;
  PuertoBiblioteca& operator=(const PuertoBiblioteca&) = delete;

  void PortOut(uint16_t puerto, uint8_t byte) override {
    exigirPuertoMaquina([this] { return quien(); }, puerto);
    rutina_(puerto, byte);
  }

 private:
  std::string quien() const { return "lib " + ruta_; }
  static std::string textoDlerror() {
    const char* e = dlerror();
    return e != nullptr ? e : "causa desconocida";
  }

  Bloqueo bloqueo_;
  std::string ruta_;
  std::string nombreRutina_;
  void* biblioteca_ = nullptr;
  Rutina rutina_ = nullptr;
};

// Present unless the system says the path is not there; any other answer
// (no permission to look) goes on to ppdev, whose open then reports it.
bool hayDispositivo(const std::string& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

void PuertoSimulado::PortOut(uint16_t puerto, uint8_t byte) {
  exigirPuertoMaquina([] { return "máquina simulada"; }, puerto);
  int64_t siguiente;
  if (__builtin_add_overflow(escrituras_, int64_t{1}, &siguiente))
    throw Falla(TipoFalla::Desbordamiento, "desbordamiento en la cuenta de escrituras");
  (puerto == kPuertoDatos ? datos_ : control_) = byte;
  escrituras_ = siguiente;
}

std::vector<uint16_t> basesParalelasDelNucleo(const EntornoPuerto& entorno) {
  std::vector<uint16_t> bases;
  auto anotar = [&bases](unsigned long b) {
    if (b == 0 || b > kBaseIoMaxima) return;
    if (std::find(bases.begin(), bases.end(), b) == bases.end())
      bases.push_back(static_cast<uint16_t>(b));
  };
  // "  0378-037a : parport0": the start of every range a parallel port holds.
  if (std::FILE* f = std::fopen(entorno.rutaIoports.c_str(), "re")) {
    char linea[256];
    while (std::fgets(linea, sizeof linea, f)) {
      unsigned long desde = 0, hasta = 0;
      char nombre[128] = {};
      if (std::sscanf(linea, " %lx-%lx : %127[^\n]", &desde, &hasta, nombre) == 3 &&
          std::strncmp(nombre, "parport", 7) == 0)
        anotar(desde);
    }
    std::fclose(f);
  }
  // parportN/base-addr: "888\t1912", the base first, in decimal.
  std::error_code e;
  for (const auto& d : std::filesystem::directory_iterator(entorno.carpetaParport, e)) {
    if (std::FILE* f = std::fopen((d.path() / "base-addr").c_str(), "re")) {
      unsigned long base = 0;
      if (std::fscanf(f, "%lu", &base) == 1) anotar(base);
      std::fclose(f);
    }
  }
  return bases;
}

bool nombrePuertoValido(const std::string& nombre, std::string& error) {
  NombrePuerto n;
  return leerNombre(nombre, n, error);
}

namespace {

// Raw port writes at a base that holds no parallel port reach whatever sits
// there (io:0x20 is the interrupt controller): only the standard bases and
// those the kernel lists are taken, unless the operator forces one.
void exigirBaseParalela(const NombrePuerto& n, const EntornoPuerto& entorno) {
  if (n.forzar) return;
  for (uint16_t b : kBasesParalelasNormales)
    if (b == n.base) return;
  const std::vector<uint16_t> nucleo = basesParalelasDelNucleo(entorno);
  if (std::find(nucleo.begin(), nucleo.end(), n.base) != nucleo.end()) return;
  std::string conocidas;
  for (uint16_t b : nucleo) conocidas += (conocidas.empty() ? "" : ", ") + hex(b);
  fallar("io " + hex(n.base) + ": " + hex(n.base) +
         " no es la base de un puerto paralelo: no es 0x378, 0x278 ni 0x3BC y el núcleo no "
         "la da como tal (" +
         (conocidas.empty() ? std::string("no da ninguna") : "da " + conocidas) +
         "); escribir allí podría dañar el equipo. Si está seguro, use io:" + hex(n.base) +
         ":forzar");
}

}  // namespace

namespace {

// N of a ppdev device whose real file name is parportN; -1 for any other.
int numeroParport(const std::string& dispositivo) {
  std::error_code e;
  std::filesystem::path real = std::filesystem::canonical(dispositivo, e);
  const std::string nombre = (e ? std::filesystem::path(dispositivo) : real).filename().string();
  constexpr std::string_view kPrefijo = "parport";
  if (nombre.rfind(kPrefijo, 0) != 0 || nombre.size() == kPrefijo.size()) return -1;
  int n = -1;
  const char* fin = nombre.data() + nombre.size();
  const auto r = std::from_chars(nombre.data() + kPrefijo.size(), fin, n);
  return r.ec == std::errc() && r.ptr == fin ? n : -1;
}

// Whether the kernel's printer driver has registered on port N: it lists
// itself as "lp" among the port's devices.
bool impresoraEnPuerto(const EntornoPuerto& entorno, int n) {
  if (n < 0) return false;
  const std::filesystem::path dispositivos =
      std::filesystem::path(entorno.carpetaParport) / ("parport" + std::to_string(n)) / "devices";
  std::error_code e;
  for (const auto& d : std::filesystem::directory_iterator(dispositivos, e))
    if (d.path().filename().string().rfind("lp", 0) == 0) return true;
  if (std::FILE* f = std::fopen((dispositivos / "active").c_str(), "re")) {
    char activo[64] = {};
    const bool lp = std::fgets(activo, sizeof activo, f) && std::strncmp(activo, "lp", 2) == 0;
    std::fclose(f);
    return lp;
  }
  return false;
}

std::string nombreBloqueoBase(uint16_t base) { return "velmora-puerto-" + hex(base) + ".lock"; }

}  // namespace

uint16_t basePpdev(const std::string& dispositivo, const EntornoPuerto& entorno) {
  const int n = numeroParport(dispositivo);
  if (n < 0) return 0;
  const std::string ruta = entorno.carpetaParport + "/parport" + std::to_string(n) + "/base-addr";
  unsigned long base = 0;
  if (std::FILE* f = std::fopen(ruta.c_str(), "re")) {
    if (std::fscanf(f, "%lu", &base) != 1) base = 0;
    std::fclose(f);
  }
  return base > 0 && base <= kBaseIoMaxima ? static_cast<uint16_t>(base) : 0;
}

PuertoEnlazado enlazarPuerto(const std::string& nombre, const EntornoPuerto& entorno) {
  NombrePuerto n;
  std::string error;
  if (!leerNombre(nombre, n, error)) fallar(error);
  switch (n.motor) {
    case Motor::Sim:
      return {std::make_unique<PuertoSimulado>(), "máquina simulada"};
    case Motor::Auto:
      if (!hayDispositivo(entorno.dispositivoAuto))
        return {std::make_unique<PuertoSimulado>(), "máquina simulada (no hay puerto paralelo)"};
      n.dispositivo = entorno.dispositivoAuto;
      [[fallthrough]];
    case Motor::Ppdev: {
      const std::string quien = "ppdev " + n.dispositivo;
      const uint16_t base = basePpdev(n.dispositivo, entorno);
      std::error_code e;
      const std::filesystem::path real = std::filesystem::canonical(n.dispositivo, e);
      Bloqueo bloqueo =
          base != 0 ? bloquearPuerto(entorno.carpetaBloqueos, nombreBloqueoBase(base), quien, hex(base))
                    : bloquearPuerto(entorno.carpetaBloqueos,
                                     nombreBloqueoPorTexto("velmora-ppdev-",
                                                           e ? n.dispositivo : real.string()),
                                     quien, n.dispositivo);
      const int numero = numeroParport(n.dispositivo);
      return {std::make_unique<PuertoPpdev>(*entorno.ppdev, n.dispositivo, std::move(bloqueo),
                                            [&entorno, numero] { return impresoraEnPuerto(entorno, numero); }),
              "puerto paralelo " + n.dispositivo};
    }
    case Motor::Io: {
      exigirBaseParalela(n, entorno);
      Bloqueo bloqueo = bloquearPuerto(entorno.carpetaBloqueos, nombreBloqueoBase(n.base),
                                       "io " + hex(n.base), hex(n.base));
      return {std::make_unique<PuertoIo>(*entorno.io, n.base, std::move(bloqueo)),
              "puerto paralelo en " + hex(n.base) + " (E/S directa)"};
    }
    case Motor::Lib: {
      // Keyed by the file itself (device and inode), whatever path, link
      // or hard link names it. A path that leads nowhere takes no lock:
      // loading it fails next.
      std::error_code e;
      const std::filesystem::path real = std::filesystem::canonical(n.ruta, e);
      Bloqueo bloqueo;
      struct stat st {};
      if (!e && ::stat(real.c_str(), &st) == 0)
        bloqueo = bloquearPuerto(entorno.carpetaBloqueos, nombreBloqueoPorArchivo("velmora-lib-", st),
                                 "lib " + n.ruta, "de la biblioteca " + real.string());
      return {std::make_unique<PuertoBiblioteca>(n.ruta, n.rutina, std::move(bloqueo)),
              "biblioteca " + n.ruta + " (rutina " + n.rutina + ")"};
    }
  }
  fallar("puerto «" + nombre + "» sin enlace");
}

std::string clavePuerto(const std::string& nombre, const EntornoPuerto& entorno) {
  NombrePuerto n;
  std::string error;
  if (!leerNombre(nombre, n, error)) return "velmora-sim";
  std::string clave;
  std::error_code e;
  switch (n.motor) {
    case Motor::Sim:
      return "velmora-sim";
    case Motor::Auto:
      if (!hayDispositivo(entorno.dispositivoAuto)) return "velmora-sim";
      n.dispositivo = entorno.dispositivoAuto;
      [[fallthrough]];
    case Motor::Ppdev: {
      const uint16_t base = basePpdev(n.dispositivo, entorno);
      const std::filesystem::path real = std::filesystem::canonical(n.dispositivo, e);
      clave = base != 0 ? nombreBloqueoBase(base)
                        : nombreBloqueoPorTexto("velmora-ppdev-", e ? n.dispositivo : real.string());
      break;
    }
    case Motor::Io:
      clave = nombreBloqueoBase(n.base);
      break;
    case Motor::Lib: {
      const std::filesystem::path real = std::filesystem::canonical(n.ruta, e);
      clave = nombreBloqueoPorTexto("velmora-lib-", e ? n.ruta : real.string());
      break;
    }
  }
  constexpr std::string_view kSufijo = ".lock";
  if (clave.size() > kSufijo.size() && clave.compare(clave.size() - kSufijo.size(), kSufijo.size(), kSufijo) == 0)
    clave.resize(clave.size() - kSufijo.size());
  return clave;
}

std::unique_ptr<PuertoSalida> crearPuerto(const std::string& nombre) {
  return enlazarPuerto(nombre, EntornoPuerto{}).puerto;
}

PuertoDiferido::PuertoDiferido(std::string nombre)
    : PuertoDiferido(std::move(nombre), EntornoPuerto{}) {}

PuertoDiferido::PuertoDiferido(std::string nombre, EntornoPuerto entorno)
    : nombre_(std::move(nombre)), entorno_(std::move(entorno)) {}

PuertoDiferido::~PuertoDiferido() = default;

void PuertoDiferido::PortOut(uint16_t puerto, uint8_t byte) {
  enlazar();
  real_->PortOut(puerto, byte);
}

void PuertoDiferido::enlazar() {
  if (real_ == nullptr) {
    if (!error_.empty()) throw Falla(TipoFalla::Puerto, error_);
    try {
      PuertoEnlazado e = enlazarPuerto(nombre_, entorno_);
      real_ = std::move(e.puerto);
      descripcion_ = std::move(e.descripcion);
    } catch (const Falla& f) {
      error_ = f.what();
      throw;
    }
  }
}

void PuertoDiferido::tomarEnEsteHilo() {
  if (auto* io = dynamic_cast<PuertoIo*>(real_.get())) io->conceder();
}

bool PuertoDiferido::simulado() const {
  return dynamic_cast<const PuertoSimulado*>(real_.get()) != nullptr;
}

}  // namespace velmora
