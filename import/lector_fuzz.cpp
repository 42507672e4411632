// Fuzz target for the importer's readers, one target per format (the format
// is fixed when the target is built): any bytes go through the reader and,
// when it accepts them, through placement, optimisation and the writer. A
// refusal is fine; a crash, a hang or a program that would not run is not.
//
// Checked on every accepted input: each part has at most 32,768 lines, starts
// with a "PU" (after its tool comment, if any), ends with "PU0,0;" and "SP",
// and every other line is a "PU" or "PD" with a pair of whole units from 0
// to below 2^24, or a tool comment the interpreter skips, CR LF ended.
#include <cstring>
#include <string>
#include <string_view>

#include "engine/fuzz_comun.h"
#include "import/conversion.h"

namespace {

using namespace velmora;

// "CO", a blank, plain ASCII without a comma: four characters or more.
bool comentarioValido(std::string_view l) {
  if (l.size() < 4 || !l.starts_with("CO ")) return false;
  for (char c : l)
    if (c < 32 || c > 126 || c == ',') return false;
  return true;
}

bool lineaValida(std::string_view l) {
  if (l == "SP" || comentarioValido(l)) return true;
  if (l.size() < 6 || !(l.starts_with("PU") || l.starts_with("PD")) || l.back() != ';') return false;
  const std::string_view par = l.substr(2, l.size() - 3);
  const size_t coma = par.find(',');
  if (coma == std::string_view::npos) return false;
  for (std::string_view n : {par.substr(0, coma), par.substr(coma + 1)}) {
    if (n.empty() || n.size() > 8 || n.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoll(std::string(n)) >= kLimiteUnidades) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
  OpcionesImportacion op;
  // The length picks how an SVG's strokes are grouped into pens.
  op.plumas = static_cast<PlumasSvg>(largo % 3);
  op.formato = VELMORA_FORMATO_FUZZ;
  if (op.formato == Formato::Svg && entrada.starts_with("\x1f\x8b")) op.formato = Formato::Svgz;
  // The first byte picks the optimiser, so that every mode is exercised.
  if (largo > 0) op.optimizacion = static_cast<Optimizacion>(datos[0] % 3);
  // Inputs of odd length are hatched as well, crossed when the first byte is odd.
  if (largo % 2 == 1) op.relleno = Sombreado{0.5, 45, largo > 0 && datos[0] % 2 == 1};
  Conversion c;
  try {
    c = Convertir(entrada, "entrada", op);
  } catch (const ErrorImportacion&) {
    return 0;
  }
  EXIGIR(!c.programa.partes.empty(), "ningún programa");
  for (size_t k = 0; k < c.programa.partes.size(); ++k) {
    const std::string& p = c.programa.partes[k];
    EXIGIR(c.programa.lineasParte[k] <= kLineasPorParte, "parte %zu de %lld líneas", k,
           static_cast<long long>(c.programa.lineasParte[k]));
    const size_t primera = p.starts_with("CO ") ? p.find("\r\n") + 2 : 0;
    EXIGIR(p.compare(primera, 2, "PU") == 0 && p.ends_with("PU0,0;\r\nSP\r\n"), "parte %zu mal cerrada", k);
    size_t i = 0;
    while (i < p.size()) {
      const size_t fin = p.find("\r\n", i);
      EXIGIR(fin != std::string::npos, "línea sin CR LF en la parte %zu", k);
      const std::string_view l(p.data() + i, fin - i);
      EXIGIR(lineaValida(l), "línea inválida \"%.*s\"", static_cast<int>(l.size()), l.data());
      i = fin + 2;
    }
  }
  return 0;
}
