// The readers, each on small fixtures of its own: coordinates, units, curves
// within tolerance, pens and tools, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <zlib.h>

#include "import/lectores.h"
#include "import/prueba_comun.h"

namespace velmora {
namespace {

using prueba::anota;
using prueba::archivoDePrueba;
using prueba::avisa;
using prueba::Puntos;
using prueba::puntos;

std::string error(const std::function<void()>& f) { return prueba::textoDeRechazo(f); }

// --- program files ---

TEST(LectorPrograma, CualquierFinDeLineaYLasReglasDelInterprete) {
  const std::string lineas[] = {"PU100,50;", "PD 300 ,50;", "PD300,250,7,7;", "XY5,5;", "PU10;",
                                "  ", "SP", "PD40,0;", "SP"};
  for (const char* fin : {"\r", "\r\n", "\n"}) {
    SCOPED_TRACE(testing::Message() << "fin " << int(fin[0]) << " " << std::strlen(fin));
    std::string texto;
    for (const auto& l : lineas) texto += l + std::string(fin);
    const DibujoMm d = leerPrograma(texto, {});
    ASSERT_EQ(d.grupos.size(), 2u);
    ASSERT_EQ(d.grupos[0].trazos.size(), 1u);
    EXPECT_EQ(puntos(d.grupos[0].trazos[0]), (Puntos{{2.5, 1.25}, {7.5, 1.25}, {7.5, 6.25}}));
    // After the pause the tool goes down where the machine stands.
    EXPECT_EQ(puntos(d.grupos[1].trazos[0]), (Puntos{{7.5, 6.25}, {1, 0}}));
    EXPECT_TRUE(avisa(d, "3 líneas")) << d.avisos.at(0);
    EXPECT_TRUE(avisa(d, "4, 5, 6"));
  }
}

// --- choosing the reader ---

TEST(Formatos, PorContenidoYPorExtension) {
  struct Caso {
    std::string datos;
    const char* ruta;
    std::optional<Formato> esperado;
  };
  const Caso casos[] = {
      {"<?xml version=\"1.0\"?>\n<svg/>", "a.txt", Formato::Svg},
      {"\x1f\x8b\x08", "a.svg", Formato::Svgz},
      {"M48\nMETRIC\n", "a.cnc", Formato::Excellon},
      {"IN;SP1;PU0,0;", "a.cnc", Formato::Hpgl},
      {"PU0,0;PD10,10;SP;", "a", Formato::Hpgl},
      {"PU0,0;\r\nPD10,10;\r\nSP\r\n", "a", Formato::Programa},
      {"%\nG21\n", "a.drl", Formato::Excellon},
      {"%\nM48\nM72\nT01C0.0236\n%\n", "a.txt", Formato::Excellon},
      {"%\nG21\n", "a.txt", Formato::Gcode},
      {"cualquier cosa", "A.PLT", Formato::Hpgl},
      {"cualquier cosa", "a.cnc", Formato::Programa},
      {"cualquier cosa", "a.txt", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.datos);
    EXPECT_EQ(detectarFormato(c.datos, c.ruta), c.esperado);
  }
  EXPECT_EQ(formatoPorExtension("plano.SVGZ"), Formato::Svgz);
  EXPECT_EQ(formatoPorExtension("x.cnc"), std::nullopt);
  EXPECT_EQ(formatoPorExtension("dir.svg/archivo"), std::nullopt);
}


// --- SVG ---

namespace svg {

DibujoMm leer(const std::string& texto, double tolerancia = 0.01, bool recortarPagina = true) {
  OpcionesLectura op;
  op.toleranciaMm = tolerancia;
  op.recortarPagina = recortarPagina;
  return leerSvg(texto, op);
}

std::string pagina(const std::string& cuerpo, const std::string& atributos = "width=\"100mm\" height=\"50mm\" viewBox=\"0 0 200 100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + atributos + ">" + cuerpo + "</svg>";
}

TEST(LectorSvg, FormasTransformacionesUsosYEstilos) {
  OpcionesLectura op;
  op.toleranciaMm = 0.01;
  op.texto = TextoSvg::Ninguno;  // its text is drawn in the SVG reader's own tests
  const DibujoMm d = leerSvg(archivoDePrueba("formas.svg"), op);
  const auto& t = d.grupos.at(0).trazos;
  ASSERT_EQ(t.size(), 7u);  // line, rect, circle, polyline, symbol, path in defs, rounded rect
  EXPECT_EQ(puntos(t[0]), (Puntos{{0, 50}, {100, 0}}));  // Y flipped about the 50 mm page
  EXPECT_EQ(puntos(t[1]), (Puntos{{5, 45}, {15, 45}, {15, 40}, {5, 40}, {5, 45}}));
  for (const PuntoMm& p : t[2]) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 25), 10, 1e-9);
  EXPECT_EQ(puntos(t[3]), (Puntos{{5, 50}, {10, 50}, {10, 45}}));  // translate then scale
  EXPECT_EQ(puntos(t[4]), (Puntos{{75, 10}, {80, 10}, {80, 5}}));   // the symbol at x, y
  EXPECT_EQ(puntos(t[5]), (Puntos{{0, 50}, {0, 48}}));              // rotate(90): +x goes down the page
  // The rounded rectangle: closed, inside its box, its corners cut.
  const TrazoMm& r = t[6];
  EXPECT_NEAR(r.front().x, r.back().x, 1e-9);
  EXPECT_NEAR(r.front().y, r.back().y, 1e-9);
  for (const PuntoMm& p : r) {
    EXPECT_GE(p.x, 20 - 1e-9);
    EXPECT_LE(p.x, 40 + 1e-9);
    EXPECT_GT(std::hypot(p.x - 20, p.y - 10), 0.5);  // no point on the sharp corner
  }
  EXPECT_TRUE(avisa(d, "texto"));
  EXPECT_TRUE(anota(d, "100 x 50 mm"));
}

TEST(LectorSvg, ViewBoxDeSimbolosYSvgAnidados) {
  // Page: 100 x 100 mm, one user unit a millimetre. The symbol's 10-unit
  // viewBox shown 40 units wide: a scale of 4 from its own origin (5, 5).
  const DibujoMm d = leer(pagina(
      "<symbol id=\"s\" viewBox=\"5 5 10 10\"><path d=\"M5,5 H15\"/></symbol>"
      "<use href=\"#s\" x=\"10\" y=\"0\" width=\"40\" height=\"40\"/>"
      "<svg x=\"50\" y=\"0\" width=\"20\" height=\"20\" viewBox=\"0 0 2 2\"><path d=\"M0,0 H2\"/></svg>",
      "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""));
  ASSERT_EQ(d.grupos[0].trazos.size(), 2u);
  EXPECT_EQ(puntos(d.grupos[0].trazos[0]), (Puntos{{10, 100}, {50, 100}}));
  EXPECT_EQ(puntos(d.grupos[0].trazos[1]), (Puntos{{50, 100}, {70, 100}}));
}

TEST(LectorSvg, Unidades) {
  struct Caso {
    const char* atributos;
    double largoMm;  // of a line 96 user units long
  };
  const Caso casos[] = {
      {"height=\"1in\"", 25.4},
      {"height=\"10cm\"", 25.4},
      {"height=\"72pt\"", 25.4},
      {"width=\"192mm\" height=\"10mm\" viewBox=\"0 0 96 5\"", 192},
      {"width=\"2in\" height=\"1in\" viewBox=\"0 0 96 48\"", 50.8},
      {"width=\"12pc\" height=\"12pc\" viewBox=\"0 0 96 96\"", 50.8},
      {"viewBox=\"0 0 96 96\"", 25.4},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atributos);
    const DibujoMm d = leer(pagina("<path d=\"M0,0 H96\"/>", c.atributos));
    const TrazoMm& t = d.grupos[0].trazos.at(0);
    EXPECT_NEAR(t[1].x - t[0].x, c.largoMm, 1e-9);
  }
}

TEST(LectorSvg, GramaticaDeTrayectos) {
  struct Caso {
    const char* d;
    Puntos fin;  // the last point of the last run, in user units of this page (1 mm each)
    size_t trazos;
  };
  const Caso casos[] = {
      {"M0,0 L10,0 20,10", {{20, 90}}, 1},                 // implicit L repeats
      {"m10 10 10 0 0 10z", {{10, 90}}, 1},                // relative, implicit l, closed
      {"M0-0L.5.5-1-1", {{-1, 101}}, 1},                   // numbers run together
      {"M0,0 H5 V5 h-5 v-5", {{0, 100}}, 1},
      {"M0 0 1e1 0", {{10, 100}}, 1},                      // exponent
      {"M0,0 Q5,10 10,0 T20,0", {{20, 100}}, 1},
      {"M0,0 C0,10 10,10 10,0 S20,-10 20,0", {{20, 100}}, 1},
      {"M0,0 A5,5 0 0,1 10,0", {{10, 100}}, 1},
      {"M0,0 a5 5 0 1110 0", {{10, 100}}, 1},              // compact arc flags
      {"M0,0 L1,1 M5,5 L6,6", {{6, 94}}, 2},
      {"M0,0 L1,1 Z L3,3", {{3, 97}}, 2},                  // after Z from the start again
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.d);
    // Some of these leave the page: not clipped here.
    const DibujoMm d = leer(pagina(std::string("<path d=\"") + c.d + "\"/>",
                                   "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""),
                            0.01, false);
    ASSERT_EQ(d.grupos[0].trazos.size(), c.trazos);
    EXPECT_EQ(puntos({d.grupos[0].trazos.back().back()}), c.fin);
  }
  // A malformed path is drawn up to its error, with a warning naming it.
  EXPECT_TRUE(avisa(leer(pagina("<path d=\"L10,10\"/><path d=\"M0,0 H1\"/>")), "no empiezan con M"));
  EXPECT_TRUE(avisa(leer(pagina("<path d=\"M0,0 H1 X10\"/>")), "desconocida"));
  // Only a file from which nothing can be drawn is refused.
  EXPECT_NE(error([] { leer(pagina("<path d=\"M0,0 X10\"/>")); }).find("desconocida"), std::string::npos);
  const DibujoMm cortado = leer(pagina("<path d=\"M0,0 L10,0 L10\"/>"));
  EXPECT_TRUE(avisa(cortado, "ilegibles"));
  ASSERT_EQ(cortado.grupos[0].trazos.size(), 1u);
  EXPECT_EQ(puntos(cortado.grupos[0].trazos[0]), (Puntos{{0, 50}, {5, 50}}));
}

TEST(LectorSvg, CurvasDentroDeLaTolerancia) {
  for (double tol : {0.5, 0.05, 0.005}) {
    SCOPED_TRACE(tol);
    const DibujoMm d = leer(pagina("<path d=\"M0,0 C0,100 100,100 100,0 A50,30 20 0,1 0,0\"/>",
                                   "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\""),
                            tol, false);
    const TrazoMm& t = d.grupos[0].trazos.at(0);
    // The true curves, densely sampled (y flipped as the reader flips it).
    std::vector<PuntoMm> verdad;
    for (int k = 0; k <= 20000; ++k) {
      const double u = k / 20000.0, v = 1 - u;
      verdad.push_back({3 * v * u * u * 100 + u * u * u * 100, 100 - (3 * v * v * u * 100 + 3 * v * u * u * 100)});
    }
    size_t enCubica = 0;
    for (size_t i = 1; i < t.size() && t[i].x > 0 && t[i - 1].y <= 100; ++i) {
      if (t[i - 1].y < 100 - 1e-9 && t[i].y >= 100 - 1e-9 && i > 1) break;
      const PuntoMm medio{(t[i].x + t[i - 1].x) / 2, (t[i].y + t[i - 1].y) / 2};
      double mejor = INFINITY;
      for (const PuntoMm& p : verdad) mejor = std::min(mejor, std::hypot(p.x - medio.x, p.y - medio.y));
      EXPECT_LE(mejor, tol * 1.01 + 0.006);
      ++enCubica;
    }
    EXPECT_GT(enCubica, 3u);
    EXPECT_NEAR(t.back().x, 0, 1e-9);
    EXPECT_NEAR(t.back().y, 100, 1e-9);
  }
}

TEST(LectorSvg, LimitesYRechazos) {
  EXPECT_NE(error([] { leer("<svg><path d=\"M0 0\"></svg>"); }).find("XML"), std::string::npos);
  EXPECT_NE(error([] { leer("<html/>"); }).find("SVG"), std::string::npos);
  EXPECT_NE(error([] { leer(pagina("<g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g>")); })
                .find("ciclo"),
            std::string::npos);
  // Deeper than the walk's bound of ten thousand levels.
  std::string hondo;
  for (int i = 0; i < 10001; ++i) hondo += "<g>";
  for (int i = 0; i < 10001; ++i) hondo += "</g>";
  EXPECT_NE(error([&] { leer(pagina(hondo)); }).find("niveles"), std::string::npos);
  EXPECT_NE(error([] { leer(pagina("<circle cx=\"0\" cy=\"0\" r=\"1e12\"/>")); }).find("puntos"), std::string::npos);
}

// The slowest refusal, a test of its own so that it runs beside the others.
TEST(LectorSvg, BombaDeUsos) {
  // Each level uses the one below ten times: 10^9 copies, refused early.
  std::string bomba = "<defs><path id=\"n0\" d=\"M0 0 L1 1\"/>";
  for (int i = 1; i <= 9; ++i) {
    bomba += "<g id=\"n" + std::to_string(i) + "\">";
    for (int k = 0; k < 10; ++k) bomba += "<use href=\"#n" + std::to_string(i - 1) + "\"/>";
    bomba += "</g>";
  }
  bomba += "</defs><use href=\"#n9\"/>";
  EXPECT_NE(error([&] { leer(pagina(bomba)); }).find("usos de elementos"), std::string::npos);
  // Used where a hidden group holds it, it is never shown: it counts for nothing.
  const std::string oculta = bomba.substr(0, bomba.rfind("</defs>")) +
                             "<g id=\"t\"><g style=\"display:none\"><use href=\"#n9\"/></g>"
                             "<path d=\"M0,0 L10,5\"/></g></defs><use href=\"#t\"/>";
  EXPECT_EQ(leer(pagina(oculta)).grupos.at(0).trazos.size(), 1u);
  // The same nest with a marker inherited at every level: its markers are
  // counted with the uses, each element once for the markers in force.
  std::string marcada = "<defs><marker id=\"m\"><path d=\"M0,0 H1\"/></marker>"
                        "<g id=\"g0\" marker-mid=\"url(#m)\"><polyline points=\"0,0 1,1 2,0\"/></g>";
  for (int i = 1; i <= 24; ++i) {
    marcada += "<g id=\"g" + std::to_string(i) + "\" marker-mid=\"url(#m)\">";
    for (int k = 0; k < 10; ++k) marcada += "<use href=\"#g" + std::to_string(i - 1) + "\"/>";
    marcada += "</g>";
  }
  marcada += "</defs><use href=\"#g24\"/>";
  EXPECT_NE(error([&] { leer(pagina(marcada)); }).find("usos de elementos"), std::string::npos);
}

TEST(LectorSvg, NadaDeFueraDelArchivo) {
  const std::string ruta = testing::TempDir() + "velmora-entidad.txt";
  std::ofstream(ruta) << "M0 0 L10 10";
  const std::string texto = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY fuera SYSTEM \"file://" + ruta +
                            "\">]>\n" + pagina("<path d=\"&fuera;\"/><use href=\"" + ruta + "#x\"/>");
  std::string e;
  size_t trazos = 0;
  try {
    trazos = leer(texto).grupos[0].trazos.size();
  } catch (const ErrorImportacion& x) {
    e = x.what();
  }
  EXPECT_EQ(trazos, 0u) << "the entity was expanded";
  std::remove(ruta.c_str());
}

// A gzip stream made here with zlib's own deflate.
std::string comprimir(const std::string& claro) {
  std::string gz(compressBound(static_cast<uLong>(claro.size())) + 64, '\0');
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(claro.data()));
  z.avail_in = static_cast<uInt>(claro.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  const int r = deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END ? gz : "";
}

TEST(LectorSvg, Svgz) {
  const std::string claro = pagina("<path d=\"M0,0 L200,100\"/>");
  const std::string gz = comprimir(claro);
  ASSERT_FALSE(gz.empty());
  const DibujoMm d = leerDibujo(gz, Formato::Svgz, {});
  EXPECT_EQ(d.formato, "SVGZ");
  EXPECT_EQ(puntos(d.grupos[0].trazos.at(0)), (Puntos{{0, 50}, {100, 0}}));
  EXPECT_NE(error([&] { descomprimirGzip(gz, 100); }).find("MB"), std::string::npos);
  EXPECT_NE(error([&] { descomprimirGzip(gz.substr(0, gz.size() / 2)); }).find("gzip"), std::string::npos);
  EXPECT_NE(error([] { descomprimirGzip("\x1f\x8b no es gzip"); }).find("gzip"), std::string::npos);
}

// The bound on what a compressed file unpacks into, to the byte, across
// zlib's blocks; a file past it is refused as soon as it is past, before the
// rest of it is unpacked.
TEST(LectorSvg, SvgzLimiteDeLoDescomprimido) {
  std::string claro = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  for (int i = 0; claro.size() < 200000; ++i) claro += "<path d=\"M" + std::to_string(i % 977) + " 0h5\"/>\n";
  claro += "</svg>";
  const size_t n = claro.size();
  const std::string gz = comprimir(claro);
  ASSERT_FALSE(gz.empty());
  const struct {
    size_t limite;
    bool cabe;
  } casos[] = {{n, true}, {n + 1, true}, {n - 1, false}, {n / 2, false}, {64 * 1024, false}, {1, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE("limit " + std::to_string(c.limite) + " for " + std::to_string(n) + " bytes");
    if (c.cabe) {
      EXPECT_EQ(descomprimirGzip(gz, c.limite), claro);
    } else {
      EXPECT_NE(error([&] { descomprimirGzip(gz, c.limite); }).find("se descomprime en más de"), std::string::npos);
    }
  }
  // Whatever the last four bytes claim (here 4 GiB less one, after the
  // stream's end), the room taken follows the limit.
  const std::string miente = gz + "\xff\xff\xff\xff";
  EXPECT_LT(descomprimirGzip(miente, n).capacity(), 2 * n);
  // 16 MiB of zeros, whole and cut in the middle: past 1 MiB the cut one is
  // refused for its size, never read far enough to find the cut.
  const std::string bomba = comprimir(std::string(16u << 20, '\0'));
  ASSERT_GT(bomba.size(), 1000u);
  EXPECT_EQ(descomprimirGzip(bomba).size(), 16u << 20);  // well within the files' own bound
  const std::string cortada = bomba.substr(0, bomba.size() / 2);
  EXPECT_EQ(error([&] { descomprimirGzip(cortada, 1u << 20); }), "el SVGZ se descomprime en más de 1 MB");
  EXPECT_NE(error([&] { descomprimirGzip(cortada); }).find("cortados"), std::string::npos);
}

// A stop asked while a bomb unpacks ends the unpacking, the conversion's
// cancel as well as Ctrl+C's request to the whole process: it is not held
// up until the bound is met.
TEST(LectorSvg, SvgzSeDetieneAlPedirlo) {
  const std::string bomba = comprimir(std::string(16u << 20, '\0'));
  ASSERT_GT(bomba.size(), 1000u);
  auto tipo = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const ErrorImportacion& e) {
      return e.tipo();
    }
    return ErrorImportacion::Tipo::Opcion;  // no refusal at all
  };
  Presupuesto cancelado;
  cancelado.cancelar();
  OpcionesLectura op;
  op.presupuesto = &cancelado;
  EXPECT_EQ(tipo([&] { descomprimirGzip(bomba, 1u << 20, &cancelado); }), ErrorImportacion::Tipo::Interrumpida);
  EXPECT_EQ(tipo([&] { leerDibujo(bomba, Formato::Svgz, op); }), ErrorImportacion::Tipo::Interrumpida);
  pedirInterrupcion();
  EXPECT_EQ(tipo([&] { descomprimirGzip(bomba, 1u << 20); }), ErrorImportacion::Tipo::Interrumpida);
  olvidarInterrupcion();
  EXPECT_EQ(descomprimirGzip(bomba).size(), 16u << 20);
}

}  // namespace svg

}  // namespace
}  // namespace velmora
