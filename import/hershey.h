// Single-stroke lettering: the Hershey fonts as Debian installs them (one
// glyph per line, coordinates as letters offset from 'R', y growing
// downwards, " R" lifting the pen), read at run time, and text laid out
// with them into polylines in millimetres, as a plotter letters a label.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/modelo.h"

namespace velmora {

// Where the fonts are installed; a font is named by its file's stem
// ("futural", "rowmans").
inline constexpr const char* kCarpetaHershey = "/usr/share/hershey-fonts";
inline constexpr const char* kFuenteHersheyPredeterminada = "futural";

// A glyph in font units: x to the right, y downwards, the baseline at
// FuenteHershey::base().
struct GlifoHershey {
  int izquierda = 0, derecha = 0;           // the advance runs from izquierda to derecha
  double tintaIzquierda = 0, tintaDerecha = 0;  // what the strokes cover in x
  std::vector<std::vector<PuntoMm>> trazos;  // font units despite the type's name
};

class FuenteHershey {
 public:
  // Glyphs in file order from the space (code 32) on.
  explicit FuenteHershey(std::vector<GlifoHershey> glifos);

  // nullptr for a character the font has no glyph for.
  const GlifoHershey* glifo(char32_t c) const;
  // Measured on the font's "H", in font units: from the baseline up to a
  // capital's top, a capital's drawn width, and the baseline's y.
  double alturaMayuscula() const { return mayuscula_; }
  double anchoMayuscula() const { return anchoMayuscula_; }
  double base() const { return base_; }
  size_t tamano() const { return glifos_.size(); }

 private:
  std::vector<GlifoHershey> glifos_;
  double mayuscula_ = 21, anchoMayuscula_ = 14, base_ = 9;
};

// Reads a font file's text; ErrorImportacion when it holds no glyph or a
// glyph is malformed (the message names its line).
FuenteHershey leerFuenteHershey(std::string_view datos);

// The installed font of that name, read once and kept for the rest of the
// run (safe from any thread). The name is a file stem of letters, digits
// and "_" only; anything else, or a font that is not installed, is an
// ErrorImportacion that names the package to install.
std::shared_ptr<const FuenteHershey> cargarFuenteHershey(const std::string& nombre = kFuenteHersheyPredeterminada);

// How a line of text is set. Lengths are millimetres.
struct EstiloTexto {
  double altura = 2.7;     // a capital letter's height
  double proporcion = 1;   // horizontal stretch of every glyph; 1 keeps the font's proportions
  double paso = 0;         // advance per character; 0: each glyph's own advance, scaled
  double anchoMaximo = 0;  // with paso: strokes wider than this are narrowed to it (0: paso)
  double espaciado = 0;    // added after every character (also with paso)
  double direccion = 0;    // the baseline's angle, radians counter-clockwise from +x
  double inclinacion = 0;  // slant: rightward shift per unit of height (tan of the angle)
  // The anchor: which point of the line's box sits at the origin.
  enum class Horizontal { Inicio, Centro, Fin } horizontal = Horizontal::Inicio;
  // Vertically: the baseline, half a capital's height, a capital's top.
  enum class Vertical { Base, Centro, Arriba } vertical = Vertical::Base;
};

struct TextoTrazado {
  std::vector<TrazoMm> trazos;  // one polyline per pen-down stroke
  double avance = 0;            // along the baseline, from the line's start to the next character's
  PuntoMm fin;                  // where the next character would start
  int64_t sinGlifo = 0;         // characters the font has no glyph for (drawn as nothing, advance kept)
};

// One line of UTF-8 text with its anchor at `origen`. Control characters
// are skipped; a character without a glyph advances by the space's width.
// Points count against `contador`.
TextoTrazado trazarTexto(const FuenteHershey& fuente, std::string_view texto, PuntoMm origen,
                         const EstiloTexto& estilo, ContadorPuntos& contador);

}  // namespace velmora
