// The file formats Velmora reads, in one table: the word --from takes, the
// name the summaries give, the extensions a drawing is known by and the
// desktop's media type. The converter, the runner's help, the open-file
// dialog's drawings entry and the desktop entry are all made from it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

enum class Formato { Svg, Svgz, Hpgl, Excellon, Gcode, Programa };

struct DescripcionFormato {
  Formato formato;
  std::string_view nombre;  // as --from takes it
  std::string_view titulo;  // as a summary names it
  // Lower case, without the dot; empty past the last. A program file has
  // none here: any file that is no drawing by its extension loads as one.
  std::array<std::string_view, 4> extensiones;
  std::string_view tipoMime;  // the desktop's media type; empty for none
};

inline constexpr DescripcionFormato kFormatos[] = {
    {Formato::Svg, "svg", "SVG", {"svg"}, "image/svg+xml"},
    {Formato::Svgz, "svgz", "SVGZ", {"svgz"}, "image/svg+xml-compressed"},
    {Formato::Hpgl, "hpgl", "HPGL", {"plt", "hpgl", "hpg", "hgl"}, "application/vnd.hp-hpgl"},
    {Formato::Excellon, "excellon", "Excellon", {"drl", "drd", "xln", "exc"}, ""},
    {Formato::Gcode, "gcode", "G-code", {"nc", "ngc", "gcode", "tap"}, "text/x.gcode"},
    {Formato::Programa, "cnc", "programa", {}, "text/x-velmora-cnc"},
};

const DescripcionFormato& descripcion(Formato f);

// Every drawing extension, each behind `antes` and joined by `entre`:
// ("*.", " ") gives a file dialog's patterns, (".", ", ") a help text's list.
std::string extensionesDibujo(std::string_view antes, std::string_view entre);

// The words --from takes: "svg, svgz, ... o cnc".
std::string nombresFormatos();

// The desktop entry's MimeType value: "image/svg+xml;...;".
std::string tiposMime();

}  // namespace velmora
