// The neutral model every reader fills and every later step (placement,
// optimisation, writing) works on: polylines and plunges in millimetres,
// grouped by the pen or tool that makes them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/textos_sistema.h"

namespace velmora {

struct PuntoMm {
  double x = 0;  // millimetres, growing to the right
  double y = 0;  // millimetres, growing upwards
  int32_t linea = 0;  // the source line that put it there, from 1; 0 when unknown
};

// One tool-down run: the tool goes down at the first point and follows the
// rest. A single point is a plunge (a drill hole, a dot).
using TrazoMm = std::vector<PuntoMm>;

// What one pen or drill tool makes. Between two groups the machine stops for
// the operator (a pen or bit change).
struct GrupoMm {
  std::string nombre;   // the operator's name for the pen or tool ("pluma 2", "T1 0,800 mm")
  bool taladro = false;  // holes and routes of a drill tool
  std::vector<TrazoMm> trazos;
  double diametroMm = 0;  // a drill tool's size as the file gives it; 0 when unknown
};

struct DibujoMm {
  std::string formato;              // the reader's name for the format ("HPGL", "Excellon", ...)
  std::vector<GrupoMm> grupos;
  std::vector<std::string> notas;   // what the reader assumed (units, number format)
  std::vector<std::string> avisos;  // what it skipped, one line per kind
};

// A refusal: the file cannot be read as asked. `donde` names the line or
// byte offset ("línea 12", "byte 4096") when there is one.
class ErrorImportacion : public std::runtime_error {
 public:
  // NoCabe: the drawing was read but does not fit the area or the machine's
  // reach. Lectura: the file itself cannot be read. Interrumpida: Ctrl+C,
  // SIGTERM or a cancel stopped the conversion. Opcion: an option that
  // cannot apply to this file (--fit on a drill file).
  enum class Tipo { Contenido, NoCabe, Lectura, Interrumpida, Opcion };
  // The cause may quote the file's bytes: they are kept escaped (a NUL
  // would cut the message short, a control byte reach the terminal).
  explicit ErrorImportacion(const std::string& causa, Tipo tipo = Tipo::Contenido)
      : std::runtime_error(mensajeSeguro(causa)), tipo_(tipo) {}
  Tipo tipo() const { return tipo_; }

 private:
  Tipo tipo_;
};

// Bounds that real drawings never meet; meeting one is a refusal, so that a
// hostile file cannot make the work unbounded.
inline constexpr int64_t kMaximoPuntos = 5'000'000;         // points in a whole drawing
inline constexpr int64_t kMaximoPuntosCurva = 100'000;      // points one curve or arc flattens into
inline constexpr int kMaximaProfundidad = 64;               // nesting of groups and references

// Adds points to a drawing under the total bound; every reader goes through it.
class ContadorPuntos {
 public:
  void sumar(int64_t n) {
    total_ += n;
    if (total_ > kMaximoPuntos)
      throw ErrorImportacion("el dibujo pasa de " + std::to_string(kMaximoPuntos) + " puntos");
  }

 private:
  int64_t total_ = 0;
};

// A command's whole-number parameter, cut to minimo..maximo (NaN gives
// minimo): a file's number never overflows a conversion.
inline int enteroAcotado(double v, int minimo, int maximo) {
  if (!(v >= minimo)) return minimo;
  if (v > maximo) return maximo;
  return static_cast<int>(v);
}

// Points a curve needs so that no chord leaves it by more than `tolerancia`
// (same unit as `radio`) over an angle of `angulo` radians; refused beyond
// kMaximoPuntosCurva.
int64_t segmentosArco(double radio, double angulo, double tolerancia);

}  // namespace velmora
