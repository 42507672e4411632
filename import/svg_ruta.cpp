// Path data: each command reads its numbers, then draws into the current
// run; curves and arcs become chords within the tolerance.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "import/svg_interno.h"

namespace velmora::svg {

void arcoElipse(TrazoMm& t, const Matriz& m, const Aplanado& ap, double cx, double cy, double rx, double ry,
                double phi, double t0, double dt) {
  const int64_t n = segmentosArco(std::max(rx, ry) * m.escalaMaxima(), std::fabs(dt), ap.tolerancia);
  ap.contador.sumar(n);
  const double co = std::cos(phi), si = std::sin(phi);
  for (int64_t k = 1; k <= n; ++k) {
    const double a = t0 + dt * static_cast<double>(k) / static_cast<double>(n);
    const double x = rx * std::cos(a), y = ry * std::sin(a);
    t.push_back(m.aplicar(cx + co * x - si * y, cy + si * x + co * y));
  }
}

void arcoExtremos(TrazoMm& t, const Matriz& m, const Aplanado& ap, double rx, double ry, double phi,
                  bool grande, bool positivo, double x1, double y1, double x2, double y2) {
  if (x1 == x2 && y1 == y2) return;
  if (rx == 0 || ry == 0) {
    t.push_back(m.aplicar(x2, y2));
    ap.contador.sumar(1);
    return;
  }
  // The centre from the ends: the chord's midpoint in the ellipse's own
  // axes, radii grown when the ends lie too far apart for them.
  const double co = std::cos(phi), si = std::sin(phi);
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = co * dx + si * dy, y1p = -si * dx + co * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (grande == positivo) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = co * cxp - si * cyp + (x1 + x2) / 2, cy = si * cxp + co * cyp + (y1 + y2) / 2;
  const double t1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
  const double t2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
  double dt = t2 - t1;
  if (positivo && dt < 0) dt += 2 * M_PI;
  if (!positivo && dt > 0) dt -= 2 * M_PI;
  arcoElipse(t, m, ap, cx, cy, rx, ry, phi, t1, dt);
  t.back() = m.aplicar(x2, y2);  // the exact end, not one rounded through the angle
}

void bezier(TrazoMm& t, const PuntoMm* p, int grado, const Aplanado& ap) {
  // n equal steps of the parameter keep the chord error below max|B''| / (8 n^2).
  double dd = 0;
  for (int k = 0; k + 2 <= grado; ++k)
    dd = std::max(dd, std::hypot(p[k].x - 2 * p[k + 1].x + p[k + 2].x, p[k].y - 2 * p[k + 1].y + p[k + 2].y));
  dd *= grado * (grado - 1);
  const double nd = std::ceil(std::sqrt(dd / (8 * ap.tolerancia)));
  if (!std::isfinite(nd)) throw ErrorImportacion("una curva con coordenadas no finitas");
  if (nd > static_cast<double>(kMaximoPuntosCurva))
    throw ErrorImportacion("una curva pasaría de " + std::to_string(kMaximoPuntosCurva) + " puntos");
  const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(nd));
  ap.contador.sumar(n);
  for (int64_t k = 1; k <= n; ++k) {
    const double u = static_cast<double>(k) / static_cast<double>(n), v = 1 - u;
    if (grado == 2) {
      t.push_back({v * v * p[0].x + 2 * v * u * p[1].x + u * u * p[2].x,
                   v * v * p[0].y + 2 * v * u * p[1].y + u * u * p[2].y});
    } else {
      const double a = v * v * v, b = 3 * v * v * u, c = 3 * v * u * u, e = u * u * u;
      t.push_back({a * p[0].x + b * p[1].x + c * p[2].x + e * p[3].x,
                   a * p[0].y + b * p[1].y + c * p[2].y + e * p[3].y});
    }
  }
}

namespace {

// How many numbers each command takes, in upper case; arcs take two flags
// as their fourth and fifth.
int argumentos(char orden) {
  switch (orden) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

class TrazadorRuta {
 public:
  TrazadorRuta(const Matriz& m, const Aplanado& ap, std::vector<Subtrazo>& salida, std::vector<Vertice>* vertices)
      : m_(m), ap_(ap), salida_(salida), vertices_(vertices) {}

  // One command with its numbers already read (relative ones not yet added).
  void orden(char o, const double* v) {
    const bool rel = std::islower(static_cast<unsigned char>(o));
    const char mayus = static_cast<char>(std::toupper(static_cast<unsigned char>(o)));
    const double bx = rel ? x_ : 0, by = rel ? y_ : 0;
    switch (mayus) {
      case 'M': irA(bx + v[0], by + v[1]); break;
      case 'L': linea(bx + v[0], by + v[1]); break;
      case 'H': linea(bx + v[0], y_); break;
      case 'V': linea(x_, by + v[0]); break;
      case 'C': cubica({bx + v[0], by + v[1]}, {bx + v[2], by + v[3]}, {bx + v[4], by + v[5]}); break;
      case 'S': cubica(reflejo("CS"), {bx + v[0], by + v[1]}, {bx + v[2], by + v[3]}); break;
      case 'Q': cuadratica({bx + v[0], by + v[1]}, {bx + v[2], by + v[3]}); break;
      case 'T': cuadratica(reflejo("QT"), {bx + v[0], by + v[1]}); break;
      case 'A': arco(v, bx + v[5], by + v[6]); break;
      case 'Z': cerrar(); break;
    }
    anterior_ = mayus;
  }

  // A lone move draws nothing, as on a screen: no dot is plunged for it.
  void terminar() {
    if (t_.puntos.size() > 1) salida_.push_back(std::move(t_));
    t_ = {};
  }

 private:
  void empezar() {
    if (t_.puntos.empty()) {
      t_.puntos.push_back(m_.aplicar(x_, y_));
      ap_.contador.sumar(1);
    }
  }
  // --- vertices for markers: where each command ends, the directions in
  // and out of it (user units) ---
  static double direccion(double x0, double y0, double x1, double y1) {
    return x0 == x1 && y0 == y1 ? NAN : std::atan2(y1 - y0, x1 - x0);
  }
  void anotarVertice(double x, double y, double salidaAnterior, double entrada) {
    if (!vertices_) return;
    if (!vertices_->empty() && std::isnan(vertices_->back().salida)) vertices_->back().salida = salidaAnterior;
    vertices_->push_back({x, y, entrada, NAN});
  }
  // The first of several candidate directions that is defined.
  static double primera(std::initializer_list<double> d) {
    for (double v : d)
      if (!std::isnan(v)) return v;
    return NAN;
  }

  void irA(double x, double y) {
    terminar();
    x_ = x0_ = x;
    y_ = y0_ = y;
    empezar();
    if (vertices_) {
      vertices_->push_back({x, y, NAN, NAN});
      inicioSubtrazo_ = vertices_->size() - 1;
    }
  }
  void linea(double x, double y) {
    const double d = direccion(x_, y_, x, y);
    anotarVertice(x, y, d, d);
    empezar();
    x_ = x;
    y_ = y;
    t_.puntos.push_back(m_.aplicar(x_, y_));
    ap_.contador.sumar(1);
  }
  // The first control point of S or T: the last one's reflection about the
  // current point when the last command was of the same family, otherwise
  // the current point itself.
  PuntoMm reflejo(const char familia[2]) const {
    if (anterior_ == familia[0] || anterior_ == familia[1]) return {2 * x_ - cx_, 2 * y_ - cy_};
    return {x_, y_};
  }
  void cubica(PuntoMm c1, PuntoMm c2, PuntoMm fin) {
    anotarVertice(
        fin.x, fin.y,
        primera({direccion(x_, y_, c1.x, c1.y), direccion(x_, y_, c2.x, c2.y), direccion(x_, y_, fin.x, fin.y)}),
        primera({direccion(c2.x, c2.y, fin.x, fin.y), direccion(c1.x, c1.y, fin.x, fin.y),
                 direccion(x_, y_, fin.x, fin.y)}));
    empezar();
    const PuntoMm p[4] = {m_.aplicar(x_, y_), m_.aplicar(c1.x, c1.y), m_.aplicar(c2.x, c2.y),
                          m_.aplicar(fin.x, fin.y)};
    bezier(t_.puntos, p, 3, ap_);
    llegar(c2, fin);
  }
  void cuadratica(PuntoMm c1, PuntoMm fin) {
    anotarVertice(fin.x, fin.y, primera({direccion(x_, y_, c1.x, c1.y), direccion(x_, y_, fin.x, fin.y)}),
                  primera({direccion(c1.x, c1.y, fin.x, fin.y), direccion(x_, y_, fin.x, fin.y)}));
    empezar();
    const PuntoMm p[3] = {m_.aplicar(x_, y_), m_.aplicar(c1.x, c1.y), m_.aplicar(fin.x, fin.y)};
    bezier(t_.puntos, p, 2, ap_);
    llegar(c1, fin);
  }
  void llegar(PuntoMm control, PuntoMm fin) {
    cx_ = control.x;
    cy_ = control.y;
    x_ = fin.x;
    y_ = fin.y;
  }
  void arco(const double* v, double x, double y) {
    empezar();
    const size_t antes = t_.puntos.size();
    arcoExtremos(t_.puntos, m_, ap_, std::fabs(v[0]), std::fabs(v[1]), v[2] * M_PI / 180, v[3] != 0, v[4] != 0,
                 x_, y_, x, y);
    if (vertices_) {
      // The arc's directions from its first and last chords, back in user units.
      const TrazoMm& t = t_.puntos;
      const size_t n = t.size();
      if (n > antes)
        anotarVertice(x, y, direccionUsuario(t[antes - 1], t[antes]), direccionUsuario(t[n - 2], t[n - 1]));
    }
    x_ = x;
    y_ = y;
  }
  double direccionUsuario(PuntoMm a, PuntoMm b) const {
    const double det = m_.a * m_.d - m_.b * m_.c;
    if (det == 0) return NAN;
    const double dx = b.x - a.x, dy = b.y - a.y;
    return direccion(0, 0, (m_.d * dx - m_.c * dy) / det, (-m_.b * dx + m_.a * dy) / det);
  }
  void cerrar() {
    if (!t_.puntos.empty() && (x_ != x0_ || y_ != y0_)) linea(x0_, y0_);
    // The closing vertex joins the last segment to the first.
    if (vertices_ && inicioSubtrazo_ < vertices_->size() && vertices_->size() - inicioSubtrazo_ > 1) {
      Vertice& primero = (*vertices_)[inicioSubtrazo_];
      Vertice& ultimo = vertices_->back();
      ultimo.salida = primero.salida;
      primero.entrada = ultimo.entrada;
    }
    t_.cerrado = !t_.puntos.empty();
    terminar();
    // A new subpath after Z starts where the closed one started.
    x_ = x0_;
    y_ = y0_;
  }

  const Matriz& m_;
  const Aplanado& ap_;
  std::vector<Subtrazo>& salida_;
  std::vector<Vertice>* vertices_;
  size_t inicioSubtrazo_ = 0;
  Subtrazo t_;
  double x_ = 0, y_ = 0, x0_ = 0, y0_ = 0;  // current point and subpath start (user units)
  double cx_ = 0, cy_ = 0;                  // last control point, for S and T
  char anterior_ = 0;
};

std::string cerca(const char* que, size_t donde) {
  return std::string(que) + " cerca del carácter " + std::to_string(donde);
}

}  // namespace

std::string leerRuta(std::string_view datos, const Matriz& m, const Aplanado& ap, std::vector<Subtrazo>& salida,
                     std::vector<Vertice>* vertices) {
  Numeros n(datos);
  TrazadorRuta ruta(m, ap, salida, vertices);
  std::string error;
  char orden = 0;
  while (!n.fin()) {
    const char c = n.mirar();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      n.tomar();
      if (argumentos(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) < 0) {
        error = std::string("orden de trayecto desconocida '") + c + "'";
        break;
      }
      if (orden == 0 && c != 'M' && c != 'm') {
        error = "los datos de trayecto no empiezan con M";
        break;
      }
      orden = c;
    } else if (orden == 0) {
      error = "los datos de trayecto no empiezan con una orden";
      break;
    } else if (orden == 'Z' || orden == 'z') {
      error = cerca("números tras Z", n.posicion());
      break;
    }
    const char mayus = static_cast<char>(std::toupper(static_cast<unsigned char>(orden)));
    double v[7];
    const int k = argumentos(mayus);
    bool leido = true;
    for (int i = 0; i < k && leido; ++i) {
      bool b = false;
      leido = mayus == 'A' && (i == 3 || i == 4) ? (n.bandera(b) ? (v[i] = b, true) : false) : n.numero(v[i]);
    }
    if (!leido) {
      error = cerca("datos de trayecto ilegibles", n.posicion());
      break;
    }
    ruta.orden(orden, v);
    // Further pairs after a move are lines; a Z takes no numbers.
    if (mayus == 'M') orden = orden == 'm' ? 'l' : 'L';
  }
  ruta.terminar();
  return error;
}

}  // namespace velmora::svg
