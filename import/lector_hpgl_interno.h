// The HPGL reader's pieces, shared by its files: plotter units and points,
// the polygon buffer's vertices, and the reader itself.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/hershey.h"
#include "import/lectores.h"

namespace velmora::hpgl {

constexpr double kUnidadesPorMm = 40;
// A label longer than this, or one whose terminator never comes, ends here.
constexpr size_t kMaximoEtiqueta = 1000;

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

}  // namespace velmora::hpgl
