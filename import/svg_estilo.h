// Presentation properties of SVG elements: the style attribute, simple rules
// of style sheets (by class, id or element name), presentation attributes.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::svg {

class Estilos {
 public:
  // A <style> element's text: rules whose selector is one class (".c"),
  // one id ("#i"), one element name or "*" are kept; others are passed over.
  void agregarHoja(std::string_view css);

  // A property's value for `n` itself (not inherited), trimmed, without
  // "!important": its style attribute, then the rules by id, class, element
  // name, "*", then the presentation attribute.
  std::optional<std::string> propiedad(const pugi::xml_node& n, std::string_view nombre) const;

 private:
  // Selector to its properties and their values (the last declared holds).
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> reglas_;
};

// A declaration's value in a list of them ("a: b; c: d"); nothing when absent.
std::optional<std::string> declaracion(std::string_view lista, std::string_view nombre);

// A fill or stroke as painted: whether it paints at all, its colour as
// "#rrggbb" (a colour name the table does not know stays as written, a
// gradient or pattern is "" ) and its alpha, 0 to 1.
struct Pintura {
  bool pinta = false;
  std::string color;
  double alfa = 1;
  bool visible() const { return pinta && alfa > 0; }
};
// `colorActual` is the color property, for currentColor.
Pintura leerPintura(std::string_view valor, std::string_view colorActual);

// An opacity: a number or a percentage, cut to 0..1; nothing when it does
// not read.
std::optional<double> leerOpacidad(std::string_view valor);

}  // namespace velmora::svg
