/*
 * Formats each machine event as one text line on a stream the caller opened and still owns; lines
 * may sit in the stdio buffer until vaciar flushes them.
 */
#include "registro.h"

namespace velmora {

void RegistroEventos::out(uint16_t puerto, uint8_t byte) {
  std::fprintf(salida_, "out %u %u\n", static_cast<unsigned>(puerto),
               static_cast<unsigned>(byte));
}

void RegistroEventos::wait(int16_t unidades) {
  std::fprintf(salida_, "wait %d\n", static_cast<int>(unidades));
}

// Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001 and reads back
// unchanged.
void RegistroEventos::point(float x, float y) {
  // Adding +0 turns a negative zero (the point of posY 0) into "0".
  std::fprintf(salida_, "point %.9g %.9g\n", static_cast<double>(x + 0.0f),
               static_cast<double>(y + 0.0f));
}

void RegistroEventos::message(const std::string& texto) {
  std::fprintf(salida_, "message %s\n", texto.c_str());
}

void RegistroEventos::clock(bool encendido) {
  std::fputs(encendido ? "clock on\n" : "clock off\n", salida_);
}

void RegistroEventos::tick() { std::fputs("tick\n", salida_); }

void RegistroEventos::vaciar() { std::fflush(salida_); }

}  // namespace velmora
