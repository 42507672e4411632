// G-code as CAM tools write it: G0-G3 in the XY plane, units, absolute and
// incremental moves, drilling cycles, numbered parameters; the tool counts as
// down while Z is below the chosen height. Each word letter and each G code
// has its own short handler. The list is closed: any other word, G or M
// code is refused by name and line, never guessed at.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "import/lectores.h"

namespace velmora {
namespace {

// "##1" reads parameter 1 and then the parameter it names; more than this many
// in a row is refused (no real program needs a third).
constexpr int kMaximoIndireccion = 16;

class LectorGcode {
 public:
  // The text and the options are held by reference, so both must outlive the reader. One unnamed
  // group is created at once, because grupo() relies on the list never being empty.
  LectorGcode(std::string_view datos, const OpcionesLectura& op) : s_(datos), op_(op), trabajo_(op) {
    d_.formato = "G-code";
    d_.grupos.push_back({"", false, {}});
  }

  DibujoMm leer();

 private:
  // What one line's words ask for.
  struct PalabrasLinea {
    std::optional<double> x, y, z, i, j, r;
    std::vector<int> gs;  // G codes times ten (G17 is 170, G38.2 is 382)
    bool pausa = false, fin = false, cambio = false, pq = false;
    std::string nombrePausa;
  };
  using Palabra = void (LectorGcode::*)(PalabrasLinea&, std::string_view valor);
  using CodigoG = void (LectorGcode::*)();

  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioLinea_) + ": " + causa);
  }

  double leerNumero(std::string_view t);
  void linea(std::string_view crudo);
  void asignacion(std::string_view l);
  void moverLinea(const PalabrasLinea& w);
  void taladrar(PuntoMm destino);

  // --- words ---
  void pNada(PalabrasLinea&, std::string_view) {}
  // P and Q: a dwell's time or a cycle's peck, read nowhere else.
  void pPQ(PalabrasLinea& w, std::string_view v) {
    leerNumero(v);
    w.pq = true;
  }
  void pG(PalabrasLinea& w, std::string_view v) {
    w.gs.push_back(enteroAcotado(std::round(leerNumero(v) * 10), -1, 100000));
  }
  void pX(PalabrasLinea& w, std::string_view v) { w.x = leerNumero(v); }
  void pY(PalabrasLinea& w, std::string_view v) { w.y = leerNumero(v); }
  void pZ(PalabrasLinea& w, std::string_view v) { w.z = leerNumero(v); }
  void pI(PalabrasLinea& w, std::string_view v) { w.i = leerNumero(v); }
  void pJ(PalabrasLinea& w, std::string_view v) { w.j = leerNumero(v); }
  void pR(PalabrasLinea& w, std::string_view v) { w.r = leerNumero(v); }
  void pM(PalabrasLinea& w, std::string_view v);
  // T names the tool the next M6 changes to.
  void pT(PalabrasLinea&, std::string_view v) {
    herramienta_ = "herramienta T" + std::to_string(enteroAcotado(leerNumero(v), 0, 999999));
  }
  [[noreturn]] void noSeAdmite(char letra, std::string_view valor, const std::string& por = "") const {
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.remove_suffix(1);
    const std::string_view mostrado = valor.substr(0, 24);
    error(std::string(1, letra) + std::string(mostrado) + (valor.size() > 24 ? "…" : "") + " no se admite" + por);
  }
  static const std::array<Palabra, 26> kPalabras;

  // --- G codes ---
  void gMovimiento0() { movimiento_ = 0, ciclo_ = false; }
  void gMovimiento1() { movimiento_ = 1, ciclo_ = false; }
  void gMovimiento2() { movimiento_ = 2, ciclo_ = false; }
  void gMovimiento3() { movimiento_ = 3, ciclo_ = false; }
  void gNada() {}
  void gOtroPlano() { error("G" + std::to_string(planoPedido_ / 10) + " no se admite: solo el plano XY (G17)"); }
  void gPulgadas() { pulgadas_ = true; }
  void gMilimetros() { pulgadas_ = false; }
  void gAbsoluto() { incremental_ = false; }
  void gIncremental() { incremental_ = true; }
  void gSinCiclo() { ciclo_ = false; }
  void gCiclo() { ciclo_ = true; }
  static const std::map<int, CodigoG> kCodigosG;

  // The chosen height is in the file's current units, whereas z_ is in mm. A height of -0.1 means
  // -0.1 mm under G21 and -2.54 mm under G20.
  bool abajo() const { return z_ < op_.zAbajo * (pulgadas_ ? 25.4 : 1); }
  GrupoMm& grupo();
  void irA(PuntoMm p);
  void arco(PuntoMm destino, double i, double j, std::optional<double> radio);
  // The clear() matters after the move: a moved-from vector has no guaranteed content, and other
  // methods test trazo_.empty() to know whether a stroke is open.
  void terminarTrazo() {
    if (!trazo_.empty()) grupo().trazos.push_back(std::move(trazo_));
    trazo_.clear();
  }

  std::string_view s_;
  const OpcionesLectura& op_;
  TrabajoLectura trabajo_;
  DibujoMm d_;
  ContadorPuntos contador_;
  size_t inicioLinea_ = 0;
  int32_t numeroLinea_ = 1;  // of the line being read, from 1
  std::map<int, double> parametros_;
  std::map<std::string, int64_t> ignoradas_;
  std::string herramienta_;  // the T last named, for M6
  int planoPedido_ = 170;
  bool fin_ = false;         // M2 or M30: nothing after it is read
  PuntoMm pos_{0, 0};
  double z_ = 0;  // mm
  int movimiento_ = 0;
  // Kept only to tell a program whose tool never comes down, which is refused, from one with no XY
  // moves at all, which gives an empty drawing.
  int64_t movimientos_ = 0;  // moves in XY, drawn or not
  bool pulgadas_ = false, incremental_ = false, ciclo_ = false;
  bool pausaPendiente_ = false;
  std::string nombrePausa_;
  TrazoMm trazo_;
};

const std::array<LectorGcode::Palabra, 26> LectorGcode::kPalabras = [] {
  std::array<Palabra, 26> t{};
  t.fill(nullptr);  // counted as ignored
  t['G' - 'A'] = &LectorGcode::pG;
  t['X' - 'A'] = &LectorGcode::pX;
  t['Y' - 'A'] = &LectorGcode::pY;
  t['Z' - 'A'] = &LectorGcode::pZ;
  t['I' - 'A'] = &LectorGcode::pI;
  t['J' - 'A'] = &LectorGcode::pJ;
  t['R' - 'A'] = &LectorGcode::pR;
  t['M' - 'A'] = &LectorGcode::pM;
  t['T' - 'A'] = &LectorGcode::pT;
  t['N' - 'A'] = &LectorGcode::pNada;  // a line number
  t['P' - 'A'] = &LectorGcode::pPQ;
  t['Q' - 'A'] = &LectorGcode::pPQ;
  return t;
}();

const std::map<int, LectorGcode::CodigoG> LectorGcode::kCodigosG = {
    {0, &LectorGcode::gMovimiento0},  {10, &LectorGcode::gMovimiento1}, {20, &LectorGcode::gMovimiento2},
    {30, &LectorGcode::gMovimiento3}, {40, &LectorGcode::gNada},  // a dwell moves nothing
    {170, &LectorGcode::gNada},       {180, &LectorGcode::gOtroPlano},  {190, &LectorGcode::gOtroPlano},
    {200, &LectorGcode::gPulgadas},   {210, &LectorGcode::gMilimetros}, {800, &LectorGcode::gSinCiclo},
    {810, &LectorGcode::gCiclo},      {820, &LectorGcode::gCiclo},      {830, &LectorGcode::gCiclo},
    {900, &LectorGcode::gAbsoluto},   {910, &LectorGcode::gIncremental}, {980, &LectorGcode::gNada},
    {990, &LectorGcode::gNada},
};

DibujoMm LectorGcode::leer() {
  size_t i = 0;
  while (i < s_.size() && !fin_) {
    size_t fin = s_.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) fin = s_.size();
    inicioLinea_ = i;
    trabajo_->cobrar(1 + static_cast<int64_t>((fin - i) / 16), "líneas G-code");
    linea(s_.substr(i, fin - i));
    if (fin < s_.size() && s_[fin] == '\n') ++numeroLinea_;
    i = fin + 1;
  }
  terminarTrazo();
  bool dibuja = false;
  for (const auto& g : d_.grupos) dibuja = dibuja || !g.trazos.empty();
  if (!dibuja && movimientos_ > 0)
    throw ErrorImportacion("no queda nada que dibujar: la herramienta no baja de Z " + numeroCorto(op_.zAbajo) +
                           " en ninguno de los " + std::to_string(movimientos_) +
                           " movimientos (la altura de herramienta abajo se elige con --z-down)");
  d_.notas.push_back(std::string("unidades: ") + (pulgadas_ ? "pulgadas (G20)" : "milímetros") +
                     "; herramienta abajo con Z por debajo de " + numeroCorto(op_.zAbajo));
  // Feed and spindle speed: the machine moves at its sliders' speeds.
  for (const auto& [palabra, veces] : ignoradas_)
    d_.notas.push_back(palabra + " se ignora (" + (veces == 1 ? std::string("1 vez") : std::to_string(veces) + " veces") +
                       "): la velocidad es la de la máquina");
  return std::move(d_);
}

// A word's value: a number, or "#n" for parameter n, "##n" for the
// parameter that #n names, and so on; read without recursion.
double LectorGcode::leerNumero(std::string_view t) {
  size_t k = 0;
  auto blancos = [&] {
    while (k < t.size() && t[k] == ' ') ++k;
  };
  blancos();
  bool negativo = false;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) negativo = t[k++] == '-';
  blancos();
  int niveles = 0;
  while (k < t.size() && t[k] == '#') {
    if (++niveles > kMaximoIndireccion)
      error("más de " + std::to_string(kMaximoIndireccion) + " '#' seguidos en un número");
    ++k;
    blancos();
  }
  if (k < t.size() && t[k] == '[') error("las expresiones entre corchetes no se admiten");
  if (niveles > 0 && k < t.size() && t[k] == '<') error("los parámetros con nombre (#<...>) no se admiten");
  double v = 0;
  const char* ini = t.data() + k;
  const char* fin = t.data() + t.size();
  while (fin > ini && fin[-1] == ' ') --fin;
  const auto r = std::from_chars(ini, fin, v, std::chars_format::fixed);
  if (ini == fin || r.ec != std::errc() || r.ptr != fin || !std::isfinite(v)) {
    const std::string_view mostrado = t.substr(0, 24);
    error("\"" + std::string(mostrado) + (t.size() > 24 ? "…" : "") + "\" no se admite: no es un número");
  }
  for (int n = 0; n < niveles; ++n) {
    const auto it = parametros_.find(enteroAcotado(v, -1, 100001));
    if (v != std::floor(v) || it == parametros_.end()) error("el parámetro #" + numeroCorto(v) + " no tiene valor");
    v = it->second;
  }
  return negativo ? -v : v;
}

// M0 and M1 stop for the operator, M6 changes the tool T named, M2 and
// M30 end the program; no other M code is read.
void LectorGcode::pM(PalabrasLinea& w, std::string_view v) {
  const double n = leerNumero(v);
  const int m = n == std::floor(n) ? enteroAcotado(n, -1, 100000) : -1;
  if (m == 0 || m == 1) {
    w.pausa = true;
    if (w.nombrePausa.empty()) w.nombrePausa = "pausa M" + std::to_string(m);
  } else if (m == 6) {
    w.pausa = w.cambio = true;
  } else if (m == 2 || m == 30) {
    w.fin = true;
  } else {
    noSeAdmite('M', v);
  }
}

// A parameter assignment: "#1=0.5", "#2=#1".
void LectorGcode::asignacion(std::string_view l) {
  const size_t igual = l.find('=');
  if (igual == std::string::npos) error("parámetro sin valor");
  // The number itself may be indirect: with #2=7, "##2=5" sets parameter 7. The range is checked
  // before the conversion to int, which would be undefined for a huge value.
  const double n = leerNumero(l.substr(1, igual - 1));
  if (n != std::floor(n) || n < 1 || n > 100000) error("número de parámetro inválido");
  parametros_[static_cast<int>(n)] = leerNumero(l.substr(igual + 1));
}

void LectorGcode::linea(std::string_view crudo) {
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
  if (l[k] == '#') return asignacion(std::string_view(l).substr(k));
  // Words: a letter and its value, up to the next letter.
  PalabrasLinea w;
  while (k < l.size()) {
    const char letra = l[k];
    if (letra == ' ' || letra == '\t') {
      ++k;
      continue;
    }
    if (!(letra >= 'A' && letra <= 'Z')) error(std::string("el carácter '") + letra + "' no se admite");
    size_t j = k + 1;
    while (j < l.size() && !(l[j] >= 'A' && l[j] <= 'Z')) ++j;
    const std::string_view valor = std::string_view(l).substr(k + 1, j - k - 1);
    k = j;
    if (const Palabra p = kPalabras[static_cast<size_t>(letra - 'A')]) (this->*p)(w, valor);
    else if (letra == 'F' || letra == 'S') ++ignoradas_[std::string(1, letra)];  // feed and spindle speed
    else noSeAdmite(letra, valor);
  }
  bool pausaOCiclo = ciclo_;
  for (int g : w.gs) {
    const auto it = kCodigosG.find(g);
    const std::string nombre = std::to_string(g / 10) + (g % 10 ? "." + std::to_string(g % 10) : "");
    if (it == kCodigosG.end()) noSeAdmite('G', nombre);
    planoPedido_ = g;
    (this->*it->second)();
    pausaOCiclo = pausaOCiclo || g == 40 || (g >= 810 && g <= 830);
  }
  if (w.pq && !pausaOCiclo) error("P y Q solo se admiten en G4 y en los ciclos de taladrado G81 a G83");
  if (w.cambio) w.nombrePausa = herramienta_.empty() ? "pausa M6" : herramienta_;
  if (w.pausa) {
    terminarTrazo();
    pausaPendiente_ = true;
    nombrePausa_ = w.nombrePausa;
  }
  if (w.x || w.y || w.z) moverLinea(w);
  if (w.fin) fin_ = true;
}

// The line's move: a drilling cycle's hole, or a move with Z first when it
// lowers the tool and last when it raises it.
void LectorGcode::moverLinea(const PalabrasLinea& w) {
  const double f = pulgadas_ ? 25.4 : 1;
  auto eje = [&](const std::optional<double>& v, double actual) {
    if (!v) return actual;
    return incremental_ ? actual + *v * f : *v * f;
  };
  const PuntoMm destino{eje(w.x, pos_.x), eje(w.y, pos_.y), numeroLinea_};
  if (w.x || w.y) ++movimientos_;
  if (ciclo_) {
    if (w.x || w.y) taladrar(destino);
    return;
  }
  const double zNueva = w.z ? (incremental_ ? z_ + *w.z * f : *w.z * f) : z_;
  const bool abajoDespues = zNueva < op_.zAbajo * f;
  if (abajoDespues && !abajo()) {
    z_ = zNueva;
    if (trazo_.empty()) {
      trazo_.push_back(pos_);
      contador_.sumar(1);
    }
  }
  if (movimiento_ >= 2 && (w.x || w.y))
    arco(destino, w.i ? *w.i * f : 0, w.j ? *w.j * f : 0, w.r ? std::optional(*w.r * f) : std::nullopt);
  else if (w.x || w.y)
    irA(destino);
  z_ = zNueva;
  if (!abajoDespues) terminarTrazo();
}

// A drilling cycle: a hole at every XY position it names.
void LectorGcode::taladrar(PuntoMm destino) {
  terminarTrazo();
  pos_ = destino;
  grupo().trazos.push_back({pos_});
  contador_.sumar(1);
}

// The new group is opened only when a stroke needs it, so pauses with nothing drawn between them
// leave no empty groups and the last name is used. If the current group is still empty, it is
// renamed instead.
GrupoMm& LectorGcode::grupo() {
  if (pausaPendiente_) {
    pausaPendiente_ = false;
    if (d_.grupos.back().trazos.empty()) d_.grupos.back().nombre = nombrePausa_;
    else d_.grupos.push_back({nombrePausa_, false, {}});
  }
  return d_.grupos.back();
}

void LectorGcode::irA(PuntoMm p) {
  if (abajo()) {
    // A pause can close the stroke while the tool stays down; the next move then starts a new one
    // from the present position.
    if (trazo_.empty()) {
      trazo_.push_back(pos_);
      contador_.sumar(1);
    }
    // A move to the same point adds nothing, so a stroke has no two equal points in a row.
    if (trazo_.back().x != p.x || trazo_.back().y != p.y) {
      trazo_.push_back(p);
      contador_.sumar(1);
    }
  }
  pos_ = p;
}

void LectorGcode::arco(PuntoMm destino, double i, double j, std::optional<double> radio) {
  const bool horario = movimiento_ == 2;
  PuntoMm centro{pos_.x + i, pos_.y + j};
  if (radio) {
    // R form: the centre on the chord's bisector; a negative R takes the
    // longer way round.
    const double dx = destino.x - pos_.x, dy = destino.y - pos_.y;
    const double d = std::hypot(dx, dy);
    const double rr = std::fabs(*radio);
    // Equal ends leave no chord to place the centre on, and d is a divisor below. The small margin
    // accepts a half circle whose chord exceeds 2R by rounding, and the max() below keeps the root
    // from going negative.
    if (d == 0 || d > 2 * rr + 1e-9) error("arco R imposible");
    const double h = std::sqrt(std::max(0.0, rr * rr - d * d / 4));
    // The sign picks the side of the chord. From (0,0) to (6,0) with R5, h is 4: G2 puts the
    // centre at (3,-4) for the short arc, and R-5 puts it at (3,4) for the long one.
    const double s = (horario ? 1 : -1) * (*radio < 0 ? -1 : 1);
    centro = {pos_.x + dx / 2 + s * h * dy / d, pos_.y + dy / 2 - s * h * dx / d};
  }
  const double r0 = std::hypot(pos_.x - centro.x, pos_.y - centro.y);
  const double a0 = std::atan2(pos_.y - centro.y, pos_.x - centro.x);
  const double a1 = std::atan2(destino.y - centro.y, destino.x - centro.x);
  // The sweep is forced to the direction of travel. From 0 to 90 degrees it is +90 for G3 and -270
  // for G2. Equal angles give a full turn, which is how an I, J circle that ends at its start is
  // drawn.
  double barrido = a1 - a0;
  if (horario) {
    while (barrido >= 0) barrido -= 2 * M_PI;
  } else {
    while (barrido <= 0) barrido += 2 * M_PI;
  }
  const int64_t n = segmentosArco(r0, std::fabs(barrido), op_.toleranciaMm);
  trabajo_->cobrar(n, "puntos de arcos G-code");
  // The centre and angles are fixed before this loop because irA() moves pos_. The last point is
  // left to the irA() below, which uses the programmed end itself, so rounding does not carry into
  // the next move.
  for (int64_t k = 1; k < n; ++k) {
    const double a = a0 + barrido * static_cast<double>(k) / static_cast<double>(n);
    irA({centro.x + r0 * std::cos(a), centro.y + r0 * std::sin(a), numeroLinea_});
  }
  irA(destino);
}

}  // namespace

DibujoMm leerGcode(std::string_view datos, const OpcionesLectura& op) {
  return LectorGcode(datos, op).leer();
}

}  // namespace velmora
