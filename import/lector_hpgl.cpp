// HPGL and HP-GL/2 as drawing programs write them: commands run together or
// split over lines, with or without ";", in plotter units of 40 per mm.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "import/lectores.h"

namespace velmora {
namespace {

constexpr double kUnidadesPorMm = 40;

struct Punto2 {
  double x, y;
};

class LectorHpgl {
 public:
  LectorHpgl(std::string_view datos, const OpcionesLectura& op) : s_(datos), op_(op) {
    d_.formato = "HPGL";
    d_.notas.push_back("unidades HPGL: 40 por mm");
    d_.grupos.push_back({"", false, {}});
  }

  DibujoMm leer() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == 0x1b) {
        saltarEscape();
        continue;
      }
      if (!esLetra(c)) {
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size() || !esLetra(s_[i_ + 1])) {
        ++i_;
        continue;
      }
      inicioComando_ = i_;
      std::string nombre{mayuscula(s_[i_]), mayuscula(s_[i_ + 1])};
      i_ += 2;
      comando(nombre);
    }
    terminarTrazo();
    for (const auto& [nombre, veces] : ignorados_)
      d_.avisos.push_back("HPGL: " + nombre + " no afecta al trazado y se ignora (" +
                          (veces == 1 ? std::string("1 vez") : std::to_string(veces) + " veces") + ")");
    return std::move(d_);
  }

 private:
  static bool esLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static char mayuscula(char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; }

  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioComando_) + ": " + causa);
  }

  // ESC sequences (PCL, device control) are skipped up to their final letter
  // or ':'.
  void saltarEscape() {
    i_ += 2;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (esLetra(c) || c == ':') break;
    }
  }

  // The parameters of the command just read: numbers separated by commas or
  // blanks, up to ';', the next command's letter or the end.
  std::vector<double> parametros() {
    std::vector<double> v;
    for (;;) {
      while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == ',' || s_[i_] == '\t' ||
                                s_[i_] == '\r' || s_[i_] == '\n'))
        ++i_;
      if (i_ >= s_.size()) break;
      const char c = s_[i_];
      if (c == ';') {
        ++i_;
        break;
      }
      if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) break;
      size_t j = i_;
      if (s_[j] == '+' || s_[j] == '-') ++j;
      const size_t cifras = j;
      while (j < s_.size() && ((s_[j] >= '0' && s_[j] <= '9') || s_[j] == '.')) ++j;
      double x = 0;
      const char* ini = s_.data() + (s_[i_] == '+' ? i_ + 1 : i_);
      const auto r = std::from_chars(ini, s_.data() + j, x, std::chars_format::fixed);
      if (j == cifras || r.ec != std::errc() || r.ptr != s_.data() + j || !std::isfinite(x))
        error("número ilegible \"" + std::string(s_.substr(i_, std::min<size_t>(j - i_ + 1, 20))) + "\"");
      v.push_back(x);
      i_ = j;
      if (v.size() > 1'000'000) error("demasiados parámetros en un comando");
    }
    return v;
  }

  // A point in plotter units from user units (SC) and the rotation (RO).
  Punto2 aPlotter(double x, double y) const {
    if (escalado_) {
      x = p1_.x + (x - sc_[0]) * fx_;
      y = p1_.y + (y - sc_[2]) * fy_;
    }
    return {x, y};
  }
  PuntoMm aMm(Punto2 p) const {
    double x = p.x, y = p.y;
    switch (rotacion_) {
      case 90: std::swap(x, y); x = -x; break;
      case 180: x = -x; y = -y; break;
      case 270: std::swap(x, y); y = -y; break;
      default: break;
    }
    return {x / kUnidadesPorMm, y / kUnidadesPorMm};
  }

  void terminarTrazo() {
    if (trazo_.empty()) return;
    if (!poligono_) d_.grupos.back().trazos.push_back(std::move(trazo_));
    else poligonoBuffer_.push_back(std::move(trazo_));
    trazo_.clear();
  }

  void puntoDibujado(Punto2 p) {
    if (trazo_.empty()) {
      trazo_.push_back(aMm(pos_));
      contador_.sumar(1);
    }
    trazo_.push_back(aMm(p));
    contador_.sumar(1);
  }

  void moverA(Punto2 p) {
    if (abajo_) puntoDibujado(p);
    pos_ = p;
  }

  void pares(const std::vector<double>& v, bool relativo) {
    if (v.size() % 2) error("coordenadas sin pareja");
    for (size_t k = 0; k + 1 < v.size(); k += 2) {
      Punto2 p;
      if (relativo) {
        // Relative moves are in user units when scaling is on.
        p = {pos_.x + v[k] * (escalado_ ? fx_ : 1), pos_.y + v[k + 1] * (escalado_ ? fy_ : 1)};
      } else {
        p = aPlotter(v[k], v[k + 1]);
      }
      moverA(p);
    }
  }

  void bajar(bool abajo) {
    if (abajo_ && !abajo) terminarTrazo();
    abajo_ = abajo;
  }

  // A circle or arc about `centro` in plotter units, from angle `desde`
  // through `barrido` radians, drawn as chords within the tolerance.
  void arco(Punto2 centro, double radio, double desde, double barrido, bool siempreDibuja) {
    const int64_t n = segmentosArco(std::fabs(radio) / kUnidadesPorMm, std::fabs(barrido), op_.toleranciaMm);
    contador_.sumar(n);
    const bool abajoAntes = abajo_;
    if (siempreDibuja) {
      terminarTrazo();
      pos_ = {centro.x + radio * std::cos(desde), centro.y + radio * std::sin(desde)};
      abajo_ = true;
    }
    for (int64_t k = 1; k <= n; ++k) {
      const double a = desde + barrido * static_cast<double>(k) / static_cast<double>(n);
      moverA({centro.x + radio * std::cos(a), centro.y + radio * std::sin(a)});
    }
    if (siempreDibuja) {
      if (!abajoAntes) terminarTrazo();
      abajo_ = abajoAntes;
    }
  }

  void rectangulo(Punto2 a, Punto2 b) {
    const Punto2 volver = pos_;
    const bool abajoAntes = abajo_;
    terminarTrazo();
    pos_ = a;
    abajo_ = true;
    moverA({b.x, a.y});
    moverA(b);
    moverA({a.x, b.y});
    moverA(a);
    terminarTrazo();
    abajo_ = abajoAntes;
    pos_ = volver;
  }

  void elegirPluma(int pluma) {
    if (pluma <= 0 || pluma == pluma_) return;
    terminarTrazo();
    pluma_ = pluma;
    const std::string nombre = "pluma " + std::to_string(pluma);
    if (d_.grupos.back().trazos.empty()) d_.grupos.back().nombre = nombre;
    else d_.grupos.push_back({nombre, false, {}});
  }

  void comando(const std::string& c) {
    if (c == "LB") {
      // Label text runs up to the terminator (ETX unless DT changed it).
      const size_t fin = s_.find(terminador_, i_);
      i_ = fin == std::string_view::npos ? s_.size() : fin + 1;
      ++ignorados_[c];
      return;
    }
    if (c == "DT") {
      if (i_ < s_.size() && s_[i_] != ';') terminador_ = s_[i_++];
      else terminador_ = '\x03';
      if (i_ < s_.size() && s_[i_] == ',') ++i_;
      while (i_ < s_.size() && s_[i_] != ';' && !esLetra(s_[i_])) ++i_;
      if (i_ < s_.size() && s_[i_] == ';') ++i_;
      ++ignorados_[c];
      return;
    }
    if (c == "PE") error("PE (polilíneas codificadas) no se puede leer; exporte el HPGL sin codificar");
    const std::vector<double> v = parametros();
    if (c == "IN") {
      terminarTrazo();
      abajo_ = false;
      relativo_ = false;
      escalado_ = false;
      rotacion_ = 0;
      pos_ = {0, 0};
      p1_ = {0, 0};
      p2_ = {10000, 10000};
    } else if (c == "DF") {
      relativo_ = false;
      escalado_ = false;
    } else if (c == "PU" || c == "PD") {
      bajar(c == "PD");
      pares(v, relativo_);
    } else if (c == "PA" || c == "PR") {
      relativo_ = c == "PR";
      pares(v, relativo_);
    } else if (c == "SP") {
      elegirPluma(v.empty() ? 0 : enteroAcotado(v[0], -1, 1000000));
    } else if (c == "IP") {
      if (v.size() >= 4) {
        p1_ = {v[0], v[1]};
        p2_ = {v[2], v[3]};
      } else if (v.size() >= 2) {
        p2_ = {v[0] + (p2_.x - p1_.x), v[1] + (p2_.y - p1_.y)};
        p1_ = {v[0], v[1]};
      } else {
        p1_ = {0, 0};
        p2_ = {10000, 10000};
      }
      if (escalado_) calcularEscala();
    } else if (c == "SC") {
      if (v.size() < 4) {
        escalado_ = false;
      } else {
        sc_ = {v[0], v[1], v[2], v[3]};
        tipoSc_ = v.size() >= 5 ? enteroAcotado(v[4], -1, 3) : 0;
        escalado_ = true;
        calcularEscala();
      }
    } else if (c == "RO") {
      const int r = v.empty() ? 0 : enteroAcotado(v[0], -1, 1000);
      if (r != 0 && r != 90 && r != 180 && r != 270) error("RO admite 0, 90, 180 o 270");
      rotacion_ = r;
    } else if (c == "CI") {
      if (v.empty()) error("CI sin radio");
      const double r = v[0] * (escalado_ ? fx_ : 1);
      const Punto2 centro = pos_;
      arco(centro, r, 0, 2 * M_PI, true);
      pos_ = centro;
    } else if (c == "AA" || c == "AR") {
      if (v.size() < 3) error(c + " necesita centro y ángulo");
      const Punto2 centro = c == "AA" ? aPlotter(v[0], v[1])
                                      : Punto2{pos_.x + v[0] * (escalado_ ? fx_ : 1),
                                               pos_.y + v[1] * (escalado_ ? fy_ : 1)};
      const double radio = std::hypot(pos_.x - centro.x, pos_.y - centro.y);
      const double desde = std::atan2(pos_.y - centro.y, pos_.x - centro.x);
      arco(centro, radio, desde, v[2] * M_PI / 180, false);
    } else if (c == "EA" || c == "RA" || c == "ER" || c == "RR") {
      if (v.size() < 2) error(c + " necesita la esquina opuesta");
      const bool abs = c == "EA" || c == "RA";
      const Punto2 b = abs ? aPlotter(v[0], v[1])
                           : Punto2{pos_.x + v[0] * (escalado_ ? fx_ : 1),
                                    pos_.y + v[1] * (escalado_ ? fy_ : 1)};
      rectangulo(pos_, b);
    } else if (c == "PM") {
      const int modo = v.empty() ? 0 : enteroAcotado(v[0], -1, 3);
      if (modo == 0) {
        terminarTrazo();
        poligono_ = true;
        poligonoBuffer_.clear();
        poligonoDibujado_ = false;
      } else if (modo == 1) {
        terminarTrazo();
      } else {
        terminarTrazo();
        poligono_ = false;
      }
    } else if (c == "EP" || c == "FP") {
      // The polygon's outline once, however many times it is edged or filled.
      if (!poligonoDibujado_) {
        for (auto& t : poligonoBuffer_) {
          if (t.size() >= 2 && (t.front().x != t.back().x || t.front().y != t.back().y)) t.push_back(t.front());
          d_.grupos.back().trazos.push_back(t);
        }
        poligonoDibujado_ = true;
      }
    } else {
      ++ignorados_[c];
    }
  }

  void calcularEscala() {
    const double dx = sc_[1] - sc_[0], dy = sc_[3] - sc_[2];
    if (tipoSc_ == 2) {
      // Point factor: SC xmin,xfactor,ymin,yfactor,2, plotter units per user unit.
      fx_ = sc_[1];
      fy_ = sc_[3];
      if (!std::isfinite(fx_) || !std::isfinite(fy_)) error("SC da una escala no finita");
      return;
    }
    if (dx == 0 || dy == 0) error("SC con un intervalo vacío");
    fx_ = (p2_.x - p1_.x) / dx;
    fy_ = (p2_.y - p1_.y) / dy;
    if (tipoSc_ == 1) {
      // Isotropic: one scale for both axes, the smaller.
      const double f = std::min(std::fabs(fx_), std::fabs(fy_));
      fx_ = std::copysign(f, fx_);
      fy_ = std::copysign(f, fy_);
    }
    if (!std::isfinite(fx_) || !std::isfinite(fy_)) error("SC da una escala no finita");
  }

  std::string_view s_;
  const OpcionesLectura& op_;
  DibujoMm d_;
  ContadorPuntos contador_;
  size_t i_ = 0, inicioComando_ = 0;
  Punto2 pos_{0, 0};
  bool abajo_ = false, relativo_ = false;
  bool escalado_ = false;
  std::array<double, 4> sc_{0, 1, 0, 1};
  int tipoSc_ = 0;
  double fx_ = 1, fy_ = 1;
  Punto2 p1_{0, 0}, p2_{10000, 10000};
  int rotacion_ = 0;
  int pluma_ = 0;
  char terminador_ = '\x03';
  TrazoMm trazo_;
  bool poligono_ = false, poligonoDibujado_ = false;
  std::vector<TrazoMm> poligonoBuffer_;
  std::map<std::string, int64_t> ignorados_;
};

}  // namespace

DibujoMm leerHpgl(std::string_view datos, const OpcionesLectura& op) {
  return LectorHpgl(datos, op).leer();
}

}  // namespace velmora
