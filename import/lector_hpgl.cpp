// HPGL and HP-GL/2 as drawing programs write them: commands run together or
// split over lines, with or without ";", in plotter units of 40 per mm.
// Each instruction has its own short handler in one table; an instruction
// that cannot be read is passed over with a warning, as a plotter does.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "import/lector_hpgl_interno.h"

namespace velmora::hpgl {

// Unreadable instructions passed over before the file is taken for something
// else than HPGL.
constexpr int64_t kMaximoIlegibles = 10'000;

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

}  // namespace velmora::hpgl

namespace velmora {

DibujoMm leerHpgl(std::string_view datos, const OpcionesLectura& op) {
  return hpgl::LectorHpgl(datos, op).leer();
}

}  // namespace velmora
