// HPGL labels: character size (SI, SR), direction (DI, DR), slant (SL),
// origin (LO), character moves (CP), the terminator (DT) and the labels
// themselves (LB), set in the single-stroke font.
#include <cmath>

#include "import/lector_hpgl_interno.h"

namespace velmora::hpgl {

// Character sizes beyond these are no plotter's: SI in cm, SR in percent of
// P2-P1.
constexpr double kMaximoSi = 110, kMaximoSr = 100;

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

}  // namespace velmora::hpgl
