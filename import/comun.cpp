// What every reader shares: curve flattening bounds, positions in a file,
// choosing the reader for a file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/textos_sistema.h"
#include "import/lectores.h"

namespace velmora {

int64_t segmentosArco(double radio, double angulo, double tolerancia) {
  if (!std::isfinite(radio) || !std::isfinite(angulo))
    throw ErrorImportacion("una curva con un radio o un ángulo no finito");
  if (radio <= 0 || angulo <= 0) return 1;
  // The chord of angle t leaves a circle of radius r by r (1 - cos(t / 2)).
  double paso = 2 * std::acos(std::clamp(1 - tolerancia / radio, -1.0, 1.0));
  paso = std::min(paso, M_PI / 4);  // never fewer than 8 chords for a whole circle
  const double n = std::ceil(angulo / paso);
  if (!(n <= static_cast<double>(kMaximoPuntosCurva)))
    throw ErrorImportacion("una curva pasaría de " + std::to_string(kMaximoPuntosCurva) +
                           " puntos (radio " + numeroAcotado(radio) + " mm)");
  return std::max<int64_t>(1, static_cast<int64_t>(n));
}

std::string numeroCorto(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4g", v);
  return b;
}

std::string lineaDe(std::string_view datos, size_t desplazamiento) {
  desplazamiento = std::min(desplazamiento, datos.size());
  size_t linea = 1;
  for (size_t k = 0; k < desplazamiento; ++k) {
    if (datos[k] == '\n' || (datos[k] == '\r' && (k + 1 >= datos.size() || datos[k + 1] != '\n')))
      ++linea;
  }
  return "línea " + std::to_string(linea) + " (byte " + std::to_string(desplazamiento) + ")";
}

const char* const kPatronesDibujo = "*.svg *.svgz *.plt *.hpgl *.hpg *.hgl *.drl *.drd *.xln *.exc *.nc *.ngc *.gcode *.tap";

namespace {

std::string extension(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  const size_t punto = ruta.find_last_of('.');
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return "";
  std::string e = ruta.substr(punto + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool empiezaCon(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::optional<Formato> formatoPorExtension(const std::string& ruta) {
  const std::string e = extension(ruta);
  if (e == "svg") return Formato::Svg;
  if (e == "svgz") return Formato::Svgz;
  if (e == "plt" || e == "hpgl" || e == "hpg" || e == "hgl") return Formato::Hpgl;
  if (e == "drl" || e == "drd" || e == "xln" || e == "exc") return Formato::Excellon;
  if (e == "nc" || e == "ngc" || e == "gcode" || e == "tap") return Formato::Gcode;
  return std::nullopt;
}

std::optional<Formato> formatoPorNombre(const std::string& n) {
  if (n == "svg") return Formato::Svg;
  if (n == "svgz") return Formato::Svgz;
  if (n == "hpgl") return Formato::Hpgl;
  if (n == "excellon") return Formato::Excellon;
  if (n == "gcode") return Formato::Gcode;
  if (n == "cnc") return Formato::Programa;
  return std::nullopt;
}

const char* nombreFormato(Formato f) {
  switch (f) {
    case Formato::Svg: return "SVG";
    case Formato::Svgz: return "SVGZ";
    case Formato::Hpgl: return "HPGL";
    case Formato::Excellon: return "Excellon";
    case Formato::Gcode: return "G-code";
    case Formato::Programa: return "programa";
  }
  return "?";
}

std::optional<Formato> formatoPorContenido(std::string_view datos) {
  if (empiezaCon(datos, "\x1f\x8b")) return Formato::Svgz;
  std::string_view s = datos.substr(0, 4096);
  size_t i = 0;
  if (empiezaCon(s, "\xEF\xBB\xBF")) i = 3;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  s = s.substr(i);
  if (empiezaCon(s, "<?xml") || empiezaCon(s, "<svg") || empiezaCon(s, "<!DOCTYPE svg") ||
      empiezaCon(s, "<!--"))
    return s.find("<svg") != std::string_view::npos || datos.find("<svg") != std::string_view::npos
               ? std::optional(Formato::Svg)
               : std::nullopt;
  // A drill header, also behind a leading "%" line (as some CAD tools write it).
  if (empiezaCon(s, "M48") || s.find("\nM48\n") != std::string_view::npos ||
      s.find("\nM48\r") != std::string_view::npos)
    return Formato::Excellon;
  if (empiezaCon(s, "IN;") || empiezaCon(s, "IN ;") || empiezaCon(s, "\x1b.") ||
      empiezaCon(s, "\x1b%") || empiezaCon(s, "IN\n") || empiezaCon(s, "IN\r"))
    return Formato::Hpgl;
  // A program file: its first line is a two-letter command from PU, PD, SP.
  if (empiezaCon(s, "PU") || empiezaCon(s, "PD") || empiezaCon(s, "SP")) {
    // HPGL may start with PU too, but then more follows the first ";".
    const std::string_view primera = s.substr(0, s.find_first_of("\r\n"));
    const size_t pc = primera.find(';');
    return pc == std::string_view::npos || pc + 1 == primera.size() ? Formato::Programa
                                                                    : Formato::Hpgl;
  }
  if (empiezaCon(s, "%") || empiezaCon(s, "(") || empiezaCon(s, "G21") || empiezaCon(s, "G20") ||
      empiezaCon(s, "G90") || empiezaCon(s, "G17"))
    return Formato::Gcode;
  return std::nullopt;
}

std::optional<Formato> detectarFormato(std::string_view datos, const std::string& ruta) {
  if (auto f = formatoPorContenido(datos)) {
    // Gzip is only ever SVGZ here; '%' opens both G-code and Excellon headers,
    // so for those the extension decides when it names one of them.
    if (*f == Formato::Gcode) {
      const auto e = formatoPorExtension(ruta);
      if (e == Formato::Excellon) return e;
    }
    return f;
  }
  if (extension(ruta) == "cnc") return Formato::Programa;
  return formatoPorExtension(ruta);
}

DibujoMm leerDibujo(std::string_view datos, Formato f, const OpcionesLectura& op) {
  switch (f) {
    case Formato::Svg: return leerSvg(datos, op);
    case Formato::Svgz: {
      const std::string claro = descomprimirGzip(datos);
      DibujoMm d = leerSvg(claro, op);
      d.formato = "SVGZ";
      return d;
    }
    case Formato::Hpgl: return leerHpgl(datos, op);
    case Formato::Excellon: return leerExcellon(datos, op);
    case Formato::Gcode: return leerGcode(datos, op);
    case Formato::Programa: return leerPrograma(datos, op);
  }
  throw ErrorImportacion("formato desconocido");
}

}  // namespace velmora
