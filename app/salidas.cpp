// The operator's words for each exit status, for the usage texts.
#include "app/salidas.h"

#include <cstdio>

#include "engine/senales.h"

namespace velmora {
namespace {

const char* significado(EstadoSalida e) {
  // Without a default, a compiler that checks enum switches can point out a status left without
  // words.
  switch (e) {
    case kSalidaBien: return "terminó bien (Grafico Finalizado, sin más líneas, ventana cerrada)";
    case kSalidaFalla: return "falla de un movimiento";
    case kSalidaUso: return "opción o línea de inicio inválida";
    case kSalidaArchivo: return "el programa o el dibujo no se puede leer";
    case kSalidaPuerto: return "el puerto no se puede usar, o falló una escritura";
    case kSalidaAjuste: return "escala o profundidad fuera de rango, o un perfil de máquina inválido";
    case kSalidaEscritura: return "no se puede escribir el registro, la imagen o el programa convertido";
    case kSalidaHallazgos: return "la comprobación encontró algo que señalar";
    case kSalidaDibujo: return "el dibujo no se puede convertir (contenido inválido o un límite superado)";
    case kSalidaNoCabe: return "el dibujo no cabe en el área o pasa de 2^24 unidades";
    case kSalidaSobreEntrada: return "la salida sería la propia entrada";
    case kSalidaInterrumpida: return "interrumpido (Ctrl+C); otra señal N que lo termina da 128 + N";
  }
  // Reached only by a value that matches no case.
  return "";
}

}  // namespace

// Follows the shell's convention for a process ended by a signal: SIGTERM, 15, gives 143. When no
// positive signal number is recorded, the plain interrupted status is returned.
int estadoPorSenal() noexcept {
  const int senal = senalRecibida();
  return senal > 0 ? 128 + senal : kSalidaInterrumpida;
}

// Lists the statuses in the caller's order, one line each, duplicates included; an empty list
// leaves just the heading.
std::string textoSalidas(std::initializer_list<EstadoSalida> estados) {
  std::string t = "Estado de salida:\n";
  for (EstadoSalida e : estados) {
    char numero[16];
    // Left-aligned in four columns, so the meanings line up for one to three digits. Even the
    // longest int fits in the 16 bytes.
    std::snprintf(numero, sizeof numero, "  %-4d", static_cast<int>(e));
    t += numero;
    t += significado(e);
    t += '\n';
  }
  return t;
}

}  // namespace velmora
