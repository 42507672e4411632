// Program lines from a placed drawing.
#include "import/escritor.h"

#include <algorithm>
#include <charconv>

namespace velmora {
namespace {

class Partes {
 public:
  Partes(ProgramaEscrito& p, int64_t maximo) : p_(p), capacidad_(maximo - 2) { reservar(); }

  int64_t sitio() const { return capacidad_ - lineas_; }
  bool vacia() const { return lineas_ == 0; }

  void linea(const char* codigo, PuntoU q) {
    // A 64-bit number takes at most 20 characters, sign included: the code,
    // both numbers, the comma, ';' and CR LF take at most 46.
    constexpr int kCifras = 20;
    char texto[64];
    char* p = texto;
    *p++ = codigo[0];
    *p++ = codigo[1];
    p = std::to_chars(p, p + kCifras, q.x).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + kCifras, q.y).ptr;
    *p++ = ';';
    *p++ = '\r';
    *p++ = '\n';
    actual_.append(texto, static_cast<size_t>(p - texto));
    ++lineas_;
    aqui_ = q;
  }
  void pausa() {
    linea("PU", aqui_);
    actual_ += "SP\r\n";
    ++lineas_;
  }
  void cerrar() {
    linea("PU", {0, 0});
    actual_ += "SP\r\n";
    ++lineas_;
    p_.lineas += lineas_;
    p_.lineasParte.push_back(lineas_);
    p_.partes.push_back(std::move(actual_));
    actual_ = std::string();
    reservar();
    lineas_ = 0;
  }

 private:
  // Room for a part of typical lines ("PD12345,6789;" CR LF) up front, so a
  // long part is not copied again and again as it grows; at most a few
  // hundred kilobytes for a part of 32,768 lines.
  void reservar() {
    constexpr int64_t kBytesLinea = 16;
    constexpr int64_t kMaximoReserva = int64_t{1} << 20;
    actual_.reserve(static_cast<size_t>(std::min(capacidad_ * kBytesLinea, kMaximoReserva)));
  }

  ProgramaEscrito& p_;
  const int64_t capacidad_;  // lines before the closing "PU0,0;" and "SP"
  std::string actual_;
  int64_t lineas_ = 0;
  PuntoU aqui_{0, 0};
};

int64_t lineasDe(const TrazoU& t) { return t.size() == 1 ? 2 : static_cast<int64_t>(t.size()); }

}  // namespace

ProgramaEscrito EscribirPrograma(const DibujoU& d, bool pausas, int64_t maximoLineas) {
  ProgramaEscrito p;
  Partes partes(p, maximoLineas < 6 ? 6 : maximoLineas);
  const int64_t enteraCabe = (maximoLineas < 6 ? 6 : maximoLineas) - 2;
  bool algoEscrito = false;
  for (const GrupoU& g : d.grupos) {
    if (g.trazos.empty()) continue;
    const int64_t primero = std::min(lineasDe(g.trazos.front()), enteraCabe);
    if (algoEscrito) {
      // The end of a part is a stop too: a pause there would stop twice.
      if (partes.sitio() >= 2 + primero) {
        if (pausas) {
          partes.pausa();
          p.pausas.push_back(g.nombre);
        }
      } else {
        partes.cerrar();
        if (pausas) p.pausas.push_back(g.nombre);
      }
    }
    for (const TrazoU& t : g.trazos) {
      const int64_t n = lineasDe(t);
      if ((n <= enteraCabe && partes.sitio() < n) || partes.sitio() < 2) partes.cerrar();
      partes.linea("PU", t.front());
      if (t.size() == 1) {
        partes.linea("PD", t.front());
        continue;
      }
      for (size_t i = 1; i < t.size(); ++i) {
        if (partes.sitio() < 1) {
          partes.cerrar();
          partes.linea("PU", t[i - 1]);
        }
        partes.linea("PD", t[i]);
      }
    }
    algoEscrito = true;
  }
  partes.cerrar();
  return p;
}

}  // namespace velmora
