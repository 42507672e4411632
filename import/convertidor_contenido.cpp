// Choosing the reader for a file by what it holds: its content where that is
// unambiguous, whatever its extension; the extension otherwise.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "import/lectores.h"

namespace velmora {
namespace {

bool empiezaCon(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
char mayuscula(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool cifra(char c) { return c >= '0' && c <= '9'; }

std::string_view sinBlancos(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::string_view primeraLinea(std::string_view s) { return s.substr(0, std::min(s.find_first_of("\r\n"), s.size())); }
std::string_view trasPrimeraLinea(std::string_view s) {
  const size_t fin = s.find_first_of("\r\n");
  return fin == std::string_view::npos ? std::string_view() : s.substr(fin + 1);
}

// HPGL instructions a plotter file opens with (PU, PD and SP open program
// files too, and are told apart elsewhere).
constexpr std::array<std::string_view, 33> kAperturasHpgl = {
    "IN", "DF", "BP", "PS", "IP", "SC", "PA", "PR", "VS", "LT", "PW", "WU", "NP", "DT", "SI", "SR", "DI",
    "DR", "LO", "PM", "CI", "AA", "AR", "AT", "EA", "ER", "RA", "RR", "RO", "IW", "PG", "SL", "CP"};

bool parametroHpgl(char c) {
  return cifra(c) || c == ';' || c == ',' || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\r' ||
         c == '\n' || c == '\t';
}

// An HPGL instruction: its two letters, then a parameter, ";" or the end;
// `todas` admits PU, PD and SP as well.
bool instruccionHpgl(std::string_view s, bool todas = false) {
  if (s.size() < 2) return false;
  const std::string nombre{mayuscula(s[0]), mayuscula(s[1])};
  const bool conocida = std::find(kAperturasHpgl.begin(), kAperturasHpgl.end(), nombre) != kAperturasHpgl.end() ||
                        (todas && (nombre == "PU" || nombre == "PD" || nombre == "SP" || nombre == "LB"));
  return conocida && (s.size() == 2 || parametroHpgl(s[2]));
}

// An HPGL file: one instruction, then, past its parameters, another one
// (or the file's end), so that a line of prose is not taken for one.
bool archivoHpgl(std::string_view s) {
  if (!instruccionHpgl(s)) return false;
  size_t k = 2;
  while (k < s.size() && parametroHpgl(s[k])) ++k;
  return k >= s.size() || instruccionHpgl(s.substr(k), true);
}

// A G-code line: a parameter set ("#100=2"), or a G or M word with its
// number, perhaps behind a line number ("N10 G0").
bool lineaGcode(std::string_view l) {
  if (l.size() >= 3 && l[0] == '#' && cifra(l[1])) {
    size_t k = 1;
    while (k < l.size() && cifra(l[k])) ++k;
    while (k < l.size() && l[k] == ' ') ++k;
    return k < l.size() && l[k] == '=';
  }
  size_t k = 0;
  if (!l.empty() && mayuscula(l[0]) == 'N' && l.size() > 1 && cifra(l[1])) {
    k = 1;
    while (k < l.size() && cifra(l[k])) ++k;
    while (k < l.size() && l[k] == ' ') ++k;
  }
  return k + 1 < l.size() && (mayuscula(l[k]) == 'G' || mayuscula(l[k]) == 'M') && cifra(l[k + 1]);
}

// A comment line of a program file: "CO" and no comma (nor an HPGL quote or
// instruction end).
bool comentarioPrograma(std::string_view l) {
  return empiezaCon(l, "CO") && l.find_first_of(",;\"") == std::string_view::npos;
}

}  // namespace

std::optional<Formato> formatoPorContenido(std::string_view datos) {
  if (empiezaCon(datos, "\x1f\x8b")) return Formato::Svgz;
  std::string_view s = datos.substr(0, 4096);
  if (empiezaCon(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  s = sinBlancos(s);
  if (empiezaCon(s, "<?xml") || empiezaCon(s, "<svg") || empiezaCon(s, "<!DOCTYPE svg") || empiezaCon(s, "<!--"))
    return s.find("<svg") != std::string_view::npos || datos.find("<svg") != std::string_view::npos
               ? std::optional(Formato::Svg)
               : std::nullopt;
  // A drill header, also behind a leading "%" line (as some CAD tools write it).
  if (empiezaCon(s, "M48") || s.find("\nM48\n") != std::string_view::npos ||
      s.find("\nM48\r") != std::string_view::npos)
    return Formato::Excellon;
  if (empiezaCon(s, "\x1b.") || empiezaCon(s, "\x1b%")) return Formato::Hpgl;
  // Comment lines of a program file (a part's first line names its set)
  // say nothing; what follows them does.
  int comentarios = 0;
  while (comentarioPrograma(primeraLinea(s)) && ++comentarios < 16) s = sinBlancos(trasPrimeraLinea(s));
  // A program file: its first line is a two-letter command from PU, PD, SP.
  if (empiezaCon(s, "PU") || empiezaCon(s, "PD") || empiezaCon(s, "SP")) {
    // HPGL may start with PU too, but then more follows the first ";".
    const std::string_view primera = primeraLinea(s);
    const size_t pc = primera.find(';');
    return pc == std::string_view::npos || pc + 1 == primera.size() ? Formato::Programa : Formato::Hpgl;
  }
  if (comentarios > 0) return std::nullopt;
  // HPGL, also behind a comment: quoted, or up to its ";".
  if (empiezaCon(s, "CO")) {
    const size_t fin = empiezaCon(sinBlancos(s.substr(2)), "\"") ? s.find('"', s.find('"') + 1) : s.find(';');
    if (fin != std::string_view::npos) {
      std::string_view resto = s.substr(fin + 1);
      if (!resto.empty() && resto[0] == ';') resto.remove_prefix(1);
      resto = sinBlancos(resto);
      if (resto.empty() || archivoHpgl(resto) || instruccionHpgl(resto, true)) return Formato::Hpgl;
    }
  }
  if (archivoHpgl(s)) return Formato::Hpgl;
  // G-code: its first line of words, past comments and "%".
  for (int k = 0; k < 64 && !s.empty(); ++k, s = sinBlancos(trasPrimeraLinea(s))) {
    const std::string_view l = primeraLinea(s);
    if (l[0] == '(' || l[0] == ';' || l[0] == '%') {
      if (k == 0) return Formato::Gcode;  // as CAM tools open their files
      continue;
    }
    if (lineaGcode(l)) return Formato::Gcode;
    break;
  }
  return std::nullopt;
}

std::optional<Formato> detectarFormato(std::string_view datos, const std::string& ruta) {
  if (auto f = formatoPorContenido(datos)) {
    // Gzip is only ever SVGZ here; G and M words and '%' open both G-code
    // and drill files, so for those the extension decides when it names a
    // drill file.
    if (*f == Formato::Gcode) {
      const auto e = formatoPorExtension(ruta);
      if (e == Formato::Excellon) return e;
    }
    return f;
  }
  std::string e = ruta.size() >= 4 ? ruta.substr(ruta.size() - 4) : "";
  std::transform(e.begin(), e.end(), e.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (e == ".cnc") return Formato::Programa;
  return formatoPorExtension(ruta);
}

}  // namespace velmora
