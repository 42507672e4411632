// The SVG reader's inner pieces, shared by its files: the affine map of user
// units to page millimetres, the number scanner of attributes, lengths and
// aspect rules, path data, and the clipping of runs.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "import/fuentes.h"
#include "import/lectores.h"
#include "import/modelo.h"
#include "import/presupuesto.h"

namespace velmora::svg {

inline constexpr double kMmPorPx = 25.4 / 96;

struct Matriz {
  // x' = a x + c y + e, y' = b x + d y + f
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Matriz por(const Matriz& o) const {  // this after o: this * o
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  PuntoMm aplicar(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // The largest stretch of a unit length: the larger singular value.
  double escalaMaxima() const {
    const double s1 = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double r = std::sqrt(std::max(0.0, s1 * s1 / 4 - det * det));
    return std::sqrt(s1 / 2 + r);
  }
  // The mean stretch of a length along no particular direction.
  double escalaMedia() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

inline Matriz traslacion(double x, double y) { return {1, 0, 0, 1, x, y}; }

bool esBlanco(char c);
std::string recortar(std::string_view s);

// Numbers of path data, point lists and transforms: "-.5.5" is two numbers,
// exponents allowed.
class Numeros {
 public:
  explicit Numeros(std::string_view s) : s_(s) {}
  void blancos() {
    while (i_ < s_.size() && esBlanco(s_[i_])) ++i_;
  }
  bool fin() {
    blancos();
    return i_ >= s_.size();
  }
  char mirar() {
    blancos();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  char tomar() { return s_[i_++]; }
  bool numero(double& v);
  // An arc flag: a single 0 or 1, which may run into the next number.
  bool bandera(bool& v);
  size_t posicion() const { return i_; }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// --- lengths, viewBoxes, aspect, transforms ---

// A length as written: a number and its unit ("" for user units, "%" for a
// share of the viewport).
struct Longitud {
  double valor = 0;
  std::string unidad;
  bool porcentaje() const { return unidad == "%"; }
};
std::optional<Longitud> leerLongitud(std::string_view texto);
// Millimetres of an absolute length; nothing for %, em, ex and unknown units.
std::optional<double> longitudAbsolutaMm(const Longitud& l);
// User units (px) of a length, a percentage taken of `referencia`; em and
// ex of the default 16 px font.
std::optional<double> longitudUsuario(const Longitud& l, double referencia);

struct ViewBox {
  double x = 0, y = 0, ancho = 0, alto = 0;
};
std::optional<ViewBox> leerViewBox(std::string_view texto);

// preserveAspectRatio: where the viewBox sits in its viewport (0, 0.5 or 1
// of the free room on each axis), and whether it fills the viewport
// (slice) or fits inside it (meet); `estirar` for "none".
struct Aspecto {
  double alineaX = 0.5, alineaY = 0.5;
  bool estirar = false, cortar = false;
};
Aspecto leerAspecto(std::string_view texto);
// The map of a viewBox into a viewport of `ancho` x `alto` user units at
// the origin.
Matriz mapaViewBox(const ViewBox& vb, const Aspecto& a, double ancho, double alto);

// A transform attribute; nothing when it does not read.
std::optional<Matriz> leerTransformacion(std::string_view texto);

// --- path data and curves ---

// A run of a path in page millimetres; `cerrado` when it ended with Z.
struct Subtrazo {
  TrazoMm puntos;
  bool cerrado = false;
};

// Flattening of curves: the chord error allowed (mm), and the count every
// point goes through.
struct Aplanado {
  double tolerancia;
  ContadorPuntos& contador;
};

// Chords of an elliptical arc about (cx, cy), radii rx, ry, axes rotated by
// phi, from angle t0 through dt (radians), in user units; appended to `t`
// through `m`, its first point left out.
void arcoElipse(TrazoMm& t, const Matriz& m, const Aplanado& ap, double cx, double cy, double rx, double ry,
                double phi, double t0, double dt);
// An arc given by its ends (path data's form), to its centre form, then
// chords; the last point is the exact end.
void arcoExtremos(TrazoMm& t, const Matriz& m, const Aplanado& ap, double rx, double ry, double phi,
                  bool grande, bool positivo, double x1, double y1, double x2, double y2);
// A Bézier curve of degree 2 or 3 in page coordinates, as chords; its first
// point left out.
void bezier(TrazoMm& t, const PuntoMm* p, int grado, const Aplanado& ap);

// Path data into runs. Drawing stops at the first error, as renderers stop:
// what came before it stays in `salida`, and the cause is returned ("" when
// the data read to its end).
// A vertex of a path for markers: where a command ends, in user units, with
// the directions (radians) of the segments into and out of it; NaN where
// there is none.
struct Vertice {
  double x = 0, y = 0;
  double entrada = NAN, salida = NAN;
};

std::string leerRuta(std::string_view datos, const Matriz& m, const Aplanado& ap, std::vector<Subtrazo>& salida,
                     std::vector<Vertice>* vertices = nullptr);

// --- clipping and dashes ---

// A convex polygon's corners in order (either sense). A run keeps the parts
// inside it, its boundary included.
std::vector<TrazoMm> recortarConvexo(const TrazoMm& t, const std::vector<PuntoMm>& poligono);

// Thrown by a region's operations when its coordinates cannot be worked
// with: not finite, or so large that nothing of the page could be told
// apart in them.
struct RegionIncalculable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A region of the page (a clip path, a mask): the union of shapes, each
// filled by its own rule over all its rings (a self-crossing ring is read
// as renderers read it, by its winding), cut down by the regions it is
// intersected with. Runs keep what lies inside, its boundary included.
// Building is linear in its edges; the edges are bucketed in a grid, so
// that cutting a segment looks only at the edges near it.
class Region {
 public:
  Region();
  ~Region();
  Region(Region&&) noexcept;
  Region& operator=(Region&&) noexcept;
  // One shape's closed runs, filled by even-odd or by nonzero winding.
  void unir(const std::vector<Subtrazo>& forma, bool parNones);
  // This region cut down to what lies inside `otra` as well.
  void intersecar(Region&& otra);
  // Buckets the edges, charging the work to `trabajo` before doing it, so
  // that a region beyond the budget is refused before it is built. Called
  // once, after the last unir.
  void preparar(Presupuesto& trabajo);
  bool vacia() const;
  int64_t lados() const;  // edges of its rings
  // The parts of `t` inside; the work of each segment charged to `trabajo`.
  std::vector<TrazoMm> recortar(const TrazoMm& t, Presupuesto& trabajo) const;

 private:
  struct Datos;
  Datos* datos_;
};

// A run cut into dashes: `patron` lengths (mm) taken in turn, on and off,
// starting `desfase` mm into the pattern.
std::vector<TrazoMm> discontinuo(const TrazoMm& t, const std::vector<double>& patron, double desfase);

// --- text ---

using ModoTexto = TextoSvg;

// Which of the font's baselines sits on the text's y: the alphabetic one,
// half an x-height above it, the middle of the ascender and descender, the
// hanging and mathematical ones, the bottom of the descender (ideographic
// and text-after-edge alike) or the top of the ascender.
enum class LineaBase { Alfabetica, Media, Central, Colgante, Matematica, Inferior, Superior };

// The font and spacing of a run of text; lengths in user units.
struct EstiloLetra {
  PedidoFuente pedido;
  double tamano = 16;
  double ancla = 0;  // text-anchor: 0 start, 0.5 middle, 1 end
  double espaciadoLetras = 0, espaciadoPalabras = 0;
  LineaBase dominante = LineaBase::Alfabetica;  // dominant-baseline, inherited
  std::optional<LineaBase> alineada;           // alignment-baseline of the element itself
  LineaBase base() const { return alineada.value_or(dominante); }
  double subida = 0;  // baseline-shift, added up through the elements: how far up the baseline moves
  // line-height of flowed text: a factor of the size, or a length.
  double factorLinea = 1.25;
  std::optional<double> alturaLinea;
  double interlineado() const { return alturaLinea.value_or(factorLinea * tamano); }
};

// A path for text: its runs in order, user units; the moves between them
// take no length.
using CaminoTexto = std::vector<std::vector<PuntoMm>>;

// Characters of one style. An absolute x or y starts a new chunk there;
// dx, dy shift the pen first. With `camino` the run follows that path from
// `desfaseCamino` along it; runs of one path make one chunk, dx moving
// along it and dy across it.
struct TramoTexto {
  std::string texto;
  EstiloLetra estilo;
  std::optional<double> x, y;
  double dx = 0, dy = 0;
  std::shared_ptr<const CaminoTexto> camino;
  double desfaseCamino = 0;
};

struct TextoDispuesto {
  std::vector<Subtrazo> trazos;    // user units, y downwards
  std::vector<Subtrazo> celdas;    // the glyphs' cells, when asked for
  std::set<std::string> familias;  // the fonts used
  int64_t sinGlifo = 0;            // characters left out: their font has no glyph for them
};

// Runs laid out in order; curves of glyphs within `tolUsuario` user units.
// With `celdas`, each glyph's cell as well, as renderers measure text: its
// advance across, from the ascender to the descender of its run's font.
TextoDispuesto disponerTexto(const std::vector<TramoTexto>& tramos, ModoTexto modo, double tolUsuario,
                             ContadorPuntos& contador, bool celdas = false);
double largoCamino(const CaminoTexto& camino);

// Flowed text: paragraphs wrapped at their spaces into the box of x, y,
// ancho, alto (user units), each line as high as its line-height and
// aligned by its anchor within the box's width; the first line that does
// not fit below ends it, and `lineasFuera` counts that.
struct ParrafoFlujo {
  std::vector<TramoTexto> tramos;
  EstiloLetra estilo;  // the paragraph's own: the height of an empty one
};
TextoDispuesto disponerFlujo(const std::vector<ParrafoFlujo>& parrafos, double x, double y, double ancho,
                             double alto, ModoTexto modo, double tolUsuario, ContadorPuntos& contador,
                             int64_t& lineasFuera);

}  // namespace velmora::svg
