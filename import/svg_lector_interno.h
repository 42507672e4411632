// The SVG reader's walk over the document, shared by its files: the bounds
// of a document, the state an element passes on to its children, and the
// reader itself, whose parts live in the files named below.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/lectores.h"
#include "import/modelo.h"
#include "import/presupuesto.h"
#include "import/svg_estilo.h"
#include "import/svg_interno.h"

namespace velmora::svg {

// Bounds of a document, beyond what real drawings need. XML nodes and
// attributes are bounded before pugixml builds its tree, so that the tree's
// memory (about 64 bytes a node) stays far below a gigabyte.
constexpr int64_t kMaximoNodosXml = 2'000'000;
constexpr int64_t kMaximoAtributosXml = 3'000'000;
constexpr int64_t kMaximoUsos = 1'000'000;  // use and marker expansions in one document
// Nesting of elements and references. Renderers draw nests far deeper than
// real drawings make (a parts library's 68 levels); this bound is many times
// that, and the walk, which recurses once a level (about 2.2 KB of stack a
// level, 3.6 KB under the sanitizers), runs on a thread whose stack holds it
// with room to spare (kPilaLectura: about 29,000 levels, 17,000 under the
// sanitizers). A guard refuses the nest before the stack's last megabyte
// whatever the frames take, and the work budget bounds the rest.
constexpr int kMaximaProfundidadSvg = 10'000;
constexpr size_t kPilaLectura = size_t{64} << 20;
constexpr size_t kMargenPila = size_t{1} << 20;
// Budget steps: a visited element costs about as much as ten points.
constexpr int64_t kPasosElemento = 10;

// A clip in force: a convex viewport or a region, with the clips around it.
struct Recorte {
  std::vector<PuntoMm> convexo;
  std::optional<Region> region;
  std::shared_ptr<const Recorte> fuera;
};

// A shape gathered for a region: its runs and the rules it would be filled
// or clipped by.
struct FormaRecogida {
  std::vector<Subtrazo> trazos;
  bool rellenoPar = false, recortePar = false;
};

// What an element passes on to its children.
struct Estado {
  Matriz m;                            // user units to page millimetres (y up)
  double vpAncho = 0, vpAlto = 0;      // the viewport, user units, for percentages
  bool visible = true;                 // visibility, inherited
  std::string rayas, desfaseRayas;     // stroke-dasharray, stroke-dashoffset, inherited
  std::shared_ptr<const Recorte> recorte;
  EstiloLetra letra;                   // font properties, inherited
  double anchoTrazo = 1;               // stroke-width, for markers
  bool extremosPlanos = true;          // stroke-linecap butt, inherited: a run of no length shows nothing
  std::string marcas[3];               // marker-start, marker-mid, marker-end
  bool rellenoPar = false, recortePar = false;  // fill-rule, clip-rule evenodd, inherited
  std::string relleno = "black", trazo = "none", color = "black";  // fill, stroke, color, inherited
  double opRelleno = 1, opTrazo = 1;  // fill-opacity, stroke-opacity, inherited
  double opacidad = 1;                // opacity, times the ancestors'
  std::string capa;                   // the top-level layer's label; "" outside any
  bool enCapa = false;
  double diagonal() const { return std::sqrt((vpAncho * vpAncho + vpAlto * vpAlto) / 2); }
};

void acotarNodos(std::string_view s);
const char* nombreLocal(const pugi::xml_node& n);
bool es(const pugi::xml_node& n, const char* nombre);
std::string referencia(std::string_view v);

class LectorSvg {
 public:
  LectorSvg(std::string_view datos, const OpcionesLectura& op);
  DibujoMm leer();

 private:
  static constexpr const char* kNoPinta =
      "lo que no pinta nada (transparente, o sin relleno ni trazo) se deja fuera";

  // What a shape paints: its fill, and its stroke when that has a width.
  struct Pintado {
    Pintura relleno, trazo;
    bool algo() const { return relleno.visible() || trazo.visible(); }
    // The pen's colour: the stroke's, else the fill's.
    const std::string& color() const { return trazo.visible() ? trazo.color : relleno.color; }
  };

  // x, y, dx, dy of a text element: one value per character.
  struct Posiciones {
    std::vector<double> x, y, dx, dy;
    size_t usado = 0;
  };

  struct Recogida {
    std::vector<TramoTexto> tramos;
    std::vector<Posiciones*> pila;
    bool espacioAntes = true;  // collapses white space, and drops it at the start
    bool conservar = false;    // xml:space="preserve"
  };

  // svg_lector.cpp: the document, the nesting bound, the walk and its viewports
  void indexar(const pugi::xml_node& raiz);
  Estado pagina(const pugi::xml_node& raiz);
  void recortarPagina();
  void avisar();
  void saltar(const std::string& que);
  [[noreturn]] void error(const pugi::xml_node& n, const std::string& causa) const;
  std::string donde(const pugi::xml_node& n) const;
  static const char* finPila();
  bool pilaAgotada() const;
  void comprobarProfundidad(int profundidad) const;
  void recorrer(const pugi::xml_node& n, const Estado& padre, int profundidad);
  void hijos(const pugi::xml_node& n, const Estado& e, int profundidad);
  static pugi::xml_node elegido(const pugi::xml_node& n);
  void recortarCaja(const pugi::xml_node& n, Estado& e, double x, double y, double ancho, double alto);
  void entrarViewport(const pugi::xml_node& vbDe, Estado& e, double x, double y, double ancho, double alto);
  void viewport(const pugi::xml_node& n, Estado e, int profundidad);

  // svg_usos.cpp: uses, markers and the count of their expansions
  static std::array<std::string, 3> padreMarcas(const Estado& e);
  void usar(const pugi::xml_node& n, Estado e, int profundidad);
  int64_t expansiones(const pugi::xml_node& h, int profundidad, const std::array<std::string, 3>& heredadas);
  int64_t hijosExpandidos(const pugi::xml_node& n, int profundidad, const std::array<std::string, 3>& marcas);
  int64_t verticesDe(const pugi::xml_node& n);
  void marcas(const std::vector<Vertice>& v, const Estado& e, int profundidad);
  void marca(const std::string& valor, const Vertice& v, bool inicio, const Estado& e, int profundidad);
  static double numeroAtributo(const pugi::xml_node& n, const char* nombre);

  // svg_propiedades.cpp: the properties an element passes on, its font's among them
  std::optional<std::string> propiedad(const pugi::xml_node& n, const char* nombre) const;
  bool oculto(const pugi::xml_node& n) const;
  double longitudDe(const pugi::xml_node& n, const char* nombre, double referencia, double porDefecto = 0) const;
  double lx(const pugi::xml_node& n, const char* a, const Estado& e, double d = 0) const;
  double ly(const pugi::xml_node& n, const char* a, const Estado& e, double d = 0) const;
  Estado estadoDe(const pugi::xml_node& n, const Estado& padre);
  void aplicarPintura(const pugi::xml_node& n, Estado& e) const;
  static Pintado pintado(const Estado& e);
  void reglas(const pugi::xml_node& n, Estado& e) const;
  static std::optional<double> longitudLetra(const std::string& v, double em);
  const std::vector<std::string>& familias(std::string_view v) const;
  static void pesoLetra(const std::string& v, int padre, int& peso);
  void tamanoLetra(const std::string& v, const Estado& padre, Estado& e) const;
  void fuenteAbreviada(const std::string& v, const Estado& padre, Estado& e) const;
  static std::optional<LineaBase> lineaBase(const std::string& v, bool alineacion);
  void aplicarEstiloLetra(const pugi::xml_node& n, const Estado& padre, Estado& e) const;

  // svg_formas.cpp: shapes to runs
  std::vector<Subtrazo> forma(const pugi::xml_node& n, const std::string& nombre, const Estado& e,
                              std::vector<Vertice>* vertices = nullptr);
  void linea(std::vector<Subtrazo>& f, const Matriz& m, const std::vector<PuntoMm>& p, bool cerrado);
  static void verticesDe(const std::vector<PuntoMm>& p, bool cerrado, std::vector<Vertice>& v);
  void puntos(const pugi::xml_node& n, bool cerrado, const Matriz& m, std::vector<Subtrazo>& f,
              std::vector<Vertice>* vertices);
  void elipse(std::vector<Subtrazo>& f, const Matriz& m, double cx, double cy, double rx, double ry);
  void rectangulo(const pugi::xml_node& n, const Estado& e, std::vector<Subtrazo>& f);
  static bool esForma(const pugi::xml_node& n);

  // svg_dibujo.cpp: what paints, its pen, its dashes, clips and hatch
  bool pintaDentro(const pugi::xml_node& n, int profundidad = 0) const;
  void leerColorPagina(const pugi::xml_node& raiz);
  bool cubrePagina(const std::vector<Subtrazo>& f) const;
  static bool esCapa(const pugi::xml_node& n);
  static std::string etiquetaCapa(const pugi::xml_node& n);
  void elegirPluma(const Estado& e, const std::string& color);
  void nombrarPlumas();
  std::vector<double> patronRayas(const Estado& e) const;
  void dibujar(std::vector<Subtrazo>& f, const Estado& e, bool sinPuntos = false);
  static bool sinLargo(const TrazoMm& t);
  void recortarYGuardar(TrazoMm t, const Recorte* r);
  std::vector<TrazoMm> anillosRellenos(const std::vector<Subtrazo>& f, const Estado& e) const;
  void rellenar(const std::vector<TrazoMm>& anillos, const Estado& e);

  // svg_regiones.cpp: clip paths and masks, and the shapes they gather
  void recortarCon(const pugi::xml_node& n, const char* cual, const std::string& valor, Estado& e);
  std::optional<ViewBox> cajaDe(const pugi::xml_node& n, const Estado& e);
  void recogerFormas(const pugi::xml_node& n, const Estado& e, std::vector<FormaRecogida>& formas,
                     int profundidad, bool medir = false);
  void recogerElemento(const pugi::xml_node& h, const Estado& e, std::vector<FormaRecogida>& formas,
                       int profundidad, bool medir);
  void recogerUso(const pugi::xml_node& h, Estado eh, std::vector<FormaRecogida>& formas, int profundidad,
                  bool medir);

  // svg_tramos.cpp: text elements read into runs and put onto the page
  std::vector<double> lista(const pugi::xml_node& n, const char* nombre, double referencia) const;
  Posiciones posiciones(const pugi::xml_node& n, const Estado& e) const;
  void caracteres(std::string_view s, const Estado& e, Recogida& r);
  void recogerTexto(const pugi::xml_node& n, const Estado& e, Recogida& r, int profundidad);
  bool caminoDe(const pugi::xml_node& tp, const Estado& e);
  void texto(const pugi::xml_node& n, const Estado& e);
  std::optional<TextoDispuesto> disponer(const pugi::xml_node& n, const Estado& e, ModoTexto modo, bool celdas);
  std::optional<std::vector<Subtrazo>> formaDeTexto(const pugi::xml_node& n, const Estado& e, bool medir);
  void ponerTexto(TextoDispuesto& t, const Estado& e);
  void flujo(const pugi::xml_node& n, const Estado& e);
  void parrafosDe(const pugi::xml_node& n, const Estado& e, std::vector<ParrafoFlujo>& parrafos, int profundidad);

  std::string_view s_;
  const OpcionesLectura& op_;
  TrabajoLectura trabajo_;
  ContadorPuntos contador_;
  Aplanado aplanado_;
  DibujoMm d_;
  std::vector<PuntoMm> pagina_;  // the page's corners in millimetres; empty without a page size
  std::unordered_map<std::string_view, pugi::xml_node> ids_;  // keys held by the document
  Estilos estilos_;
  std::set<std::string> enUso_;
  int64_t usos_ = 0;
  std::map<std::pair<const void*, std::string>, int64_t> expansiones_;  // by element and markers, counted once
  std::unordered_map<const void*, int64_t> vertices_;     // a marked shape's vertices
  int64_t rutasMalas_ = 0;
  std::string primeraRutaMala_;
  std::map<std::string, int64_t> saltados_;
  std::set<std::string> familias_;
  const char* finPila_ = nullptr;  // see pilaAgotada
  std::string colorPagina_ = "#ffffff";
  int64_t fondos_ = 0;                  // background rectangles left out
  size_t pluma_ = 0;                    // the group strokes go to
  std::map<std::string, size_t> plumas_;  // by colour or layer, to its group
  std::vector<std::string> colorPluma_, capaPluma_;  // of each pen's first stroke, from group 1 on
  mutable std::map<std::string, std::vector<std::string>, std::less<>> familiasLeidas_;
  std::shared_ptr<const CaminoTexto> camino_;  // the textPath being read
  double desfaseCamino_ = 0;
};

}  // namespace velmora::svg
