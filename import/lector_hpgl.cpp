// HPGL and HP-GL/2 as drawing programs write them: commands run together or
// split over lines, with or without ";", in plotter units of 40 per mm.
// Each instruction has its own short handler in one table; an instruction
// that cannot be read is passed over with a warning, as a plotter does.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

#include "import/hershey.h"
#include "import/lectores.h"

namespace velmora {
namespace {

constexpr double kUnidadesPorMm = 40;
// Unreadable instructions passed over before the file is taken for something
// else than HPGL.
constexpr int64_t kMaximoIlegibles = 10'000;
// A label longer than this, or one whose terminator never comes, ends here.
constexpr size_t kMaximoEtiqueta = 1000;
// Character sizes beyond these are no plotter's: SI in cm, SR in percent of
// P2-P1.
constexpr double kMaximoSi = 110, kMaximoSr = 100;

struct Punto2 {
  double x, y;
  bool operator==(const Punto2&) const = default;
};

// The P1 and P2 a plotter starts with on A4 paper laid landscape (plotter
// units): what SC scales to when the file sets no IP.
constexpr Punto2 kP1Defecto{603, 521}, kP2Defecto{10603, 7721};

// A point of the polygon buffer and whether the pen was down when it came.
struct VerticePoligono {
  Punto2 p;
  bool abajo;
};

// An instruction that cannot be read: the reader passes over it.
struct Ilegible {
  std::string causa;
};

// A segment's part inside a rectangle (Liang-Barsky); false when none is.
bool recortar(Punto2 mn, Punto2 mx, Punto2& a, Punto2& b) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - mn.x, mx.x - a.x, a.y - mn.y, mx.y - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  const Punto2 a0 = a;
  if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  return true;
}

class LectorHpgl {
 public:
  LectorHpgl(std::string_view datos, const OpcionesLectura& op) : s_(datos), op_(op), trabajo_(op) {
    d_.formato = "HPGL";
    d_.notas.push_back("unidades HPGL: 40 por mm");
    actual_ = &plumas_[0];
  }

  DibujoMm leer();

 private:
  using Parametros = std::vector<double>;
  // A handler of numeric parameters, or one that reads its own text.
  struct Comando {
    char nombre[3];
    void (LectorHpgl::*numerico)(const Parametros&);
    void (LectorHpgl::*texto)();
  };
  static const Comando kComandos[];

  static bool esLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static char mayuscula(char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; }

  [[noreturn]] static void descartar(const std::string& causa) { throw Ilegible{causa}; }

  void instruccion();
  void saltarEscape();
  void saltarHastaFin();
  Parametros parametros();
  size_t noFinito() const;

  // --- positions: user units (SC) to plotter units to millimetres (RO) ---
  Punto2 aPlotter(Punto2 u) const {
    return escalado_ ? Punto2{p1_.x + (u.x - sc_[0]) * fx_, p1_.y + (u.y - sc_[2]) * fy_} : u;
  }
  Punto2 aUsuario(Punto2 p) const {
    return escalado_ ? Punto2{sc_[0] + (p.x - p1_.x) / fx_, sc_[2] + (p.y - p1_.y) / fy_} : p;
  }
  // A relative step in user units, as plotter units.
  Punto2 pasoRelativo(double dx, double dy) const {
    return {dx * (escalado_ ? fx_ : 1), dy * (escalado_ ? fy_ : 1)};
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

  // --- drawing ---
  void terminarTrazo();
  void trazarTramo(Punto2 a, Punto2 b);
  // A move of the pen; in polygon mode it only goes into the buffer.
  void moverA(Punto2 p) {
    if (poligono_) {
      trabajo_->cobrar(1, "puntos HPGL");
      poligonoBuffer_.back().push_back({p, abajo_});
    } else if (abajo_) {
      trazarTramo(pos_, p);
    }
    pos_ = p;
  }
  // The pen set down elsewhere without drawing (a circle's start, a label's
  // end): in polygon mode a new subpolygon starts there.
  void saltar(Punto2 p) {
    if (poligono_) {
      if (poligonoBuffer_.back().size() > 1) poligonoBuffer_.emplace_back();
      poligonoBuffer_.back() = {{p, abajo_}};
    }
    pos_ = p;
  }
  void cerrarSubpoligono();
  void dibujarPoligono(bool relleno);
  void pares(const Parametros& v, bool relativo);
  void arcoUsuario(Punto2 centro, double radio, double desde, double barrido, const Punto2* fin = nullptr);
  void rectangulo(Punto2 a, Punto2 b);
  void calcularEscala();
  void etiqueta(std::string_view texto);
  Punto2 celdaEtiqueta() const;
  double direccionEtiquetaRad() const;
  EstiloTexto estiloEtiqueta(PuntoMm& desplazamiento) const;
  void trazarEtiqueta(const TextoTrazado& t);

  // --- handlers ---
  void cIN(const Parametros&);
  void cDF(const Parametros& = {}) {
    relativo_ = escalado_ = ventana_ = false;
    etiquetas_ = {};
    terminador_ = '\x03';
  }
  void cPU(const Parametros& v) { bajar(false), pares(v, relativo_); }
  void cPD(const Parametros& v) { bajar(true), pares(v, relativo_); }
  void cPA(const Parametros& v) { relativo_ = false, pares(v, false); }
  void cPR(const Parametros& v) { relativo_ = true, pares(v, true); }
  void cSP(const Parametros& v) { elegirPluma(v.empty() ? 0 : enteroAcotado(v[0], -1, 1000000)); }
  void cIP(const Parametros& v);
  void cSC(const Parametros& v);
  void cRO(const Parametros& v);
  void cIW(const Parametros& v);
  void cCI(const Parametros& v);
  void cAA(const Parametros& v) { arcoCentro(v, false); }
  void cAR(const Parametros& v) { arcoCentro(v, true); }
  void cAT(const Parametros& v) { arcoTresPuntos(v, false); }
  void cRT(const Parametros& v) { arcoTresPuntos(v, true); }
  void cEA(const Parametros& v) { rectanguloA(v, false); }
  void cER(const Parametros& v) { rectanguloA(v, true); }
  void cPM(const Parametros& v);
  void cEP(const Parametros&);
  void cSI(const Parametros& v);
  void cSR(const Parametros& v);
  void cDI(const Parametros& v) { direccionEtiqueta(v, false); }
  void cDR(const Parametros& v) { direccionEtiqueta(v, true); }
  void cSL(const Parametros& v) { etiquetas_.inclinacion = v.empty() ? 0 : v[0]; }
  void cLO(const Parametros& v);
  void cCP(const Parametros& v);
  void tLB();
  void tDT();
  void tCO();
  void tPE();
  void tBP();

  void bajar(bool abajo) {
    if (abajo_ && !abajo) terminarTrazo();
    abajo_ = abajo;
  }
  void elegirPluma(int pluma);
  void arcoCentro(const Parametros& v, bool relativo);
  void arcoTresPuntos(const Parametros& v, bool relativo);
  void rectanguloA(const Parametros& v, bool relativo);
  void direccionEtiqueta(const Parametros& v, bool relativa);

  std::string_view s_;
  const OpcionesLectura& op_;
  TrabajoLectura trabajo_;
  DibujoMm d_;
  ContadorPuntos contador_;
  size_t i_ = 0, inicioComando_ = 0;
  Punto2 pos_{0, 0};
  Punto2 retorno_{0, 0};  // where a label's next line starts (the last move's end)
  bool abajo_ = false, relativo_ = false;
  bool escalado_ = false;
  std::array<double, 4> sc_{0, 1, 0, 1};
  int tipoSc_ = 0;
  double fx_ = 1, fy_ = 1;
  Punto2 p1_ = kP1Defecto, p2_ = kP2Defecto;
  bool ipDado_ = false, escalaSupuesta_ = false;  // SC scaled to P1 and P2 the file never set
  int rotacion_ = 0;
  int pluma_ = 0;
  // Every stroke of a pen goes to its group, whenever the pen comes back; the
  // groups come out in pen order (0: before any SP).
  std::map<int, GrupoMm> plumas_;
  GrupoMm* actual_ = nullptr;
  bool ventana_ = false;  // IW: drawing is clipped to ventanaMin_..ventanaMax_ (plotter units)
  Punto2 ventanaMin_{0, 0}, ventanaMax_{0, 0};
  int64_t recortados_ = 0;
  TrazoMm trazo_;
  bool poligono_ = false, poligonoDibujado_ = false;
  std::vector<std::vector<VerticePoligono>> poligonoBuffer_;  // subpolygons, each from its start

  // Labels: character size in cm (SI) or in percent of P2-P1 (SR), the
  // baseline's direction (DI absolute, DR in percent of P2-P1), slant, origin.
  struct Etiquetas {
    double ancho = 0.19, alto = 0.27;
    bool relativo = false;
    double run = 1, rise = 0;
    bool direccionRelativa = false;
    double inclinacion = 0;
    int origen = 1;
  } etiquetas_;
  char terminador_ = '\x03';
  std::shared_ptr<const FuenteHershey> fuente_;
  std::string sinFuente_;  // why labels cannot be drawn, once known
  int64_t etiquetasSinDibujar_ = 0, sinGlifo_ = 0, etiquetasOmitidas_ = 0;
  int64_t etiquetasSinFin_ = 0;
  std::string primeraSinFin_;

  std::map<std::string, int64_t> ignorados_;
  int64_t saltadas_ = 0;
  std::string primeraSaltada_;
};

// Every instruction the reader acts on; any other is counted and reported.
const LectorHpgl::Comando LectorHpgl::kComandos[] = {
    {"IN", &LectorHpgl::cIN, nullptr}, {"DF", &LectorHpgl::cDF, nullptr}, {"PU", &LectorHpgl::cPU, nullptr},
    {"PD", &LectorHpgl::cPD, nullptr}, {"PA", &LectorHpgl::cPA, nullptr}, {"PR", &LectorHpgl::cPR, nullptr},
    {"SP", &LectorHpgl::cSP, nullptr}, {"IP", &LectorHpgl::cIP, nullptr}, {"SC", &LectorHpgl::cSC, nullptr},
    {"RO", &LectorHpgl::cRO, nullptr}, {"IW", &LectorHpgl::cIW, nullptr}, {"CI", &LectorHpgl::cCI, nullptr},
    {"AA", &LectorHpgl::cAA, nullptr}, {"AR", &LectorHpgl::cAR, nullptr}, {"AT", &LectorHpgl::cAT, nullptr},
    {"RT", &LectorHpgl::cRT, nullptr}, {"EA", &LectorHpgl::cEA, nullptr}, {"RA", &LectorHpgl::cEA, nullptr},
    {"ER", &LectorHpgl::cER, nullptr}, {"RR", &LectorHpgl::cER, nullptr}, {"PM", &LectorHpgl::cPM, nullptr},
    {"EP", &LectorHpgl::cEP, nullptr}, {"FP", &LectorHpgl::cEP, nullptr}, {"SI", &LectorHpgl::cSI, nullptr},
    {"SR", &LectorHpgl::cSR, nullptr}, {"DI", &LectorHpgl::cDI, nullptr}, {"DR", &LectorHpgl::cDR, nullptr},
    {"SL", &LectorHpgl::cSL, nullptr}, {"LO", &LectorHpgl::cLO, nullptr}, {"CP", &LectorHpgl::cCP, nullptr},
    {"LB", nullptr, &LectorHpgl::tLB}, {"DT", nullptr, &LectorHpgl::tDT}, {"CO", nullptr, &LectorHpgl::tCO},
    {"PE", nullptr, &LectorHpgl::tPE}, {"BP", nullptr, &LectorHpgl::tBP},
};

DibujoMm LectorHpgl::leer() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == 0x1b) {
      saltarEscape();
      continue;
    }
    if (!esLetra(c) || i_ + 1 >= s_.size() || !esLetra(s_[i_ + 1])) {
      ++i_;
      continue;
    }
    trabajo_->cobrar(1, "instrucciones HPGL");
    inicioComando_ = i_;
    try {
      instruccion();
    } catch (const Ilegible& e) {
      if (saltadas_++ == 0) primeraSaltada_ = lineaDe(s_, inicioComando_) + ": " + e.causa;
      if (saltadas_ > kMaximoIlegibles)
        throw ErrorImportacion("más de " + std::to_string(kMaximoIlegibles) +
                               " instrucciones ilegibles: no parece HPGL (la primera en " + primeraSaltada_ + ")");
      // Passed over up to the end of the instruction (its ";" or the next
      // command), unless its parameters were read to the end already.
      if (i_ == 0 || s_[i_ - 1] != ';') saltarHastaFin();
    }
  }
  terminarTrazo();
  for (auto& [pluma, g] : plumas_)
    if (!g.trazos.empty()) d_.grupos.push_back(std::move(g));
  if (d_.grupos.empty()) d_.grupos.push_back({"", false, {}});
  if (escalaSupuesta_)
    d_.notas.push_back("SC sin IP: se suponen P1 (603, 521) y P2 (10603, 7721), los de un trazador A4 apaisado");
  if (etiquetasOmitidas_ > 0)
    d_.notas.push_back(std::to_string(etiquetasOmitidas_) + (etiquetasOmitidas_ == 1 ? " etiqueta LB" : " etiquetas LB") +
                       " sin dibujar (--text none)");
  if (etiquetasSinFin_ > 0)
    d_.avisos.push_back("HPGL: " + std::to_string(etiquetasSinFin_) +
                        (etiquetasSinFin_ == 1 ? " etiqueta LB no termina" : " etiquetas LB no terminan") +
                        " antes de " + std::to_string(kMaximoEtiqueta) + " caracteres, la primera en " + primeraSinFin_ +
                        "; cada una se corta allí o al final del archivo");
  for (const auto& [nombre, veces] : ignorados_)
    d_.avisos.push_back("HPGL: " + nombre + " no afecta al trazado y se ignora (" +
                        (veces == 1 ? std::string("1 vez") : std::to_string(veces) + " veces") + ")");
  std::vector<std::string> fuera;
  if (saltadas_ > 0) {
    fuera.push_back(std::to_string(saltadas_) + (saltadas_ == 1 ? " instrucción ilegible" : " instrucciones ilegibles") +
                    ", la primera en " + primeraSaltada_);
    d_.avisos.push_back("HPGL: se salta" + std::string(saltadas_ == 1 ? " " : "n ") + fuera.back());
  }
  if (etiquetasSinDibujar_ > 0) {
    fuera.push_back(std::to_string(etiquetasSinDibujar_) + " etiquetas LB (" + sinFuente_ + ")");
    d_.avisos.push_back("HPGL: no se dibujan " + fuera.back());
  }
  if (sinGlifo_ > 0)
    d_.avisos.push_back("HPGL: " + std::to_string(sinGlifo_) +
                        " caracteres de las etiquetas no tienen glifo en la fuente y quedan en blanco");
  if (recortados_ > 0) {
    fuera.push_back(std::to_string(recortados_) + " tramos fuera de la ventana IW");
    d_.avisos.push_back("HPGL: IW recorta " + fuera.back());
  }
  const bool dibuja = !d_.grupos.front().trazos.empty();
  if (!dibuja && !fuera.empty()) {
    std::string causa = "no queda nada que dibujar: ";
    for (size_t k = 0; k < fuera.size(); ++k) causa += (k ? "; " : "") + fuera[k];
    throw ErrorImportacion(causa);
  }
  return std::move(d_);
}

void LectorHpgl::instruccion() {
  const char nombre[3] = {mayuscula(s_[i_]), mayuscula(s_[i_ + 1]), 0};
  i_ += 2;
  for (const Comando& c : kComandos) {
    if (c.nombre[0] != nombre[0] || c.nombre[1] != nombre[1]) continue;
    if (c.texto) (this->*c.texto)();
    else (this->*c.numerico)(parametros());
    return;
  }
  parametros();
  ++ignorados_[nombre];
}

// ESC sequences (PCL, device control) are skipped up to their final letter
// or ':'.
void LectorHpgl::saltarEscape() {
  i_ += 2;
  while (i_ < s_.size()) {
    const char c = s_[i_++];
    if (esLetra(c) || c == ':') break;
  }
}

void LectorHpgl::saltarHastaFin() {
  while (i_ < s_.size() && s_[i_] != ';' && !esLetra(s_[i_]) && s_[i_] != 0x1b) ++i_;
  if (i_ < s_.size() && s_[i_] == ';') ++i_;
}

// The parameters of the command just read: numbers separated by commas or
// blanks, up to ';', the next command's letter or the end.
LectorHpgl::Parametros LectorHpgl::parametros() {
  Parametros v;
  for (;;) {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == ',' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
    if (i_ >= s_.size()) break;
    const char c = s_[i_];
    if (c == ';') {
      ++i_;
      break;
    }
    if (const size_t n = noFinito(); n > 0) {
      const std::string numero(s_.substr(i_, n));
      i_ += n;
      descartar("número no finito \"" + numero + "\"");
    }
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) break;
    size_t j = i_;
    if (s_[j] == '+' || s_[j] == '-') ++j;
    const size_t cifras = j;
    while (j < s_.size() && ((s_[j] >= '0' && s_[j] <= '9') || s_[j] == '.')) ++j;
    // An exponent ("1e30") is read with its number, never left to start an
    // instruction of its own.
    if (j > cifras && j + 1 < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
        while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        j = k;
      }
    }
    double x = 0;
    const char* ini = s_.data() + (s_[i_] == '+' ? i_ + 1 : i_);
    const auto r = std::from_chars(ini, s_.data() + j, x, std::chars_format::general);
    if (j == cifras || r.ec != std::errc() || r.ptr != s_.data() + j || !std::isfinite(x)) {
      const std::string numero(s_.substr(i_, std::min<size_t>(j - i_ + 1, 20)));
      i_ = j;
      descartar("número ilegible \"" + numero + "\"");
    }
    v.push_back(x);
    i_ = j;
  }
  trabajo_->cobrar(static_cast<int64_t>(v.size()), "parámetros HPGL");
  return v;
}

// The length of "nan", "inf" or "infinity" (any case, with a sign) at the
// reading place when no letter follows it; 0 otherwise.
size_t LectorHpgl::noFinito() const {
  size_t k = i_;
  if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
  for (const std::string_view palabra : {"infinity", "nan", "inf"}) {
    if (s_.size() - k < palabra.size()) continue;
    bool igual = true;
    for (size_t m = 0; m < palabra.size() && igual; ++m) igual = mayuscula(s_[k + m]) == mayuscula(palabra[m]);
    const size_t fin = k + palabra.size();
    if (igual && (fin == s_.size() || !esLetra(s_[fin]))) return fin - i_;
  }
  return 0;
}

void LectorHpgl::terminarTrazo() {
  if (trazo_.empty()) return;
  actual_->trazos.push_back(std::move(trazo_));
  trazo_.clear();
}

// A drawn segment in plotter units, clipped to the IW window.
void LectorHpgl::trazarTramo(Punto2 a, Punto2 b) {
  trabajo_->cobrar(1, "puntos HPGL");
  const Punto2 fin = b;
  if (ventana_ && !recortar(ventanaMin_, ventanaMax_, a, b)) {
    terminarTrazo();
    ++recortados_;
    return;
  }
  if (!trazo_.empty() && !(a == pos_)) terminarTrazo();  // comes back into the window
  if (trazo_.empty()) {
    trazo_.push_back(aMm(a));
    contador_.sumar(1);
  }
  trazo_.push_back(aMm(b));
  contador_.sumar(1);
  if (!(b == fin)) {
    terminarTrazo();  // leaves the window
    ++recortados_;
  }
}

void LectorHpgl::pares(const Parametros& v, bool relativo) {
  if (v.size() % 2) descartar("coordenadas sin pareja");
  for (size_t k = 0; k + 1 < v.size(); k += 2) {
    if (relativo) {
      const Punto2 d = pasoRelativo(v[k], v[k + 1]);
      moverA({pos_.x + d.x, pos_.y + d.y});
    } else {
      moverA(aPlotter({v[k], v[k + 1]}));
    }
  }
  retorno_ = pos_;
}

// An arc about `centro` (user units) from angle `desde` through `barrido`
// radians, drawn point by point through the scaling: each chord's ends lie
// on the exact arc, and the arc ends exactly where its angle says.
void LectorHpgl::arcoUsuario(Punto2 centro, double radio, double desde, double barrido, const Punto2* fin) {
  const double escala = escalado_ ? std::max(std::fabs(fx_), std::fabs(fy_)) : 1;
  const int64_t n = segmentosArco(std::fabs(radio) * escala / kUnidadesPorMm, std::fabs(barrido), op_.toleranciaMm);
  contador_.sumar(n);
  trabajo_->cobrar(n, "puntos HPGL");
  for (int64_t k = 1; k <= n; ++k) {
    const double a = desde + barrido * static_cast<double>(k) / static_cast<double>(n);
    moverA(k == n && fin ? *fin : aPlotter({centro.x + radio * std::cos(a), centro.y + radio * std::sin(a)}));
  }
}

void LectorHpgl::rectangulo(Punto2 a, Punto2 b) {
  const Punto2 volver = pos_;
  const bool abajoAntes = abajo_;
  terminarTrazo();
  abajo_ = true;
  saltar(a);
  moverA({b.x, a.y});
  moverA(b);
  moverA({a.x, b.y});
  moverA(a);
  terminarTrazo();
  abajo_ = abajoAntes;
  saltar(volver);
}

void LectorHpgl::elegirPluma(int pluma) {
  if (pluma <= 0 || pluma == pluma_) return;
  terminarTrazo();
  pluma_ = pluma;
  const auto [it, nueva] = plumas_.try_emplace(pluma);
  if (nueva) it->second.nombre = "pluma " + std::to_string(pluma);
  actual_ = &it->second;
}

void LectorHpgl::cIN(const Parametros& v) {
  terminarTrazo();
  cDF(v);
  abajo_ = false;
  rotacion_ = 0;
  pos_ = {0, 0};
  p1_ = kP1Defecto;
  p2_ = kP2Defecto;
  ipDado_ = false;
  ventana_ = false;
  poligono_ = false;
}

void LectorHpgl::cIP(const Parametros& v) {
  if (v.size() >= 4) {
    p1_ = {v[0], v[1]};
    p2_ = {v[2], v[3]};
  } else if (v.size() >= 2) {
    p2_ = {v[0] + (p2_.x - p1_.x), v[1] + (p2_.y - p1_.y)};
    p1_ = {v[0], v[1]};
  } else {
    p1_ = kP1Defecto;
    p2_ = kP2Defecto;
  }
  ipDado_ = v.size() >= 2;
  if (escalado_) calcularEscala();
}

void LectorHpgl::cSC(const Parametros& v) {
  if (v.size() < 4) {
    escalado_ = false;
    return;
  }
  sc_ = {v[0], v[1], v[2], v[3]};
  tipoSc_ = v.size() >= 5 ? enteroAcotado(v[4], -1, 3) : 0;
  calcularEscala();
  escalado_ = true;
}

void LectorHpgl::calcularEscala() {
  const double dx = sc_[1] - sc_[0], dy = sc_[3] - sc_[2];
  double fx = 0, fy = 0;
  if (tipoSc_ == 2) {
    // Point factor: SC xmin,xfactor,ymin,yfactor,2, plotter units per user unit.
    fx = sc_[1];
    fy = sc_[3];
  } else {
    if (dx == 0 || dy == 0) descartar("SC con un intervalo vacío");
    fx = (p2_.x - p1_.x) / dx;
    fy = (p2_.y - p1_.y) / dy;
    if (tipoSc_ == 1) {
      // Isotropic: one scale for both axes, the smaller.
      const double f = std::min(std::fabs(fx), std::fabs(fy));
      fx = std::copysign(f, fx);
      fy = std::copysign(f, fy);
    }
  }
  if (!std::isfinite(fx) || !std::isfinite(fy) || fx == 0 || fy == 0) descartar("SC da una escala no finita o nula");
  fx_ = fx, fy_ = fy;
  if (tipoSc_ != 2 && !ipDado_) escalaSupuesta_ = true;
}

void LectorHpgl::cRO(const Parametros& v) {
  const int r = v.empty() ? 0 : enteroAcotado(v[0], -1, 1000);
  if (r != 0 && r != 90 && r != 180 && r != 270) descartar("RO admite 0, 90, 180 o 270");
  rotacion_ = r;
}

// IW: drawing outside the window (in current units) is left out.
void LectorHpgl::cIW(const Parametros& v) {
  if (v.size() < 4) {
    ventana_ = false;
    return;
  }
  const Punto2 a = aPlotter({v[0], v[1]}), b = aPlotter({v[2], v[3]});
  terminarTrazo();
  ventana_ = true;
  ventanaMin_ = {std::min(a.x, b.x), std::min(a.y, b.y)};
  ventanaMax_ = {std::max(a.x, b.x), std::max(a.y, b.y)};
}

// CI: a whole circle about the pen in user units, always drawn; a negative
// radius starts it at 180 degrees. The pen ends where it began.
void LectorHpgl::cCI(const Parametros& v) {
  if (v.empty()) descartar("CI sin radio");
  const Punto2 centro = aUsuario(pos_), volver = pos_;
  const bool abajoAntes = abajo_;
  terminarTrazo();
  abajo_ = true;
  saltar(aPlotter({centro.x + v[0], centro.y}));
  arcoUsuario(centro, v[0], 0, 2 * M_PI);
  terminarTrazo();
  abajo_ = abajoAntes;
  saltar(volver);
}

// AA/AR: an arc from the pen about a centre (absolute or relative), through
// a signed angle in degrees (positive counter-clockwise).
void LectorHpgl::arcoCentro(const Parametros& v, bool relativo) {
  if (v.size() < 3) descartar(std::string(relativo ? "AR" : "AA") + " necesita centro y ángulo");
  const Punto2 u = aUsuario(pos_);
  const Punto2 centro = relativo ? Punto2{u.x + v[0], u.y + v[1]} : Punto2{v[0], v[1]};
  const double radio = std::hypot(u.x - centro.x, u.y - centro.y);
  const double desde = std::atan2(u.y - centro.y, u.x - centro.x);
  arcoUsuario(centro, radio, desde, v[2] * M_PI / 180);
}

// AT/RT: an arc from the pen through an intermediate point to an end point
// (absolute, or both relative to the pen). Three points on a line give the
// straight segment to the end.
void LectorHpgl::arcoTresPuntos(const Parametros& v, bool relativo) {
  if (v.size() < 4) descartar(std::string(relativo ? "RT" : "AT") + " necesita un punto intermedio y uno final");
  const Punto2 a = aUsuario(pos_);
  const Punto2 b = relativo ? Punto2{a.x + v[0], a.y + v[1]} : Punto2{v[0], v[1]};
  const Punto2 c = relativo ? Punto2{a.x + v[2], a.y + v[3]} : Punto2{v[2], v[3]};
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double det = 2 * (bx * cy - by * cx);
  const double escala = std::max({std::fabs(bx), std::fabs(by), std::fabs(cx), std::fabs(cy)});
  if (std::fabs(det) <= 1e-12 * escala * escala || escala == 0) {
    moverA(aPlotter(c));
    return;
  }
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const Punto2 centro{a.x + (cy * b2 - by * c2) / det, a.y + (bx * c2 - cx * b2) / det};
  const double radio = std::hypot(a.x - centro.x, a.y - centro.y);
  const double desde = std::atan2(a.y - centro.y, a.x - centro.x);
  double hasta = std::atan2(c.y - centro.y, c.x - centro.x) - desde;
  // Counter-clockwise when start, intermediate and end point turn left;
  // the sweep then runs the long or the short way round, as the
  // intermediate point lies.
  const bool antihorario = det > 0;
  if (antihorario) {
    while (hasta <= 0) hasta += 2 * M_PI;
  } else {
    while (hasta >= 0) hasta -= 2 * M_PI;
  }
  const Punto2 fin = aPlotter(c);
  arcoUsuario(centro, radio, desde, hasta, &fin);
}

void LectorHpgl::rectanguloA(const Parametros& v, bool relativo) {
  if (v.size() < 2) descartar("el rectángulo necesita la esquina opuesta");
  const Punto2 d = pasoRelativo(v[0], v[1]);
  rectangulo(pos_, relativo ? Punto2{pos_.x + d.x, pos_.y + d.y} : aPlotter({v[0], v[1]}));
}

// PM0 opens the buffer at the pen; PM1 closes a subpolygon and PM2 the
// polygon. The closing point goes in with the pen as it is: after a PU it
// is a move, so an open line stays open.
void LectorHpgl::cPM(const Parametros& v) {
  const int modo = v.empty() ? 0 : enteroAcotado(v[0], -1, 3);
  terminarTrazo();
  if (modo == 0) {
    poligono_ = true;
    poligonoBuffer_.assign(1, {{pos_, abajo_}});
    poligonoDibujado_ = false;
  } else if (poligono_ && (modo == 1 || modo == 2)) {
    cerrarSubpoligono();
    if (modo == 2) poligono_ = false;
  }
}

void LectorHpgl::cerrarSubpoligono() {
  const Punto2 inicio = poligonoBuffer_.back().front().p;
  if (!(pos_ == inicio)) moverA(inicio);
  poligonoBuffer_.push_back({{pos_, abajo_}});
}

// EP: the edges whose end came with the pen down. FP: a fill's outline,
// every edge of each subpolygon and its closure. Either only once, however
// many times the polygon is edged or filled.
void LectorHpgl::cEP(const Parametros&) {
  if (poligonoDibujado_) return;
  dibujarPoligono(mayuscula(s_[inicioComando_]) == 'F');
  poligonoDibujado_ = true;
}

void LectorHpgl::dibujarPoligono(bool relleno) {
  const Punto2 volver = pos_;
  terminarTrazo();
  for (const auto& sub : poligonoBuffer_) {
    const size_t n = sub.size();
    for (size_t k = 1; k <= n; ++k) {
      if (k == n && !(relleno && n > 2 && !(sub[n - 1].p == sub[0].p))) break;  // the fill's closure only
      const VerticePoligono& b = sub[k % n];
      if (!relleno && !b.abajo) {
        terminarTrazo();
        continue;
      }
      pos_ = sub[k - 1].p;
      trazarTramo(pos_, b.p);
      pos_ = b.p;
    }
    terminarTrazo();
  }
  pos_ = volver;
}

// --- labels ---

// A size no plotter can set is passed over with a warning, the label size
// kept as it was.
void LectorHpgl::cSI(const Parametros& v) {
  if (v.size() >= 2 && !(std::fabs(v[0]) <= kMaximoSi && std::fabs(v[1]) <= kMaximoSi))
    descartar("SI fuera del alcance de un trazador (hasta " + numeroCorto(kMaximoSi) + " cm)");
  etiquetas_.relativo = false;
  etiquetas_.ancho = v.size() >= 2 ? v[0] : 0.19;
  etiquetas_.alto = v.size() >= 2 ? v[1] : 0.27;
}

void LectorHpgl::cSR(const Parametros& v) {
  if (v.size() >= 2 && !(std::fabs(v[0]) <= kMaximoSr && std::fabs(v[1]) <= kMaximoSr))
    descartar("SR fuera del alcance de un trazador (hasta el " + numeroCorto(kMaximoSr) + " % de P2-P1)");
  etiquetas_.relativo = true;
  etiquetas_.ancho = v.size() >= 2 ? v[0] : 0.75;
  etiquetas_.alto = v.size() >= 2 ? v[1] : 1.5;
}

void LectorHpgl::direccionEtiqueta(const Parametros& v, bool relativa) {
  const double run = v.size() >= 2 ? v[0] : 1, rise = v.size() >= 2 ? v[1] : 0;
  if (run == 0 && rise == 0) descartar("una dirección de etiqueta nula");
  etiquetas_.run = run, etiquetas_.rise = rise, etiquetas_.direccionRelativa = relativa;
}

void LectorHpgl::cLO(const Parametros& v) {
  const int o = v.empty() ? 1 : enteroAcotado(v[0], -1, 100);
  if (!((o >= 1 && o <= 9) || (o >= 11 && o <= 19) || o == 21)) descartar("LO admite 1 a 9, 11 a 19 o 21");
  etiquetas_.origen = o == 21 ? 1 : o;
}

// A character's width and height in plotter units (SI in cm, SR in percent
// of P2-P1), and the baseline's angle (DI absolute, DR in percent of P2-P1).
Punto2 LectorHpgl::celdaEtiqueta() const {
  const Etiquetas& et = etiquetas_;
  return et.relativo ? Punto2{et.ancho / 100 * (p2_.x - p1_.x), et.alto / 100 * (p2_.y - p1_.y)}
                     : Punto2{et.ancho * 400, et.alto * 400};
}

double LectorHpgl::direccionEtiquetaRad() const {
  const Etiquetas& et = etiquetas_;
  return et.direccionRelativa ? std::atan2(et.rise * (p2_.y - p1_.y), et.run * (p2_.x - p1_.x))
                              : std::atan2(et.rise, et.run);
}

// CP: the pen moves by character cells along the label's direction and by
// lines across it; without parameters, to the start of the next line.
void LectorHpgl::cCP(const Parametros& v) {
  terminarTrazo();
  const double espacios = v.size() >= 2 ? v[0] : 0, lineas = v.size() >= 2 ? v[1] : -1;
  const Punto2 celda = celdaEtiqueta();
  const double dir = direccionEtiquetaRad();
  const double a = 1.5 * celda.x * espacios, b = 2 * celda.y * lineas;
  const Punto2 desde = v.size() < 2 ? retorno_ : pos_;  // back to the start of the line first
  saltar({desde.x + a * std::cos(dir) - b * std::sin(dir), desde.y + a * std::sin(dir) + b * std::cos(dir)});
  retorno_ = v.size() < 2 ? pos_ : retorno_;
}

// LB: the text up to the terminator (ETX unless DT changed it), drawn with
// the pen down in the single-stroke font, the pen's state kept.
// A label whose terminator does not come within kMaximoEtiqueta characters
// ends there (or at the end of the file) and the reading goes on after it.
void LectorHpgl::tLB() {
  const std::string_view ventana = s_.substr(i_, kMaximoEtiqueta);
  const size_t fin = ventana.find(terminador_);
  const std::string_view texto = ventana.substr(0, fin);
  i_ += texto.size() + (fin == std::string_view::npos ? 0 : 1);
  if (fin == std::string_view::npos && etiquetasSinFin_++ == 0) primeraSinFin_ = lineaDe(s_, inicioComando_);
  if (op_.texto == TextoSvg::Ninguno) {
    ++etiquetasOmitidas_;
    return;
  }
  if (!fuente_ && sinFuente_.empty()) {
    try {
      fuente_ = cargarFuenteHershey();
    } catch (const ErrorImportacion& e) {
      sinFuente_ = e.what();
    }
  }
  if (!fuente_) {
    ++etiquetasSinDibujar_;
    return;
  }
  trabajo_->cobrar(static_cast<int64_t>(texto.size()), "etiquetas HPGL");
  etiqueta(texto);
}

// How a label is set: cells of 1.5 character widths, capitals of the
// character height, the origin of LO (1..9: left, centre, right from the
// bottom up; 11..19 the same kept half a character away).
EstiloTexto LectorHpgl::estiloEtiqueta(PuntoMm& desplazamiento) const {
  const Punto2 celda = celdaEtiqueta();
  const double ancho = celda.x / kUnidadesPorMm, alto = celda.y / kUnidadesPorMm;
  EstiloTexto e;
  e.altura = alto;
  e.proporcion = (ancho / alto) / (fuente_->anchoMayuscula() / fuente_->alturaMayuscula());
  e.paso = 1.5 * ancho;
  e.anchoMaximo = ancho * 1.2;  // a wide letter may take a little of the gap, as on a plotter
  e.inclinacion = etiquetas_.inclinacion;
  e.direccion = direccionEtiquetaRad();
  const int o = etiquetas_.origen % 10;
  const int columna = (o - 1) / 3, fila = (o - 1) % 3;
  using H = EstiloTexto::Horizontal;
  using V = EstiloTexto::Vertical;
  e.horizontal = columna == 0 ? H::Inicio : columna == 1 ? H::Centro : H::Fin;
  e.vertical = fila == 0 ? V::Base : fila == 1 ? V::Centro : V::Arriba;
  desplazamiento = {0, 0};
  if (etiquetas_.origen > 10)
    desplazamiento = {columna == 0 ? ancho / 2 : columna == 2 ? -ancho / 2 : 0,
                      fila == 0 ? alto / 2 : fila == 2 ? -alto / 2 : 0};
  return e;
}

// A laid-out piece of a label, stroke by stroke with the pen down.
void LectorHpgl::trazarEtiqueta(const TextoTrazado& t) {
  for (const TrazoMm& tr : t.trazos) {
    terminarTrazo();
    abajo_ = true;
    saltar({tr.front().x * kUnidadesPorMm, tr.front().y * kUnidadesPorMm});
    if (tr.size() == 1) {
      if (poligono_) moverA(pos_);
      else trazarTramo(pos_, pos_);
    }
    for (size_t k = 1; k < tr.size(); ++k) moverA({tr[k].x * kUnidadesPorMm, tr[k].y * kUnidadesPorMm});
    terminarTrazo();
  }
}

// The label's text between its control characters: CR back to the line's
// start, LF a line down, BS a cell back.
void LectorHpgl::etiqueta(std::string_view texto) {
  PuntoMm des;
  const EstiloTexto e = estiloEtiqueta(des);
  if (e.altura == 0 || e.paso == 0) return;
  const double c = std::cos(e.direccion), s = std::sin(e.direccion);
  const PuntoMm giro{des.x * c - des.y * s, des.x * s + des.y * c};  // the LO 11..19 offset, turned
  const Punto2 origen = pos_;
  const bool abajoAntes = abajo_;
  terminarTrazo();
  PuntoMm cursor{pos_.x / kUnidadesPorMm, pos_.y / kUnidadesPorMm}, inicioLinea = cursor;
  size_t desde = 0;
  for (size_t k = 0; k <= texto.size(); ++k) {
    const char ch = k < texto.size() ? texto[k] : '\0';
    if (k < texto.size() && ch != '\r' && ch != '\n' && ch != '\b') continue;
    if (k > desde) {
      const TextoTrazado t = trazarTexto(*fuente_, texto.substr(desde, k - desde),
                                         {cursor.x + giro.x, cursor.y + giro.y}, e, contador_);
      sinGlifo_ += t.sinGlifo;
      trazarEtiqueta(t);
      cursor = {t.fin.x - giro.x, t.fin.y - giro.y};
    }
    desde = k + 1;
    const double linea = 2 * e.altura;
    if (ch == '\r') cursor = inicioLinea;
    if (ch == '\n') {
      cursor = {cursor.x + linea * s, cursor.y - linea * c};
      inicioLinea = {inicioLinea.x + linea * s, inicioLinea.y - linea * c};
    }
    if (ch == '\b') cursor = {cursor.x - e.paso * c, cursor.y - e.paso * s};
  }
  abajo_ = abajoAntes;
  // After a label from LO 1 the pen stands where the next character would
  // go; from any other origin it returns to the origin.
  saltar(etiquetas_.origen == 1 ? Punto2{cursor.x * kUnidadesPorMm, cursor.y * kUnidadesPorMm} : origen);
}

void LectorHpgl::tDT() {
  if (i_ < s_.size() && s_[i_] != ';') terminador_ = s_[i_++];
  else terminador_ = '\x03';
  if (i_ < s_.size() && s_[i_] == ',') ++i_;
  while (i_ < s_.size() && s_[i_] != ';' && !esLetra(s_[i_])) ++i_;
  if (i_ < s_.size() && s_[i_] == ';') ++i_;
}

// CO: a comment, quoted (HP-GL/2) or, as older plotters pass over it, up to
// the end of the instruction or of the line.
void LectorHpgl::tCO() {
  while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  if (i_ < s_.size() && s_[i_] == '"') {
    const size_t fin = s_.find('"', i_ + 1);
    i_ = fin == std::string_view::npos ? s_.size() : fin + 1;
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    if (i_ < s_.size() && s_[i_] == ';') ++i_;
    return;
  }
  while (i_ < s_.size() && s_[i_] != ';' && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
  if (i_ < s_.size()) ++i_;
}

// BP: the start of a plot, kind and value pairs where a value may be a
// quoted name; like any instruction, it ends at ';' or at the next
// mnemonic.
void LectorHpgl::tBP() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == '"') {
      const size_t fin = s_.find('"', i_ + 1);
      i_ = fin == std::string_view::npos ? s_.size() : fin + 1;
    } else if (c == ';') {
      ++i_;
      return;
    } else if (esLetra(c) || c == 0x1b) {
      return;
    } else {
      ++i_;
    }
  }
}

void LectorHpgl::tPE() {
  while (i_ < s_.size() && s_[i_] != ';') ++i_;
  if (i_ < s_.size()) ++i_;
  descartar("PE (polilíneas codificadas) no se puede leer; exporte el HPGL sin codificar");
}

}  // namespace

DibujoMm leerHpgl(std::string_view datos, const OpcionesLectura& op) {
  return LectorHpgl(datos, op).leer();
}

}  // namespace velmora
