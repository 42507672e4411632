// Outline fonts for drawn text: a font found with fontconfig (as the desktop
// finds it), a line shaped with HarfBuzz, its glyphs' outlines from FreeType.
// Safe from any thread; fonts are opened once and kept for the process.
#pragma once

#include <functional>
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
  std::vector<std::string> familias;  // the fonts actually used, first the one matched ("DejaVu Sans")
  int64_t sinGlifo = 0;  // characters no font has a glyph for: advance kept, nothing drawn
};

// A font's heights above the baseline, in em units (y upwards): the
// ascender, the descender (below the baseline, so negative), the height of
// a lowercase x, and how far its superscripts rise and its subscripts drop.
struct MetricasFuente {
  double ascenso = 0.8, descenso = -0.2, alturaX = 0.5;
  double superindice = 0.48, subindice = 0.14;
};

class FuentesPedido;

// The families of a list worth asking for, in its order: each name once
// (fontconfig matches them without regard to case), the first few as
// written (an alias such as "Helvetica" names no installed font but is
// substituted), further on only generic names and installed families, and
// at most kMaximoFamilias in all. Linear in the list, so that a list of
// hundreds of thousands of names costs no more than reading it.
inline constexpr size_t kMaximoFamilias = 32;
std::vector<std::string> familiasUtiles(std::vector<std::string> familias);

// The fonts for `pedido`: the one fontconfig chooses, then, for characters
// it lacks, the others in fontconfig's order for the same request.
// ErrorImportacion when there is no font at all.
std::shared_ptr<const FuentesPedido> buscarFuentes(const PedidoFuente& pedido);

// A line of UTF-8 text: each character from the first of those fonts that
// has it, runs of one font shaped together; curves flattened so that no
// chord leaves them by more than `toleranciaEm` em. Points count against
// `contador`.
LineaContorno trazarContorno(const FuentesPedido& fuentes, std::string_view texto, double toleranciaEm,
                             ContadorPuntos& contador);

// The metrics of the font chosen first, which place the text's baselines.
MetricasFuente metricasFuente(const FuentesPedido& fuentes);

// Which font draws each character: 0 the first, k the k-th other one, for
// fonts 0 .. n-1 where `tiene(k, c)` tells whether font k has character c.
// A character no font has stays with font 0; a combining mark or a joiner
// stays with the font of the character before it when that font has it.
std::vector<size_t> fuentePorCaracter(const std::u32string& texto, size_t n,
                                      const std::function<bool(size_t, char32_t)>& tiene);

}  // namespace velmora
