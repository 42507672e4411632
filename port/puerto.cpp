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

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include "engine/falla.h"

namespace velmora {
namespace {

constexpr const char* kAyudaNombres =
    "use sim, auto, ppdev[:DISPOSITIVO], io[:BASE] o lib:RUTA[:RUTINA]";
constexpr const char* kRutinaPorDefecto = "PortOut";
constexpr uint16_t kBaseIoMaxima = 0xFFFD;  // BASE + 2 must stay a 16-bit port
constexpr unsigned long kPuertosIo = 3;      // BASE .. BASE + 2

[[noreturn]] void fallar(const std::string& que) { throw Falla(TipoFalla::Puerto, que); }

std::string textoErrno(int e) { return std::system_category().message(e); }

std::string hex(uint16_t n) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%X", static_cast<unsigned>(n));
  return t;
}

// Only the machine's two registers are ever written; anything else is a
// caller's mistake that must not reach whatever sits at that address.
void exigirRegistro(const std::string& quien, uint16_t puerto) {
  if (puerto == kPuertoDatos || puerto == kPuertoControl) return;
  fallar(quien + ": el puerto " + std::to_string(puerto) +
         " no es un registro de la máquina (solo 888, datos, y 890, control);"
         " no se escribió nada");
}

bool esPermiso(int e) { return e == EACCES || e == EPERM; }

// --- names ---------------------------------------------------------------

enum class Motor { Sim, Auto, Ppdev, Io, Lib };

struct Nombre {
  Motor motor = Motor::Sim;
  std::string dispositivo = kDispositivoPpdev;  // ppdev
  uint16_t base = kBaseIo;                      // io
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

bool leerNombre(const std::string& nombre, Nombre& n, std::string& error) {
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
    if (!leerBase(parametro, n.base))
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
  PuertoPpdev(LlamadasPpdev& sistema, std::string dispositivo)
      : sistema_(sistema), dispositivo_(std::move(dispositivo)) {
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
    if (sistema_.ioctl(fd_, PPCLAIM, nullptr) < 0) {
      const int e = errno;
      sistema_.cerrar(fd_);
      std::string consejo;
      if (e == ENOTTY) consejo = ". El archivo no es un puerto paralelo";
      if (esPermiso(e)) consejo = ". Añada el usuario al grupo lp y vuelva a iniciar la sesión";
      fallar(quien() + ": no se puede reclamar el puerto (PPCLAIM): " + textoErrno(e) + consejo);
    }
  }

  ~PuertoPpdev() override {
    sistema_.ioctl(fd_, PPRELEASE, nullptr);
    sistema_.cerrar(fd_);
  }

  PuertoPpdev(const PuertoPpdev&) = delete;
  PuertoPpdev& operator=(const PuertoPpdev&) = delete;

  void PortOut(uint16_t puerto, uint8_t byte) override {
    exigirRegistro(quien(), puerto);
    const bool datos = puerto == kPuertoDatos;
    unsigned char b = byte;
    if (sistema_.ioctl(fd_, datos ? PPWDATA : PPWCONTROL, &b) < 0) {
      const int e = errno;
      fallar(quien() + ": no se pudo escribir el registro de " +
             (datos ? "datos (PPWDATA)" : "control (PPWCONTROL)") + ": " + textoErrno(e));
    }
  }

 private:
  std::string quien() const { return "ppdev " + dispositivo_; }

  LlamadasPpdev& sistema_;
  std::string dispositivo_;
  int fd_ = -1;
};

// --- io ------------------------------------------------------------------

// Direct port I/O: the process is granted the three ports BASE..BASE + 2 for
// its life; 888 goes to BASE, 890 to BASE + 2. An outb cannot fail.
class PuertoIo final : public PuertoSalida {
 public:
  PuertoIo(LlamadasIo& sistema, uint16_t base) : sistema_(sistema), base_(base) {
    if (!sistema_.disponible())
      fallar(quien() + ": el acceso directo a los puertos de E/S solo existe en "
                       "equipos x86; use ppdev");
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
    exigirRegistro(quien(), puerto);
    sistema_.outb(byte, puerto == kPuertoDatos ? base_ : static_cast<uint16_t>(base_ + 2));
  }

 private:
  std::string quien() const { return "io " + hex(base_); }

  LlamadasIo& sistema_;
  uint16_t base_;
};

// --- lib -----------------------------------------------------------------

// An adapter's own library, loaded from the file the operator named; its
// routine takes (port, byte) and gives nothing back.
class PuertoBiblioteca final : public PuertoSalida {
 public:
  using Rutina = void (*)(unsigned short, unsigned char);

  PuertoBiblioteca(std::string ruta, std::string rutina)
      : ruta_(std::move(ruta)), nombreRutina_(std::move(rutina)) {
    // dlopen searches the library path for a name without a slash; the file
    // named is meant, so a bare name is taken from the current folder, as
    // any other file argument would be.
    const std::string archivo =
        ruta_.find('/') == std::string::npos ? "./" + ruta_ : ruta_;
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
    exigirRegistro(quien(), puerto);
    rutina_(puerto, byte);
  }

 private:
  std::string quien() const { return "lib " + ruta_; }
  static std::string textoDlerror() {
    const char* e = dlerror();
    return e != nullptr ? e : "causa desconocida";
  }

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
  exigirRegistro("máquina simulada", puerto);
  int64_t siguiente;
  if (__builtin_add_overflow(escrituras_, int64_t{1}, &siguiente))
    throw Falla(TipoFalla::Desbordamiento, "desbordamiento en la cuenta de escrituras");
  (puerto == kPuertoDatos ? datos_ : control_) = byte;
  escrituras_ = siguiente;
}

bool nombrePuertoValido(const std::string& nombre, std::string& error) {
  Nombre n;
  return leerNombre(nombre, n, error);
}

PuertoEnlazado enlazarPuerto(const std::string& nombre, const EntornoPuerto& entorno) {
  Nombre n;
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
    case Motor::Ppdev:
      return {std::make_unique<PuertoPpdev>(*entorno.ppdev, n.dispositivo),
              "puerto paralelo " + n.dispositivo};
    case Motor::Io:
      return {std::make_unique<PuertoIo>(*entorno.io, n.base),
              "puerto paralelo en " + hex(n.base) + " (E/S directa)"};
    case Motor::Lib:
      return {std::make_unique<PuertoBiblioteca>(n.ruta, n.rutina),
              "biblioteca " + n.ruta + " (rutina " + n.rutina + ")"};
  }
  fallar("puerto «" + nombre + "» sin enlace");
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
  real_->PortOut(puerto, byte);
}

bool PuertoDiferido::simulado() const {
  return dynamic_cast<const PuertoSimulado*>(real_.get()) != nullptr;
}

}  // namespace velmora
