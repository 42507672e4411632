// Hatch fills checked against the fill rules themselves: a brute-force
// winding count of each ring says what is inside.
#include "import/relleno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/construccion_prueba.h"
#include "import/conversion.h"
#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using Anillos = std::vector<TrazoMm>;

TrazoMm anillo(std::initializer_list<std::pair<double, double>> p) {
  TrazoMm t;
  for (auto [x, y] : p) t.push_back({x, y});
  return t;
}

// Brute force: the rings' winding round p, by each ring's signed crossings of
// a ray to the right.
bool dentroPorRegla(const Anillos& a, double x, double y, ReglaRelleno regla) {
  int w = 0, cruces = 0;
  for (const TrazoMm& r : a)
    for (size_t i = 0; i < r.size(); ++i) {
      const PuntoMm p = r[i], q = r[(i + 1) % r.size()];
      if ((p.y <= y) == (q.y <= y)) continue;
      const double cx = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
      if (cx <= x) continue;
      ++cruces;
      w += q.y > p.y ? 1 : -1;
    }
  return regla == ReglaRelleno::NoCero ? w != 0 : cruces % 2 == 1;
}

double distanciaSegmento(double x, double y, PuntoMm a, PuntoMm b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

double distanciaBorde(const Anillos& a, double x, double y) {
  double d = INFINITY;
  for (const TrazoMm& r : a)
    for (size_t i = 0; i < r.size(); ++i) d = std::min(d, distanciaSegmento(x, y, r[i], r[(i + 1) % r.size()]));
  return d;
}

std::vector<TrazoMm> hacer(const Anillos& a, ReglaRelleno regla, Sombreado s) {
  ContadorPuntos puntos;
  Presupuesto trabajo;
  return sombrear(a, regla, s, puntos, trabajo);
}

struct FiguraRelleno {
  const char* nombre;
  Anillos anillos;
};

// Lopsided on purpose: no figure is as wide as it is high.
std::vector<FiguraRelleno> figuras() {
  std::vector<FiguraRelleno> f;
  // A hole wound the other way.
  f.push_back({"hueco", {anillo({{0, 0}, {60, 0}, {60, 8}, {0, 8}}), anillo({{20, 2}, {20, 6}, {40, 6}, {40, 2}})}});
  // The inner square wound the same way: filled by non-zero only.
  f.push_back({"anidados", {anillo({{0, 0}, {30, 0}, {30, 18}, {0, 18}}), anillo({{10, 5}, {20, 5}, {20, 13}, {10, 13}})}});
  // A star that crosses itself: its middle filled by non-zero only.
  Anillos estrella(1);
  for (int k = 0; k < 5; ++k) {
    const double a = M_PI / 2 + k * 4 * M_PI / 5;
    estrella[0].push_back({20 + 20 * std::cos(a), 12 + 12 * std::sin(a)});
  }
  f.push_back({"estrella", estrella});
  // Concave, its arms the height of the whole.
  f.push_back({"u", {anillo({{0, 0}, {30, 0}, {30, 20}, {22, 20}, {22, 4}, {8, 4}, {8, 20}, {0, 20}})}});
  return f;
}

// Every stroke inside by the rule (or on an edge, a join along it), the
// strokes along the direction on the grid of lines, every point inside
// away from the edges within half a spacing of a stroke, and no stroke
// nearer a point outside than the edge is.
void comprobar(const Anillos& anillos, ReglaRelleno regla, double angulo, double espacio) {
  const auto t = hacer(anillos, regla, {espacio, angulo, false});
  const double dx = std::cos(angulo * M_PI / 180), dy = std::sin(angulo * M_PI / 180);
  for (const TrazoMm& r : t) {
    ASSERT_GE(r.size(), 2u);
    for (size_t i = 1; i < r.size(); ++i) {
      const PuntoMm a = r[i - 1], b = r[i];
      for (int k = 1; k < 40; ++k) {
        const double x = a.x + (b.x - a.x) * k / 40, y = a.y + (b.y - a.y) * k / 40;
        ASSERT_TRUE(dentroPorRegla(anillos, x, y, regla) || distanciaBorde(anillos, x, y) < 1e-7)
            << "(" << x << ", " << y << ")";
      }
      const double ux = b.x - a.x, uy = b.y - a.y;
      if (std::fabs(ux * dy - uy * dx) < 1e-9 * std::hypot(ux, uy)) {
        const double desfase = (-a.x * dy + a.y * dx) / espacio - 0.5;
        EXPECT_NEAR(desfase, std::round(desfase), 1e-6);
      }
    }
  }
  for (double x = 0.15; x < 60; x += 0.7)
    for (double y = 0.15; y < 24; y += 0.7) {
      const double borde = distanciaBorde(anillos, x, y);
      if (borde < espacio) continue;
      double cerca = INFINITY;
      for (const TrazoMm& r : t)
        for (size_t i = 1; i < r.size(); ++i) cerca = std::min(cerca, distanciaSegmento(x, y, r[i - 1], r[i]));
      if (dentroPorRegla(anillos, x, y, regla))
        ASSERT_LE(cerca, espacio / 2 + 1e-9) << "(" << x << ", " << y << ") sin rellenar";
      else
        ASSERT_GE(cerca, borde - 1e-9) << "(" << x << ", " << y << ") rellenado";
    }
}

TEST(Relleno, CadaTrazoQuedaDentroYLaFiguraQuedaCubierta) {
  for (const FiguraRelleno& f : figuras())
    for (ReglaRelleno regla : {ReglaRelleno::NoCero, ReglaRelleno::ParImpar})
      for (double angulo : {0.0, 45.0, 90.0, 30.0, -60.0, 137.0})
        for (double espacio : {0.5, 1.3}) {
          SCOPED_TRACE(std::string(f.nombre) + (regla == ReglaRelleno::NoCero ? " no cero " : " par impar ") +
                       std::to_string(angulo) + "° " + std::to_string(espacio) + " mm");
          ASSERT_FALSE(hacer(f.anillos, regla, {espacio, angulo, false}).empty());
          comprobar(f.anillos, regla, angulo, espacio);
        }
}

TEST(Relleno, AnillosAlAzarQueSeCruzanYTocanLasLineas) {
  // Corners on a quarter-millimetre grid: on the lines of an unturned
  // hatch at 0.5 mm, on one another's edges, rings crossing themselves.
  std::mt19937 g(3);
  std::uniform_int_distribution<int> coordenada(0, 80), lados(3, 9);
  for (int caso = 0; caso < 80; ++caso) {
    Anillos a(1 + caso % 3);
    for (TrazoMm& r : a)
      for (int i = lados(g); i > 0; --i) r.push_back({coordenada(g) * 0.25 * 3, coordenada(g) * 0.25});
    const ReglaRelleno regla = caso % 2 ? ReglaRelleno::ParImpar : ReglaRelleno::NoCero;
    SCOPED_TRACE(caso);
    comprobar(a, regla, caso % 3 == 0 ? 0 : caso * 17.0, 0.5);
  }
}

TEST(Relleno, LasReglasDifierenDondeLosAnillosSeSolapan) {
  for (const FiguraRelleno& f : figuras()) {
    if (std::string(f.nombre) != "anidados" && std::string(f.nombre) != "estrella") continue;
    SCOPED_TRACE(f.nombre);
    auto largo = [](const std::vector<TrazoMm>& t) {
      double l = 0;
      for (const TrazoMm& r : t)
        for (size_t i = 1; i < r.size(); ++i) l += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
      return l;
    };
    EXPECT_GT(largo(hacer(f.anillos, ReglaRelleno::NoCero, {})), largo(hacer(f.anillos, ReglaRelleno::ParImpar, {})) + 50);
  }
}

TEST(Relleno, LasLineasSeUnenSoloPorDentro) {
  // A convex shape is one stroke; the U's arms can be joined only below its
  // notch, so it takes more strokes, none crossing the notch (checked above).
  const Anillos rectangulo{anillo({{0, 0}, {40, 0}, {40, 7}, {0, 7}})};
  for (double angulo : {0.0, 45.0, 90.0, 10.0})
    EXPECT_EQ(hacer(rectangulo, ReglaRelleno::NoCero, {0.5, angulo, false}).size(), 1u) << angulo;
  const Anillos u = figuras()[3].anillos;
  const auto t = hacer(u, ReglaRelleno::ParImpar, {0.5, 0, false});
  EXPECT_GE(t.size(), 2u);
  EXPECT_LE(t.size(), 4u);
}

TEST(Relleno, CruzadoAnadeLaDireccionPerpendicular) {
  const Anillos a{anillo({{0, 0}, {40, 0}, {40, 7}, {0, 7}})};
  auto direcciones = [](const std::vector<TrazoMm>& t) {
    std::vector<double> d;
    for (const TrazoMm& r : t)
      for (size_t i = 1; i < r.size(); ++i) {
        double g = std::atan2(r[i].y - r[i - 1].y, r[i].x - r[i - 1].x) * 180 / M_PI;
        g = std::fmod(g + 360, 180);
        for (double buscada : {30, 120})
          if (std::fabs(g - buscada) < 1e-6 && std::find(d.begin(), d.end(), buscada) == d.end()) d.push_back(buscada);
      }
    std::sort(d.begin(), d.end());
    return d;
  };
  EXPECT_EQ(direcciones(hacer(a, ReglaRelleno::NoCero, {1, 30, false})), std::vector<double>{30});
  EXPECT_EQ(direcciones(hacer(a, ReglaRelleno::NoCero, {1, 30, true})), (std::vector<double>{30, 120}));
}

TEST(Relleno, UnRellenoDesmedidoSeRechazaYUnaParadaLoDetiene) {
  const Anillos enorme{anillo({{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}})};
  EXPECT_THROW(hacer(enorme, ReglaRelleno::NoCero, {1e-4, 45, false}), ErrorImportacion);
  EXPECT_THROW(hacer(enorme, ReglaRelleno::NoCero, {1e-12, 45, false}), ErrorImportacion);
  const Anillos lejos{anillo({{1e20, 1e20}, {2e20, 1e20}, {2e20, 2e20}, {1e20, 2e20}})};
  EXPECT_THROW(hacer(lejos, ReglaRelleno::NoCero, {0.5, 45, false}), ErrorImportacion);
  pedirInterrupcion();
  try {
    hacer(figuras()[0].anillos, ReglaRelleno::NoCero, {});
    ADD_FAILURE() << "no se detuvo";
  } catch (const ErrorImportacion& e) {
    EXPECT_EQ(e.tipo(), ErrorImportacion::Tipo::Interrumpida);
  }
  olvidarInterrupcion();
}

TEST(Relleno, LoQueNoEncierraNadaOSeSaleDeLosNumerosNoSeRellena) {
  for (const Anillos& a : {Anillos{}, Anillos{anillo({{0, 0}, {10, 10}})}, Anillos{anillo({{0, 0}, {10, 0}, {20, 0}})},
                           Anillos{anillo({{0, 0}, {10, 0}, {10, NAN}})},
                           Anillos{anillo({{1.5e308, 1.5e308}, {1.6e308, 1.5e308}, {1.6e308, 1.6e308}})}})
    EXPECT_TRUE(hacer(a, ReglaRelleno::NoCero, {}).empty());
}

}  // namespace
}  // namespace velmora

// --- through the SVG reader and the whole conversion ---

namespace velmora {
namespace {

// Only DejaVu fonts, whatever the machine has installed.
const bool fuentesDePrueba = [] { return setenv("FONTCONFIG_FILE", VELMORA_FUENTES_PRUEBA, 1) == 0; }();

std::string pagina(const std::string& cuerpo) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"100mm\" viewBox=\"0 0 200 100\">" +
         cuerpo + "</svg>";
}

std::vector<TrazoMm> leerCon(const std::string& svg, std::optional<Sombreado> s, TextoSvg texto = TextoSvg::Contorno) {
  EXPECT_TRUE(fuentesDePrueba);
  OpcionesLectura op;
  op.relleno = s;
  op.texto = texto;
  return leerSvg(pagina(svg), op).grupos.at(0).trazos;
}

TEST(RellenoSvg, SoloLoQueSeRellenaYLoQueSeVe) {
  struct Caso {
    const char* svg;
    bool sombreado;
  };
  const Caso casos[] = {
      {"<rect x='10' y='10' width='40' height='12'/>", true},  // filled black unless told
      {"<rect x='10' y='10' width='40' height='12' fill='none' stroke='black'/>", false},
      {"<rect x='10' y='10' width='40' height='12' style='fill:none' stroke='black'/>", false},
      {"<rect x='10' y='10' width='40' height='12' fill='#c00' fill-opacity='0'/>", false},
      {"<g fill='none'><rect x='10' y='10' width='40' height='12' stroke='black'/></g>", false},
      {"<g fill='none'><rect x='10' y='10' width='40' height='12' fill='url(#degradado)'/></g>", true},
      {"<g fill='none'><g fill='inherit'><circle cx='30' cy='30' r='9'/></g></g>", false},
      {"<polyline points='10,10 50,10 30,40' fill='blue'/>", true},  // closed for its fill
      {"<line x1='10' y1='10' x2='50' y2='40' stroke='black'/>", false},
      {"<rect x='10' y='10' width='40' height='12' visibility='hidden'/>", false},
      {"<text x='10' y='50' font-size='20' font-family='DejaVu Sans'>Ho</text>", true},
      {"<rect x='10' y='10' width='40' height='12' opacity='0'/>", false},
      {"<rect x='0' y='0' width='200' height='100' fill='#fff'/>", false},  // the page's background
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.svg);
    const auto sin = leerCon(c.svg, std::nullopt), con = leerCon(c.svg, Sombreado{});
    EXPECT_EQ(con.size() > sin.size(), c.sombreado);
    // The outline is kept: what is drawn without fills comes first, as it was.
    ASSERT_GE(con.size(), sin.size());
    for (size_t i = 0; i < sin.size(); ++i) EXPECT_EQ(con[i].size(), sin[i].size());
  }
  // Single-stroke text has no area to fill.
  const char* texto = "<text x='10' y='50' font-size='20'>Ho</text>";
  EXPECT_EQ(leerCon(texto, Sombreado{}, TextoSvg::Trazo).size(), leerCon(texto, std::nullopt, TextoSvg::Trazo).size());
}

TEST(RellenoSvg, ConPlumasPorColorElRellenoVaEnLaPlumaDeSuColor) {
  OpcionesLectura op;
  op.relleno = Sombreado{};
  op.plumas = PlumasSvg::Color;
  const DibujoMm d = leerSvg(pagina("<rect x='10' y='10' width='40' height='12' fill='#c00' stroke='#00f'/>"), op);
  ASSERT_EQ(d.grupos.size(), 2u);
  EXPECT_EQ(d.grupos[0].trazos.size(), 1u);  // the outline, in the stroke's pen
  EXPECT_GE(d.grupos[1].trazos.size(), 1u);
  EXPECT_EQ(d.grupos[1].nombre, "pluma 2 #cc0000");
}

// Page points of the strokes the fill adds (those after the outlines).
std::vector<PuntoMm> puntosDelRelleno(const std::string& svg, std::optional<Sombreado> s = Sombreado{}) {
  const auto sin = leerCon(svg, std::nullopt), con = leerCon(svg, s);
  std::vector<PuntoMm> r;
  for (size_t i = sin.size(); i < con.size(); ++i)
    for (size_t k = 1; k < con[i].size(); ++k)
      for (int j = 0; j <= 10; ++j)
        r.push_back({con[i][k - 1].x + (con[i][k].x - con[i][k - 1].x) * j / 10,
                     con[i][k - 1].y + (con[i][k].y - con[i][k - 1].y) * j / 10});
  return r;
}

TEST(RellenoSvg, LaReglaDelArchivoYLosRecortesEnVigor) {
  // Two squares wound the same way: the inner one (page y 60..80) filled by
  // non-zero only.
  const std::string cuadros = "<path d='M10,10 h60 v40 h-60 z M30,20 h20 v20 h-20 z'";
  auto enElInterior = [](const std::vector<PuntoMm>& p) {
    return std::count_if(p.begin(), p.end(), [](PuntoMm q) { return q.x > 31 && q.x < 49 && q.y > 61 && q.y < 79; });
  };
  EXPECT_GT(enElInterior(puntosDelRelleno(cuadros + "/>")), 100);
  EXPECT_EQ(enElInterior(puntosDelRelleno(cuadros + " fill-rule='evenodd'/>")), 0);
  EXPECT_EQ(enElInterior(puntosDelRelleno("<g style='fill-rule:evenodd'>" + cuadros + "/></g>")), 0);
  // A clip path and the page cut the fill as they cut the outline.
  const auto recortado = puntosDelRelleno(
      "<clipPath id='c'><circle cx='40' cy='30' r='15'/></clipPath>"
      "<rect x='0' y='0' width='100' height='60' clip-path='url(#c)'/>"
      "<rect x='180' y='80' width='60' height='60'/>");
  ASSERT_FALSE(recortado.empty());
  for (const PuntoMm& p : recortado) {
    const bool enCirculo = std::hypot(p.x - 40, p.y - 70) <= 15 + 1e-6;
    const bool enPagina = p.x >= 180 - 1e-9 && p.x <= 200 + 1e-9 && p.y >= -1e-9 && p.y <= 20 + 1e-9;
    ASSERT_TRUE(enCirculo || enPagina) << "(" << p.x << ", " << p.y << ")";
  }
}

// The hatch as the machine draws it: its long strokes' direction on the
// table and the distance between neighbours, in X units; `yPorX` is the Y
// axis's units for one of X.
struct Rayado {
  double angulo = NAN;      // degrees, 0..180
  double separacion = NAN;  // between neighbouring strokes
};

Rayado rayadoDelPrograma(const std::string& programa, double yPorX) {
  struct SegmentoRayado {
    double x0, y0, x1, y1;
    int grados;  // its direction, to the degree
  };
  std::vector<SegmentoRayado> largos;
  std::map<int, int> veces;
  for (const auto& [x0, y0, x1, y1] : prueba::segmentosPrograma(programa)) {
    SegmentoRayado t{double(x0), double(y0) / yPorX, double(x1), double(y1) / yPorX, 0};
    if (std::hypot(t.x1 - t.x0, t.y1 - t.y0) <= 120) continue;
    t.grados = int(std::lround(std::fmod(std::atan2(t.y1 - t.y0, t.x1 - t.x0) * 180 / M_PI + 360, 180))) % 180;
    ++veces[t.grados];
    largos.push_back(t);
  }
  Rayado r;
  if (largos.empty()) return r;
  // The commonest direction is the hatch's.
  const int g = std::max_element(veces.begin(), veces.end(), [](auto a, auto b) { return a.second < b.second; })->first;
  r.angulo = g;
  const double nx = -std::sin(g * M_PI / 180), ny = std::cos(g * M_PI / 180);
  std::vector<double> desfases;
  for (const SegmentoRayado& t : largos)
    if (t.grados == g) desfases.push_back((t.x0 + t.x1) / 2 * nx + (t.y0 + t.y1) / 2 * ny);
  std::sort(desfases.begin(), desfases.end());
  std::vector<double> pasos;
  for (size_t i = 1; i < desfases.size(); ++i)
    if (desfases[i] - desfases[i - 1] > 5) pasos.push_back(desfases[i] - desfases[i - 1]);
  if (!pasos.empty()) r.separacion = pasos[pasos.size() / 2];
  return r;
}

TEST(RellenoConversion, EspacioYAnguloSonLosDeLaMaquina) {
  // A lopsided shape; 40 units a millimetre in X, so 1 mm is 40 units,
  // and a machine whose Y takes other units for a millimetre.
  const std::string svg = pagina("<rect x='10' y='10' width='60' height='25'/>");
  struct Caso {
    double angulo;
    int rotacion;
    char espejo;
    bool ajustar;
    double porMmY;
  };
  const Caso casos[] = {{0, 0, 0, false, 40},    {30, 0, 0, false, 40},   {30, 90, 0, false, 40},
                        {30, 0, 'x', false, 40}, {120, 270, 'y', false, 40}, {30, 0, 0, true, 40},
                        {60, 90, 'x', true, 40}, {30, 0, 0, false, 100},  {150, 90, 0, true, 25}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.angulo) + "° giro " + std::to_string(c.rotacion) + " espejo " +
                 (c.espejo ? std::string(1, c.espejo) : "-") + (c.ajustar ? " ajustado" : "") + " Y " +
                 std::to_string(c.porMmY));
    OpcionesImportacion op;
    op.formato = Formato::Svg;
    op.relleno = Sombreado{1, c.angulo, false};
    op.colocacion.rotacion = c.rotacion;
    op.colocacion.espejo = c.espejo;
    if (c.porMmY != 40) op.colocacion.unidadesPorMmY = c.porMmY;
    if (c.ajustar) {
      op.colocacion.ajustar = true;
      op.colocacion.ajuste = TamanoU{6000, 6000};  // 2.5 times the drawing
    }
    const Conversion conv = Convertir(svg, "a.svg", op);
    const Rayado r = rayadoDelPrograma(conv.programa.partes.at(0), c.porMmY / 40);
    EXPECT_NEAR(r.angulo, c.angulo, 1);
    EXPECT_NEAR(r.separacion, 40, 1.5);
  }
  {
    // A board's bottom side is mirrored as --mirror x mirrors it.
    SCOPED_TRACE("cara de abajo");
    OpcionesImportacion op;
    op.formato = Formato::Svg;
    op.relleno = Sombreado{1, 30, false};
    op.cara.abajo = op.cara.dada = true;
    const Rayado r = rayadoDelPrograma(Convertir(svg, "a.svg", op).programa.partes.at(0), 1);
    EXPECT_NEAR(r.angulo, 30, 1);
    EXPECT_NEAR(r.separacion, 40, 1.5);
  }
  // Without --fill the program is the one made before fills existed; a
  // format with no fills says --fill does nothing to it.
  OpcionesImportacion op;
  op.formato = Formato::Svg;
  const std::string sin = Convertir(svg, "a.svg", op).programa.partes.at(0);
  EXPECT_EQ(std::count(sin.begin(), sin.end(), '\n'), 7);
  op.formato = Formato::Hpgl;
  op.relleno = Sombreado{};
  const Conversion hpgl = Convertir("IN;PU0,0;PD400,0,400,400,0,0;", "a.plt", op);
  EXPECT_NE(std::find(hpgl.avisos.begin(), hpgl.avisos.end(), "--fill solo rellena las figuras de un SVG"),
            hpgl.avisos.end());
}

}  // namespace
}  // namespace velmora
