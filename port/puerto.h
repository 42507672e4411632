// The port layer: the backends behind PortOut and the binding at first call.
//
//   sim              the simulated machine
//   ppdev[:DEVICE]   the kernel's parallel-port device (/dev/parport0)
//   io[:BASE[:forzar]]  direct port I/O on x86 (base 0x378); only at a base
//                    the kernel lists as a parallel port or a standard one,
//                    unless forced
//   lib:PATH[:SYMBOL]  an adapter's own library, routine PortOut by default;
//                    PATH holds a slash, it is never looked up by name
//   auto             ppdev when /dev/parport0 exists, else sim
//
// A physical port serves one program at a time: ppdev claims its device
// exclusively, and ppdev and io alike hold a lock keyed by the port's I/O
// base, so both names of one port meet at the same lock; lib holds one keyed
// by the library's real path. The simulated machine takes none.
//
// Every backend takes only the two registers, 888 (data) and 890 (control);
// a write to any other port fails with Falla(Puerto) and reaches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/puerto_salida.h"
#include "port/bloqueo.h"

namespace velmora {

inline constexpr const char* kDispositivoPpdev = "/dev/parport0";
inline constexpr uint16_t kBaseIo = 0x378;  // 888 goes to BASE, 890 to BASE + 2
// The three bases a PC's parallel port has ever been given.
inline constexpr uint16_t kBasesParalelasNormales[] = {0x378, 0x278, 0x3BC};
inline constexpr const char* kRutaIoports = "/proc/ioports";
inline constexpr const char* kCarpetaParport = "/proc/sys/dev/parport";

// The simulated machine: takes every byte, keeps the last byte of each
// register and counts the writes.
class PuertoSimulado final : public PuertoSalida {
 public:
  void PortOut(uint16_t puerto, uint8_t byte) override;
  uint8_t ultimoDatos() const { return datos_; }
  uint8_t ultimoControl() const { return control_; }
  int64_t escrituras() const { return escrituras_; }

 private:
  uint8_t datos_ = 0;
  uint8_t control_ = 0;
  int64_t escrituras_ = 0;
};

// The system calls of the ppdev backend. Each returns what the system call
// returns (-1 with errno set on failure), so a test double fails by setting
// errno itself.
class LlamadasPpdev {
 public:
  virtual ~LlamadasPpdev() = default;
  virtual int abrir(const std::string& ruta) = 0;  // open(O_RDWR | O_CLOEXEC)
  virtual int ioctl(int fd, unsigned long pedido, void* arg) = 0;
  virtual int cerrar(int fd) = 0;
};

// The system calls of the io backend; same convention as LlamadasPpdev.
class LlamadasIo {
 public:
  virtual ~LlamadasIo() = default;
  // False where the processor has no I/O port space (every non-x86 build).
  virtual bool disponible() const = 0;
  virtual int ioperm(unsigned long desde, unsigned long cuantos, int activar) = 0;
  virtual void outb(uint8_t byte, uint16_t puerto) = 0;
};

// The real system calls; they live for the whole program.
LlamadasPpdev& llamadasPpdevSistema();
LlamadasIo& llamadasIoSistema();

// What a binding reaches outside the process. The defaults are the real
// system and the real device path; tests hand in doubles. The pointed-to
// objects must outlive every port bound with them.
struct EntornoPuerto {
  LlamadasPpdev* ppdev = &llamadasPpdevSistema();
  LlamadasIo* io = &llamadasIoSistema();
  std::string dispositivoAuto = kDispositivoPpdev;  // the path `auto` looks for
  // Where the kernel lists the parallel ports it drives: the I/O ranges
  // named "parport..." and, per port, its "base-addr".
  std::string rutaIoports = kRutaIoports;
  std::string carpetaParport = kCarpetaParport;
  // Where the port locks live (/run/lock; see port/bloqueo.h).
  std::string carpetaBloqueos = carpetaBloqueosPorDefecto();
};

// The I/O bases of the parallel ports the kernel lists, in the order found,
// without repeats; empty when it lists none or the files cannot be read.
std::vector<uint16_t> basesParalelasDelNucleo(const EntornoPuerto& entorno);

// The I/O base of a ppdev device ("/dev/parport1", or any path whose real
// name is parportN) from the kernel's parportN/base-addr; 0 when unknown.
uint16_t basePpdev(const std::string& dispositivo, const EntornoPuerto& entorno);

// Checks a backend name without binding it; on false, `error` says why in
// the operator's words.
bool nombrePuertoValido(const std::string& nombre, std::string& error);

// Binds the named backend now. Throws Falla(Puerto) with a message that names
// the backend, the device and the cause (and, for a permission problem, what
// to do); nothing is written then. Destroying a bound backend gives the
// device back (PPRELEASE and close; the I/O permission dropped; the library
// unloaded) and writes nothing: the lines keep their last bytes.
std::unique_ptr<PuertoSalida> crearPuerto(const std::string& nombre);

// The key of the lock the named backend takes when bound ("velmora-puerto-
// 0x378", "velmora-lib-..."), without binding it; "velmora-sim" for the
// simulated machine, which takes none. What is kept per port (the job
// journal) is named by it, so both names of one port meet there too.
std::string clavePuerto(const std::string& nombre, const EntornoPuerto& entorno = EntornoPuerto{});

// A bound backend with the operator's words for it.
struct PuertoEnlazado {
  std::unique_ptr<PuertoSalida> puerto;
  std::string descripcion;
};
// crearPuerto over a chosen environment, also saying which machine is in use.
PuertoEnlazado enlazarPuerto(const std::string& nombre, const EntornoPuerto& entorno);

// The port as the programs use it: bound to its backend at the first write,
// the bound backend serving every later one. A backend that cannot be bound
// fails that first write (Falla(Puerto)) and every later one with the same
// message: the binding is tried once only, so nothing is ever written after
// a failed bind and the operator sees the first cause, not a later one.
// A write that fails once bound (a device unplugged mid-run) fails alone; the
// next write tries the backend again.
class PuertoDiferido final : public PuertoSalida {
 public:
  explicit PuertoDiferido(std::string nombre);
  PuertoDiferido(std::string nombre, EntornoPuerto entorno);
  ~PuertoDiferido() override;
  void PortOut(uint16_t puerto, uint8_t byte) override;
  // Binds now, writing nothing: the port's lock is held from here on.
  // Throws as the first write would.
  void enlazar();

  bool enlazado() const { return real_ != nullptr; }
  bool simulado() const;
  // Makes the calling thread able to write to the bound port. Direct port
  // I/O is granted per thread, so a port bound on another thread is granted
  // again here; the other backends need nothing. Throws Falla(Puerto) when
  // the grant is refused.
  void tomarEnEsteHilo();
  // Which machine is in use, in the operator's words ("máquina simulada",
  // "puerto paralelo /dev/parport0", ...); empty before binding.
  std::string descripcion() const { return descripcion_; }
  // Why the binding failed, in the operator's words; empty unless it did.
  const std::string& errorEnlace() const { return error_; }

 private:
  std::string nombre_;
  EntornoPuerto entorno_;
  std::unique_ptr<PuertoSalida> real_;
  std::string descripcion_;
  std::string error_;
};

}  // namespace velmora
