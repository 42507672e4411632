// HPGL drawing: the pen's moves and segments through the scaling (IP, SC),
// the rotation (RO) and the window (IW), pens, arcs, circles and rectangles,
// and the polygon buffer (PM, EP, FP).
#include <algorithm>
#include <cmath>

#include "import/lector_hpgl_interno.h"

namespace velmora::hpgl {
namespace {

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

}  // namespace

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

}  // namespace velmora::hpgl
