// Excellon drill files as PCB tools write them: the M48 header with units,
// zero suppression and tool table, holes, G85 slots and G00/G01 routes, in
// absolute or incremental coordinates. Header statements, G codes and M
// codes each have a short handler in a table.
//
// A file that does not state its number format is read with one inferred
// from its numbers: which zeros they keep (none starts with a zero when
// leading zeros are dropped, none ends with one when trailing zeros are),
// how many digits they have when they keep both, the units, and then the
// power of ten that gives a plausible board (a size a board can have, holes
// that do not overlap).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <span>

#include "import/lectores.h"

namespace velmora {
namespace {

enum class OrigenFormato { Ninguna, Defecto, Comentario, Cabecera };

struct Palabra {
  char letra;
  std::string valor;
};

// What the digits of the implicit coordinates say, read before the file.
struct Cifras {
  int64_t numeros = 0;               // X/Y words without a decimal point
  int64_t empiezanCero = 0;          // of more than one digit, starting with 0
  int64_t acabanCero = 0;            // of more than one digit, ending with 0
  int minimo = 99, maximo = 0;       // their digit counts
};

Cifras contarCifras(std::string_view s) {
  Cifras c;
  bool comentario = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\n' || ch == '\r') comentario = false;
    if (ch == ';' || ch == '(') comentario = true;
    if (comentario || (ch != 'X' && ch != 'Y')) continue;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t ini = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == ini || (j < s.size() && s[j] == '.')) continue;
    const int n = static_cast<int>(std::min<size_t>(j - ini, 99));
    ++c.numeros;
    c.minimo = std::min(c.minimo, n);
    c.maximo = std::max(c.maximo, n);
    if (n > 1 && s[ini] == '0') ++c.empiezanCero;
    if (n > 1 && s[j - 1] == '0') ++c.acabanCero;
    i = j - 1;
  }
  return c;
}

// Sides a board plausibly has (mm), and the holes looked at for their pitch.
constexpr double kLadoMinimoCreible = 5, kLadoMaximoCreible = 500;
constexpr size_t kMaximoAgujerosPaso = 20000;
constexpr int64_t kAgujerosPaso = 6;

class LectorExcellon {
 public:
  LectorExcellon(std::string_view datos, const OpcionesLectura& op)
      : s_(datos), trabajo_(op), confiarFormato_(op.confiarFormato) {
    d_.formato = "Excellon";
  }

  DibujoMm leer();

 private:
  // Header statements by their first letters; G and M codes by number.
  struct Sentencia {
    const char* prefijo;
    void (LectorExcellon::*manejar)(const std::string& linea);
  };
  struct Codigo {
    int numero;
    void (LectorExcellon::*manejar)();
  };
  static const Sentencia kSentencias[];
  static const Codigo kCodigosG[], kCodigosM[];

  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioLinea_) + ": " + causa);
  }

  void comprobarTexto();
  void procesar(const std::string& linea);
  void aplicarPalabra(const Palabra& p);
  void coordenadas();
  void ponerFormato(int e, int dd, OrigenFormato f) {
    if (f < fuente_) return;
    enteros_ = e, decimales_ = dd, fuente_ = f;
  }
  void unidades(bool pulgadas) {
    pulgadas_ = pulgadas;
    unidadesVistas_ = true;
    if (fuente_ <= OrigenFormato::Defecto) ponerFormatoHabitual(OrigenFormato::Defecto);
  }
  void ponerFormatoHabitual(OrigenFormato f) { ponerFormato(pulgadas_ ? 2 : 3, pulgadas_ ? 4 : 3, f); }
  void comentario(const std::string& c);
  double numero(const std::string& t);
  void deducirUnidades();
  static int entero(const std::string& t) {
    int v = -1;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() ? v : -1;
  }
  static std::vector<Palabra> palabras(const std::string& linea);
  GrupoMm& grupo();
  void terminarRuta();
  void deducirFormato();
  double cercaniaAgujeros();
  void comprobarPlausible();
  double ladoPlaca() const;
  std::string razonCeros() const;
  std::string nombreFormato() const;

  // --- header statements ---
  void sM48(const std::string&) { vistoM48_ = cabecera_ = true; }
  void sFinCabecera(const std::string&) { cabecera_ = false; }
  void sUnidades(const std::string& l);
  void sIci(const std::string& l) { incremental_ = l.find("OFF") == std::string::npos; }
  void sNada(const std::string&) {}

  // --- G codes ---
  void gRuta() { ruta_ = true, lineal_ = false; }
  void gLineal() { ruta_ = true, lineal_ = true; }
  void gTaladro() { ruta_ = false, terminarRuta(); }
  void gAbsoluto() { incremental_ = false; }
  void gIncremental() { incremental_ = true; }
  void gArco() {
    ignorados_.insert("el arco G02/G03 de una ruta (se traza recto)");
    lineal_ = true;
  }
  void gRanura();

  // --- M codes ---
  void mFin() { fin_ = true; }
  void mCabecera() { vistoM48_ = cabecera_ = true; }
  void mFinCabecera() { cabecera_ = false; }
  void mMetrico() { unidades(false); }
  void mPulgadas() { unidades(true); }
  void mBajar() {
    terminarRuta();
    ruta_ = abajo_ = true;
    rutaActual_ = {pos_};
  }
  void mSubir() { terminarRuta(); }

  std::string_view s_;
  TrabajoLectura trabajo_;
  bool confiarFormato_;
  DibujoMm d_;
  ContadorPuntos contador_;
  Cifras cifras_;
  size_t inicioLinea_ = 0;
  bool cabecera_ = false, vistoM48_ = false, fin_ = false;
  bool pulgadas_ = false, unidadesVistas_ = false, pulgadasDeducidas_ = false, unidadesDeducidas_ = false;
  char ceros_ = 'L';
  bool cerosVistos_ = false;
  int enteros_ = 3, decimales_ = 3;
  OrigenFormato fuente_ = OrigenFormato::Ninguna;
  bool usoImplicito_ = false, usoDecimal_ = false;
  std::string deduccion_;  // how the format was inferred, for the notes
  int herramienta_ = 0;
  std::map<int, double> diametros_;     // file units as written
  std::map<int, bool> diametroPulgadas_;  // the units each was written in
  std::map<int, GrupoMm> grupos_;
  std::vector<int> ordenHerramientas_;
  PuntoMm pos_{0, 0};
  bool incremental_ = false, ruta_ = false, lineal_ = false, abajo_ = false;
  TrazoMm rutaActual_;
  int64_t agujeros_ = 0, tramos_ = 0, rutasAbiertas_ = 0;
  std::set<std::string> ignorados_;

  // The line being read: its coordinates (mm, as written: relative in
  // incremental mode) and what else it asked.
  double x_ = 0, y_ = 0;
  bool hayX_ = false, hayY_ = false, ranura_ = false;
  PuntoMm inicioRanura_{0, 0};
  int herramientaLinea_ = -1;
};

const LectorExcellon::Sentencia LectorExcellon::kSentencias[] = {
    {"M48", &LectorExcellon::sM48},      {"%", &LectorExcellon::sFinCabecera}, {"M95", &LectorExcellon::sFinCabecera},
    {"METRIC", &LectorExcellon::sUnidades}, {"INCH", &LectorExcellon::sUnidades}, {"ICI", &LectorExcellon::sIci},
    {"FMAT", &LectorExcellon::sNada},    {"VER", &LectorExcellon::sNada},      {"DETECT", &LectorExcellon::sNada},
    {"ATC", &LectorExcellon::sNada},     {"BLKD", &LectorExcellon::sNada},     {"SBK", &LectorExcellon::sNada},
    {"TCST", &LectorExcellon::sNada},    {"AFS", &LectorExcellon::sNada},
};

const LectorExcellon::Codigo LectorExcellon::kCodigosG[] = {
    {0, &LectorExcellon::gRuta},       {1, &LectorExcellon::gLineal},     {2, &LectorExcellon::gArco},
    {3, &LectorExcellon::gArco},       {5, &LectorExcellon::gTaladro},    {81, &LectorExcellon::gTaladro},
    {85, &LectorExcellon::gRanura},    {90, &LectorExcellon::gAbsoluto},  {91, &LectorExcellon::gIncremental},
};

const LectorExcellon::Codigo LectorExcellon::kCodigosM[] = {
    {30, &LectorExcellon::mFin},      {48, &LectorExcellon::mCabecera},
    {95, &LectorExcellon::mFinCabecera}, {71, &LectorExcellon::mMetrico}, {72, &LectorExcellon::mPulgadas},
    {15, &LectorExcellon::mBajar},    {16, &LectorExcellon::mSubir},     {17, &LectorExcellon::mSubir},
};

DibujoMm LectorExcellon::leer() {
  comprobarTexto();
  cifras_ = contarCifras(s_);
  size_t i = 0;
  while (i < s_.size() && !fin_) {
    size_t fin = s_.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) fin = s_.size();
    inicioLinea_ = i;
    std::string linea(s_.substr(i, fin - i));
    i = fin + 1;
    trabajo_->cobrar(1 + static_cast<int64_t>(linea.size() / 64), "líneas Excellon");
    while (!linea.empty() && (linea.back() == ' ' || linea.back() == '\t')) linea.pop_back();
    const size_t k = linea.find_first_not_of(" \t");
    if (k == std::string::npos) continue;
    linea.erase(0, k);
    procesar(linea);
  }
  if (!vistoM48_ && agujeros_ == 0 && tramos_ == 0 && rutaActual_.empty())
    throw ErrorImportacion("no es un archivo de taladros Excellon (no hay cabecera M48 ni agujeros)");
  // A route still down at the end is kept, as the machine would have cut it.
  if (abajo_ && !rutaActual_.empty()) ++rutasAbiertas_;
  terminarRuta();
  if (rutasAbiertas_ > 0)
    d_.avisos.push_back("Excellon: " + std::to_string(rutasAbiertas_) +
                        (rutasAbiertas_ == 1 ? " ruta queda abierta" : " rutas quedan abiertas") +
                        (fin_ ? " en M30" : " al final del archivo") + " (sin M16); se conserva hasta su último punto");
  if (usoImplicito_ && fuente_ <= OrigenFormato::Defecto && !usoDecimal_) {
    deducirFormato();
    comprobarPlausible();
  }
  // Groups in the order the tools were first used, named in mm.
  for (int t : ordenHerramientas_) {
    GrupoMm& g = grupos_[t];
    if (g.trazos.empty()) continue;
    char nombre[64];
    const auto d = diametros_.find(t);
    if (d != diametros_.end()) {
      g.diametroMm = diametroPulgadas_[t] ? d->second * 25.4 : d->second;
      std::snprintf(nombre, sizeof nombre, "T%d %.3f mm", t, g.diametroMm);
    } else
      std::snprintf(nombre, sizeof nombre, "T%d", t);
    g.nombre = nombre;
    d_.grupos.push_back(std::move(g));
  }
  d_.notas.push_back(std::string("unidades: ") + (pulgadas_ ? "pulgadas" : "milímetros") +
                     (unidadesVistas_     ? ""
                      : pulgadasDeducidas_ ? " (deducidas: todos los diámetros de herramienta son menores que 0.2)"
                                           : " (por defecto)"));
  if (usoImplicito_) {
    d_.notas.push_back(nombreFormato());
    if (fuente_ == OrigenFormato::Defecto && deduccion_.empty())
      d_.avisos.push_back(
          "¡ATENCIÓN! el archivo no dice su formato de números y se supone el habitual; "
          "si se supone mal, la placa sale diez veces más grande o más pequeña: compruebe el tamaño");
  } else {
    d_.notas.push_back("formato de números: punto decimal");
  }
  for (const std::string& a : ignorados_) d_.avisos.push_back("Excellon: " + a + " se ignora");
  return std::move(d_);
}

std::string LectorExcellon::nombreFormato() const {
  char f[400];
  std::snprintf(f, sizeof f, "formato de números: %d.%d con ceros %s, %s", enteros_, decimales_,
                ceros_ == 'L' ? "a la izquierda (LZ)" : "a la derecha (TZ)",
                !deduccion_.empty()           ? deduccion_.c_str()
                : fuente_ == OrigenFormato::Cabecera   ? "de la cabecera"
                : fuente_ == OrigenFormato::Comentario ? "de un comentario de la cabecera"
                                                : "POR DEFECTO");
  return f;
}

void LectorExcellon::comprobarTexto() {
  for (size_t k = 0; k < s_.size() && k < 65536; ++k) {
    const unsigned char c = static_cast<unsigned char>(s_[k]);
    if (c < 9 || (c > 13 && c < 32 && c != 26))
      throw ErrorImportacion("byte " + std::to_string(k) + ": datos binarios; no es un archivo de taladros Excellon");
  }
  const std::string_view inicio = s_.substr(0, 4096);
  for (const char* g : {"%FS", "%MO", "%ADD", "G04 ", "%TF."})
    if (inicio.find(g) != std::string_view::npos)
      throw ErrorImportacion(std::string("parece un archivo Gerber (") + g + "), no un archivo de taladros Excellon");
}

void LectorExcellon::comentario(const std::string& c) {
  // KiCad: "FORMAT={3:3/ absolute / metric / suppress trailing zeros}";
  // Altium: "FILE_FORMAT=2:5".
  int e = 0, dd = 0;
  const size_t p = c.find("FORMAT=");
  if (p == std::string::npos) return;
  std::string resto = c.substr(p + 7);
  if (!resto.empty() && resto[0] == '{') resto.erase(0, 1);
  // A stated format with no digits, or more than any board needs, cannot be
  // the file's: every hole would land at 0, or nowhere.
  if (std::sscanf(resto.c_str(), "%d:%d", &e, &dd) == 2) {
    if (e < 0 || dd < 0 || e > 8 || dd > 8 || e + dd == 0)
      error("formato de números imposible \"" + std::to_string(e) + ":" + std::to_string(dd) +
            "\" (de 0 a 8 cifras enteras y decimales, y al menos una)");
    ponerFormato(e, dd, OrigenFormato::Comentario);
  }
  if (resto.find("metric") != std::string::npos) unidades(false);
  if (resto.find("inch") != std::string::npos) unidades(true);
  if (resto.find("suppress trailing") != std::string::npos) ceros_ = 'L', cerosVistos_ = true;
  if (resto.find("suppress leading") != std::string::npos) ceros_ = 'T', cerosVistos_ = true;
}

void LectorExcellon::sUnidades(const std::string& linea) {
  unidades(linea[0] == 'I');
  if (linea.find("LZ") != std::string::npos) ceros_ = 'L', cerosVistos_ = true;
  if (linea.find("TZ") != std::string::npos) ceros_ = 'T', cerosVistos_ = true;
  // An explicit digit pattern: "METRIC,LZ,000.000".
  const size_t p = linea.find_first_of("0#");
  if (p != std::string::npos) {
    const std::string patron = linea.substr(p);
    const size_t punto = patron.find('.');
    if (punto != std::string::npos) {
      const int e = static_cast<int>(punto), dd = static_cast<int>(patron.size() - punto - 1);
      if (e > 8 || dd > 8 || e + dd == 0)
        error("formato de números imposible \"" + patron.substr(0, 24) + "\" (de 0 a 8 cifras enteras y decimales, y al menos una)");
      ponerFormato(e, dd, OrigenFormato::Cabecera);
    }
  }
}

// Units never stated, at the first coordinate: tool diameters all below 0.2
// can only be inches.
void LectorExcellon::deducirUnidades() {
  unidadesDeducidas_ = true;
  if (unidadesVistas_ || diametros_.empty()) return;
  for (const auto& [t, v] : diametros_)
    if (!(v < 0.2)) return;
  pulgadas_ = pulgadasDeducidas_ = true;
  for (auto& [t, v] : diametroPulgadas_) v = true;
  if (fuente_ <= OrigenFormato::Defecto) ponerFormatoHabitual(OrigenFormato::Defecto);
}

double LectorExcellon::numero(const std::string& t) {
  if (t.empty()) error("coordenada sin número");
  if (!unidadesDeducidas_) deducirUnidades();
  double v = 0;
  if (t.find('.') != std::string::npos) {
    usoDecimal_ = true;
    const char* ini = t.c_str() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(ini, t.c_str() + t.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t.c_str() + t.size()) error("número ilegible \"" + t + "\"");
  } else {
    if (!usoImplicito_ && fuente_ <= OrigenFormato::Defecto) {
      // The first number without a point: the zeros it keeps, when the
      // header did not say, come from all the file's numbers.
      if (!cerosVistos_) {
        if (cifras_.empiezanCero > 0 && cifras_.acabanCero == 0) ceros_ = 'L';
        else if (cifras_.acabanCero > 0 && cifras_.empiezanCero == 0) ceros_ = 'T';
      }
      ponerFormatoHabitual(OrigenFormato::Defecto);
      // Numbers of one width keep both zeros: the width is the digit count.
      if (cifras_.minimo == cifras_.maximo && cifras_.empiezanCero > 0 && cifras_.acabanCero > 0 &&
          cifras_.maximo > enteros_ && cifras_.maximo <= 9)
        ponerFormato(enteros_, cifras_.maximo - enteros_, OrigenFormato::Defecto);
    }
    usoImplicito_ = true;
    bool negativo = false;
    size_t k = 0;
    if (t[0] == '+' || t[0] == '-') negativo = t[0] == '-', k = 1;
    const std::string cifras = t.substr(k);
    if (cifras.empty() || cifras.size() > 18 || cifras.find_first_not_of("0123456789") != std::string::npos)
      error("número ilegible \"" + t + "\"");
    // Leading zeros kept (LZ): the first digits are the whole part.
    const int largo = static_cast<int>(cifras.size());
    const int exponente = ceros_ == 'L' ? largo - enteros_ : decimales_;
    v = static_cast<double>(std::stoll(cifras)) / std::pow(10.0, exponente);
    if (negativo) v = -v;
  }
  if (!std::isfinite(v)) error("número fuera de rango \"" + t + "\"");
  return pulgadas_ ? v * 25.4 : v;
}

std::vector<Palabra> LectorExcellon::palabras(const std::string& linea) {
  std::vector<Palabra> r;
  for (size_t k = 0; k < linea.size();) {
    const char c = linea[k];
    if (c >= 'A' && c <= 'Z') {
      Palabra p{c, ""};
      ++k;
      while (k < linea.size() && !(linea[k] >= 'A' && linea[k] <= 'Z')) p.valor += linea[k++];
      r.push_back(std::move(p));
    } else {
      ++k;
    }
  }
  return r;
}

GrupoMm& LectorExcellon::grupo() {
  auto it = grupos_.find(herramienta_);
  if (it != grupos_.end()) return it->second;
  ordenHerramientas_.push_back(herramienta_);
  return grupos_[herramienta_] = {"", true, {}};
}

void LectorExcellon::procesar(const std::string& linea) {
  if (linea[0] == ';') {
    if (cabecera_ || !vistoM48_) comentario(linea);
    return;
  }
  for (const Sentencia& s : kSentencias) {
    const std::string_view p = s.prefijo;
    // "%" and "M48" stand alone; the others lead their line.
    const bool sola = p == "%" || p == "M48" || p == "M95";
    if (sola ? linea == p : linea.rfind(p, 0) == 0) {
      (this->*s.manejar)(linea);
      return;
    }
  }
  const std::vector<Palabra> ps = palabras(linea);
  if (ps.empty()) return;
  hayX_ = hayY_ = ranura_ = false;
  herramientaLinea_ = -1;
  for (const Palabra& p : ps) aplicarPalabra(p);
  coordenadas();
}

void LectorExcellon::aplicarPalabra(const Palabra& p) {
  switch (p.letra) {
    case 'X': x_ = numero(p.valor), hayX_ = true; return;
    case 'Y': y_ = numero(p.valor), hayY_ = true; return;
    case 'T': {
      int t = 0;
      const auto r = std::from_chars(p.valor.data(), p.valor.data() + p.valor.size(), t);
      if (r.ec != std::errc() || t < 0 || t > 9999) error("herramienta ilegible \"T" + p.valor + "\"");
      herramientaLinea_ = t;
      if (!cabecera_) herramienta_ = t;
      return;
    }
    case 'C': {
      if (herramientaLinea_ < 0) return;
      double v = 0;
      const auto r = std::from_chars(p.valor.data(), p.valor.data() + p.valor.size(), v, std::chars_format::fixed);
      if (r.ec != std::errc() || !std::isfinite(v)) error("diámetro ilegible \"C" + p.valor + "\"");
      diametros_[herramientaLinea_] = v;
      diametroPulgadas_[herramientaLinea_] = pulgadas_;
      return;
    }
    case 'G':
    case 'M': {
      const int n = entero(p.valor);
      for (const Codigo& c : p.letra == 'G' ? std::span<const Codigo>(kCodigosG) : std::span<const Codigo>(kCodigosM))
        if (c.numero == n) return (this->*c.manejar)();
      return;
    }
    case 'F': case 'S': case 'H': case 'Z': case 'B': return;
    default: ignorados_.insert(std::string("la palabra ") + p.letra);
  }
}

// G85 on a line: the coordinates before it are the slot's start; those after
// it, its end.
void LectorExcellon::gRanura() {
  ranura_ = true;
  inicioRanura_ = pos_;
  if (incremental_) inicioRanura_ = {pos_.x + (hayX_ ? x_ : 0), pos_.y + (hayY_ ? y_ : 0)};
  else inicioRanura_ = {hayX_ ? x_ : pos_.x, hayY_ ? y_ : pos_.y};
  hayX_ = hayY_ = false;
}

// What the line's coordinates make: a hole, a slot, a route's point or a
// move.
void LectorExcellon::coordenadas() {
  if (!hayX_ && !hayY_) {
    if (ranura_) error("G85 sin punto final");
    return;
  }
  if (cabecera_) return;
  const PuntoMm desde = ranura_ ? inicioRanura_ : pos_;
  PuntoMm p = desde;
  if (incremental_) {
    if (hayX_) p.x += x_;
    if (hayY_) p.y += y_;
  } else {
    if (hayX_) p.x = x_;
    if (hayY_) p.y = y_;
  }
  if (ranura_) {
    contador_.sumar(2);
    grupo().trazos.push_back({inicioRanura_, p});
    ++tramos_;
  } else if (ruta_) {
    if (abajo_ && lineal_) {
      rutaActual_.push_back(p);
      contador_.sumar(1);
    } else if (abajo_) {
      terminarRuta();
    }
  } else {
    contador_.sumar(1);
    grupo().trazos.push_back({p});
    ++agujeros_;
  }
  pos_ = p;
}

void LectorExcellon::terminarRuta() {
  if (abajo_ && !rutaActual_.empty()) {
    contador_.sumar(static_cast<int64_t>(rutaActual_.size()));
    grupo().trazos.push_back(std::move(rutaActual_));
    ++tramos_;
  }
  rutaActual_.clear();
  abajo_ = false;
}

// Per tool, the closest two distinct holes against the tool's diameter (the
// first 2,000 holes of each, sorted by x, within 20 million distances over
// all tools): the smallest ratio, infinite when no tool tells.
double LectorExcellon::cercaniaAgujeros() {
  double cercania = INFINITY;
  int64_t distancias = 0;
  for (const auto& [t, g] : grupos_) {
    const auto d = diametros_.find(t);
    if (d == diametros_.end() || !(d->second > 0)) continue;
    const double diametro = diametroPulgadas_[t] ? d->second * 25.4 : d->second;
    std::vector<PuntoMm> h;
    for (const auto& tr : g.trazos)
      if (tr.size() == 1 && h.size() < 2000) h.push_back(tr[0]);
    std::sort(h.begin(), h.end(), [](const PuntoMm& a, const PuntoMm& b) { return a.x < b.x; });
    double mejor = INFINITY;
    for (size_t a = 0; a < h.size(); ++a)
      for (size_t b = a + 1; b < h.size() && h[b].x - h[a].x < mejor && ++distancias < 20'000'000; ++b) {
        const double dd = std::hypot(h[b].x - h[a].x, h[b].y - h[a].y);
        if (dd > 0) mejor = std::min(mejor, dd);
      }
    trabajo_->cobrar(static_cast<int64_t>(h.size()) * 4, "la deducción del formato Excellon");
    cercania = std::min(cercania, mejor / diametro);
  }
  return cercania;
}

// What the digits said about the zeros, for the notes.
std::string LectorExcellon::razonCeros() const {
  if (cerosVistos_) return "ceros de la cabecera";
  if (ceros_ == 'T' && cifras_.acabanCero > 0)
    return "ningún número empieza por cero y " + std::to_string(cifras_.acabanCero) + " acaban en cero";
  if (ceros_ == 'L' && cifras_.empiezanCero > 0 && cifras_.acabanCero == 0)
    return "ningún número acaba en cero y " + std::to_string(cifras_.empiezanCero) + " empiezan por cero";
  if (cifras_.minimo == cifras_.maximo) return "todos los números tienen " + std::to_string(cifras_.maximo) + " cifras";
  return "ceros sin pistas, los habituales";
}

// The power of ten, from the habitual format, that makes a plausible board:
// no side beyond 700 mm or below 2 mm, and no two holes of one tool closer
// than half its diameter. The habitual format wins when it is plausible;
// otherwise the nearest plausible power.
// The longest side of what the tools make (mm); NaN when they make nothing.
double LectorExcellon::ladoPlaca() const {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& [t, g] : grupos_)
    for (const auto& tr : g.trazos)
      for (const auto& p : tr) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
  return maxX >= minX ? std::max(maxX - minX, maxY - minY) : NAN;
}

void LectorExcellon::deducirFormato() {
  const double lado = ladoPlaca();
  if (!(lado >= 0)) return;
  const double cercania = cercaniaAgujeros();
  auto plausible = [&](int k) {
    const double f = std::pow(10.0, k);
    return lado * f <= 700 && lado * f >= 2 && !(cercania * f < 0.5);
  };
  int elegido = 0;
  bool hallado = plausible(0);
  for (int k = 1; k <= 3 && !hallado; ++k) {
    if (plausible(-k)) elegido = -k, hallado = true;
    else if (plausible(k)) elegido = k, hallado = true;
  }
  if (!hallado) return;  // nothing fits: keep the habitual format and its warning
  if (elegido != 0) {
    const double f = std::pow(10.0, elegido);
    for (auto& [t, g] : grupos_)
      for (auto& tr : g.trazos)
        for (auto& p : tr) p = {p.x * f, p.y * f, p.linea};
    // A larger board means fewer decimals (or more whole digits with LZ).
    if (ceros_ == 'L') enteros_ += elegido;
    else decimales_ -= elegido;
  }
  char b[240];
  std::snprintf(b, sizeof b, "DEDUCIDO de los números (%s) y del tamaño de la placa (%.1f mm de lado%s)",
                razonCeros().c_str(), lado * std::pow(10.0, elegido),
                std::isfinite(cercania) ? ", agujeros sin solaparse" : "");
  deduccion_ = b;
  d_.avisos.push_back("Excellon: el archivo no dice su formato de números; se deduce " +
                      nombreFormato().substr(std::string("formato de números: ").size()) + "; compruebe el tamaño");
}

// A board inferred at ten times or a tenth of its size shows it twice: a
// side no board has, and holes a tenth or ten times the 2.54 mm pitch of
// component leads apart. Both together refuse the inferred format (unless
// the operator trusts it); one alone is a warning.
void LectorExcellon::comprobarPlausible() {
  std::vector<PuntoMm> h;
  for (const auto& [t, g] : grupos_)
    for (const auto& tr : g.trazos)
      if (tr.size() == 1 && h.size() < kMaximoAgujerosPaso) h.push_back(tr[0]);
  if (h.size() < 2) return;
  const double lado = ladoPlaca();
  // Each hole's nearest other hole within 30 mm, by a sweep in x within a
  // bounded count.
  std::sort(h.begin(), h.end(), [](const PuntoMm& a, const PuntoMm& b) { return a.x < b.x; });
  trabajo_->cobrar(static_cast<int64_t>(h.size()) * 4, "la comprobación del formato Excellon");
  std::vector<double> vecino(h.size(), INFINITY);
  int64_t distancias = 0;
  for (size_t a = 0; a < h.size() && distancias < 20'000'000; ++a)
    for (size_t b = a + 1; b < h.size() && h[b].x - h[a].x < std::min(vecino[a], 30.0) && ++distancias < 20'000'000; ++b) {
      const double dd = std::hypot(h[b].x - h[a].x, h[b].y - h[a].y);
      if (dd <= 0) continue;
      vecino[a] = std::min(vecino[a], dd);
      vecino[b] = std::min(vecino[b], dd);
    }
  int64_t cuenta[3] = {0, 0, 0};  // pitches of 0.254, 2.54 and 25.4 mm, within 2 %
  for (double v : vecino)
    for (int k = 0; k < 3; ++k)
      if (std::fabs(v - 0.254 * std::pow(10.0, k)) <= 0.02 * 0.254 * std::pow(10.0, k)) ++cuenta[k];
  const int fuera = cuenta[0] > cuenta[2] ? 0 : 2;
  // A pitch is a row of leads: a few holes at one distance say nothing.
  const bool pasoMalo = cuenta[fuera] >= kAgujerosPaso && cuenta[fuera] > cuenta[1] &&
                        4 * cuenta[fuera] >= static_cast<int64_t>(h.size());
  const bool ladoMalo = lado > kLadoMaximoCreible || lado < kLadoMinimoCreible;
  if (!pasoMalo && !ladoMalo) return;
  char b[400];
  std::snprintf(b, sizeof b, "el formato de números no está en el archivo y el deducido (%s) da una placa de %.1f mm de lado",
                nombreFormato().substr(std::string("formato de números: ").size()).c_str(), lado);
  std::string causa = b;
  if (pasoMalo)
    causa += std::string(" con los agujeros a ") + (fuera == 0 ? "0.254" : "25.4") +
             " mm unos de otros en vez de a 2.54: la placa saldría diez veces " + (fuera == 0 ? "más pequeña" : "más grande");
  else
    causa += std::string(", que no es el de una placa (de ") + numeroCorto(kLadoMinimoCreible) + " a " +
             numeroCorto(kLadoMaximoCreible) + " mm)";
  if (pasoMalo && ladoMalo && !confiarFormato_)
    throw ErrorImportacion(causa + "; compruebe el formato o úselo así con --trust-format");
  d_.avisos.push_back("Excellon: ¡ATENCIÓN! " + causa + "; compruebe el tamaño");
}

}  // namespace

DibujoMm leerExcellon(std::string_view datos, const OpcionesLectura& op) {
  return LectorExcellon(datos, op).leer();
}

}  // namespace velmora
