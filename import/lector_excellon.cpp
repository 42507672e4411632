// Excellon drill files as PCB tools write them: the M48 header with units,
// zero suppression and tool table, holes, G85 slots and G00/G01 routes, in
// absolute or incremental coordinates. Header statements, G codes and M
// codes each have a short handler in a table.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "import/lector_excellon_interno.h"

namespace velmora::excellon {

// Reads a drill file line by line into polylines in millimetres, grouped by tool. leer drives it:
// procesar tries each line against the statement table, and otherwise splits it into letter words
// that set members such as units, number format, tool and mode. Once a line's words are applied,
// coordenadas turns the position they leave into a hole, a slot, a route point or a plain move.
// Format and units must be settled before the first coordinate is converted, so numero settles
// them on demand from digit counts taken over the whole text. If that format was a guess, leer
// rescales and checks the finished drawing before handing over the groups.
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

// 48 and 95 stand here as well as in kSentencias, whose entries match only a line equal to them; a
// longer line with the same code reaches these through its words.
const LectorExcellon::Codigo LectorExcellon::kCodigosM[] = {
    {30, &LectorExcellon::mFin},      {48, &LectorExcellon::mCabecera},
    {95, &LectorExcellon::mFinCabecera}, {71, &LectorExcellon::mMetrico}, {72, &LectorExcellon::mPulgadas},
    {15, &LectorExcellon::mBajar},    {16, &LectorExcellon::mSubir},     {17, &LectorExcellon::mSubir},
};

DibujoMm LectorExcellon::leer() {
  comprobarTexto();
  // Counted over the whole text before any line is read, because numero needs the totals at the
  // first number without a point.
  cifras_ = contarCifras(s_);
  size_t i = 0;
  while (i < s_.size() && !fin_) {
    // Either character ends a line, so CRLF yields an extra empty line, which is skipped below.
    size_t fin = s_.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) fin = s_.size();
    inicioLinea_ = i;
    std::string linea(s_.substr(i, fin - i));
    i = fin + 1;
    // Cost grows with length: a line of 130 characters charges 1 + 130/64 = 3.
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
  // Has to follow the count of open routes, since it clears both rutaActual_ and abajo_.
  terminarRuta();
  if (rutasAbiertas_ > 0)
    d_.avisos.push_back("Excellon: " + std::to_string(rutasAbiertas_) +
                        (rutasAbiertas_ == 1 ? " ruta queda abierta" : " rutas quedan abiertas") +
                        (fin_ ? " en M30" : " al final del archivo") + " (sin M16); se conserva hasta su último punto");
  // The guess rescales all points by one power of ten, so a file that also wrote decimal points is
  // left alone: those coordinates already have their true size. It must run before the groups are
  // moved into d_.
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
      // Diameters stay in the units they were written in, with a flag per tool, until here: 0.035
      // in inches becomes 0.889 and the name "T1 0.889 mm".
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
    // deduccion_ is still empty when no power of ten gave a plausible board, or when the deduction
    // was skipped because decimal points were mixed in.
    if (fuente_ == OrigenFormato::Defecto && deduccion_.empty())
      d_.avisos.push_back(
          "¡ATENCIÓN! el archivo no dice su formato de números y se supone el habitual; "
          "si se supone mal, la placa sale diez veces más grande o más pequeña: compruebe el tamaño");
  } else {
    d_.notas.push_back("formato de números: punto decimal");
  }
  for (const std::string& a : ignorados_) d_.avisos.push_back("Excellon: " + a + " se ignora");
  // A member is not moved implicitly on return; the move leaves the reader spent, so leer serves
  // one call.
  return std::move(d_);
}

void LectorExcellon::comprobarTexto() {
  for (size_t k = 0; k < s_.size() && k < 65536; ++k) {
    // Unsigned, so that bytes from 128 up (accented letters in comments) are not taken for
    // negative values below 9. Tab to carriage return and 26, the old DOS end-of-file mark, are
    // let through.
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
  // Also matches inside "FILE_FORMAT=". A comment without it returns here, so units or zeros
  // mentioned elsewhere have no effect.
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
  // ceros_ names the zeros that are kept, the opposite of what the comment says is suppressed:
  // trailing zeros dropped means leading ones kept, 'L'.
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
      // The pattern runs to the end of the line: "000.000" has its point at index 3, giving 3
      // whole digits and 7 - 3 - 1 = 3 decimals.
      const int e = static_cast<int>(punto), dd = static_cast<int>(patron.size() - punto - 1);
      if (e > 8 || dd > 8 || e + dd == 0)
        error("formato de números imposible \"" + patron.substr(0, 24) + "\" (de 0 a 8 cifras enteras y decimales, y al menos una)");
      ponerFormato(e, dd, OrigenFormato::Cabecera);
    }
  }
}

// Turns a coordinate's text into millimetres. With a point the text is taken as it stands; without
// one its digits are scaled by enteros_ or decimales_, depending on which zeros are kept.
double LectorExcellon::numero(const std::string& t) {
  if (t.empty()) error("coordenada sin número");
  // Must come before any conversion, as it may switch pulgadas_, which the return below relies on.
  if (!unidadesDeducidas_) deducirUnidades();
  double v = 0;
  if (t.find('.') != std::string::npos) {
    usoDecimal_ = true;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    const char* ini = t.c_str() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(ini, t.c_str() + t.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t.c_str() + t.size()) error("número ilegible \"" + t + "\"");
  } else {
    // usoImplicito_ is set just after this block, so the format is guessed once and the numbers
    // that follow share it.
    if (!usoImplicito_ && fuente_ <= OrigenFormato::Defecto) {
      // The first number without a point: the zeros it keeps, when the
      // header did not say, come from all the file's numbers.
      if (!cerosVistos_) {
        // Numbers that start with zero while none ends with one mean that trailing zeros were
        // dropped; the next test is the mirror case. If both kinds or neither occur, ceros_ keeps
        // its value.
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
    // Eighteen digits always fit in a long long, so stoll below cannot overflow.
    if (cifras.empty() || cifras.size() > 18 || cifras.find_first_not_of("0123456789") != std::string::npos)
      error("número ilegible \"" + t + "\"");
    // Leading zeros kept (LZ): the first digits are the whole part.
    const int largo = static_cast<int>(cifras.size());
    // With 3 whole digits and LZ, "0125" is 125 / 10^(4-3) = 12.5. A number shorter than the whole
    // part gives a negative exponent and is multiplied: "01" is 1 / 10^(2-3) = 10. With TZ and 3
    // decimals, "12500" is 12.5.
    const int exponente = ceros_ == 'L' ? largo - enteros_ : decimales_;
    v = static_cast<double>(std::stoll(cifras)) / std::pow(10.0, exponente);
    if (negativo) v = -v;
  }
  if (!std::isfinite(v)) error("número fuera de rango \"" + t + "\"");
  return pulgadas_ ? v * 25.4 : v;
}

// A value is everything up to the next capital: "T1C0.8" gives T with "1" and C with "0.8".
// Characters before the first capital are dropped.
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

// The group of the selected tool, created at its first use. Its number is recorded only then, so
// ordenHerramientas_ holds no repeats and a tool that is defined but makes nothing has no group.
GrupoMm& LectorExcellon::grupo() {
  auto it = grupos_.find(herramienta_);
  if (it != grupos_.end()) return it->second;
  ordenHerramientas_.push_back(herramienta_);
  return grupos_[herramienta_] = {"", true, {}};
}

void LectorExcellon::procesar(const std::string& linea) {
  if (linea[0] == ';') {
    // Past the header, comments can no longer change units or format.
    if (cabecera_ || !vistoM48_) comentario(linea);
    return;
  }
  // Statements go before words because their letters would pass for words: "TCST,OFF" would start
  // with a T without a number and be refused as an unreadable tool.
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
  // x_ and y_ keep values from earlier lines; these flags tell which of them this line gave.
  hayX_ = hayY_ = ranura_ = false;
  herramientaLinea_ = -1;
  // Words act in the order written, which G85 and C depend on; the geometry waits until all have
  // been applied.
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
      // In the header a T defines a tool; outside it, T selects one.
      if (!cabecera_) herramienta_ = t;
      return;
    }
    case 'C': {
      // A diameter belongs to a T earlier on the same line; without one it is skipped.
      if (herramientaLinea_ < 0) return;
      double v = 0;
      const auto r = std::from_chars(p.valor.data(), p.valor.data() + p.valor.size(), v, std::chars_format::fixed);
      if (r.ec != std::errc() || !std::isfinite(v)) error("diámetro ilegible \"C" + p.valor + "\"");
      diametros_[herramientaLinea_] = v;
      // Recorded per tool because units may change between definitions, and deducirUnidades may
      // later turn these flags to inches.
      diametroPulgadas_[herramientaLinea_] = pulgadas_;
      return;
    }
    case 'G':
    case 'M': {
      const int n = entero(p.valor);
      // The two tables differ in length and so in type; spans give the conditional a common one. A
      // code found in neither is passed over silently.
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
  // From (0, 0), "X10Y20G85X30Y20" starts the slot at (10, 20) in either mode; the end is (30, 20)
  // in absolute and (40, 40) in incremental, measured from the start. An axis not given stays at
  // the current position.
  if (incremental_) inicioRanura_ = {pos_.x + (hayX_ ? x_ : 0), pos_.y + (hayY_ ? y_ : 0)};
  else inicioRanura_ = {hayX_ ? x_ : pos_.x, hayY_ ? y_ : pos_.y};
  // Cleared so that only words after G85 count as the end; if none follow, coordenadas reports the
  // missing end point.
  hayX_ = hayY_ = false;
}

// What the line's coordinates make: a hole, a slot, a route's point or a
// move.
void LectorExcellon::coordenadas() {
  if (!hayX_ && !hayY_) {
    if (ranura_) error("G85 sin punto final");
    return;
  }
  // Coordinates in the header draw nothing and leave pos_ where it was.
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
      // A move in route mode that is not linear ends the cut instead of adding a point to it.
      terminarRuta();
    }
  } else {
    contador_.sumar(1);
    // A hole is a polyline of a single point, which is how the format checks tell holes from slots
    // and routes.
    grupo().trazos.push_back({p});
    ++agujeros_;
  }
  // Reached by moves that draw nothing too, since the next incremental line or omitted axis starts
  // from here.
  pos_ = p;
}

// Files the route under the tool selected at this moment and lifts the tool. With the tool already
// up it adds nothing, so it can be called at any time.
void LectorExcellon::terminarRuta() {
  if (abajo_ && !rutaActual_.empty()) {
    contador_.sumar(static_cast<int64_t>(rutaActual_.size()));
    grupo().trazos.push_back(std::move(rutaActual_));
    ++tramos_;
  }
  // A moved-from vector has no guaranteed content; clearing it lets the next route start empty.
  rutaActual_.clear();
  abajo_ = false;
}

}  // namespace velmora::excellon

namespace velmora {

// Builds a new reader for each file, since a reader carries modal state and gives its drawing
// away.
DibujoMm leerExcellon(std::string_view datos, const OpcionesLectura& op) {
  return excellon::LectorExcellon(datos, op).leer();
}

}  // namespace velmora
