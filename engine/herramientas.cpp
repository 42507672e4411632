// Finding the tool comments of a program.
#include "engine/herramientas.h"

#include <charconv>

namespace velmora {
namespace {

// Carriage returns are cut only at the end, for lines from CRLF files. The result is a view into
// the caller's text and must not outlive it.
std::string_view recortar(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

// The trailing space belongs to each mark, so a tool called "pasadores2" is not mistaken for one.
constexpr std::string_view kMarcaParte = "velmora-convert ";
constexpr std::string_view kMarcaPasadores = "pasadores ";

std::string codigoDe(const std::string& linea) { return linea.substr(0, 2); }

}  // namespace

std::string prefijoMarcaParte(std::string_view nombre) {
  return "CO " + std::string(kMarcaParte) + std::string(nombre) + " parte ";
}

std::string marcaParte(std::string_view nombre, size_t k, size_t n) {
  return prefijoMarcaParte(nombre) + std::to_string(k) + " de " + std::to_string(n);
}

// A comma rules a line out: "CO fresa 1,5" is not a comment here, names no tool, and counts as
// code between a comment and its pause.
bool esLineaComentario(std::string_view linea) {
  return linea.size() >= 2 && linea[0] == 'C' && linea[1] == 'O' &&
         linea.find(',') == std::string_view::npos;
}

// Part and pin marks are comments too, but they name no tool, so they give the same empty result
// as a line that is no comment.
std::string herramientaDeLinea(std::string_view linea) {
  if (!esLineaComentario(linea)) return {};
  const std::string_view t = recortar(linea.substr(2));
  if (t.starts_with(kMarcaParte) || t.starts_with(kMarcaPasadores)) return {};
  return std::string(t);
}

std::string marcaPasadores(const LugarPasador& primero, const LugarPasador& segundo) {
  return "CO " + std::string(kMarcaPasadores) + std::to_string(primero.x) + " " + std::to_string(primero.y) + " " +
         std::to_string(segundo.x) + " " + std::to_string(segundo.y);
}

// Reads back what marcaPasadores writes: "CO pasadores 10 20 300 20" gives (10, 20) and (300, 20).
// Fewer than four integers, or anything after the fourth, gives none.
std::optional<std::array<LugarPasador, 2>> pasadoresDeLinea(std::string_view linea) {
  if (!esLineaComentario(linea)) return std::nullopt;
  std::string_view t = recortar(linea.substr(2));
  if (!t.starts_with(kMarcaPasadores)) return std::nullopt;
  t.remove_prefix(kMarcaPasadores.size());
  int64_t v[4];
  // from_chars does not skip blanks itself, so they are removed before each number.
  for (int64_t& n : v) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || fin == t.data()) return std::nullopt;
    t.remove_prefix(static_cast<size_t>(fin - t.data()));
  }
  if (!t.empty()) return std::nullopt;
  return std::array<LugarPasador, 2>{LugarPasador{v[0], v[1]}, LugarPasador{v[2], v[3]}};
}

HerramientasPrograma leerHerramientas(int32_t n, const std::function<std::string(int32_t)>& linea) {
  HerramientasPrograma h;
  std::string ultima;        // the last tool named
  int32_t ultimaEn = -1;     // its line
  int32_t codigoPrevio = -1; // the last line that is not a comment
  bool trazado = false;
  for (int32_t i = 0; i < n; ++i) {
    const std::string l = linea(i);
    if (esLineaComentario(l)) {
      if (std::string t = herramientaDeLinea(l); !t.empty()) {
        ultima = std::move(t);
        ultimaEn = i;
      }
      continue;
    }
    const std::string c = codigoDe(l);
    // Only the first PD fixes the starting tool, even when none has been named yet and the name
    // stays empty.
    if (c == "PD" && !trazado) {
      trazado = true;
      h.primera = ultima;
    }
    // A pause names a tool when the comment sits right before it, only other
    // comments between; the last line's "SP" ends the run instead.
    if (c == "SP" && i + 1 < n && ultimaEn > codigoPrevio && ultimaEn >= 0) {
      ++h.cambios;
      h.lista.push_back({i, ultima});
    }
    // Updated after the pause test; earlier, the pause would count as code after its own comment
    // and no change would be found.
    codigoPrevio = i;
  }
  return h;
}

HerramientasPrograma leerHerramientas(const ListaPrograma& lista) {
  return leerHerramientas(lista.numeroLineas(), [&lista](int32_t i) { return lista.textoLinea(i); });
}

HerramientasPrograma leerHerramientas(const std::vector<std::string>& lineas) {
  return leerHerramientas(static_cast<int32_t>(lineas.size()),
                          [&lineas](int32_t i) { return lineas[static_cast<size_t>(i)]; });
}

// Walks back from the pause to the nearest comment that names a tool, passing over marks and
// stopping at the first line of code. An index of 0 or beyond the list gives an empty name.
std::string herramientaDeLaPausa(const ListaPrograma& lista, int32_t indice) {
  for (int32_t k = indice - 1; k >= 0 && k < lista.numeroLineas(); --k) {
    const std::string l = lista.textoLinea(k);
    if (!esLineaComentario(l)) break;
    if (std::string t = herramientaDeLinea(l); !t.empty()) return t;
  }
  return {};
}

// A change without a tool named before the first stroke still gets a text, such as "Herramienta:
// sin nombre; 1 cambio".
std::string textoHerramientas(const HerramientasPrograma& h) {
  if (h.primera.empty() && h.cambios == 0) return {};
  const std::string cambios = h.cambios == 0   ? "sin cambios"
                              : h.cambios == 1 ? "1 cambio"
                                               : std::to_string(h.cambios) + " cambios";
  return "Herramienta: " + (h.primera.empty() ? std::string("sin nombre") : h.primera) + "; " + cambios;
}

}  // namespace velmora
