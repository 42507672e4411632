/*
 * Searches kFormatos row by row and joins its columns into texts, so a row added there reaches the
 * lookups and lists with no change here.
 */
#include "import/formatos.h"

#include <cctype>

#include "import/lectores.h"

namespace velmora {

const DescripcionFormato& descripcion(Formato f) {
  for (const DescripcionFormato& d : kFormatos)
    if (d.formato == f) return d;
  return kFormatos[0];  // every Formato has its row
}

std::string extensionesDibujo(std::string_view antes, std::string_view entre) {
  std::string s;
  for (const DescripcionFormato& d : kFormatos)
    for (std::string_view e : d.extensiones) {
      // Unused slots are empty and come last, so the first one ends the row.
      if (e.empty()) break;
      if (!s.empty()) s += entre;
      s += antes;
      s += e;
    }
  return s;
}

std::string nombresFormatos() {
  std::string s;
  const std::size_t n = std::size(kFormatos);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += i + 1 == n ? " o " : ", ";
    s += kFormatos[i].nombre;
  }
  return s;
}

std::string tiposMime() {
  std::string s;
  for (const DescripcionFormato& d : kFormatos)
    if (!d.tipoMime.empty()) (s += d.tipoMime) += ';';
  return s;
}

const std::string kPatronesDibujo = extensionesDibujo("*.", " ");

std::optional<Formato> formatoPorExtension(const std::string& ruta) {
  const std::size_t barra = ruta.find_last_of('/');
  const std::size_t punto = ruta.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.svg/pieza" has no extension.
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return std::nullopt;
  std::string e = ruta.substr(punto + 1);
  // std::tolower is undefined for a negative char, hence the cast.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "pieza." leaves e empty; without the empty() check it would match an unused slot of the Svg
  // row.
  for (const DescripcionFormato& d : kFormatos)
    for (std::string_view x : d.extensiones)
      if (!x.empty() && x == e) return d.formato;
  return std::nullopt;
}

std::optional<Formato> formatoPorNombre(const std::string& n) {
  for (const DescripcionFormato& d : kFormatos)
    if (d.nombre == n) return d.formato;
  return std::nullopt;
}

// The pointer is null-terminated only because each titulo views a whole string literal.
const char* nombreFormato(Formato f) { return descripcion(f).titulo.data(); }

}  // namespace velmora
