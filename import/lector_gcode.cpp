// G-code as CAM tools write it: G0-G3 in the XY plane, units, absolute and
// incremental moves, drilling cycles, numbered parameters; the tool counts as
// down while Z is below the chosen height.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "import/lectores.h"

namespace velmora {
namespace {

class LectorGcode {
 public:
  LectorGcode(std::string_view datos, const OpcionesLectura& op) : s_(datos), op_(op) {
    d_.formato = "G-code";
    d_.grupos.push_back({"", false, {}});
  }

  DibujoMm leer() {
    size_t i = 0;
    while (i < s_.size()) {
      size_t fin = s_.find_first_of("\r\n", i);
      if (fin == std::string_view::npos) fin = s_.size();
      inicioLinea_ = i;
      linea(s_.substr(i, fin - i));
      if (fin < s_.size() && s_[fin] == '\n') ++numeroLinea_;
      i = fin + 1;
    }
    terminarTrazo();
    d_.notas.push_back(std::string("unidades: ") + (pulgadas_ ? "pulgadas (G20)" : "milímetros") +
                       "; herramienta abajo con Z por debajo de " + numeroCorto(op_.zAbajo));
    for (const auto& [palabra, veces] : ignoradas_)
      d_.avisos.push_back("G-code: " + palabra + " se ignora (" + (veces == 1 ? std::string("1 vez") : std::to_string(veces) + " veces") + ")");
    return std::move(d_);
  }

 private:
  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioLinea_) + ": " + causa);
  }

  double leerNumero(std::string_view t) {
    size_t k = 0;
    while (k < t.size() && t[k] == ' ') ++k;
    bool negativo = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) negativo = t[k++] == '-';
    while (k < t.size() && t[k] == ' ') ++k;
    if (k < t.size() && t[k] == '#') {
      const double n = leerNumero(t.substr(k + 1));
      const auto it = parametros_.find(enteroAcotado(n, -1, 100001));
      if (n != std::floor(n) || it == parametros_.end())
        error("el parámetro #" + std::string(t.substr(k + 1)) + " no tiene valor");
      return negativo ? -it->second : it->second;
    }
    if (k < t.size() && t[k] == '[') error("las expresiones entre corchetes no se admiten");
    double v = 0;
    const char* ini = t.data() + k;
    const char* fin = t.data() + t.size();
    while (fin > ini && fin[-1] == ' ') --fin;
    const auto r = std::from_chars(ini, fin, v, std::chars_format::fixed);
    if (ini == fin || r.ec != std::errc() || r.ptr != fin || !std::isfinite(v))
      error("número ilegible \"" + std::string(t) + "\"");
    return negativo ? -v : v;
  }

  void linea(std::string_view crudo) {
    // Comments out, letters up.
    std::string l;
    int parentesis = 0;
    for (char c : crudo) {
      if (c == '(') ++parentesis;
      else if (c == ')') parentesis = std::max(0, parentesis - 1);
      else if (parentesis == 0 && c == ';') break;
      else if (parentesis == 0) l += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    size_t k = l.find_first_not_of(" \t");
    if (k == std::string::npos || l[k] == '%') return;
    // A parameter assignment: "#1=0.5".
    if (l[k] == '#') {
      const size_t igual = l.find('=', k);
      if (igual == std::string::npos) error("parámetro sin valor");
      const double n = leerNumero(std::string_view(l).substr(k + 1, igual - k - 1));
      if (n != std::floor(n) || n < 1 || n > 100000) error("número de parámetro inválido");
      parametros_[static_cast<int>(n)] = leerNumero(std::string_view(l).substr(igual + 1));
      return;
    }
    // Words: a letter and its value, up to the next letter.
    std::optional<double> x, y, z, ii, jj, r;
    std::vector<int> gs;
    bool pausa = false;
    std::string nombrePausa;
    while (k < l.size()) {
      const char letra = l[k];
      if (letra == ' ' || letra == '\t') {
        ++k;
        continue;
      }
      if (!(letra >= 'A' && letra <= 'Z')) error(std::string("carácter inesperado '") + letra + "'");
      size_t j = k + 1;
      while (j < l.size() && !(l[j] >= 'A' && l[j] <= 'Z')) ++j;
      const std::string_view valor = std::string_view(l).substr(k + 1, j - k - 1);
      k = j;
      switch (letra) {
        case 'N': case 'O': break;
        case 'G': {
          const double g = leerNumero(valor);
          gs.push_back(enteroAcotado(std::round(g * 10), -1, 100000));
          break;
        }
        case 'X': x = leerNumero(valor); break;
        case 'Y': y = leerNumero(valor); break;
        case 'Z': z = leerNumero(valor); break;
        case 'I': ii = leerNumero(valor); break;
        case 'J': jj = leerNumero(valor); break;
        case 'R': r = leerNumero(valor); break;
        case 'M': {
          const int m = enteroAcotado(leerNumero(valor), -1, 100000);
          if (m == 0 || m == 1 || m == 6) {
            pausa = true;
            if (nombrePausa.empty()) nombrePausa = "pausa M" + std::to_string(m);
          } else if (m == 2 || m == 30) {
          } else {
            ++ignoradas_["M" + std::to_string(m)];
          }
          break;
        }
        case 'T': {
          pausa = true;
          nombrePausa = "herramienta T" + std::to_string(enteroAcotado(leerNumero(valor), 0, 999999));
          break;
        }
        default: ++ignoradas_[std::string(1, letra)]; break;
      }
    }
    for (int g : gs) {
      switch (g) {
        case 0: case 10: case 20: case 30: movimiento_ = g / 10; ciclo_ = false; break;
        case 170: break;
        case 180: case 190: error("solo se admite el plano XY (G17)");
        case 200: pulgadas_ = true; break;
        case 210: pulgadas_ = false; break;
        case 900: incremental_ = false; break;
        case 910: incremental_ = true; break;
        case 800: ciclo_ = false; break;
        case 810: case 820: case 830: ciclo_ = true; break;
        case 980: case 990: break;
        case 40: break;  // a dwell moves nothing
        default: ++ignoradas_["G" + std::to_string(g / 10) + (g % 10 ? "." + std::to_string(g % 10) : "")];
      }
    }
    if (pausa) {
      terminarTrazo();
      pausaPendiente_ = true;
      nombrePausa_ = nombrePausa;
    }
    const double f = pulgadas_ ? 25.4 : 1;
    auto eje = [&](const std::optional<double>& v, double actual) {
      if (!v) return actual;
      return incremental_ ? actual + *v * f : *v * f;
    };
    if (!x && !y && !z) return;
    const PuntoMm destino{eje(x, pos_.x), eje(y, pos_.y), numeroLinea_};
    if (ciclo_) {
      // A drilling cycle: a hole at every XY position it names.
      if (x || y) {
        terminarTrazo();
        pos_ = destino;
        grupo().trazos.push_back({pos_});
        contador_.sumar(1);
      }
      return;
    }
    // Z first when it lowers the tool, last when it raises it.
    const double zNueva = z ? (incremental_ ? z_ + *z * f : *z * f) : z_;
    const double zAbajo = op_.zAbajo * f;
    const bool abajoDespues = zNueva < zAbajo;
    if (abajoDespues && !abajo()) {
      z_ = zNueva;
      if (trazo_.empty()) {
        trazo_.push_back(pos_);
        contador_.sumar(1);
      }
    }
    if (movimiento_ >= 2 && (x || y)) {
      arco(destino, ii ? *ii * f : 0, jj ? *jj * f : 0, r ? std::optional(*r * f) : std::nullopt);
    } else if (x || y) {
      irA(destino);
    }
    z_ = zNueva;
    if (!abajoDespues) terminarTrazo();
  }

  bool abajo() const { return z_ < op_.zAbajo * (pulgadas_ ? 25.4 : 1); }

  GrupoMm& grupo() {
    if (pausaPendiente_) {
      pausaPendiente_ = false;
      if (d_.grupos.back().trazos.empty()) d_.grupos.back().nombre = nombrePausa_;
      else d_.grupos.push_back({nombrePausa_, false, {}});
    }
    return d_.grupos.back();
  }

  void irA(PuntoMm p) {
    if (abajo()) {
      if (trazo_.empty()) {
        trazo_.push_back(pos_);
        contador_.sumar(1);
      }
      if (trazo_.back().x != p.x || trazo_.back().y != p.y) {
        trazo_.push_back(p);
        contador_.sumar(1);
      }
    }
    pos_ = p;
  }

  void arco(PuntoMm destino, double i, double j, std::optional<double> radio) {
    const bool horario = movimiento_ == 2;
    PuntoMm centro{pos_.x + i, pos_.y + j};
    if (radio) {
      // R form: the centre on the chord's bisector; a negative R takes the
      // longer way round.
      const double dx = destino.x - pos_.x, dy = destino.y - pos_.y;
      const double d = std::hypot(dx, dy);
      const double rr = std::fabs(*radio);
      if (d == 0 || d > 2 * rr + 1e-9) error("arco R imposible");
      const double h = std::sqrt(std::max(0.0, rr * rr - d * d / 4));
      double s = (horario ? 1 : -1) * (*radio < 0 ? -1 : 1);
      centro = {pos_.x + dx / 2 + s * h * dy / d, pos_.y + dy / 2 - s * h * dx / d};
    }
    const double r0 = std::hypot(pos_.x - centro.x, pos_.y - centro.y);
    const double a0 = std::atan2(pos_.y - centro.y, pos_.x - centro.x);
    const double a1 = std::atan2(destino.y - centro.y, destino.x - centro.x);
    double barrido = a1 - a0;
    if (horario) {
      while (barrido >= 0) barrido -= 2 * M_PI;
    } else {
      while (barrido <= 0) barrido += 2 * M_PI;
    }
    const int64_t n = segmentosArco(r0, std::fabs(barrido), op_.toleranciaMm);
    for (int64_t k = 1; k < n; ++k) {
      const double a = a0 + barrido * static_cast<double>(k) / static_cast<double>(n);
      irA({centro.x + r0 * std::cos(a), centro.y + r0 * std::sin(a), numeroLinea_});
    }
    irA(destino);
  }

  void terminarTrazo() {
    if (!trazo_.empty()) grupo().trazos.push_back(std::move(trazo_));
    trazo_.clear();
  }

  std::string_view s_;
  const OpcionesLectura& op_;
  DibujoMm d_;
  ContadorPuntos contador_;
  size_t inicioLinea_ = 0;
  int32_t numeroLinea_ = 1;  // of the line being read, from 1
  std::map<int, double> parametros_;
  std::map<std::string, int64_t> ignoradas_;
  PuntoMm pos_{0, 0};
  double z_ = 0;  // mm
  int movimiento_ = 0;
  bool pulgadas_ = false, incremental_ = false, ciclo_ = false;
  bool pausaPendiente_ = false;
  std::string nombrePausa_;
  TrazoMm trazo_;
};

}  // namespace

DibujoMm leerGcode(std::string_view datos, const OpcionesLectura& op) {
  return LectorGcode(datos, op).leer();
}

}  // namespace velmora
