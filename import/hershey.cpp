// Hershey fonts read from their installed files, and lines of text laid out
// with them.
#include "import/hershey.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace velmora {

namespace {

// Parses font files into glyphs and lays lines of text out with them. leerFuenteHershey assembles
// each glyph record, glifoDe decodes its coordinate pairs, and the FuenteHershey constructor
// measures the "H", whose height and baseline trazarTexto uses for scaling. cargarFuenteHershey
// keeps parsed fonts in a map shared by all callers under one mutex. trazarTexto builds the
// strokes in the line's own frame and only then anchors, turns and moves them, because the anchor
// depends on the finished length.
constexpr size_t kMaximoArchivoFuente = 4u * 1024 * 1024;  // the largest installed font is 30 KB

[[noreturn]] void errorFuente(size_t linea, const std::string& causa) {
  throw ErrorImportacion("fuente Hershey, línea " + std::to_string(linea) + ": " + causa);
}

// One glyph from its "nnnnn ccc" header's count and the pairs that follow.
GlifoHershey glifoDe(std::string_view pares, size_t linea) {
  // Needs at least the two margin characters; the caller guarantees them by rejecting counts below
  // 1 and cutting pares to exactly two characters per vertex.
  GlifoHershey g;
  // 'M' gives -5 and 'W' gives 5; the accepted characters span -50 to 44.
  auto valor = [&](char c) {
    if (c < ' ' || c > '~') errorFuente(linea, "carácter de coordenada fuera de rango");
    return c - 'R';
  };
  g.izquierda = valor(pares[0]);
  g.derecha = valor(pares[1]);
  std::vector<PuntoMm> trazo;
  for (size_t k = 2; k + 1 < pares.size(); k += 2) {
    // Must be tested before decoding, since " R" would otherwise pass as the point (-50, 0).
    if (pares[k] == ' ' && pares[k + 1] == 'R') {
      if (!trazo.empty()) g.trazos.push_back(std::move(trazo));
      trazo.clear();
      continue;
    }
    trazo.push_back({static_cast<double>(valor(pares[k])), static_cast<double>(valor(pares[k + 1]))});
  }
  if (!trazo.empty()) g.trazos.push_back(std::move(trazo));
  bool primero = true;
  for (const auto& t : g.trazos)
    for (const auto& p : t) {
      // The first point seeds both bounds, so ink lying wholly on one side of x = 0 is not
      // stretched to include 0. A glyph without strokes keeps 0 for both.
      g.tintaIzquierda = primero ? p.x : std::min(g.tintaIzquierda, p.x);
      g.tintaDerecha = primero ? p.x : std::max(g.tintaDerecha, p.x);
      primero = false;
    }
  return g;
}

// The next code point of UTF-8 text; a malformed byte gives U+FFFD and
// moves on by one.
char32_t siguienteCodigo(std::string_view s, size_t& i) {
  // Requires i < s.size(). Every path moves i forward, which is what ends the caller's loop.
  const auto b = static_cast<unsigned char>(s[i]);
  int resto = 0;
  char32_t c = 0;
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte gives the number of continuation bytes and the top bits: C3 A9 starts with c = 3
  // and ends as 0xE9.
  if ((b & 0xE0) == 0xC0) resto = 1, c = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) resto = 2, c = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) resto = 3, c = b & 0x07;
  else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<size_t>(resto) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= resto; ++k) {
    const auto n = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
    // character of its own.
    if ((n & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += static_cast<size_t>(resto) + 1;
  return c;
}

}  // namespace

FuenteHershey::FuenteHershey(std::vector<GlifoHershey> glifos) : glifos_(std::move(glifos)) {
  // The lookup goes through glifos_, as the parameter has already been moved from. Without an "H"
  // the member defaults stay.
  const GlifoHershey* h = glifo(U'H');
  if (!h) return;
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& t : h->trazos)
    for (const auto& p : t) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  // A flat "H" is ignored because trazarTexto divides by the height. With y downwards the largest
  // y is the baseline: strokes from -12 to 9 give base 9 and height 21.
  if (maxY > minY && maxX > minX) {
    base_ = maxY;
    mayuscula_ = maxY - minY;
    anchoMayuscula_ = maxX - minX;
  }
}

const GlifoHershey* FuenteHershey::glifo(char32_t c) const {
  // The first test keeps the unsigned subtraction from wrapping. The pointer returned points into
  // this font and must not outlive it.
  if (c < 32 || c - 32 >= glifos_.size()) return nullptr;
  return &glifos_[c - 32];
}

FuenteHershey leerFuenteHershey(std::string_view datos) {
  std::vector<GlifoHershey> glifos;
  size_t i = 0, linea = 0;
  auto siguienteLinea = [&]() {
    const size_t fin = std::min(datos.find('\n', i), datos.size());
    std::string_view l = datos.substr(i, fin - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    i = fin + 1;
    ++linea;
    return l;
  };
  while (i < datos.size()) {
    // Taken before reading, so errors name the line where the glyph starts even after continuation
    // lines.
    const size_t lineaGlifo = linea + 1;
    std::string_view l = siguienteLinea();
    if (l.find_first_not_of(' ') == std::string_view::npos) continue;
    // Five columns of number, three of count and one margin pair make the minimum of 10. The
    // number is not read: a glyph's code comes from its position in the file.
    if (l.size() < 10) errorFuente(lineaGlifo, "glifo incompleto");
    int cuenta = 0;
    for (char c : l.substr(5, 3)) {
      if (c == ' ') continue;
      if (c < '0' || c > '9') errorFuente(lineaGlifo, "cuenta de vértices ilegible");
      cuenta = cuenta * 10 + (c - '0');
    }
    // The count includes the margin pair, so 1 is a valid glyph without strokes, such as a space.
    if (cuenta < 1) errorFuente(lineaGlifo, "glifo sin márgenes");
    // A long glyph may go on over the following lines.
    std::string pares(l.substr(8));
    while (pares.size() < 2 * static_cast<size_t>(cuenta) && i < datos.size()) pares += siguienteLinea();
    if (pares.size() < 2 * static_cast<size_t>(cuenta)) errorFuente(lineaGlifo, "faltan vértices");
    pares.resize(2 * static_cast<size_t>(cuenta));
    glifos.push_back(glifoDe(pares, lineaGlifo));
  }
  if (glifos.empty()) throw ErrorImportacion("la fuente Hershey no tiene glifos");
  return FuenteHershey(std::move(glifos));
}

std::shared_ptr<const FuenteHershey> cargarFuenteHershey(const std::string& nombre) {
  static std::mutex cerrojo;
  static std::map<std::string, std::shared_ptr<const FuenteHershey>> cargadas;
  const bool valido = !nombre.empty() && nombre.size() <= 64 &&
                      std::all_of(nombre.begin(), nombre.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_';
                      });
  if (!valido) throw ErrorImportacion("nombre de fuente Hershey no válido");
  // Held through reading and parsing, so threads asking for the same font at once load it only
  // once. A failed load throws before the map is filled, and a later call tries again.
  std::lock_guard<std::mutex> g(cerrojo);
  if (auto it = cargadas.find(nombre); it != cargadas.end()) return it->second;
  const std::string ruta = std::string(kCarpetaHershey) + "/" + nombre + ".jhf";
  std::ifstream in(ruta, std::ios::binary);
  if (!in)
    throw ErrorImportacion("no se encuentra la fuente Hershey \"" + nombre +
                           "\" (la instala el paquete hershey-fonts-data)");
  std::string datos;
  char bloque[8192];
  // The last, partial block makes read fail but still leaves its bytes in gcount.
  while (in.read(bloque, sizeof bloque) || in.gcount() > 0) {
    datos.append(bloque, static_cast<size_t>(in.gcount()));
    if (datos.size() > kMaximoArchivoFuente) throw ErrorImportacion("la fuente Hershey \"" + nombre + "\" es demasiado grande");
  }
  auto f = std::make_shared<const FuenteHershey>(leerFuenteHershey(datos));
  cargadas.emplace(nombre, f);
  return f;
}

TextoTrazado trazarTexto(const FuenteHershey& fuente, std::string_view texto, PuntoMm origen,
                         const EstiloTexto& e, ContadorPuntos& contador) {
  TextoTrazado r;
  const double sy = e.altura / fuente.alturaMayuscula();
  const double sx = sy * e.proporcion;
  const GlifoHershey* espacio = fuente.glifo(U' ');
  const double avanceEspacio = espacio ? (espacio->derecha - espacio->izquierda) * sx : fuente.anchoMayuscula() * sx;
  // The line in its own frame first: x along the baseline from the start,
  // y up from the baseline.
  double x = 0;
  for (size_t i = 0; i < texto.size();) {
    const char32_t c = siguienteCodigo(texto, i);
    if (c < 32 || c == 127) continue;
    const GlifoHershey* g = fuente.glifo(c);
    if (!g) ++r.sinGlifo;
    const double propio = g ? (g->derecha - g->izquierda) * sx : avanceEspacio;
    const double avance = e.paso > 0 ? e.paso : propio;
    if (g) {
      // With a fixed pitch each glyph's strokes sit in the middle of its
      // cell, and strokes wider than the cell ("m", "W") are narrowed to it.
      double sxGlifo = sx, x0 = x - g->izquierda * sx;  // where the glyph's x = 0 goes
      // For ink from -4 to 4 and a pitch of 4 at scale 1, the scale drops to 0.5 and x0 becomes 2,
      // so the strokes fill 0 to 4.
      if (e.paso > 0) {
        const double tinta = (g->tintaDerecha - g->tintaIzquierda) * sx;
        const double maximo = e.anchoMaximo > 0 ? std::min(e.anchoMaximo, e.paso) : e.paso;
        if (tinta > maximo) sxGlifo = sx * maximo / tinta;
        x0 = x + e.paso / 2 - (g->tintaIzquierda + g->tintaDerecha) / 2 * sxGlifo;
      }
      for (const auto& t : g->trazos) {
        TrazoMm trazo;
        trazo.reserve(t.size());
        contador.sumar(static_cast<int64_t>(t.size()));
        for (const auto& p : t) {
          // Flips y to grow upwards from the baseline. The slant uses this height, so points on
          // the baseline stay put and descenders shift left.
          const double ly = (fuente.base() - p.y) * sy;
          trazo.push_back({x0 + p.x * sxGlifo + ly * e.inclinacion, ly});
        }
        r.trazos.push_back(std::move(trazo));
      }
    }
    x += avance + e.espaciado;
  }
  // Includes the spacing after the last character, which therefore also counts in centred and end
  // anchoring.
  r.avance = x;
  const double dx = e.horizontal == EstiloTexto::Horizontal::Inicio ? 0
                    : e.horizontal == EstiloTexto::Horizontal::Centro ? -x / 2
                                                                      : -x;
  const double dy = e.vertical == EstiloTexto::Vertical::Base ? 0
                    : e.vertical == EstiloTexto::Vertical::Centro ? -e.altura / 2
                                                                  : -e.altura;
  const double c = std::cos(e.direccion), s = std::sin(e.direccion);
  // The anchor shift comes before the rotation, so the anchor point lands on origen at any angle.
  auto mundo = [&](double lx, double ly) {
    lx += dx, ly += dy;
    return PuntoMm{origen.x + lx * c - ly * s, origen.y + lx * s + ly * c};
  };
  for (auto& t : r.trazos)
    for (auto& p : t) p = mundo(p.x, p.y);
  r.fin = mundo(x, 0);
  return r;
}

}  // namespace velmora
