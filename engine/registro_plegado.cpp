// The folded form of an event log: the entry points, and the folding of
// runs of lines that repeat into "repite" blocks. One move's passes fold
// into a line of their own in registro_pasadas.cpp.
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

#include "engine/registro_plegado_interno.h"

namespace velmora {
namespace plegado {

std::string textoNumero(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v + 0.0f));
  return b;
}

bool leerNumero(std::string_view t, float& v) {
  if (t.empty() || t.size() > 24) return false;
  const std::string s(t);
  char* fin = nullptr;
  v = std::strtof(s.c_str(), &fin);
  return fin == s.c_str() + s.size() && std::isfinite(v) && textoNumero(v) == s;
}

}  // namespace plegado

namespace {

using plegado::bytesMinimosPasada;
using plegado::desplegarRecta;
using plegado::EstadoXY;
using plegado::kInicioPasadas;
using plegado::leerNumero;
using plegado::leerRecta;
using plegado::plegarPasadas;
using plegado::RectaPlegada;
using plegado::textoNumero;
using plegado::textoRecta;

constexpr std::string_view kInicioBloque = "repite ";
constexpr std::string_view kFinBloque = "fin";
constexpr std::string_view kSangria = "  ";
// Unfolding a hand-edited file must not fill the memory: every block and
// every folded move is measured against this before any of it is built.
// The golden sessions unfold to a few megabytes.
constexpr uint64_t kMaximoDesplegado = uint64_t{256} << 20;
// The longest repetition tried with lists: a step and its pacing wait, with
// the point it draws, and the tool's strokes.
constexpr int kPeriodoListas = 4;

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
      const bool hecha = desplegarRecta(recta, registro);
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
