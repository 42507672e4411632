// Outline fonts for drawn text: a font found with fontconfig (as the desktop
// finds it), a line shaped with HarfBuzz, its glyphs' outlines from FreeType.
// Safe from any thread; fonts are opened once and kept for the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/modelo.h"

namespace velmora {

// What a text asks for: families in order of preference (as CSS lists them,
// generic names like "sans-serif" included), a weight of 100..900, italic.
struct PedidoFuente {
  std::vector<std::string> familias;
  int peso = 400;
  bool cursiva = false;
};

// A shaped line: each glyph's closed outlines in em units (x to the right,
// y downwards, the baseline at 0, the line's start at x = 0), with where its
// advance starts and ends.
struct GlifoContorno {
  std::vector<std::vector<PuntoMm>> contornos;  // em units despite the type's name
  double x = 0, avance = 0;                     // em units
  bool espacio = false;                         // a space character: word-spacing applies
};

struct LineaContorno {
  std::vector<GlifoContorno> glifos;
  std::string familia;  // the family of the font actually used ("DejaVu Sans")
  int64_t sinGlifo = 0;  // characters the font has no glyph for: advance kept, nothing drawn
};

class FuenteContorno;

// The font fontconfig chooses for `pedido`; ErrorImportacion when there is
// no font at all.
std::shared_ptr<const FuenteContorno> buscarFuente(const PedidoFuente& pedido);

// A line of UTF-8 text in that font; curves flattened so that no chord
// leaves them by more than `toleranciaEm` em. Points count against `contador`.
LineaContorno trazarContorno(const FuenteContorno& fuente, std::string_view texto, double toleranciaEm,
                             ContadorPuntos& contador);

}  // namespace velmora
