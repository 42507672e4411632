// The folding of one move's XY passes into a "pasadas" line and back, with
// its own copy of the move routine's pass arithmetic.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/puerto_salida.h"
#include "engine/registro_plegado_interno.h"

namespace velmora::plegado {
namespace {

// A move's XY passes as one line:
//
//   pasadas 2560 desde 0,0 hasta 1400,2560 distancias 0,0 espera 70 puntos
//
// stands for the passes of the move routine's XY loop from that position,
// with those kept distances, to that target: in each pass the data byte of
// the new position, its point when the line ends in "puntos" (the tool
// down), then the pacing wait. The loop must end in exactly that many
// passes. Unfolding steps the pass arithmetic below, and the folder writes
// such a line only where that gives the log's lines back.
//
// That arithmetic is written here again, apart from the move routine's, on
// purpose: unfolded by the move routine itself, a golden session would
// change with any fault put into it and never catch one. A move the two no
// longer agree on stays unfolded in the golden file.

constexpr float kLimitePosicion = 16777216.0f;  // 2^24: past it a unit no longer counts
// The half-step coil patterns by phase, coil 1 on bit 0 (kept apart from the
// coil drive's table for the same reason).
constexpr unsigned kPatrones[8] = {1, 3, 2, 6, 4, 12, 8, 9};

// One axis by its increment (at most one unit) towards its target, never
// past it, and never onto the whole number after next (the motor would
// lose a half-step): a sum that rounds up there stops one float short.
float acercarEje(float pos, float destino, float paso) {
  if (pos < destino) {
    float nueva = pos + paso;
    const float tope = std::floor(pos) + 2.0f;
    if (nueva >= tope) nueva = std::nextafter(tope, pos);
    return nueva > destino ? destino : nueva;
  }
  if (pos > destino) {
    const float nueva = pos - paso;
    return nueva < destino ? destino : nueva;
  }
  return pos;
}

// One XY pass: the distances refreshed while their axis is off target, the
// larger one stepping a unit and the other its share; a pass that would
// move nothing in single precision moves each axis off target a whole unit.
void pasar(NumerosPasada& r) {
  if (r.destinoX != r.posX) r.distX = std::fabs(r.destinoX - r.posX);
  if (r.destinoY != r.posY) r.distY = std::fabs(r.posY - r.destinoY);
  float pasoX = 1, pasoY = 1;
  if (r.distX > r.distY) pasoY = r.distY / r.distX;
  else if (r.distX < r.distY) pasoX = r.distX / r.distY;
  const float x0 = r.posX, y0 = r.posY;
  r.posX = acercarEje(r.posX, r.destinoX, pasoX);
  r.posY = acercarEje(r.posY, r.destinoY, pasoY);
  if (r.posX == x0 && r.posY == y0) {
    r.posX = acercarEje(r.posX, r.destinoX, 1.0f);
    r.posY = acercarEje(r.posY, r.destinoY, 1.0f);
  }
}

std::string textoPar(float a, float b) { return textoNumero(a) + "," + textoNumero(b); }

// Steps the passes and hands each of their lines (without its line end) to
// `linea`, which may stop the walk by returning false. False too when the
// loop cannot be made as written: a pass that fails, a position below 0, a
// loop that ends before or after the count.
template <class F>
bool recorrerRecta(RectaPlegada& r, F&& linea) {
  // Within [0, 2^24] every difference and ratio is finite and every whole
  // part fits.
  for (float v : {r.x0, r.y0, r.destinoX, r.destinoY, r.distX, r.distY})
    if (!(v >= 0 && v <= kLimitePosicion)) return false;
  NumerosPasada n{r.x0, r.y0, r.destinoX, r.destinoY, r.distX, r.distY};
  const std::string espera = "wait " + std::string(r.espera);
  std::string texto;
  for (int64_t k = 0; k < r.pasadas; ++k) {
    if (k > 0 && n.posX == n.destinoX && n.posY == n.destinoY) return false;
    pasar(n);
    // Each axis's phase is its whole part mod 8; X on the low half-byte.
    const auto fase = [](float v) { return static_cast<std::size_t>(static_cast<int64_t>(std::floor(v)) % 8); };
    const unsigned byte = kPatrones[fase(n.posX)] | kPatrones[fase(n.posY)] << 4;
    texto = "out " + std::to_string(kPuertoDatos) + " " + std::to_string(byte);
    if (!linea(std::string_view(texto))) return false;
    if (r.puntos) {
      texto = "point " + textoNumero(n.posX) + " " + textoNumero(-n.posY);
      if (!linea(std::string_view(texto))) return false;
    }
    if (!linea(std::string_view(espera))) return false;
  }
  r.fin = n;
  return n.posX == n.destinoX && n.posY == n.destinoY;
}

bool leerEntero(std::string_view t, long long& v) {
  if (t.empty() || t.size() > 20) return false;
  const std::string s(t);
  char* fin = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &fin, 10);
  return errno == 0 && fin == s.c_str() + s.size() && std::to_string(v) == s;
}

// The pass at line i: "out 888 B", perhaps "point X Y", "wait N".
struct PasadaLeida {
  int lineas = 0;  // 0: no pass here
  unsigned byte = 0;
  bool punto = false;
  std::string_view espera;
  std::string_view x, y;
};

PasadaLeida leerPasada(const std::vector<std::string_view>& ls, std::size_t i, std::size_t n) {
  PasadaLeida p;
  static const std::string out = "out " + std::to_string(kPuertoDatos) + " ";
  long long b = 0;
  if (i >= n || !ls[i].starts_with(out) || !leerEntero(ls[i].substr(out.size()), b) || b < 0 || b > 255)
    return p;
  std::size_t j = i + 1;
  if (j < n && ls[j].starts_with("point ")) {
    const std::string_view resto = ls[j].substr(6);
    const std::size_t blanco = resto.find(' ');
    if (blanco == std::string_view::npos) return p;
    p.x = resto.substr(0, blanco);
    p.y = resto.substr(blanco + 1);
    p.punto = true;
    ++j;
  }
  long long w = 0;
  if (j >= n || !ls[j].starts_with("wait ") || !leerEntero(ls[j].substr(5), w)) return p;
  p.espera = ls[j].substr(5);
  p.byte = static_cast<unsigned>(b);
  p.lineas = static_cast<int>(j + 1 - i);
  return p;
}

// Half-steps from phase a to phase b, -4..3.
int pasosDeFase(int a, int b) {
  const int d = (b - a + 8) % 8;
  return d >= 4 ? d - 8 : d;
}

int faseDe(unsigned patron) {
  for (std::size_t f = 0; f < 8; ++f)
    if (kPatrones[f] == patron) return static_cast<int>(f);
  return -1;
}

}  // namespace

std::string textoRecta(const RectaPlegada& r) {
  std::string s(kInicioPasadas);
  s += std::to_string(r.pasadas) + " desde " + textoPar(r.x0, r.y0) + " hasta " +
       textoPar(r.destinoX, r.destinoY) + " distancias " + textoPar(r.distX, r.distY) + " espera ";
  s += r.espera;
  if (r.puntos) s += " puntos";
  return s;
}

uint64_t bytesMinimosPasada(const RectaPlegada& r) {
  return 10 + (r.puntos ? 10 : 0) + 6 + r.espera.size();
}

bool desplegarRecta(RectaPlegada& r, std::string& registro) {
  return recorrerRecta(r, [&](std::string_view linea) {
    registro += linea;
    registro += '\n';
    return true;
  });
}

bool leerRecta(std::string_view l, RectaPlegada& r) {
  std::vector<std::string_view> t;
  while (true) {
    const std::size_t b = l.find(' ');
    t.push_back(l.substr(0, b));
    if (b == std::string_view::npos) break;
    l.remove_prefix(b + 1);
  }
  auto par = [](std::string_view texto, float& a, float& b) {
    const std::size_t coma = texto.find(',');
    return coma != std::string_view::npos && leerNumero(texto.substr(0, coma), a) &&
           leerNumero(texto.substr(coma + 1), b);
  };
  long long pasadas = 0, espera = 0;
  if ((t.size() != 10 && t.size() != 11) || t[2] != "desde" || t[4] != "hasta" || t[6] != "distancias" ||
      t[8] != "espera" || (t.size() == 11 && t[10] != "puntos"))
    return false;
  if (!leerEntero(t[1], pasadas) || pasadas < 1 || !leerEntero(t[9], espera) || espera < INT16_MIN ||
      espera > INT16_MAX)
    return false;
  if (!par(t[3], r.x0, r.y0) || !par(t[5], r.destinoX, r.destinoY) || !par(t[7], r.distX, r.distY))
    return false;
  // Where the machine can stand: no axis below 0 or past 2^24, distances
  // that a move keeps.
  for (float v : {r.x0, r.y0, r.destinoX, r.destinoY, r.distX, r.distY})
    if (!(v >= 0 && v <= kLimitePosicion)) return false;
  r.pasadas = pasadas;
  r.espera = t[9];
  r.puntos = t.size() == 11;
  return true;
}

// Folds each run of passes at line i, when one of a few guesses at where the
// move began and where it went gives the run's lines back. The target is
// the last point, or without points the start moved by the half-steps the
// coil bytes count; the start is where the last move ended, or the origin a
// new run takes.
bool plegarPasadas(const std::vector<std::string_view>& ls, std::size_t i, std::size_t n,
                   EstadoXY& estado, RectaPlegada& recta, std::size_t& lineas) {
  std::vector<PasadaLeida> ps;
  std::size_t j = i;
  for (;;) {
    const PasadaLeida p = leerPasada(ls, j, n);
    if (!p.lineas || (!ps.empty() && (p.punto != ps[0].punto || p.espera != ps[0].espera))) break;
    ps.push_back(p);
    j += static_cast<std::size_t>(p.lineas);
  }
  lineas = j - i;
  if (ps.empty()) return false;

  struct InicioPasada {
    float x, y, dx, dy;
  };
  std::vector<InicioPasada> inicios;
  if (estado.conocido) {
    inicios.push_back({estado.posX, estado.posY, estado.distX, estado.distY});
    inicios.push_back({0, 0, estado.distX, estado.distY});
  }
  inicios.push_back({0, 0, 0, 0});
  if (estado.conocido) inicios.push_back({estado.posX, estado.posY, 0, 0});

  for (const InicioPasada& ini : inicios) {
    recta = RectaPlegada{};
    recta.pasadas = static_cast<int64_t>(ps.size());
    recta.x0 = ini.x;
    recta.y0 = ini.y;
    recta.distX = ini.dx;
    recta.distY = ini.dy;
    recta.espera = ps[0].espera;
    recta.puntos = ps[0].punto;
    float tx = 0, ty = 0;
    if (recta.puntos) {
      if (!leerNumero(ps.back().x, tx) || !leerNumero(ps.back().y, ty)) return false;
      ty = -ty + 0.0f;
    } else {
      if (!(ini.x >= 0 && ini.y >= 0 && ini.x < kLimitePosicion && ini.y < kLimitePosicion)) continue;
      int fx = static_cast<int>(static_cast<int64_t>(std::floor(ini.x)) % 8);
      int fy = static_cast<int>(static_cast<int64_t>(std::floor(ini.y)) % 8);
      double mx = 0, my = 0;
      bool valido = true;
      for (const PasadaLeida& p : ps) {
        const int nx = faseDe(p.byte & 15u), ny = faseDe(p.byte >> 4);
        if (nx < 0 || ny < 0) {
          valido = false;
          break;
        }
        mx += pasosDeFase(fx, nx);
        my += pasosDeFase(fy, ny);
        fx = nx;
        fy = ny;
      }
      if (!valido) return false;
      tx = static_cast<float>(std::floor(ini.x) + mx);
      ty = static_cast<float>(std::floor(ini.y) + my);
    }
    recta.destinoX = tx;
    recta.destinoY = ty;
    std::size_t k = i;
    const bool igual = recorrerRecta(recta, [&](std::string_view l) { return k < j && ls[k++] == l; });
    if (igual && k == j) {
      estado = {true, recta.fin.posX, recta.fin.posY, recta.fin.distX, recta.fin.distY};
      return true;
    }
  }
  estado.conocido = false;
  return false;
}

}  // namespace velmora::plegado
