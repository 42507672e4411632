// The importer's figures: SVG file to program lines in MB/s, the pen-up
// travel of the optimiser against a plain nearest-next order and against the
// best order of a board whose best order is known, the fast optimiser's time
// on drawings that defeat plain searches, velmora-convert's whole time, and
// the whole conversion of a drawing of filled shapes hatched.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <pugixml.hpp>

#include "bench/figuras.h"
#include "import/conversion.h"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

double segundosDesde(Reloj::time_point t0) {
  return std::chrono::duration<double>(Reloj::now() - t0).count();
}

// 1,000 paths of 50 cubic segments each, on an A4 page in millimetres.
std::string svgGenerado() {
  std::mt19937 g(42);
  std::uniform_real_distribution<double> pos(10, 200), paso(-3, 3);
  std::string s =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" "
      "height=\"297mm\" viewBox=\"0 0 210 297\">\n";
  char b[160];
  for (int p = 0; p < 1000; ++p) {
    double x = pos(g), y = pos(g);
    std::snprintf(b, sizeof b, "<path d=\"M%.3f,%.3f", x, y);
    s += b;
    for (int k = 0; k < 50; ++k) {
      std::snprintf(b, sizeof b, " C%.3f,%.3f %.3f,%.3f %.3f,%.3f", x + paso(g), y + paso(g), x + paso(g),
                    y + paso(g), x + paso(g), y + paso(g));
      s += b;
    }
    s += "\" fill=\"none\" stroke=\"black\"/>\n";
  }
  return s + "</svg>\n";
}

void svgMbPorSegundo() {
  const std::string ruta = archivoTemporal("velmora-bench-50000.svg");
  const std::string svg = svgGenerado();
  std::ofstream(ruta, std::ios::binary) << svg;
  double mejor = 0;
  for (int intento = 0; intento < 3; ++intento) {
    const auto t0 = Reloj::now();
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream datos;
    datos << f.rdbuf();
    const Conversion c = Convertir(datos.str(), ruta, {});
    const double s = segundosDesde(t0);
    if (c.programa.lineas < 50000) std::fprintf(stderr, "velmora-bench: el SVG dio pocas líneas\n");
    mejor = std::max(mejor, static_cast<double>(svg.size()) / 1e6 / s);
  }
  std::remove(ruta.c_str());
  imprimirFigura("import_svg_mb_per_s", mejor, "MB/s");
}

// 1,000 filled shapes scattered over an A4 page in millimetres, of every
// kind a fill meets: circles, turned rectangles, stars that cross
// themselves (by either rule), squares with holes.
std::string svgRelleno() {
  std::mt19937 g(7);
  std::uniform_real_distribution<double> x(15, 195), y(15, 282), tam(3, 15), giro(0, 180);
  std::string s =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" "
      "height=\"297mm\" viewBox=\"0 0 210 297\">\n";
  char b[400];
  for (int p = 0; p < 1000; ++p) {
    const double cx = x(g), cy = y(g), r = tam(g);
    switch (p % 4) {
      case 0:
        std::snprintf(b, sizeof b, "<circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\"/>\n", cx, cy, r);
        break;
      case 1:
        std::snprintf(b, sizeof b,
                      "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" "
                      "transform=\"rotate(%.1f %.3f %.3f)\"/>\n",
                      cx - r, cy - r / 3, 2 * r, r / 1.5, giro(g), cx, cy);
        break;
      case 2: {
        std::string d;
        for (int k = 0; k < 5; ++k) {
          const double a = k * 4 * M_PI / 5;
          char q[64];
          std::snprintf(q, sizeof q, "%s%.3f,%.3f ", k ? "L" : "M", cx + r * std::sin(a), cy - r * std::cos(a));
          d += q;
        }
        std::snprintf(b, sizeof b, "<path d=\"%sZ\" fill-rule=\"%s\"/>\n", d.c_str(),
                      p % 8 == 2 ? "evenodd" : "nonzero");
        break;
      }
      default:
        std::snprintf(b, sizeof b, "<path d=\"M%.3f,%.3f h%.3f v%.3f h%.3f z M%.3f,%.3f v%.3f h%.3f v%.3f z\"/>\n",
                      cx - r, cy - r, 2 * r, 2 * r, -2 * r, cx - r / 2, cy - r / 2, r, r, -r);
    }
    s += b;
  }
  return s + "</svg>\n";
}

// The whole conversion of that drawing hatched at 0.5 mm: read, hatched,
// placed, ordered with the outlines, written.
void rellenoMs() {
  const std::string svg = svgRelleno();
  OpcionesImportacion op;
  op.relleno = Sombreado{};
  double mejor = 1e9;
  int64_t trazos = 0;
  for (int intento = 0; intento < 3; ++intento) {
    const auto t0 = Reloj::now();
    const Conversion c = Convertir(svg, "relleno.svg", op);
    mejor = std::min(mejor, segundosDesde(t0) * 1e3);
    trazos = c.trazos;
  }
  if (trazos < 1000) std::fprintf(stderr, "velmora-bench: el relleno dio pocos trazos\n");
  imprimirFigura("hatch_fill_ms", mejor, "ms");
}

// velmora-convert on a large generated SVG, the whole program (reading,
// placing, ordering, writing, the machine-time count), against the time
// pugixml takes only to load the same file.
void convertirFrenteALeer() {
  const std::string ruta = archivoTemporal("velmora-bench-convertir.svg");
  const std::string salida = archivoTemporal("velmora-bench-convertir.cnc");
  std::string svg = svgGenerado();
  // Four times the drawing, each copy moved: about 10 MB.
  const std::string cuerpo = svg.substr(svg.find("<path"), svg.rfind("</svg>") - svg.find("<path"));
  svg.resize(svg.rfind("</svg>"));
  for (int k = 1; k < 4; ++k) svg += "<g transform=\"translate(" + std::to_string(k) + "," + std::to_string(2 * k) + ")\">\n" + cuerpo + "</g>\n";
  svg += "</svg>\n";
  std::ofstream(ruta, std::ios::binary) << svg;
  double leer = 1e9, segundosConvertir = 1e9;
  for (int intento = 0; intento < 3; ++intento) {
    auto t0 = Reloj::now();
    pugi::xml_document doc;
    if (!doc.load_file(ruta.c_str())) std::fprintf(stderr, "velmora-bench: pugixml no lee el SVG\n");
    leer = std::min(leer, segundosDesde(t0));
    const std::string orden = std::string("'") + VELMORA_CONVERT + "' '" + ruta + "' -o '" + salida + "' 2>/dev/null";
    t0 = Reloj::now();
    if (std::system(orden.c_str()) != 0) std::fprintf(stderr, "velmora-bench: velmora-convert falló\n");
    segundosConvertir = std::min(segundosConvertir, segundosDesde(t0));
  }
  // The program, or its parts: as many as the drawing needed.
  std::string escrito;
  auto tomar = [&escrito](const std::string& r) {
    std::ifstream f(r, std::ios::binary);
    if (!f) return false;
    std::stringstream d;
    d << f.rdbuf();
    escrito += d.str();
    f.close();
    std::remove(r.c_str());
    return true;
  };
  tomar(salida);
  for (int k = 1; tomar(archivoTemporal("velmora-bench-convertir-" + std::to_string(k) + ".cnc")); ++k) {
  }

  // The least any converter of this drawing does, far less than this one:
  // load the XML, read every number of every path's data, and write the
  // program's bytes already formatted. It leaves out the curves' flattening,
  // the transforms, the page, the ordering and the machine-time count.
  const std::string copia = archivoTemporal("velmora-bench-convertir-copia.cnc");
  // Loading takes a few milliseconds, so it is measured more often, and the
  // ratios take its least time.
  double suelo = 1e9, numeros = 1e9, escribir = 1e9;
  for (int intento = 0; intento < 10; ++intento) {
    auto t0 = Reloj::now();
    pugi::xml_document doc;
    doc.load_file(ruta.c_str());
    const auto t1 = Reloj::now();
    leer = std::min(leer, std::chrono::duration<double>(t1 - t0).count());
    double suma = 0;
    int64_t leidos = 0;
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@d]")) {
      const char* p = n.node().attribute("d").value();
      const char* fin = p + std::strlen(p);
      while (p < fin) {
        double v;
        const auto [q, ec] = std::from_chars(p, fin, v);
        if (ec == std::errc{}) {
          suma += v;
          ++leidos;
          p = q;
        } else {
          ++p;
        }
      }
    }
    const auto t2 = Reloj::now();
    std::ofstream(copia, std::ios::binary).write(escrito.data(), static_cast<std::streamsize>(escrito.size()));
    const auto t3 = Reloj::now();
    if (leidos == 0 || suma == 0) std::fprintf(stderr, "velmora-bench: el SVG no dio números\n");
    suelo = std::min(suelo, std::chrono::duration<double>(t3 - t1).count());
    numeros = std::min(numeros, std::chrono::duration<double>(t2 - t1).count());
    escribir = std::min(escribir, std::chrono::duration<double>(t3 - t2).count());
  }
  std::remove(copia.c_str());
  std::remove(ruta.c_str());
  imprimirFigura("convert_vs_parse", segundosConvertir / leer, "ratio");
  imprimirFigura("convert_vs_parse_convert_ms", segundosConvertir * 1e3, "ms");
  imprimirFigura("convert_vs_parse_parse_ms", leer * 1e3, "ms");
  imprimirFigura("convert_vs_parse_floor", (leer + suelo) / leer, "ratio");
  imprimirFigura("convert_vs_parse_floor_numbers_ms", numeros * 1e3, "ms");
  imprimirFigura("convert_vs_parse_floor_write_ms", escribir * 1e3, "ms");
  imprimirFigura("convert_vs_parse_written_mb", static_cast<double>(escrito.size()) / 1e6, "MB");
}

// velmora-convert, the whole program, on an A4 page of 67 polylines of 2,000
// random points each (about 2.8 MB): days of machine time, whose estimate
// must still take bounded time.
void convertirPolilineasAlAzar() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string carpeta = std::string(tmp && *tmp ? tmp : "/tmp");
  const std::string ruta = carpeta + "/velmora-bench-polilineas.svg";
  std::mt19937 g(5);
  std::uniform_real_distribution<double> x(0, 210), y(0, 297);
  std::string svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" "
      "height=\"297mm\" viewBox=\"0 0 210 297\">\n";
  char b[64];
  for (int p = 0; p < 67; ++p) {
    svg += "<polyline fill=\"none\" stroke=\"black\" points=\"";
    for (int k = 0; k < 2000; ++k) {
      std::snprintf(b, sizeof b, "%s%.6f,%.6f", k ? " " : "", x(g), y(g));
      svg += b;
    }
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  std::ofstream(ruta, std::ios::binary) << svg;
  double mejor = 1e9;
  for (int intento = 0; intento < 3; ++intento) {
    const std::string orden = std::string("'") + VELMORA_CONVERT + "' '" + ruta + "' -o '" + carpeta +
                              "/velmora-bench-polilineas.cnc' 2>/dev/null";
    const auto t0 = Reloj::now();
    if (std::system(orden.c_str()) != 0) std::fprintf(stderr, "velmora-bench: velmora-convert falló\n");
    mejor = std::min(mejor, segundosDesde(t0));
  }
  std::remove(ruta.c_str());
  for (const char* sufijo : {"", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9"})
    std::remove((carpeta + "/velmora-bench-polilineas" + sufijo + ".cnc").c_str());
  imprimirFigura("convert_random_polylines_ms", mejor * 1e3, "ms");
}

DibujoU dibujoAlAzar(bool taladro, int cuantos, unsigned semilla) {
  std::mt19937 g(semilla);
  std::uniform_int_distribution<int64_t> pos(0, 20000), paso(-100, 100);
  DibujoU d;
  d.grupos.push_back({"", taladro, {}});
  for (int i = 0; i < cuantos; ++i) {
    const PuntoU a{pos(g), pos(g)};
    if (taladro) d.grupos[0].trazos.push_back({a});
    else d.grupos[0].trazos.push_back({a, {a.x + paso(g), a.y + paso(g)}});
  }
  return d;
}

// Pen-up travel of `fast` over a plain nearest-next order.
void frenteAlVecino(bool taladro, int cuantos, const char* figura) {
  DibujoU d = dibujoAlAzar(taladro, cuantos, 7);
  const double vecino = static_cast<double>(recorridoVecinoMasCercano(d));
  OpcionesOptimizacion op;
  op.tolerancia = -1;
  Optimizar(d, op);
  imprimirFigura(figura, static_cast<double>(recorridoEnVacio(d)) / vecino, "ratio");
}

// A board of five tools, each tool's holes at distinct places on one row of
// its own, the rows' spans overlapping. Along a row the max-axis distance is
// the X distance, so a walk through a row that enters at hole p and leaves at
// hole q travels at least the span plus the way back to the nearer of p and q
// from the row's end it must also reach, and a sweep travels exactly that.
// The best order of the whole board (tools in their order, each tool's holes
// together) then follows from a search over where each tool is entered and
// left.
DibujoU placaEnFilas() {
  struct FilaDeAgujeros {
    int64_t y, x0, x1;
  } filas[] = {{3100, 900, 14000}, {1200, 5000, 19000}, {4700, 300, 9000}, {800, 2000, 16000}, {2600, 7000, 12000}};
  const int cuantos[] = {90, 140, 60, 170, 110};
  std::mt19937 g(17);
  DibujoU d;
  for (int k = 0; k < 5; ++k) {
    d.grupos.push_back({"T" + std::to_string(k + 1), true, {}});
    std::vector<int64_t> xs;
    std::uniform_int_distribution<int64_t> x(filas[k].x0, filas[k].x1);
    while (xs.size() < static_cast<size_t>(cuantos[k])) {
      const int64_t v = x(g);
      if (std::find(xs.begin(), xs.end(), v) == xs.end()) xs.push_back(v);
    }
    for (int64_t v : xs) d.grupos.back().trazos.push_back({{v, filas[k].y}});
  }
  return d;
}

int64_t mejorRecorridoEnFilas(const DibujoU& d) {
  std::vector<PuntoU> antes{{0, 0}};
  std::vector<int64_t> costo{0};  // best travel that ends at each point of `antes`
  for (const GrupoU& g : d.grupos) {
    std::vector<PuntoU> p;
    for (const auto& t : g.trazos) p.push_back(t[0]);
    const size_t m = p.size();
    int64_t a = p[0].x, b = p[0].x;
    for (const PuntoU& q : p) a = std::min(a, q.x), b = std::max(b, q.x);
    std::vector<int64_t> entrada(m, INT64_MAX);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < antes.size(); ++j)
        entrada[i] = std::min(entrada[i], costo[j] + distanciaMaquina(antes[j], p[i]));
    std::vector<int64_t> salida(m, INT64_MAX);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) {
        if (i == j && m > 1) continue;
        const int64_t cubrir = m == 1 ? 0
                                      : std::min((p[i].x - a) + (b - a) + (b - p[j].x),
                                                 (b - p[i].x) + (b - a) + (p[j].x - a));
        salida[j] = std::min(salida[j], entrada[i] + cubrir);
      }
    antes = p;
    costo = salida;
  }
  int64_t mejor = INT64_MAX;
  for (size_t j = 0; j < antes.size(); ++j) mejor = std::min(mejor, costo[j] + distanciaMaquina(antes[j], {0, 0}));
  return mejor;
}

// The tool-up travel of both optimisations of `d` against a reference one.
void recorridoFrente(const DibujoU& d, double referencia, const char* rapida, const char* mejor) {
  for (Optimizacion modo : {Optimizacion::Rapida, Optimizacion::Mejor}) {
    DibujoU copia = d;
    OpcionesOptimizacion op;
    op.modo = modo;
    Optimizar(copia, op);
    imprimirFigura(modo == Optimizacion::Rapida ? rapida : mejor,
                   static_cast<double>(recorridoEnVacio(copia)) / referencia, "ratio");
  }
}

void frenteAlMejor() {
  const DibujoU placa = placaEnFilas();
  const double mejor = static_cast<double>(mejorRecorridoEnFilas(placa));
  recorridoFrente(placa, mejor, "travel_vs_best_drill_fast", "travel_vs_best_drill_best");
}

// Four tools, each tool's holes on a square lattice of its own (spacing s):
// no two holes are nearer than s, so a walk through m holes travels at least
// (m - 1) s inside the tool, and every move from one tool to the next, from
// the origin and back to it at least the distance between their sets. That
// sum bounds the best order from below; a sweep row by row nearly meets it.
void frenteACotaEnRejillas() {
  struct Rejilla {
    int64_t x0, y0, paso;
    int columnas, filas;
  } rejillas[] = {{600, 400, 60, 12, 9}, {1500, 900, 45, 10, 14}, {700, 1600, 80, 8, 8}, {200, 3100, 50, 15, 6}};
  DibujoU d;
  int64_t cota = 0;
  std::mt19937 g(3);
  for (const Rejilla& r : rejillas) {
    d.grupos.push_back({"T" + std::to_string(d.grupos.size() + 1), true, {}});
    for (int i = 0; i < r.columnas; ++i)
      for (int j = 0; j < r.filas; ++j) d.grupos.back().trazos.push_back({{r.x0 + i * r.paso, r.y0 + j * r.paso}});
    std::shuffle(d.grupos.back().trazos.begin(), d.grupos.back().trazos.end(), g);
    cota += (static_cast<int64_t>(r.columnas) * r.filas - 1) * r.paso;
  }
  auto entre = [](const std::vector<TrazoU>& a, const std::vector<TrazoU>& b) {
    int64_t m = INT64_MAX;
    for (const auto& p : a)
      for (const auto& q : b) m = std::min(m, distanciaMaquina(p[0], q[0]));
    return m;
  };
  const std::vector<TrazoU> origen{{{0, 0}}};
  cota += entre(origen, d.grupos.front().trazos) + entre(d.grupos.back().trazos, origen);
  for (size_t k = 0; k + 1 < d.grupos.size(); ++k) cota += entre(d.grupos[k].trazos, d.grupos[k + 1].trazos);
  recorridoFrente(d, static_cast<double>(cota), "travel_vs_bound_drill_grid_fast",
                  "travel_vs_bound_drill_grid_best");
}

// The fast optimiser's time on drawings that defeat grids and plain
// searches; the figure is the slowest of them.
void optimizarDegenerados() {
  struct Caso {
    const char* nombre;
    DibujoU dibujo;
  };
  std::vector<Caso> casos;
  std::mt19937 g(5);
  auto nuevoCaso = [&](const char* nombre, bool taladro) -> std::vector<TrazoU>& {
    casos.push_back({nombre, {}});
    casos.back().dibujo.grupos.push_back({"", taladro, {}});
    return casos.back().dibujo.grupos[0].trazos;
  };
  {
    auto& t = nuevoCaso("holes_at_one_place_50000", true);
    for (int i = 0; i < 50000; ++i) t.push_back({{1000, 1000}});
  }
  {
    auto& t = nuevoCaso("pd_pu_pairs_100000", false);
    std::uniform_int_distribution<int64_t> pos(0, 40000), paso(-60, 60);
    for (int i = 0; i < 100000; ++i) {
      const PuntoU a{pos(g), pos(g)};
      t.push_back({a, {a.x + paso(g), a.y + paso(g)}});
    }
  }
  {
    auto& t = nuevoCaso("tiny_runs_100000", false);
    std::uniform_int_distribution<int64_t> pos(0, 300);
    for (int i = 0; i < 100000; ++i) {
      const PuntoU a{pos(g), pos(g)};
      t.push_back({a, {a.x + 1, a.y}});
    }
  }
  {
    auto& t = nuevoCaso("runs_from_one_place_20000", false);
    std::uniform_int_distribution<int64_t> pos(0, 20000);
    for (int i = 0; i < 20000; ++i) t.push_back({{10000, 10000}, {pos(g), pos(g)}});
  }
  {
    auto& t = nuevoCaso("long_strip_100000", false);
    std::uniform_int_distribution<int64_t> x(0, 16000000), y(0, 3);
    for (int i = 0; i < 100000; ++i) {
      const PuntoU a{x(g), y(g)};
      t.push_back({a, {a.x + 20, a.y}});
    }
  }
  {
    auto& t = nuevoCaso("random_polylines_30000", false);
    std::uniform_int_distribution<int64_t> pos(0, 8000), paso(-200, 200);
    for (int i = 0; i < 30000; ++i) {
      TrazoU r{{pos(g), pos(g)}};
      for (int k = 0; k < 8; ++k) r.push_back({std::max<int64_t>(0, r.back().x + paso(g)), std::max<int64_t>(0, r.back().y + paso(g))});
      t.push_back(std::move(r));
    }
  }
  double peor = 0;
  for (Caso& c : casos) {
    OpcionesOptimizacion op;
    const auto t0 = Reloj::now();
    const ResultadoOptimizacion r = Optimizar(c.dibujo, op);
    const double ms = segundosDesde(t0) * 1e3;
    imprimirFigura(("optimize_fast_ms_" + std::string(c.nombre)).c_str(), ms, r.agotado ? "ms (budget reached)" : "ms");
    peor = std::max(peor, ms);
  }
  imprimirFigura("optimize_fast_ms", peor, "ms");
}

}  // namespace

void agregarFigurasImportar(std::vector<std::pair<std::string, std::function<void()>>>& figuras) {
  figuras.push_back({"import_svg_mb_per_s", svgMbPorSegundo});
  figuras.push_back({"travel_vs_greedy_plot", [] { frenteAlVecino(false, 20000, "travel_vs_greedy_plot"); }});
  figuras.push_back({"travel_vs_greedy_drill", [] { frenteAlVecino(true, 5000, "travel_vs_greedy_drill"); }});
  figuras.push_back({"travel_vs_best_drill", [] {
                       frenteAlMejor();
                       frenteACotaEnRejillas();
                     }});
  figuras.push_back({"convert_vs_parse", convertirFrenteALeer});
  figuras.push_back({"convert_random_polylines_ms", convertirPolilineasAlAzar});
  figuras.push_back({"optimize_fast_ms", optimizarDegenerados});
  figuras.push_back({"hatch_fill_ms", rellenoMs});
}

}  // namespace velmora
