#include "registro_plegado.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "engine/puerto_salida.h"

namespace velmora {
namespace {

constexpr std::string_view kInicioBloque = "repite ";
constexpr std::string_view kFinBloque = "fin";
constexpr std::string_view kSangria = "  ";
constexpr std::string_view kInicioPasadas = "pasadas ";
// Unfolding a hand-edited file must not fill the memory: every block and
// every folded move is measured against this before any of it is built.
// The golden sessions unfold to a few megabytes.
constexpr uint64_t kMaximoDesplegado = uint64_t{256} << 20;
// The longest repetition tried with lists: a step and its pacing wait, with
// the point it draws, and the tool's strokes.
constexpr int kPeriodoListas = 4;

// How the log prints a number (see RegistroEventos::point).
std::string textoNumero(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v + 0.0f));
  return b;
}

// The number a token stands for, when printing it gives the token back.
bool leerNumero(std::string_view t, float& v) {
  if (t.empty() || t.size() > 24) return false;
  const std::string s(t);
  char* fin = nullptr;
  v = std::strtof(s.c_str(), &fin);
  return fin == s.c_str() + s.size() && std::isfinite(v) && textoNumero(v) == s;
}

// A line of the log that reads like a block's own line (never one the
// machine's events write) stands behind a backslash.
constexpr char kEscape = '\\';
bool necesitaEscape(std::string_view texto) {
  return texto.starts_with(' ') || texto.starts_with(kEscape) || texto.starts_with(kInicioBloque) ||
         texto.starts_with(kInicioPasadas) || texto == kFinBloque;
}

struct Token {
  std::string_view texto;
  bool numero = false;
  float valor = 0;
};

struct LineaAnalizada {
  std::string_view texto;
  std::vector<Token> tokens;
  uint64_t forma = 0;   // the line with every number left out, hashed
  bool plegable = true;  // may stand inside a block
  bool directiva = false;  // a folded move, written as it stands
};

LineaAnalizada analizar(std::string_view texto) {
  LineaAnalizada l;
  l.texto = texto;
  l.plegable = texto.find_first_of("~{},") == std::string_view::npos && !necesitaEscape(texto);
  std::size_t i = 0;
  while (true) {
    const std::size_t j = texto.find(' ', i);
    Token t;
    t.texto = texto.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    t.numero = leerNumero(t.texto, t.valor);
    l.tokens.push_back(t);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  std::string forma;
  for (const Token& t : l.tokens) {
    forma += t.numero ? std::string_view("#") : t.texto;
    forma += ' ';
  }
  l.forma = std::hash<std::string>{}(forma) ^ l.tokens.size();
  return l;
}

struct Bloque {
  int periodo = 0;
  int64_t repeticiones = 0;
  // Per line, per token: how it moves from one repetition to the next.
  enum class Modo : uint8_t { Fijo, Paso, Lista };
  struct Movimiento {
    Modo modo = Modo::Fijo;
    float paso = 0;
  };
  std::vector<std::vector<Movimiento>> movimientos;
  int listas = 0;
  int64_t cubre() const { return repeticiones * periodo; }
};

// A number that moves from one repetition to the next. The step as the
// machine's positions take it is not always the difference of two printed
// positions (each sum is rounded to the position's own precision), so a few
// candidates are followed at once: the plain difference, its neighbours, and
// steps estimated over longer spans; the first that goes as far is kept.
struct NumeroMovil {
  std::vector<float> paso;
  std::vector<float> valor;
  std::vector<int64_t> hasta;  // the first repetition it misses
  NumeroMovil(float inicio, float diferencia, const std::vector<float>& otros = {}) {
    const float abajo = std::nextafter(diferencia, -INFINITY);
    const float arriba = std::nextafter(diferencia, INFINITY);
    paso = {diferencia, abajo, arriba};
    paso.insert(paso.end(), otros.begin(), otros.end());
    valor.assign(paso.size(), inicio);
    hasta.assign(paso.size(), INT64_MAX);
  }
  // False once no candidate reads `t` at repetition `r`. A number token's
  // text is the one way the log prints its value, so values compare.
  bool seguir(const Token& t, int64_t r) {
    bool alguno = false;
    for (std::size_t c = 0; c < paso.size(); ++c) {
      if (hasta[c] != INT64_MAX) continue;
      valor[c] = valor[c] + paso[c];
      if (t.numero && t.valor == valor[c]) alguno = true;
      else hasta[c] = r;
    }
    return alguno;
  }
  int64_t alcance() const { return *std::max_element(hasta.begin(), hasta.end()); }
  float elegido(int64_t repeticiones) const {
    for (std::size_t c = 0; c < paso.size(); ++c)
      if (hasta[c] >= repeticiones) return paso[c];
    return paso[0];
  }
};

bool mismaForma(const LineaAnalizada& a, const LineaAnalizada& c) {
  return c.plegable && a.forma == c.forma && a.tokens.size() == c.tokens.size();
}

// A number that may stand in a list of values.
bool listable(const Token& t) { return t.numero; }

// Whether line k of a block of `p` lines at `i` can repeat at all: its
// shape and fixed tokens recur one period on, and a token that moves does
// so by the same step once more (or, with lists, is a whole number).
// Rejects most periods at once.
bool prometedora(const std::vector<LineaAnalizada>& ls, std::size_t i, int p, int k, bool conListas) {
  const std::size_t n = ls.size();
  const LineaAnalizada& a = ls[i + k];
  if (!a.plegable) return false;
  const LineaAnalizada& c = ls[i + p + k];
  if (!mismaForma(a, c)) return false;
  const LineaAnalizada* d = i + 2 * p + k < n ? &ls[i + 2 * p + k] : nullptr;
  int listas = 0;
  for (std::size_t t = 0; t < a.tokens.size(); ++t) {
    const Token& t0 = a.tokens[t];
    const Token& t1 = c.tokens[t];
    if (t0.texto == t1.texto) continue;
    if (!t0.numero || !t1.numero) return false;
    bool conPaso = d && mismaForma(a, *d);
    if (conPaso) {
      NumeroMovil m(t0.valor, t1.valor - t0.valor);
      conPaso = m.seguir(t1, 1) && m.seguir(d->tokens[t], 2);
    }
    if (conPaso) continue;
    if (!conListas || !listable(t0) || !listable(t1) || ++listas > 1) return false;
  }
  return true;
}

// The longest repetition of `p` lines starting at line `i`. With lists, a
// whole number that follows no step may take its own value in each
// repetition (one such number a line).
Bloque probar(const std::vector<LineaAnalizada>& ls, std::size_t i, int p, bool conListas) {
  Bloque b;
  const std::size_t n = ls.size();
  if (i + 2 * static_cast<std::size_t>(p) > n) return b;
  if (!prometedora(ls, i, p, 0, conListas) || !prometedora(ls, i, p, p - 1, conListas) ||
      !prometedora(ls, i, p, p / 2, conListas))
    return b;
  for (int k = 0; k < p; ++k)
    if (!prometedora(ls, i, p, k, conListas)) return b;

  // Every number of the first repetition is followed; with lists, a whole
  // number also as a list. Where a step stops reading the log, it is
  // estimated again over the span it did read, and the run tried again.
  struct SerieSeguida {
    int k;
    std::size_t t;
    NumeroMovil movil;
    bool lista;      // may still become a list
  };
  std::vector<SerieSeguida> seguidos;
  std::vector<std::vector<float>> otros;
  const int64_t maximo = static_cast<int64_t>((n - i) / p);
  int64_t r = 1;
  for (int intento = 0; intento < 6; ++intento) {
    seguidos.clear();
    for (int k = 0; k < p; ++k) {
      const LineaAnalizada& a = ls[i + k];
      const LineaAnalizada& c = ls[i + p + k];
      for (std::size_t t = 0; t < a.tokens.size(); ++t) {
        const Token& t0 = a.tokens[t];
        const Token& t1 = c.tokens[t];
        if (t0.numero && t1.numero) {
          const std::size_t indice = seguidos.size();
          if (otros.size() <= indice) otros.resize(indice + 1);
          seguidos.push_back({k, t, NumeroMovil(t0.valor, t1.valor - t0.valor, otros[indice]),
                              conListas && listable(t0)});
        }
      }
    }
    std::vector<int> sinPaso(p, 0);  // per line, numbers no step reads any more
    std::size_t culpable = SIZE_MAX;  // the number whose step ended the run
    r = 1;
    for (; r < maximo; ++r) {
      bool sigue = true;
      std::size_t m = 0;
      for (int k = 0; k < p && sigue; ++k) {
        const LineaAnalizada& a = ls[i + k];
        const LineaAnalizada& c = ls[i + r * p + k];
        if (!mismaForma(a, c)) {
          sigue = false;
          break;
        }
        for (std::size_t t = 0; t < a.tokens.size() && sigue; ++t) {
          if (m < seguidos.size() && seguidos[m].k == k && seguidos[m].t == t) {
            SerieSeguida& s = seguidos[m++];
            const bool antes = s.movil.alcance() == INT64_MAX;
            const bool ahora = s.movil.seguir(c.tokens[t], r);
            if (s.lista && !listable(c.tokens[t])) s.lista = false;
            if (antes && !ahora) ++sinPaso[k];
            if (!ahora && (!s.lista || sinPaso[k] > 1)) {
              sigue = false;
              if (antes && c.tokens[t].numero && !s.lista) culpable = m - 1;
            }
          } else if (c.tokens[t].texto != a.tokens[t].texto) {
            sigue = false;
          }
        }
      }
      if (!sigue) break;
    }
    if (culpable == SIZE_MAX || r < 3) break;
    const SerieSeguida& s = seguidos[culpable];
    const double desde = ls[i + s.k].tokens[s.t].valor;
    const double hasta = ls[i + r * p + s.k].tokens[s.t].valor;
    const float estimado = static_cast<float>((hasta - desde) / static_cast<double>(r));
    otros[culpable].push_back(estimado);
  }
  b.movimientos.assign(p, {});
  for (int k = 0; k < p; ++k) b.movimientos[k].assign(ls[i + k].tokens.size(), {});
  bool pasos = false;
  for (const SerieSeguida& s : seguidos) {
    Bloque::Movimiento& mv = b.movimientos[s.k][s.t];
    if (s.movil.alcance() < r) {
      mv.modo = Bloque::Modo::Lista;
      ++b.listas;
    } else if (s.movil.elegido(r) != 0.0f) {
      mv.modo = Bloque::Modo::Paso;
      mv.paso = s.movil.elegido(r);
      pasos = true;
    }
  }
  // Two repetitions with a step say nothing a reader can follow, and a
  // list is worth its line only over many.
  if (r < 2 || (pasos && r < 3) || (b.listas && r < 8)) return {};
  b.periodo = p;
  b.repeticiones = r;
  return b;
}

void escribirBloque(std::string& s, const std::vector<LineaAnalizada>& ls, std::size_t i, const Bloque& b) {
  s += kInicioBloque;
  s += std::to_string(b.repeticiones);
  s += '\n';
  for (int k = 0; k < b.periodo; ++k) {
    const LineaAnalizada& l = ls[i + k];
    s += kSangria;
    for (std::size_t t = 0; t < l.tokens.size(); ++t) {
      if (t) s += ' ';
      const Bloque::Movimiento& mv = b.movimientos[k][t];
      if (mv.modo == Bloque::Modo::Lista) {
        s += '{';
        for (int64_t r = 0; r < b.repeticiones; ++r) {
          if (r) s += ',';
          s += ls[i + r * b.periodo + k].tokens[t].texto;
        }
        s += '}';
        continue;
      }
      s += l.tokens[t].texto;
      if (mv.modo == Bloque::Modo::Paso) {
        s += '~';
        s += textoNumero(mv.paso);
      }
    }
    s += '\n';
  }
  s += kFinBloque;
  s += '\n';
}

std::vector<std::string_view> partirLineas(std::string_view texto, bool& finalSinSalto) {
  std::vector<std::string_view> ls;
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t j = texto.find('\n', i);
    if (j == std::string_view::npos) {
      ls.push_back(texto.substr(i));
      finalSinSalto = true;
      return ls;
    }
    ls.push_back(texto.substr(i, j - i));
    i = j + 1;
  }
  finalSinSalto = false;
  return ls;
}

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
struct NumerosPasada {
  float posX, posY, destinoX, destinoY, distX, distY;
};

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

struct RectaPlegada {
  int64_t pasadas = 0;
  float x0 = 0, y0 = 0, destinoX = 0, destinoY = 0, distX = 0, distY = 0;
  std::string_view espera;  // the wait's number as the log prints it
  bool puntos = false;
  // The numbers after the last pass.
  NumerosPasada fin{};
};

std::string textoPar(float a, float b) { return textoNumero(a) + "," + textoNumero(b); }

std::string textoRecta(const RectaPlegada& r) {
  std::string s(kInicioPasadas);
  s += std::to_string(r.pasadas) + " desde " + textoPar(r.x0, r.y0) + " hasta " +
       textoPar(r.destinoX, r.destinoY) + " distancias " + textoPar(r.distX, r.distY) + " espera ";
  s += r.espera;
  if (r.puntos) s += " puntos";
  return s;
}

// The least a pass's lines take: "out 888 B", "point X Y" and "wait N".
uint64_t bytesMinimosPasada(const RectaPlegada& r) {
  return 10 + (r.puntos ? 10 : 0) + 6 + r.espera.size();
}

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

// A folded move's line, as textoRecta writes it.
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

// Where the folder believes the axes stand, and the distances they keep.
struct EstadoXY {
  bool conocido = true;  // a log starts where the program does: all 0
  float posX = 0, posY = 0, distX = 0, distY = 0;
};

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

}  // namespace

std::string plegarRegistro(std::string_view registro, int periodoMaximo) {
  bool finalSinSalto = false;
  const std::vector<std::string_view> crudas = partirLineas(registro, finalSinSalto);
  // First every move's passes that fold into one line; a last line without
  // its line end stays outside any fold.
  const std::size_t plegables = crudas.size() - (finalSinSalto ? 1 : 0);
  std::deque<std::string> rectas;
  std::vector<LineaAnalizada> ls;
  ls.reserve(crudas.size());
  EstadoXY estado;
  for (std::size_t i = 0; i < crudas.size();) {
    RectaPlegada recta;
    std::size_t lineas = 0;
    if (plegarPasadas(crudas, i, plegables, estado, recta, lineas) && recta.pasadas >= 2) {
      rectas.push_back(textoRecta(recta));
      LineaAnalizada l = analizar(rectas.back());
      l.plegable = false;
      l.directiva = true;
      ls.push_back(std::move(l));
      i += lineas;
      continue;
    }
    for (std::size_t k = 0; k < std::max<std::size_t>(lineas, 1); ++k) ls.push_back(analizar(crudas[i + k]));
    i += std::max<std::size_t>(lineas, 1);
  }
  if (finalSinSalto) ls.back().plegable = false;

  std::string s;
  std::size_t i = 0;
  while (i < ls.size()) {
    Bloque mejor;
    // Steps first; lists only over short periods, and only where they
    // cover more than steps alone.
    for (int listas = 0; listas < 2; ++listas) {
      const int64_t conPasos = mejor.cubre();
      for (int p = 1; p <= (listas ? kPeriodoListas : periodoMaximo); ++p) {
        Bloque b = probar(ls, i, p, listas == 1);
        // A block costs two lines of its own: fold only where it saves some.
        if (b.repeticiones >= 2 && b.cubre() > b.periodo + 2 && b.cubre() > mejor.cubre() &&
            (!listas || b.cubre() > 2 * conPasos))
          mejor = std::move(b);
      }
    }
    if (mejor.periodo) {
      escribirBloque(s, ls, i, mejor);
      i += static_cast<std::size_t>(mejor.repeticiones * mejor.periodo);
    } else {
      if (!ls[i].directiva && necesitaEscape(ls[i].texto)) s += kEscape;
      s += ls[i].texto;
      if (!(finalSinSalto && i + 1 == ls.size())) s += '\n';
      ++i;
    }
  }
  return s;
}

bool desplegarRegistro(std::string_view plegado, std::string& registro, std::string& error) {
  registro.clear();
  bool finalSinSalto = false;
  const std::vector<std::string_view> ls = partirLineas(plegado, finalSinSalto);
  const std::string demasiado =
      "el registro desplegado pasaría de " + std::to_string(kMaximoDesplegado >> 20) + " MiB";
  auto errorEn = [&](std::size_t n, const std::string& por) {
    error = "línea " + std::to_string(n + 1) + ": " + por;
    return false;
  };
  std::size_t i = 0;
  while (i < ls.size()) {
    const std::string_view l = ls[i];
    if (l.starts_with(kInicioPasadas)) {
      RectaPlegada recta;
      if (!leerRecta(l, recta)) return errorEn(i, "pasadas no válidas");
      if (static_cast<uint64_t>(recta.pasadas) > (kMaximoDesplegado - registro.size()) / bytesMinimosPasada(recta))
        return errorEn(i, demasiado);
      const bool hecha = recorrerRecta(recta, [&](std::string_view linea) {
        registro += linea;
        registro += '\n';
        return true;
      });
      if (!hecha) return errorEn(i, "las pasadas no llegan a su destino en esa cuenta");
      if (finalSinSalto && i + 1 == ls.size()) registro.pop_back();
      ++i;
      continue;
    }
    if (!l.starts_with(kInicioBloque)) {
      if (l.starts_with(' ') || l == kFinBloque) return errorEn(i, "fuera de un bloque");
      registro += l.starts_with(kEscape) ? l.substr(1) : l;
      if (!(finalSinSalto && i + 1 == ls.size())) registro += '\n';
      ++i;
      continue;
    }
    const std::string cuenta(l.substr(kInicioBloque.size()));
    char* fin = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(cuenta.c_str(), &fin, 10);
    if (cuenta.empty() || cuenta[0] < '1' || cuenta[0] > '9' || *fin != '\0' || errno == ERANGE)
      return errorEn(i, "cuenta de repeticiones no válida");
    // Every repetition writes at least a line end: a count past the bound
    // is refused before its lines are even read.
    if (n > kMaximoDesplegado - registro.size()) return errorEn(i, demasiado);
    // The block's lines, each a list of tokens with their steps.
    struct Plantilla {
      std::vector<std::string> fijos;  // the token's text; the first value for a number
      std::vector<float> valor, paso;  // NaN step for a fixed token
      std::vector<std::vector<std::string_view>> listas;  // a value per repetition, or none
    };
    std::vector<Plantilla> plantilla;
    std::size_t j = i + 1;
    for (; j < ls.size() && ls[j] != kFinBloque; ++j) {
      if (!ls[j].starts_with(kSangria)) return errorEn(j, "falta la sangría del bloque");
      Plantilla p;
      const LineaAnalizada linea = analizar(ls[j].substr(kSangria.size()));
      for (const Token& t : linea.tokens) {
        const std::size_t tilde = t.texto.find('~');
        float v = 0, paso = std::numeric_limits<float>::quiet_NaN();
        std::string texto(t.texto);
        std::vector<std::string_view> lista;
        if (t.texto.starts_with('{')) {
          if (!t.texto.ends_with('}')) return errorEn(j, "lista sin cerrar");
          std::string_view resto = t.texto.substr(1, t.texto.size() - 2);
          while (true) {
            const std::size_t coma = resto.find(',');
            lista.push_back(resto.substr(0, coma));
            if (coma == std::string_view::npos) break;
            resto.remove_prefix(coma + 1);
          }
          if (lista.size() != n) return errorEn(j, "la lista no tiene un valor por repetición");
        } else if (tilde != std::string_view::npos) {
          texto = std::string(t.texto.substr(0, tilde));
          if (!leerNumero(texto, v) || !leerNumero(t.texto.substr(tilde + 1), paso))
            return errorEn(j, "número con paso no válido");
        }
        p.fijos.push_back(std::move(texto));
        p.valor.push_back(v);
        p.paso.push_back(paso);
        p.listas.push_back(std::move(lista));
      }
      plantilla.push_back(std::move(p));
    }
    if (j == ls.size()) return errorEn(i, "bloque sin \"fin\"");
    if (plantilla.empty()) return errorEn(i, "bloque vacío");
    // What one repetition writes at least: its fixed text, a character for
    // each number that steps, the values of its lists over all repetitions.
    uint64_t porRepeticion = 0, deListas = 0;
    for (const Plantilla& p : plantilla) {
      porRepeticion += p.fijos.size();  // the blanks between tokens and the line end
      for (std::size_t t = 0; t < p.fijos.size(); ++t) {
        if (!p.listas[t].empty())
          for (std::string_view v : p.listas[t]) deListas += v.size();
        else
          porRepeticion += std::isnan(p.paso[t]) ? p.fijos[t].size() : 1;
      }
    }
    if (n > (kMaximoDesplegado - registro.size()) / porRepeticion ||
        n * porRepeticion + deListas > kMaximoDesplegado - registro.size())
      return errorEn(i, demasiado);
    for (unsigned long long r = 0; r < n; ++r) {
      for (Plantilla& p : plantilla) {
        for (std::size_t t = 0; t < p.fijos.size(); ++t) {
          if (t) registro += ' ';
          if (!p.listas[t].empty()) {
            registro += p.listas[t][r];
          } else if (r == 0 || std::isnan(p.paso[t])) {
            registro += p.fijos[t];
          } else {
            p.valor[t] = p.valor[t] + p.paso[t];
            registro += textoNumero(p.valor[t]);
          }
        }
        registro += '\n';
      }
    }
    i = j + 1;
  }
  return true;
}

}  // namespace velmora
