// The port layer: the backends behind PortOut and the binding at first call.
//
//   sim              the simulated machine
//   ppdev[:DEVICE]   the kernel's parallel-port device (/dev/parport0)
//   io[:BASE]        direct port I/O on x86 (base 0x378)
//   lib:PATH[:SYMBOL]  an adapter's own library, routine PortOut by default
//   auto             ppdev when /dev/parport0 exists, else sim
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/puerto_salida.h"

namespace velmora {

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

// Checks a backend name without binding it; on false, `error` says why in
// the operator's words.
bool nombrePuertoValido(const std::string& nombre, std::string& error);

// Binds the named backend now. Throws Falla(Puerto) with a message that names
// the backend, the device and the cause (and, for a permission problem, what
// to do); nothing is written then.
std::unique_ptr<PuertoSalida> crearPuerto(const std::string& nombre);

// The port as the programs use it: bound to its backend at the first write,
// the bound backend serving every later one. A backend that cannot be bound
// fails that first write (Falla(Puerto)) and every later one.
class PuertoDiferido final : public PuertoSalida {
 public:
  explicit PuertoDiferido(std::string nombre);
  ~PuertoDiferido() override;
  void PortOut(uint16_t puerto, uint8_t byte) override;

  bool enlazado() const { return real_ != nullptr; }
  bool simulado() const;
  // Which machine is in use, in the operator's words ("máquina simulada",
  // "puerto paralelo /dev/parport0", ...); empty before binding.
  std::string descripcion() const { return descripcion_; }

 private:
  std::string nombre_;
  std::unique_ptr<PuertoSalida> real_;
  std::string descripcion_;
};

}  // namespace velmora
