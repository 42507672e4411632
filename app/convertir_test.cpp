// velmora-convert as the operator runs it: exit statuses, files never written
// over or left half-written, parts, and the picture a converted drawing makes
// in velmora-run against the picture of the drawing's own geometry.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/convertir.h"
#include "engine/construccion_prueba.h"
#include "app/prueba_proceso.h"
#include "import/presupuesto.h"
#include "import/prueba_comun.h"
#include "ui/imagen_lienzo.h"
#include "engine/herramientas.h"
#include "engine/modelos_memoria.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using prueba::leer;

class Convertir : public testing::Test {
 protected:
  std::string ruta(const std::string& nombre) const { return (dir_ / nombre).string(); }
  void escribir(const std::string& nombre, const std::string& texto) const {
    std::ofstream(ruta(nombre), std::ios::binary) << texto;
  }
  // Runs a program with its stderr (and stdout) kept; the exit status.
  int ejecutar(const std::string& programa, const std::string& argumentos, const char* mascara = "022") {
    return prueba::ejecutarEn(dir_.string(), std::string("umask ") + mascara + " && " + programa + " " + argumentos,
                              salida, errores);
  }
  int correrConvertir(const std::string& argumentos, const char* mascara = "022") {
    return ejecutar(VELMORA_CONVERT, argumentos, mascara);
  }
  std::vector<std::string> archivos() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n != "salida.txt" && n != "errores.txt") r.push_back(n);
    }
    std::sort(r.begin(), r.end());
    return r;
  }

  prueba::Carpeta carpeta_;
  fs::path dir_ = carpeta_.ruta();
  std::string errores, salida;
};

TEST_F(Convertir, EstadosDeSalidaYNadaAMedias) {
  escribir("bien.plt", "IN;PU0,0;PD400,0;");
  escribir("pe.plt", "IN;PE<=abc;");
  escribir("prog.cnc", "PU0,0;\r\nPD40,0;\r\nSP\r\n");
  escribir("raro.xyz", "nada reconocible");
  struct Caso {
    const char* argumentos;
    int estado;
    const char* mensaje;
  };
  const Caso casos[] = {
      {"no_existe.svg", 3, "no_existe.svg"},
      {"pe.plt", 8, "PE"},
      {"raro.xyz", 8, "--from"},
      {"bien.plt --area 100x100", 9, "100 x 100"},
      {"bien.plt --place 16777000,0", 9, "2^24"},
      {"prog.cnc", 10, "-o"},
      {"prog.cnc -o prog.cnc", 10, "propia entrada"},
      {"prog.cnc -o ./prog.cnc", 10, "propia entrada"},
      {"bien.plt --rotate 45", 2, "--rotate"},
      {"bien.plt --optimize mucho", 2, "--optimize"},
      {"bien.plt --pens pluma", 2, "--pens admite one, color o layer"},
      {"bien.plt --fit 3", 2, "--fit"},
      {"bien.plt --area 0x5", 2, "--area"},
      {"bien.plt --area 5x0", 2, "--area"},
      {"bien.plt --area 100x100q", 2, "--area"},
      {"bien.plt --fit=5x0", 2, "--fit"},
      {"bien.plt --place 5,-1", 2, "--place"},
      {"bien.plt --fill hatch:0", 2, "--fill: el espacio"},
      {"bien.plt --fill hatch-cross:-0.5,30", 2, "--fill: el espacio"},
      {"bien.plt --fill hatch:0,5", 2, "--fill: el espacio"},
      {"bien.plt --fill hatch:1,x", 2, "--fill: el ángulo"},
      {"bien.plt --fill dots", 2, "--fill admite"},
      {"bien.plt --fit", 2, "--fit sin tamaño necesita un área"},
      {"bien.plt --side izquierda", 2, "--side admite top o bottom"},
      {"bien.plt --side bottom --mirror x", 2, "--side bottom ya invierte X"},
      {"bien.plt --mirror-x 1e9", 2, "--mirror-x es una X en mm"},
      {"bien.plt --alignment-holes 0", 2, "--alignment-holes es un diámetro"},
      {"bien.plt -o no_hay_carpeta/x.cnc", 6, "no_hay_carpeta"},
      {"", 2, "ENTRADA"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.argumentos);
    EXPECT_EQ(correrConvertir(c.argumentos), c.estado) << errores;
    EXPECT_NE(errores.find(c.mensaje), std::string::npos) << errores;
  }
  // The input untouched, nothing written, no temporary file left.
  EXPECT_EQ(leer(ruta("prog.cnc")), "PU0,0;\r\nPD40,0;\r\nSP\r\n");
  EXPECT_EQ(archivos(), (std::vector<std::string>{"bien.plt", "pe.plt", "prog.cnc", "raro.xyz"}));
}

TEST_F(Convertir, EscribeJuntoALaEntradaOALaSalidaEstandar) {
  escribir("linea.plt", "IN;PU0,0;PD400,0;");
  ASSERT_EQ(correrConvertir("linea.plt"), 0) << errores;
  EXPECT_EQ(leer(ruta("linea.cnc")), "PU0,0;\r\nPD400,0;\r\nPU0,0;\r\nSP\r\n");
  for (const char* texto : {"Formato: HPGL", "Tamaño en la máquina: 10.00 x 0.00 mm (400 x 0 unidades",
                            "Perfil de máquina: ninguno",
                            "Líneas escritas: 4", "Recorrido en vacío: 400 unidades antes",
                            "Tiempo de máquina estimado: ", "Escrito: linea.cnc"})
    EXPECT_NE(errores.find(texto), std::string::npos) << texto << "\n" << errores;
  // A program re-read and re-ended gives the same lines.
  ASSERT_EQ(correrConvertir("linea.cnc -o -"), 0) << errores;
  EXPECT_EQ(salida, "PU0,0;\r\nPD400,0;\r\nPU0,0;\r\nSP\r\n");
  EXPECT_EQ(archivos(), (std::vector<std::string>{"linea.cnc", "linea.plt"}));
  // The output gets the mode of any new file of the operator's.
  for (const auto& [mascara, modo] : {std::pair{"022", 0644}, std::pair{"077", 0600}}) {
    ASSERT_EQ(correrConvertir(std::string("linea.plt -o m") + mascara + ".cnc", mascara), 0) << errores;
    struct stat st {};
    ASSERT_EQ(stat(ruta(std::string("m") + mascara + ".cnc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(modo)) << mascara;
  }
}

// Where a drawing lands: its lower-left corner (holes included) at the
// origin, or where the page has it with --keep-page; the summary says how
// far it moved in words, never as a negative move up.
TEST_F(Convertir, ColocaLaEsquinaEnElOrigen) {
  escribir("d.plt", "IN;PU400,800;PD1200,800;PD1200,1000;PU2000,600;PD2000,600;");
  struct Caso {
    const char* opciones;
    const char* programa;
    const char* desplazado;
  };
  const Caso casos[] = {
      {"", "PU0,200;\r\nPD800,200;\r\nPD800,400;\r\nPU1600,0;\r\nPD1600,0;\r\nPU0,0;\r\nSP\r\n",
       "Desplazado: 400 a la izquierda y 600 hacia abajo (unidades)"},
      {"--keep-page",
       "PU400,800;\r\nPD1200,800;\r\nPD1200,1000;\r\nPU2000,600;\r\nPD2000,600;\r\nPU0,0;\r\nSP\r\n", ""},
      {"--place 10,20",
       "PU10,220;\r\nPD810,220;\r\nPD810,420;\r\nPU1610,20;\r\nPD1610,20;\r\nPU0,0;\r\nSP\r\n",
       "Desplazado: 390 a la izquierda y 580 hacia abajo (unidades)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opciones);
    ASSERT_EQ(correrConvertir(std::string("d.plt --optimize none -o - ") + c.opciones), 0) << errores;
    EXPECT_EQ(salida, c.programa);
    EXPECT_EQ(errores.find("Desplazado") == std::string::npos, *c.desplazado == 0) << errores;
    if (*c.desplazado) {
      EXPECT_NE(errores.find(c.desplazado), std::string::npos) << errores;
    }
    EXPECT_NE(errores.find("Tamaño en la máquina: 40.00 x 10.00 mm (1600 x 400 unidades"), std::string::npos)
        << errores;
  }
}

// One bad point of a G-code file 2 m away sets the extent: the summary says
// so, gives the board's own size and names the point's line; an area then
// refuses it with the same news.
TEST_F(Convertir, UnPuntoAlejadoSeNombraPorSuLinea) {
  std::string g = "G21\nG90\nG0 Z1\n";
  for (int i = 0; i < 30; ++i)
    g += "G0 X" + std::to_string(5 + i) + " Y" + std::to_string(3 + (i * 7) % 20) + "\nG1 Z-1\nG0 Z1\n";
  g += "G1 Z-1\nG1 X2000 Y1500\nG1 X34 Y3\nG0 Z1\n";  // lines 94 to 97
  escribir("placa.nc", g);
  ASSERT_EQ(correrConvertir("placa.nc -o p.cnc"), 0) << errores;
  EXPECT_NE(errores.find("Aviso: el tamaño lo fijan 1 puntos alejados del resto; sin ellos, el dibujo mide "
                         "29.00 x 19.00 mm"),
            std::string::npos)
      << errores;
  EXPECT_NE(errores.find("su línea en el archivo: 95"), std::string::npos) << errores;
  EXPECT_EQ(correrConvertir("placa.nc -o p.cnc --area 4000x4000"), 9) << errores;
  EXPECT_NE(errores.find("puntos alejados del resto (líneas 95)"), std::string::npos) << errores;
}

// The converter counts the time from the lines it wrote; velmora-run runs
// them pass by pass and must find the same, for a drawing and for every
// fixture.
TEST_F(Convertir, EstimaComoVelmoraRun) {
  escribir("linea.plt", "IN;PU100,100;PD500,300;PU;PD600,300;");
  std::vector<std::string> casos = {"linea.plt"};
  for (const auto& f : fs::directory_iterator(VELMORA_PRUEBAS_IMPORTAR)) {
    if (!f.is_regular_file()) continue;
    fs::copy_file(f.path(), dir_ / f.path().filename());
    casos.push_back(f.path().filename().string());
  }
  std::sort(casos.begin() + 1, casos.end());
  for (const std::string& caso : casos) {
    SCOPED_TRACE(caso);
    if (correrConvertir("'" + caso + "' -o l.cnc") != 0) continue;  // a fixture of a refused file
    char esperado[64];
    std::snprintf(esperado, sizeof esperado, "Tiempo de máquina estimado: %.1f s", estimarTiempoS(leer(ruta("l.cnc"))));
    EXPECT_NE(errores.find(esperado), std::string::npos) << errores;
    ASSERT_EQ(ejecutar(VELMORA_RUN, "l.cnc"), 0) << errores;
    const size_t p = salida.find("Tiempo de máquina: ");
    ASSERT_NE(p, std::string::npos) << salida;
    EXPECT_NEAR(std::atof(salida.c_str() + p + 20), estimarTiempoS(leer(ruta("l.cnc"))), 1e-3);
  }
}

// With the profile's ramp the estimate counts its waits, and is still the
// machine time velmora-run gives the program it wrote.
TEST_F(Convertir, EstimaConLaRampaComoVelmoraRun) {
  escribir("linea.plt", "IN;PU100,100;PD500,300;PU;PD600,300;PD600,900;");
  escribir("maquina.ini", "[maquina]\narranque_medios_pasos_s = 900\naceleracion_medios_pasos_s2 = 4000\nrampa = si\n");
  ASSERT_EQ(correrConvertir("linea.plt -o l.cnc"), 0) << errores;
  const std::string llano = errores;
  ASSERT_EQ(ejecutar("VELMORA_MAQUINA=maquina.ini " + std::string(VELMORA_CONVERT), "linea.plt -o r.cnc"), 0) << errores;
  EXPECT_EQ(leer(ruta("l.cnc")), leer(ruta("r.cnc")));  // the same program
  EXPECT_NE(errores.find("velocidades 6 y 8, con la rampa del perfil)"), std::string::npos) << errores;
  const auto segundos = [](const std::string& t) {
    const size_t p = t.find("Tiempo de máquina estimado: ");
    return p == std::string::npos ? -1.0 : std::atof(t.c_str() + p + 29);
  };
  EXPECT_GT(segundos(errores), segundos(llano));
  const double estimado = estimarTiempo({leer(ruta("r.cnc"))}, kPasadasEstimacion, Rampa{900, 4000, 10}).segundos;
  ASSERT_EQ(ejecutar("VELMORA_MAQUINA=maquina.ini " + std::string(VELMORA_RUN), "r.cnc"), 0) << errores;
  const size_t p = salida.find("Tiempo de máquina: ");
  ASSERT_NE(p, std::string::npos) << salida;
  EXPECT_NEAR(std::atof(salida.c_str() + p + 20), estimado, 1e-3);
  EXPECT_GT(estimado, estimarTiempoS(leer(ruta("r.cnc"))));
}

// Past its budget of passes, one budget for all the parts of a drawing, the
// estimate counts the rest by the moves' lengths and the summary says it is
// approximate; an exact estimate keeps its plain line.
// A stop asked before or during the count ends it: no part is counted
// after it, side by side or in order.
TEST(EstimarTiempo, UnaParadaPedidaTerminaLaCuenta) {
  const std::string parte = "PU0,0;\r\nPD300,170;\r\nPD10,40;\r\nPU0,0;\r\nSP\r\n";
  ASSERT_GT(estimarTiempo({parte, parte, parte}).segundos, 0);
  pedirInterrupcion();
  const TiempoEstimado t = estimarTiempo({parte, parte, parte});
  olvidarInterrupcion();
  EXPECT_EQ(t.segundos, 0);
}

// One part past the budget makes the whole estimate approximate, whatever
// the parts after it: a last part with nothing to count is exact alone.
TEST(EstimarTiempo, UnaParteAproximadaLoHaceAproximadoTodo) {
  // Moves to fractional places, made pass by pass: past the budget.
  const std::string larga = "PU0,0;\r\nPD300.5,170;\r\nPD10.5,40;\r\nPD900.5,333;\r\nPU0,0;\r\nSP\r\n";
  const std::string vacia = "CO nada que mover\r\nSP\r\n";
  ASSERT_TRUE(estimarTiempo({vacia}, 0).exacto);
  const TiempoEstimado t = estimarTiempo({larga, vacia}, 100);
  EXPECT_FALSE(t.exacto);
  EXPECT_NE(textoTiempoEstimado(t, 1).find("estimado: unos "), std::string::npos) << textoTiempoEstimado(t, 1);
}

TEST(EstimarTiempo, UnPresupuestoParaTodasLasPartes) {
  // Moves to fractional places: made pass by pass.
  const std::string parte = "PU0,0;\r\nPD300.5,170;\r\nPD10.5,40;\r\nPU0,0;\r\nSP\r\n";
  const int64_t pasadas =
      EstimarCuentas({"PU0,0;", "PD300.5,170;", "PD10.5,40;", "PU0,0;", "SP"}, EstadoMaquina{}, AjustesMemoria{})
          .pasadasHechas;
  ASSERT_GT(pasadas, 600);
  const double una = estimarTiempoS(parte);
  struct {
    int64_t presupuesto;
    bool exacto;
  } casos[] = {{kPasadasEstimacion, true}, {2 * pasadas, true}, {2 * pasadas - 1, false}, {pasadas, false}, {0, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.presupuesto);
    const TiempoEstimado t = estimarTiempo({parte, parte}, c.presupuesto);
    EXPECT_EQ(t.exacto, c.exacto);
    if (c.exacto) {
      EXPECT_EQ(t.segundos, 2 * una);
    }
    EXPECT_NEAR(t.segundos, 2 * una, 2 * una * 1e-2);
  }
  // Parts of unequal lengths are counted side by side, yet the budget is
  // spent in their order: the same time, to the bit, as counting them one
  // after another, whichever part the budget runs out in.
  const std::vector<std::string> lineasLarga = {"PU0,0;", "PD300.5,170;", "PD10.5,40;", "PD900.5,333;", "PU0,0;", "SP"};
  const int64_t pasadasLarga = EstimarCuentas(lineasLarga, EstadoMaquina{}, AjustesMemoria{}).pasadasHechas;
  ASSERT_GT(pasadasLarga, 2 * pasadas);
  std::string larga;
  for (const std::string& l : lineasLarga) larga += l + "\r\n";
  const std::vector<std::string> partes = {larga, parte, larga, parte};
  for (const int64_t presupuesto : {int64_t{0}, pasadas, pasadasLarga, pasadasLarga + 1, pasadasLarga + pasadas,
                                    pasadasLarga + pasadas + 1, 2 * pasadasLarga + pasadas,
                                    2 * pasadasLarga + 2 * pasadas - 1, 2 * pasadasLarga + 2 * pasadas}) {
    SCOPED_TRACE(presupuesto);
    TiempoEstimado enOrden;
    int64_t resto = presupuesto;
    for (const std::string& p : partes) {
      const TiempoEstimado sola = estimarTiempo({p}, resto);
      const std::vector<std::string> lineas =
          p == larga ? lineasLarga : std::vector<std::string>{"PU0,0;", "PD300.5,170;", "PD10.5,40;", "PU0,0;", "SP"};
      resto -= EstimarCuentas(lineas, EstadoMaquina{}, AjustesMemoria{}, resto).pasadasHechas;
      enOrden.segundos += sola.segundos;
      enOrden.exacto = enOrden.exacto && sola.exacto;
    }
    const TiempoEstimado t = estimarTiempo(partes, presupuesto);
    EXPECT_EQ(t.exacto, enOrden.exacto);
    EXPECT_EQ(t.exacto, presupuesto >= 2 * pasadasLarga + 2 * pasadas);
    EXPECT_EQ(t.segundos, enOrden.segundos);
  }

  EXPECT_EQ(textoTiempoEstimado({75.25, true}, 2),
            "Tiempo de máquina estimado: 75.2 s (1 min 15 s) (escala 1, profundidad 100, velocidades 6 y 8), "
            "más 2 cambios de herramienta\n");
  EXPECT_EQ(textoTiempoEstimado({75.25, false}, 0),
            "Tiempo de máquina estimado: unos 75.2 s (1 min 15 s) (escala 1, profundidad 100, velocidades 6 y 8)\n"
            "Aviso: el tiempo es aproximado: el programa es demasiado largo para contar una a una todas sus "
            "pasadas\n");
  // Beyond an int's seconds (parts of far travel at the slowest speed).
  EXPECT_EQ(textoTiempoEstimado({3000000075.5, true}, 0),
            "Tiempo de máquina estimado: 3000000075.5 s (50000001 min 15 s) (escala 1, profundidad 100, "
            "velocidades 6 y 8)\n");
}

TEST_F(Convertir, MasDe32768LineasVaEnPartes) {
  std::string hpgl = "IN;";
  for (int i = 0; i < 20000; ++i)
    hpgl += "PU" + std::to_string((i % 100) * 40) + "," + std::to_string((i / 100) * 40) + ";PD" +
            std::to_string((i % 100) * 40 + 20) + "," + std::to_string((i / 100) * 40 + 20) + ";";
  escribir("muchos.plt", hpgl);
  ASSERT_EQ(correrConvertir("muchos.plt --optimize none"), 0) << errores;
  EXPECT_EQ(archivos(), (std::vector<std::string>{"muchos-1.cnc", "muchos-2.cnc", "muchos.plt"}));
  EXPECT_NE(errores.find("2 partes"), std::string::npos) << errores;
  EXPECT_NE(errores.find("Trazar"), std::string::npos);
  for (const char* parte : {"muchos-1.cnc", "muchos-2.cnc"}) {
    const std::string t = leer(ruta(parte));
    EXPECT_LE(std::count(t.begin(), t.end(), '\n'), 32768);
    // A comment line naming the set, then the drawing from the origin.
    const std::string marca = std::string("CO velmora-convert muchos.cnc parte ") + parte[7] + " de 2\r\nPU";
    EXPECT_EQ(t.rfind(marca, 0), 0u) << t.substr(0, 60);
    EXPECT_TRUE(t.ends_with("PU0,0;\r\nSP\r\n"));
  }
  EXPECT_EQ(correrConvertir("muchos.plt -o -"), 2);
}

// Red pixels of an image, as a set of (x, y).
std::set<std::pair<int, int>> rojos(const QImage& im) {
  std::set<std::pair<int, int>> r;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (im.pixel(x, y) == qRgb(255, 0, 0)) r.insert({x, y});
  return r;
}

// Every pixel of `a` has one of `b` at most `d` pixels away.
size_t lejanos(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b, int d) {
  size_t n = 0;
  for (auto [x, y] : a) {
    bool cerca = false;
    for (int dy = -d; dy <= d && !cerca; ++dy)
      for (int dx = -d; dx <= d && !cerca; ++dx) cerca = b.count({x + dx, y + dy}) > 0;
    n += !cerca;
  }
  return n;
}

TEST_F(Convertir, ElDibujoCorridoEsElDeSuGeometria) {
  const std::string fuente = std::string(VELMORA_PRUEBAS_IMPORTAR) + "/figura.plt";
  for (const char* opciones : {"", "--optimize best", "--rotate 90 --place 200,300", "--mirror y"}) {
    SCOPED_TRACE(opciones);
    ASSERT_EQ(correrConvertir("'" + fuente + "' -o figura.cnc --no-pause " + opciones), 0) << errores;
    ASSERT_EQ(ejecutar(VELMORA_RUN, "figura.cnc --png figura.png"), 0) << salida << errores;
    const QImage corrida(QString::fromStdString(ruta("figura.png")));
    ASSERT_FALSE(corrida.isNull());

    // The same drawing straight from its geometry: every position of every
    // segment, one unit apart, on a canvas of the runner's size.
    std::string args = opciones;
    OpcionesColocacion oc;
    if (args.find("--rotate 90") != std::string::npos) {
      oc.rotacion = 90;
      oc.lugar = PuntoU{200, 300};
    }
    if (args.find("--mirror y") != std::string::npos) oc.espejo = 'y';
    const ResultadoColocacion r = Colocar(leerHpgl(leer(fuente), {0.5 / 40, 0}), oc);
    ImagenLienzo geometria;
    geometria.ajustarOrigen();
    const Color rojo{255, 0, 0};
    for (const auto& g : r.dibujo.grupos)
      for (const auto& t : g.trazos)
        for (size_t i = 1; i < t.size(); ++i) {
          const double dx = double(t[i].x - t[i - 1].x), dy = double(t[i].y - t[i - 1].y);
          const int n = std::max(1, int(std::max(std::fabs(dx), std::fabs(dy))));
          for (int k = 1; k <= n; ++k)
            geometria.marcarPunto(float(double(t[i - 1].x) + dx * k / n),
                                  float(-(double(t[i - 1].y) + dy * k / n)), rojo);
        }
    const auto a = rojos(corrida), b = rojos(geometria.imagen());
    ASSERT_GT(b.size(), 500u);
    EXPECT_EQ(lejanos(a, b, 1), 0u);
    EXPECT_EQ(lejanos(b, a, 1), 0u);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(Convertir, VelmoraRunTomaDibujosPorSuExtension) {
  const std::string fuente = std::string(VELMORA_PRUEBAS_IMPORTAR) + "/figura.plt";
  escribir("figura.plt", leer(fuente));
  ASSERT_EQ(correrConvertir("figura.plt -o convertido.cnc --rotate 90"), 0) << errores;
  ASSERT_EQ(ejecutar(VELMORA_RUN, "convertido.cnc --png a.png"), 0) << errores;
  const std::string resumenPrograma = salida;
  // The drawing straight to velmora-run, with the same import option: the
  // same session, its conversion summary first.
  ASSERT_EQ(ejecutar(VELMORA_RUN, "figura.plt --rotate 90 --png b.png"), 0) << errores;
  EXPECT_EQ(salida.find("Formato: HPGL"), 0u) << salida;
  EXPECT_LT(salida.find("Pausas para cambiar de herramienta"), salida.find("Líneas ejecutadas"));
  EXPECT_TRUE(salida.ends_with(resumenPrograma)) << salida;
  EXPECT_EQ(QImage(QString::fromStdString(ruta("a.png"))), QImage(QString::fromStdString(ruta("b.png"))));

  escribir("roto.plt", "IN;PE<=x;");
  EXPECT_EQ(ejecutar(VELMORA_RUN, "roto.plt"), 8);
  EXPECT_NE(errores.find("roto.plt: "), std::string::npos) << errores;
  EXPECT_EQ(ejecutar(VELMORA_RUN, "figura.plt --area 100x100"), 9);
  EXPECT_EQ(ejecutar(VELMORA_RUN, "falta.svg"), 3);
  EXPECT_EQ(ejecutar(VELMORA_RUN, "convertido.cnc --area 100x100"), 2);  // --area needs --check here
}

TEST_F(Convertir, VelmoraRunAvisaDeProgramasQueSonOtraCosa) {
  struct Caso {
    const char* nombre;
    const char* texto;
    const char* aviso;  // "" for none
  };
  const Caso casos[] = {
      {"bien.cnc", "PU0,0;\r\nPD40,0;\r\nSP\r\n", ""},
      {"unix.cnc", "PU0,0;\nPD40,0;\nSP\n", "finales de línea de Unix"},
      {"taladros.cnc", "M48\nMETRIC\nT1C0.8\n%\nT1\nX1.0Y1.0\nM30\n", "Excellon"},
      {"plotter.cnc", "IN;SP1;PU0,0;PD40,0;", "HPGL"},
      {"pieza.txt", "G21\nG0 X1 Y1\n", "G-code"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    escribir(c.nombre, c.texto);
    ejecutar(VELMORA_RUN, c.nombre);
    if (*c.aviso) {
      EXPECT_NE(errores.find(c.aviso), std::string::npos) << errores;
      EXPECT_NE(errores.find("velmora-convert"), std::string::npos);
    } else {
      EXPECT_EQ(errores, "");
    }
    // Loaded as a program file all the same: nothing converted.
    EXPECT_EQ(salida.find("Formato:"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// What a terminal shows, read from the pty until `hasta` appears, the child
// closes it, or `ms` pass.
std::string leerPty(int fd, const std::string& hasta, int ms) {
  std::string r;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < fin && (hasta.empty() || r.find(hasta) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char b[4096];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    r.append(b, static_cast<size_t>(n));
  }
  return r;
}

// An editor's layers as pens: each starts with a comment naming its pen,
// colour and layer, and the pause before the second names it. What the
// page shows nothing of is left out in every mode, the background said.
TEST_F(Convertir, PlumasPorCapaOPorColor) {
  fs::copy_file(fs::path(VELMORA_PRUEBAS_IMPORTAR) / "capas.svg", dir_ / "capas.svg");
  struct Caso {
    const char* opciones;
    std::vector<std::string> plumas;  // the comments, in order; the pauses name all but the first
  };
  const Caso casos[] = {
      {"", {}},
      {"--pens one", {}},
      {"--pens layer", {"pluma 1 #000000 capa Contorno exterior", "pluma 2 #d40000 capa Texto"}},
      {"--pens color", {"pluma 1 #000000 capa Contorno exterior", "pluma 2 #d40000 capa Texto"}},
  };
  std::string una;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opciones);
    ASSERT_EQ(correrConvertir(std::string("capas.svg --optimize none -o - ") + c.opciones), 0) << errores;
    if (una.empty()) una = salida;
    std::vector<std::string> lineas;
    std::vector<std::string> comentarios;
    for (size_t i = 0; i < salida.size();) {
      const size_t f = salida.find("\r\n", i);
      lineas.push_back(salida.substr(i, f - i));
      if (lineas.back().rfind("CO ", 0) == 0) comentarios.push_back(lineas.back().substr(3));
      i = f + 2;
    }
    EXPECT_EQ(comentarios, c.plumas);
    const HerramientasPrograma h = leerHerramientas(lineas);
    ASSERT_EQ(h.lista.size(), c.plumas.empty() ? 0u : c.plumas.size() - 1);
    for (size_t k = 0; k < h.lista.size(); ++k) EXPECT_EQ(h.lista[k].herramienta, c.plumas[k + 1]);
    EXPECT_NE(errores.find("el rectángulo de fondo (del tamaño y el color de la página) se deja fuera"),
              std::string::npos) << errores;
    EXPECT_NE(errores.find("lo que no pinta nada (transparente, o sin relleno ni trazo) se deja fuera (4)"),
              std::string::npos) << errores;
  }
  // Without --pens, the bytes of one pen: the frame (5 lines), the red
  // line (2) and the end (2).
  ASSERT_EQ(correrConvertir("capas.svg --optimize none -o - --pens one"), 0) << errores;
  EXPECT_EQ(salida, una);
  EXPECT_EQ(std::count(una.begin(), una.end(), '\n'), 5 + 2 + 2);
}

TEST_F(Convertir, TiempoRealEsperaIntroEnLasPausas) {
  struct Caso {
    const char* programa;  // a pause between two tools, and the end
    const char* alCargar;  // "" when nothing is said at load
    const char* pausa;
  };
  const Caso casos[] = {
      {"PU0,0;\r\nPD10,0;\r\nPU10,0;\r\nSP\r\nPD20,0;\r\nPU0,0;\r\nSP\r\n", "",
       "Pausa en la línea 4: pulse Intro para seguir."},
      // The converter's comments name the first tool at load and the next
      // one in the pause's prompt.
      {"CO T1 0.60 mm\r\nPU0,0;\r\nPD10,0;\r\nPU10,0;\r\nCO T2 0.80 mm\r\nSP\r\nPD20,0;\r\nPU0,0;\r\nSP\r\n",
       "Herramienta: T1 0.60 mm; 1 cambio", "Cambio de herramienta en la línea 6: T2 0.80 mm; pulse Intro para seguir."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pausa);
    escribir("pausa.cnc", c.programa);
    int fd = -1;
    const pid_t hijo = forkpty(&fd, nullptr, nullptr, nullptr);
    if (hijo < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    if (hijo == 0) {
      const std::string archivo = ruta("pausa.cnc");
      execl(VELMORA_RUN, VELMORA_RUN, "--realtime", "--pacing-us", "0", archivo.c_str(), nullptr);
      _exit(127);
    }
    const std::string antes = leerPty(fd, "pulse Intro", 10000);
    EXPECT_NE(antes.find("Grafico Finalizado"), std::string::npos) << antes;
    ASSERT_NE(antes.find(c.pausa), std::string::npos) << antes;
    EXPECT_EQ(antes.find("Herramienta:") != std::string::npos, *c.alCargar != 0) << antes;
    if (*c.alCargar) {
      EXPECT_LT(antes.find(c.alCargar), antes.find("Grafico Finalizado")) << antes;
    }
    // Still waiting: nothing more comes and the run has not ended.
    const std::string espera = leerPty(fd, "Final:", 300);
    EXPECT_EQ(espera.find("Final:"), std::string::npos) << espera;
    int estado = 0;
    EXPECT_EQ(waitpid(hijo, &estado, WNOHANG), 0);
    ASSERT_EQ(write(fd, "\n", 1), 1);
    const std::string despues = leerPty(fd, "Tiempo de máquina", 10000);
    EXPECT_NE(despues.find("Final: Grafico Finalizado"), std::string::npos) << despues;
    // The closing "SP" is the end, not a pause: no second wait.
    EXPECT_EQ(despues.find("pulse Intro"), std::string::npos) << despues;
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    close(fd);
  }
}

// --check with the converter's comments: each listed as a comment, the tool
// change as a pause naming its tool, the tools with their holes, and no
// finding for any of it.
TEST_F(Convertir, ComprobarListaComentariosYHerramientas) {
  escribir("p.drl", "M48\nMETRIC,TZ\nT1C0.60\nT2C0.80\n%\nT1\nX1000Y1000\nX5000Y1000\nT2\nX3000Y3000\nM30\n");
  ASSERT_EQ(correrConvertir("p.drl -o p.cnc"), 0) << errores;
  EXPECT_NE(errores.find("velocidades 6 y 8), más 1 cambio de herramienta"), std::string::npos) << errores;
  ASSERT_EQ(ejecutar(VELMORA_RUN, "--check p.cnc"), 0) << salida;
  for (const char* texto : {"Herramienta: T1 0.600 mm; 1 cambio\n",
                            "línea 1 \"CO T1 0.600 mm\": comentario\n",
                            "línea 7 \"CO T2 0.800 mm\": comentario\n",
                            "línea 8 \"SP\": pausa: cambio de herramienta: T2 0.800 mm\n",
                            "Herramientas: 2, cambios: 1\n",
                            "  T1 0.600 mm (línea 1): 2 agujeros, 2 líneas PD\n",
                            "  T2 0.800 mm (línea 7): 1 agujeros, 1 líneas PD\n", "Comentarios: 2\n",
                            "Cambios de herramienta: 1 (su tiempo no cuenta en el de máquina)\n",
                            "Hallazgos: 0\n"})
    EXPECT_NE(salida.find(texto), std::string::npos) << texto << "\n" << salida;
  // Comments are not skipped lines.
  EXPECT_EQ(salida.find("Líneas saltadas: 2"), std::string::npos) << salida;
  EXPECT_NE(salida.find("Líneas saltadas: 0\n"), std::string::npos) << salida;
}

// Separate strokes enough for `partes` parts in the file's own order.
std::string trazosHpgl(int trazos) {
  std::string hpgl = "IN;";
  for (int i = 0; i < trazos; ++i)
    hpgl += "PU" + std::to_string((i % 150) * 40) + "," + std::to_string((i / 150) * 40) + ";PD" +
            std::to_string((i % 150) * 40 + 20) + "," + std::to_string((i / 150) * 40 + 20) + ";";
  return hpgl;
}

TEST_F(Convertir, PartesComoUnConjunto) {
  escribir("tres.plt", trazosHpgl(33000));  // 66,002 lines: 3 parts
  escribir("dos.plt", trazosHpgl(20000));   // 2 parts
  escribir("una.plt", "IN;PU0,0;PD400,0;");
  const std::string opciones = " --optimize none -o d.cnc";
  ASSERT_EQ(correrConvertir("tres.plt" + opciones), 0) << errores;
  EXPECT_EQ(leer(ruta("d-3.cnc")).rfind(marcaParte("d.cnc", 3, 3) + "\r\nPU", 0), 0u);
  // Files of a part's name that are not parts of this set.
  const std::string ajena = "PU0,0;\r\nSP\r\n";
  const std::string deOtra = marcaParte("otro.cnc", 5, 5) + "\r\nPU0,0;\r\nSP\r\n";
  escribir("d-7.cnc", ajena);
  escribir("d-5.cnc", deOtra);
  escribir("d-x.cnc", ajena);

  // Three parts, then two: the old third part goes, the summary says so,
  // and every other file stays as it was, warned about.
  ASSERT_EQ(correrConvertir("dos.plt" + opciones), 0) << errores;
  EXPECT_EQ(archivos(), (std::vector<std::string>{"d-1.cnc", "d-2.cnc", "d-5.cnc", "d-7.cnc", "d-x.cnc",
                                                  "dos.plt", "tres.plt", "una.plt"}));
  EXPECT_NE(errores.find("Borradas las partes de una conversión anterior: d-3.cnc\n"), std::string::npos)
      << errores;
  for (const char* aviso : {"Aviso: d-5.cnc no es una parte", "Aviso: d-7.cnc no es una parte"})
    EXPECT_NE(errores.find(aviso), std::string::npos) << errores;
  EXPECT_EQ(leer(ruta("d-5.cnc")), deOtra);
  EXPECT_EQ(leer(ruta("d-7.cnc")), ajena);
  const std::string parte1 = leer(ruta("d-1.cnc")), parte2 = leer(ruta("d-2.cnc"));
  EXPECT_EQ(parte2.rfind(marcaParte("d.cnc", 2, 2) + "\r\n", 0), 0u);

  // Every failure leaves the two-part set whole and no temporary file: a
  // file-size limit (the disk full at the first part), a read-only folder,
  // and a new part that would replace a file that is not a part of this set.
  auto intacto = [&](const char* caso) {
    SCOPED_TRACE(caso);
    EXPECT_EQ(leer(ruta("d-1.cnc")), parte1);
    EXPECT_EQ(leer(ruta("d-2.cnc")), parte2);
    EXPECT_EQ(leer(ruta("d-5.cnc")), deOtra);
    EXPECT_EQ(leer(ruta("d-7.cnc")), ajena);
    for (const std::string& n : archivos()) EXPECT_NE(n[0], '.') << n;
  };
  prueba::Lanzamiento lleno;
  lleno.argv = {VELMORA_CONVERT, "tres.plt", "--optimize", "none", "-o", "d.cnc"};
  lleno.carpeta = dir_.string();
  lleno.limiteArchivo = 100000;
  const prueba::Hijo r = prueba::lanzar(lleno);
  EXPECT_EQ(r.estado, 6) << r.salida;
  EXPECT_NE(r.salida.find("no se puede escribir d-1.cnc: el archivo pasa del tamaño máximo permitido"),
            std::string::npos)
      << r.salida;
  intacto("file-size limit");

  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(correrConvertir("tres.plt" + opciones), 6) << errores;
  EXPECT_NE(errores.find("solo lectura"), std::string::npos) << errores;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  intacto("read-only folder");

  escribir("d-3.cnc", ajena);
  EXPECT_EQ(correrConvertir("tres.plt" + opciones), 6) << errores;
  EXPECT_NE(errores.find("d-3.cnc: ya existe y no es una parte"), std::string::npos) << errores;
  EXPECT_EQ(leer(ruta("d-3.cnc")), ajena);
  intacto("a foreign file where a part goes");

  // One file: every old part of the set goes, the input never.
  ASSERT_EQ(correrConvertir("d-1.cnc -o d.cnc"), 0) << errores;
  EXPECT_EQ(leer(ruta("d-1.cnc")), parte1);
  EXPECT_NE(errores.find("Borradas las partes de una conversión anterior: d-2.cnc\n"), std::string::npos)
      << errores;
  EXPECT_NE(errores.find("Aviso: d-3.cnc no es una parte"), std::string::npos) << errores;
  EXPECT_NE(errores.find("Aviso: d-1.cnc no es una parte"), std::string::npos) << errores;
}

TEST_F(Convertir, SalidasQueNoSeReemplazan) {
  escribir("a.plt", "IN;PU0,0;PD400,0;");
  const std::string programa = "PU0,0;\r\nPD400,0;\r\nPU0,0;\r\nSP\r\n";
  ASSERT_EQ(mkfifo(ruta("tubo.cnc").c_str(), 0644), 0);
  fs::create_directory(ruta("carpeta.cnc"));
  escribir("ro.cnc", "viejo");
  ASSERT_EQ(chmod(ruta("ro.cnc").c_str(), 0444), 0);
  // A device of our own (the null device's numbers), never the system's:
  // a fault here must not replace a real device.
  const bool conDispositivo = mknod(ruta("disp.cnc").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Caso {
    std::string salida;
    const char* causa;
  } casos[] = {
      {conDispositivo ? "disp.cnc" : "tubo.cnc",
       conDispositivo ? "es un dispositivo, no un archivo normal: no se reemplaza" : "es una tubería"},
      {"tubo.cnc", "es una tubería (FIFO), no un archivo normal"},
      {"carpeta.cnc", "es una carpeta, no un archivo normal"},
      {"ro.cnc", "es de solo lectura (modo 0444): no se reemplaza"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.salida);
    EXPECT_EQ(correrConvertir("a.plt -o " + c.salida), 6) << errores;
    EXPECT_NE(errores.find("no se puede escribir " + c.salida + ": " + c.causa), std::string::npos) << errores;
  }
  struct stat st {};
  if (conDispositivo) {
    ASSERT_EQ(lstat(ruta("disp.cnc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  ASSERT_EQ(lstat(ruta("tubo.cnc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(leer(ruta("ro.cnc")), "viejo");

  // A link: its target is written whole, the link stays a link.
  fs::create_directory(ruta("otra"));
  escribir("otra/destino.cnc", "viejo");
  ASSERT_EQ(chmod(ruta("otra/destino.cnc").c_str(), 0640), 0);
  fs::create_symlink("otra/destino.cnc", ruta("enlace.cnc"));
  ASSERT_EQ(correrConvertir("a.plt -o enlace.cnc"), 0) << errores;
  EXPECT_TRUE(fs::is_symlink(ruta("enlace.cnc")));
  EXPECT_EQ(leer(ruta("otra/destino.cnc")), programa);
  ASSERT_EQ(stat(ruta("otra/destino.cnc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode
  EXPECT_EQ(fs::directory_iterator(ruta("otra")) != fs::directory_iterator(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(ruta("otra")), fs::directory_iterator()), 1);

  // The longest name a folder takes: the temporary name fits too.
  const std::string largo = std::string(250, 'n') + ".cnc";
  ASSERT_EQ(correrConvertir("a.plt -o " + largo), 0) << errores;
  EXPECT_EQ(leer(ruta(largo)), programa);
}

// Ctrl+C and SIGTERM during a long conversion: the program ends at once
// with status 128 + the signal, the files already there stay, and nothing is left.
TEST_F(Convertir, CtrlCYSigtermDuranteLaConversion) {
  escribir("grande.plt", prueba::hpglLargo());
  escribir("g-1.cnc", marcaParte("g.cnc", 1, 1) + "\r\nPU0,0;\r\nSP\r\n");
  for (int senal : {SIGINT, SIGTERM}) {
    for (int ms : {300, 1500}) {
      SCOPED_TRACE(std::to_string(senal) + " after " + std::to_string(ms) + " ms");
      prueba::Lanzamiento l;
      l.argv = {VELMORA_CONVERT, "grande.plt", "--optimize", "best", "-o", "g.cnc"};
      l.carpeta = dir_.string();
      l.senal = senal;
      l.msAntesDeSenal = ms;
      const prueba::Hijo r = prueba::lanzar(l);
      ASSERT_FALSE(r.colgado);
      EXPECT_EQ(r.estado, 128 + senal) << r.salida;
      EXPECT_NE(r.salida.find("velmora-convert: interrumpido"), std::string::npos) << r.salida;
      // Long before the conversion would have ended (some ten seconds);
      // the half-second figure is the benchmark's, on an idle machine.
      if (prueba::kLimitesDeRecursos) {
        EXPECT_LT(r.trasSenalS, 4.0);
      }
      EXPECT_EQ(archivos(), (std::vector<std::string>{"g-1.cnc", "grande.plt"}));
    }
  }
}

}  // namespace
}  // namespace velmora
