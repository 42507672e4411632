// The exit statuses of every Velmora program: one number per meaning, so a
// script reads the same status the same way whichever program it ran.
#pragma once

#include <initializer_list>
#include <string>

namespace velmora {

enum EstadoSalida : int {
  kSalidaBien = 0,          // the session ended well ("Grafico Finalizado", out of lines, window closed)
  kSalidaFalla = 1,         // a move failed (below 0, a refused model call)
  kSalidaUso = 2,           // a bad option, or a start line outside the program
  kSalidaArchivo = 3,       // the program file cannot be read
  kSalidaPuerto = 4,        // the port cannot be bound, or a write failed
  kSalidaAjuste = 5,        // a scale or depth text out of the 16-bit range; a bad machine profile
  kSalidaEscritura = 6,     // the event log or the picture cannot be written
  kSalidaHallazgos = 7,     // the program check found something to report
  kSalidaDibujo = 8,        // a drawing cannot be converted: its content, or a bound met
  kSalidaNoCabe = 9,        // a drawing does not fit the area, or reaches 2^24 units
  kSalidaSobreEntrada = 10, // an output (converted program, event log, picture) would be written over an input
  // 11..19 are kept for the drawing converter.
  kSalidaInterrumpida = 130,  // Ctrl+C; any signal N that ends a program gives 128 + N
};

// The status of a program a signal ended: 128 + the first signal that came
// (engine/senales.h), or kSalidaInterrumpida when none was noted.
int estadoPorSenal() noexcept;

// The "Estado de salida" paragraph of a usage text: the given statuses, one
// a line, with the table's own words.
std::string textoSalidas(std::initializer_list<EstadoSalida> estados);

}  // namespace velmora
