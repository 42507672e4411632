// The conversion's work budget and the process's stop request.
#include "import/presupuesto.h"

#include <string>

#include "import/modelo.h"

namespace velmora {
namespace {

// One flag serves the whole process: detenido() of every budget reads it, so a single request
// stops them all, and it stays set until olvidarInterrupcion clears it.
std::atomic<bool> interrupcion{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

}  // namespace

void pedirInterrupcion() noexcept { interrupcion.store(true, std::memory_order_relaxed); }
bool interrupcionPedida() noexcept { return interrupcion.load(std::memory_order_relaxed); }
void olvidarInterrupcion() noexcept { interrupcion.store(false, std::memory_order_relaxed); }
const std::atomic<bool>& banderaInterrupcion() noexcept { return interrupcion; }

void Presupuesto::comprobar() const {
  if (detenido()) throw ErrorImportacion("conversión interrumpida", ErrorImportacion::Tipo::Interrumpida);
}

void Presupuesto::fallar(const char* que) const {
  // cobrar comes here for a stop as well as for an exceeded bound; checking the stop first makes
  // it win when both hold, and leaves the throw below to the bound alone.
  comprobar();
  throw ErrorImportacion("el dibujo pide más trabajo del permitido (" + std::to_string(limite_) +
                         " pasos, agotados en " + que + ")");
}

}  // namespace velmora
