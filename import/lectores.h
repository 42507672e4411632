// The readers: each turns one file format into the neutral model, and never
// writes anything. Every bound (points, nesting, unpacked size) is checked on
// the way, and a refusal names the line or byte offset and the cause.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "import/formatos.h"
#include "import/modelo.h"
#include "import/presupuesto.h"
#include "import/relleno.h"

namespace velmora {

// How an SVG's text is drawn: the outlines of its own font (found on the
// system), in a single-stroke font, or not at all.
enum class TextoSvg { Contorno, Trazo, Ninguno };

// How an SVG's strokes are grouped into pens: all in one, one pen per
// stroke colour in the order of first use, or one per top-level layer.
enum class PlumasSvg { Una, Color, Capa };

struct OpcionesLectura {
  double toleranciaMm = 1.0 / 40;  // chord error allowed when flattening curves (mm)
  double zAbajo = 0;               // G-code: the tool is down while Z is below this (file units)
  Presupuesto* presupuesto = nullptr;  // the conversion's; a reader called alone uses its own
  bool recortarPagina = true;          // SVG: draw only what lies on the page
  TextoSvg texto = TextoSvg::Contorno;  // SVG: how text is drawn
  // SVG: filled shapes and text hatched as well, in the drawing's own
  // millimetres and directions.
  std::optional<Sombreado> relleno = std::nullopt;
  PlumasSvg plumas = PlumasSvg::Una;    // SVG: how strokes are grouped into pens
  bool confiarFormato = false;          // Excellon: an inferred number format is used even when implausible
};

// The budget a reader charges: the conversion's, or one of its own.
//   TrabajoLectura trabajo(op);  ...  trabajo->cobrar(1, "nodos XML");
class TrabajoLectura {
 public:
  explicit TrabajoLectura(const OpcionesLectura& op) : p_(op.presupuesto ? op.presupuesto : &propio_) {}
  Presupuesto& operator*() const { return *p_; }
  Presupuesto* operator->() const { return p_; }

 private:
  Presupuesto propio_;
  Presupuesto* p_;
};

DibujoMm leerPrograma(std::string_view datos, const OpcionesLectura& op);
DibujoMm leerHpgl(std::string_view datos, const OpcionesLectura& op);
DibujoMm leerExcellon(std::string_view datos, const OpcionesLectura& op);
DibujoMm leerGcode(std::string_view datos, const OpcionesLectura& op);
DibujoMm leerSvg(std::string_view datos, const OpcionesLectura& op);

// An SVGZ file's content: gzip unpacked, refused beyond `limite` bytes. A
// stop asked of `trabajo` (or of the process, without one) ends it between
// blocks, as Interrumpida: a bomb takes most of a second to reach the limit.
inline constexpr size_t kLimiteDescompresion = 256u * 1024 * 1024;
std::string descomprimirGzip(std::string_view datos, size_t limite = kLimiteDescompresion,
                             const Presupuesto* trabajo = nullptr);

// The reader for a file: its content where that is unambiguous, otherwise its
// extension; nothing when neither tells.
std::optional<Formato> detectarFormato(std::string_view datos, const std::string& ruta);
// The extension alone (case-insensitive): what velmora and velmora-run go by.
std::optional<Formato> formatoPorExtension(const std::string& ruta);
// The format a file's content looks like, when it is recognisable.
std::optional<Formato> formatoPorContenido(std::string_view datos);
std::optional<Formato> formatoPorNombre(const std::string& nombre);  // --from
const char* nombreFormato(Formato f);  // as a summary names it
// The drawing extensions, as a file dialog's patterns ("*.svg *.svgz ...").
extern const std::string kPatronesDibujo;

DibujoMm leerDibujo(std::string_view datos, Formato f, const OpcionesLectura& op);

// A number for the operator's notes: four significant digits at most.
std::string numeroCorto(double v);

// "línea 12" for the byte at `desplazamiento` of `datos`.
std::string lineaDe(std::string_view datos, size_t desplazamiento);

}  // namespace velmora
