// The machine profile: what a good file gives, every bad line refused with
// its line and nothing applied, where the file is looked for, what the
// environment and the command line override, and calibration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/corrida.h"
#include "app/perfil.h"
#include "engine/construccion_prueba.h"
#include "app/prueba_proceso.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using prueba::leer;

// Each test gets its own configuration folder; the environment it changes
// is put back afterwards.
class Perfil : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "config" / "velmora");
    for (const char* v : {"XDG_CONFIG_HOME", "VELMORA_MAQUINA", "VELMORA_PORT", "VELMORA_PACING_US"}) {
      const char* a = std::getenv(v);
      antes_.emplace_back(v, a ? std::optional<std::string>(a) : std::nullopt);
      unsetenv(v);
    }
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [v, a] : antes_) a ? setenv(v.c_str(), a->c_str(), 1) : unsetenv(v.c_str());
  }
  std::string perfil() const { return (dir_ / "config" / "velmora" / "maquina.ini").string(); }
  std::string ruta(const std::string& n) const { return (dir_ / n).string(); }
  static void escribir(const std::string& r, const std::string& t) { std::ofstream(r, std::ios::binary) << t; }
  int ejecutar(const std::string& orden) { return prueba::ejecutarEn(dir_.string(), orden, salida, errores); }

  prueba::Carpeta carpeta_;
  fs::path dir_ = carpeta_.ruta();
  std::vector<std::pair<std::string, std::optional<std::string>>> antes_;
  std::string salida, errores;
};

TEST_F(Perfil, UnArchivoBuenoDaCadaClave) {
  escribir(perfil(),
           "\xEF\xBB\xBF; the workshop's plotter\r\n"
           "[maquina]\r\n"
           "unidades_por_mm = 39.5\r\n"
           "unidades_por_mm_y=41.25 ; belt of Y re-tensioned\r\n"
           "medios_pasos_z_por_mm = 200\r\n"
           "# work area from the origin\r\n"
           "area_mm = 300x210.5\r\n"
           "puerto = sim\r\n"
           "pacing_us = 2.5\r\n"
           "velocidad_perforacion = 3\r\n"
           "velocidad_desplazamiento = 15\r\n"
           "prioridad_tiempo_real = si\r\n"
           "arranque_medios_pasos_s = 1143.5\r\n"
           "aceleracion_medios_pasos_s2 = 5000\r\n"
           "arranque_z_medios_pasos_s = 600\r\n"
           "aceleracion_z_medios_pasos_s2 = 2000\r\n"
           "rampa = si\r\n"
           "[brocas]\r\n"
           "diametros_mm = 1.2 0.8,1.0 , 3.2 0.8\r\n");
  PerfilMaquina p;
  std::string error;
  ASSERT_TRUE(cargarPerfil(p, error)) << error;
  EXPECT_EQ(p.ruta, perfil());
  EXPECT_EQ(p.prioridadTiempoReal, true);
  EXPECT_EQ(p.unidadesPorMmX(), 39.5);
  EXPECT_EQ(p.unidadesPorMmEnY(), 41.25);
  EXPECT_EQ(p.mediosPasosZPorMm, 200);
  EXPECT_EQ(p.anchoUnidades(), 11850);  // 300 x 39.5
  EXPECT_EQ(p.altoUnidades(), 8683);    // 210.5 x 41.25 = 8683.125, rounded down
  // Down even from past the half: the area never reaches beyond the machine.
  p.anchoMm = 300.3;  // 11861.85
  p.altoMm = 210.9;   // 8699.625
  EXPECT_EQ(p.anchoUnidades(), 11861);
  EXPECT_EQ(p.altoUnidades(), 8699);
  EXPECT_EQ(p.puerto, "sim");
  EXPECT_EQ(p.unidadUs, 2.5);
  EXPECT_EQ(p.velocidadPerforacion, 3);
  EXPECT_EQ(p.velocidadDesplazamiento, 15);
  const std::optional<Rampa> rampa = p.rampaMovimiento(2.5);
  ASSERT_TRUE(rampa.has_value());
  EXPECT_EQ(rampa->arranque, 1143.5);
  EXPECT_EQ(rampa->aceleracion, 5000);
  EXPECT_EQ(rampa->unidadUs, 2.5);
  EXPECT_EQ(rampa->arranqueZ, 600);
  EXPECT_EQ(rampa->aceleracionZ, 2000);
  p.rampa = false;  // the figures alone ask for no ramp
  EXPECT_FALSE(p.rampaMovimiento(2.5).has_value());
  EXPECT_EQ(p.brocasMm, (std::vector<double>{0.8, 1.0, 1.2, 3.2}));  // ascending, once each
  EXPECT_EQ(textoPerfil(p), "Perfil de máquina: " + perfil());

  // Without a file: none, and the defaults.
  fs::remove(perfil());
  ASSERT_TRUE(cargarPerfil(p, error)) << error;
  EXPECT_FALSE(p.usado());
  EXPECT_EQ(p.unidadesPorMmX(), 40);
  EXPECT_EQ(p.unidadesPorMmEnY(), 40);
  EXPECT_FALSE(p.tieneArea());
  EXPECT_EQ(textoPerfil(p), "Perfil de máquina: ninguno");
}

TEST_F(Perfil, UnaLineaMalaSeRechazaConSuLineaYNadaSeAplica) {
  struct Caso {
    std::string linea;  // third line of the file
    const char* causa;
  };
  const Caso casos[] = {
      {"unidades_por_mm = 40,5", "unidades_por_mm debe ser un número de 1 a 1000"},
      {"unidades_por_mm = 1e6", "unidades_por_mm debe ser un número de 1 a 1000 (con punto decimal), no \"1e6\""},
      {"unidades_por_mm_y = 0.001", "unidades_por_mm_y debe ser un número de 1 a 1000"},
      {"area_mm = 0.5x200", "area_mm debe medir al menos 1 mm de cada lado"},
      {"unidades_por_mm = 4\0" "0"s, "la línea tiene un byte NUL"},
      {"puerto = \x1b[31msim", "puerto: "},
      {"unidades_por_mm = -3", "unidades_por_mm debe ser"},
      {"unidades_por_mm =", "unidades_por_mm debe ser"},
      {"unidades_por_mm_y = abc", "unidades_por_mm_y debe ser"},
      {"medios_pasos_z_por_mm = 0", "medios_pasos_z_por_mm debe ser"},
      {"area_mm = 300", "area_mm es ANCHOxALTO"},
      {"area_mm = 300x-2", "area_mm es ANCHOxALTO"},
      {"area_mm = 500000x10", "no queda entre 1 y 16777216"},
      {"puerto = lpt1", "puerto:"},
      {"pacing_us = 2000000", "pacing_us debe ser"},
      {"velocidad_perforacion = 16", "velocidad_perforacion debe ser un número entero de 1 a 15"},
      {"velocidad_desplazamiento = 7.5", "velocidad_desplazamiento debe ser"},
      {"prioridad_tiempo_real = sí", "prioridad_tiempo_real es si o no"},
      {"unidad_por_mm = 40", "la clave \"unidad_por_mm\" no existe"},
      {"velocidad_desplazamiento = 3\nvelocidad_desplazamiento = 4", "ya está en la línea 3"},
      {"esto no es una clave", "no es una línea CLAVE = VALOR"},
      {"[maquinas]\nunidades_por_mm = 40", "la sección [maquinas] no existe"},
      {"[brocas]\ndiametros_mm = 0.8 x1", "diametros_mm son diámetros en mm mayores que 0 y de hasta 50, separados por espacios o comas, no \"x1\""},
      {"[brocas]\ndiametros_mm = 0.8 0", "no \"0\""},
      {"[brocas]\ndiametros_mm = 51", "no \"51\""},
      {"[brocas]\ndiametros_mm =", "diametros_mm no nombra ninguna broca"},
      {"[brocas]\nbrocas = 1", "la clave \"brocas\" no existe en [brocas] (diametros_mm)"},
      {"  continuación de la línea anterior", "no es una línea CLAVE = VALOR"},
      {"arranque_medios_pasos_s = 0", "arranque_medios_pasos_s debe ser un número"},
      {"arranque_medios_pasos_s = -800", "arranque_medios_pasos_s debe ser"},
      {"arranque_medios_pasos_s = 100000.5", "mayor que 0 y hasta 100000"},
      {"aceleracion_medios_pasos_s2 = 0", "aceleracion_medios_pasos_s2 debe ser un número"},
      {"aceleracion_medios_pasos_s2 = -1", "aceleracion_medios_pasos_s2 debe ser"},
      {"rampa = sí", "rampa es si o no"},
      {"rampa = si", "rampa = si necesita arranque_medios_pasos_s y aceleracion_medios_pasos_s2"},
      {"arranque_medios_pasos_s = 800\nrampa = si", "rampa = si necesita"},
      {"arranque_z_medios_pasos_s = 0", "arranque_z_medios_pasos_s debe ser"},
      {"aceleracion_z_medios_pasos_s2 = x", "aceleracion_z_medios_pasos_s2 debe ser"},
      {"arranque_medios_pasos_s = 800\naceleracion_medios_pasos_s2 = 5000\narranque_z_medios_pasos_s = 300\nrampa = si",
       "para Z arranque_z_medios_pasos_s"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    escribir(perfil(), "[maquina]\n; the workshop's plotter\n" + c.linea + "\nvelocidad_perforacion = 2\n");
    PerfilMaquina p;
    p.unidadUs = 99;  // what was there before stays
    std::string error;
    EXPECT_FALSE(cargarPerfil(p, error));
    EXPECT_EQ(p.unidadUs, 99);
    EXPECT_EQ(p.ruta, "");
    // The last line of the case is the one refused.
    const std::string linea = std::to_string(3 + std::count(c.linea.begin(), c.linea.end(), '\n'));
    EXPECT_NE(error.find(perfil() + ", línea " + linea + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.causa), std::string::npos) << error;
    // Control bytes of the file are shown escaped, never sent to the terminal.
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
  // A key before the section, and a line longer than the parser's buffer.
  for (const auto& [texto, causa] :
       {std::pair<std::string, std::string>{"puerto = sim\n[maquina]\n", "línea 1: la clave \"puerto\" va antes de [maquina]"},
        {"[maquina]\n; " + std::string(300, 'x') + "\n", "línea 2: la línea es demasiado larga"}}) {
    escribir(perfil(), texto);
    PerfilMaquina p;
    std::string error;
    EXPECT_FALSE(cargarPerfil(p, error));
    EXPECT_NE(error.find(causa), std::string::npos) << error;
  }
}

TEST_F(Perfil, DondeSeBusca) {
  PerfilMaquina p;
  std::string error;
  // A file named by VELMORA_MAQUINA must exist; the default one need not.
  setenv("VELMORA_MAQUINA", ruta("otra.ini").c_str(), 1);
  EXPECT_FALSE(cargarPerfil(p, error));
  EXPECT_NE(error.find("otra.ini"), std::string::npos) << error;
  escribir(ruta("otra.ini"), "[maquina]\nunidades_por_mm = 20\n");
  escribir(perfil(), "[maquina]\nunidades_por_mm = 30\n");
  ASSERT_TRUE(cargarPerfil(p, error)) << error;
  EXPECT_EQ(p.unidadesPorMmX(), 20);
  unsetenv("VELMORA_MAQUINA");
  ASSERT_TRUE(cargarPerfil(p, error)) << error;
  EXPECT_EQ(p.unidadesPorMmX(), 30);
  // A relative XDG_CONFIG_HOME is ignored: ~/.config instead.
  setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(rutaPerfil(), std::string(std::getenv("HOME")) + "/.config/velmora/maquina.ini");
  // A folder where the file should be cannot be read.
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  fs::remove(perfil());
  fs::create_directory(perfil());
  EXPECT_FALSE(cargarPerfil(p, error));
  EXPECT_NE(error.find("es una carpeta"), std::string::npos) << error;
}

// The programs: the profile's values are defaults, the environment and the
// command line override them, a bad profile stops every program with 5, and
// every summary names the profile.
TEST_F(Perfil, LosProgramasLoUsanYLoDejanAnular) {
  escribir(ruta("l.plt"), "IN;PU400,400;PD800,400;PD800,600;");  // 10 x 5 mm from (10, 10) mm
  escribir(ruta("p.cnc"), "PU0,0;\r\nPD100,0;\r\nSP\r\n");
  escribir(perfil(), "[maquina]\nunidades_por_mm = 20\nunidades_por_mm_y = 10\narea_mm = 8x100\n"
                     "pacing_us = 0\nvelocidad_desplazamiento = 1\n");
  const std::string lineaConvertir = std::string(VELMORA_CONVERT) + " l.plt -o - ";
  // 10 x 5 mm at 20 x 10 units per mm does not fit 8 mm: refused with both sizes.
  EXPECT_EQ(ejecutar(lineaConvertir), 9) << errores;
  EXPECT_NE(errores.find("200 x 50 unidades, 10.0 x 5.0 mm"), std::string::npos) << errores;
  EXPECT_NE(errores.find("160 x 1000 unidades (8.0 x 100.0 mm)"), std::string::npos) << errores;
  ASSERT_EQ(ejecutar(lineaConvertir + "--area 400x400"), 0) << errores;
  EXPECT_EQ(salida, "PU0,0;\r\nPD200,0;\r\nPD200,50;\r\nPU0,0;\r\nSP\r\n");
  EXPECT_NE(errores.find("Perfil de máquina: " + perfil()), std::string::npos) << errores;
  EXPECT_NE(errores.find("10.00 x 5.00 mm (200 x 50 unidades a 20 y 10 unidades por mm en X e Y)"),
            std::string::npos)
      << errores;
  ASSERT_EQ(ejecutar(lineaConvertir + "--units-per-mm 8"), 0) << errores;
  EXPECT_EQ(salida, "PU0,0;\r\nPD80,0;\r\nPD80,40;\r\nPU0,0;\r\nSP\r\n");
  // --fit takes the profile's area.
  ASSERT_EQ(ejecutar(lineaConvertir + "--fit"), 0) << errores;
  EXPECT_EQ(salida, "PU0,0;\r\nPD160,0;\r\nPD160,40;\r\nPU0,0;\r\nSP\r\n");

  // The runner: the travel speed 1 and the pacing unit 0 from the profile;
  // --check takes its area (160 x 1000 units).
  const std::string correr = std::string(VELMORA_RUN) + " ";
  ASSERT_EQ(ejecutar(correr + "p.cnc"), 0) << errores;
  EXPECT_NE(salida.find("Perfil de máquina: " + perfil()), std::string::npos) << salida;
  EXPECT_NE(salida.find("Tiempo de máquina: 0.004 s"), std::string::npos) << salida;
  ASSERT_EQ(ejecutar("VELMORA_PACING_US=10 " + correr + "--travel-speed 8 p.cnc"), 0) << errores;
  EXPECT_NE(salida.find("Tiempo de máquina: 0.165 s"), std::string::npos) << salida;
  ASSERT_EQ(ejecutar(correr + "--pacing-us 10 p.cnc"), 0) << errores;
  EXPECT_NE(salida.find("Tiempo de máquina: 0.237 s"), std::string::npos) << salida;
  escribir(ruta("lejos.cnc"), "PU0,0;\r\nPD200,0;\r\nPU0,0;\r\nSP\r\n");
  EXPECT_EQ(ejecutar(correr + "--check lejos.cnc"), 7) << errores;
  EXPECT_NE(salida.find("destino X 200 > 160"), std::string::npos) << salida;
  EXPECT_EQ(ejecutar(correr + "--check --area 300x300 lejos.cnc"), 0) << salida;

  // A bad profile: every program stops with 5 and names the line; --help
  // still works.
  escribir(perfil(), "[maquina]\nunidades_por_mm = cuarenta\n");
  for (const std::string& orden : {lineaConvertir, correr + "p.cnc"}) {
    SCOPED_TRACE(orden);
    EXPECT_EQ(ejecutar(orden), 5);
    EXPECT_NE(errores.find(perfil() + ", línea 2: unidades_por_mm"), std::string::npos) << errores;
    EXPECT_EQ(salida, "");
  }
  EXPECT_EQ(ejecutar(correr + "--help"), 0);
  // Another file named by VELMORA_MAQUINA; none at all.
  escribir(ruta("otra.ini"), "[maquina]\n");
  ASSERT_EQ(ejecutar("VELMORA_MAQUINA=otra.ini " + correr + "p.cnc"), 0) << errores;
  EXPECT_NE(salida.find("Perfil de máquina: otra.ini"), std::string::npos) << salida;
  fs::remove(perfil());
  ASSERT_EQ(ejecutar(correr + "p.cnc"), 0) << errores;
  EXPECT_NE(salida.find("Perfil de máquina: ninguno"), std::string::npos) << salida;
}

// Calibration as the operator does it: draw the square, measure it, give
// the two sides; the profile gets the new units per mm, every other line and
// comment kept, and the next square measures what it should.
// The start rate and the ramp in a run: the speeds' rates in the summary,
// the warning before a run whose travel speed is faster than the start rate
// without a ramp, and with the ramp the same port writes in the same order,
// the waits alone longer, its machine time in the summary.
TEST_F(Perfil, LaRampaYLosRitmosEnLaCorrida) {
  escribir(ruta("p.cnc"), "PU0,0;\r\nPD600,0;\r\nPD600,300;\r\nPU0,0;\r\nSP\r\n");
  const std::string figuras = "[maquina]\nunidades_por_mm = 40\narranque_medios_pasos_s = 1143\n"
                              "aceleracion_medios_pasos_s2 = 5000\npacing_us = 10\n";
  const std::string correr = std::string(VELMORA_RUN) + " ";
  escribir(perfil(), figuras);
  struct Caso {
    int velocidad;
    bool aviso;
  } casos[] = {{6, false}, {7, true}, {10, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.velocidad);
    for (const char* comprobar : {"", "--check "}) {
      ASSERT_EQ(ejecutar(correr + comprobar + "--travel-speed " + std::to_string(c.velocidad) + " p.cnc"), 0) << errores;
      EXPECT_EQ(errores.find("más que los 1143 medios pasos/s de arranque_medios_pasos_s del perfil") != std::string::npos,
                c.aviso)
          << errores;
    }
  }
  EXPECT_NE(errores.find("La velocidad de desplazamiento 10 da 2000 medios pasos/s"), std::string::npos) << errores;
  EXPECT_NE(errores.find("Baje la velocidad o active la rampa"), std::string::npos) << errores;
  EXPECT_NE(salida.find("Ritmos: desplazamiento 10, 2000 medios pasos/s, 50.0 mm/s; perforación 6, 1111 "
                        "medios pasos/s; sin rampa\n"),
            std::string::npos)
      << salida;
  ASSERT_EQ(ejecutar(correr + "--travel-speed 10 --events llano.eventos p.cnc"), 0) << errores;
  const std::string llano = salida;
  escribir(perfil(), figuras + "rampa = si\n");
  ASSERT_EQ(ejecutar(correr + "--travel-speed 10 --events rampa.eventos p.cnc"), 0) << errores;
  EXPECT_EQ(errores.find("arranque_medios_pasos_s del perfil"), std::string::npos) << errores;
  EXPECT_NE(salida.find("; rampa de 1143 medios pasos/s a 5000 medios pasos/s²\n"), std::string::npos) << salida;
  // Every event but the waits' lengths as without the ramp.
  std::istringstream a(leer(ruta("llano.eventos"))), b(leer(ruta("rampa.eventos")));
  std::string la, lb;
  int esperas = 0, masLargas = 0;
  while (std::getline(a, la)) {
    ASSERT_TRUE(std::getline(b, lb));
    if (la.rfind("wait ", 0) == 0) {
      ASSERT_EQ(lb.rfind("wait ", 0), 0u) << lb;
      ++esperas;
      if (std::stoi(lb.substr(5)) > std::stoi(la.substr(5))) ++masLargas;
      ASSERT_GE(std::stoi(lb.substr(5)), std::stoi(la.substr(5)));
    } else {
      ASSERT_EQ(la, lb);
    }
  }
  EXPECT_FALSE(std::getline(b, lb));
  EXPECT_GT(masLargas, 0);
  EXPECT_LT(masLargas, esperas);  // the Z strokes keep theirs
  const auto tiempo = [](const std::string& t) { return std::stod(t.substr(t.find("Tiempo de máquina: ") + 20)); };
  EXPECT_GT(tiempo(salida), tiempo(llano));
}

// The speed test: the stroke at each speed, slowest first, each with its
// rate; nothing else combines with it.
TEST_F(Perfil, LaPruebaDeVelocidad) {
  escribir(perfil(), "[maquina]\nunidades_por_mm = 40\nmedios_pasos_z_por_mm = 100\npacing_us = 10\n");
  const std::string correr = std::string(VELMORA_RUN) + " ";
  ASSERT_EQ(ejecutar(correr + "--speed-test z"), 0) << errores;
  EXPECT_NE(salida.find("Prueba de velocidad en Z: bajada y subida de 200 medios pasos"), std::string::npos) << salida;
  size_t antes = 0;
  for (int v = kPruebaVelocidadDesde; v <= kPruebaVelocidadHasta; ++v) {
    const size_t aqui = salida.find("Velocidad " + std::to_string(v) + ": ");
    ASSERT_NE(aqui, std::string::npos) << salida;
    EXPECT_GT(aqui, antes);
    antes = aqui;
  }
  EXPECT_NE(salida.find("Velocidad 10: 2000 medios pasos/s, 20.0 mm/s\n"), std::string::npos) << salida;
  for (const char* mal : {"--speed-test W", "--speed-test X p.cnc", "--speed-test X --check", "--speed-test Y --events e"}) {
    SCOPED_TRACE(mal);
    EXPECT_EQ(ejecutar(correr + mal), 2);
    EXPECT_NE(errores.find("--speed-test"), std::string::npos) << errores;
  }
}

TEST_F(Perfil, CalibracionEscribeElPerfilYConservaLoDemas) {
  const std::string correr = std::string(VELMORA_RUN) + " ";
  // No profile yet: a 100 mm square at 40 units per mm, then a new file.
  ASSERT_EQ(ejecutar(correr + "--calibration-square --events -"), 0) << errores;
  EXPECT_NE(errores.find("Cuadrado de calibración: 100 mm de lado, 4000 x 4000 unidades"), std::string::npos)
      << errores;
  EXPECT_NE(salida.find("point 4000 -4000"), std::string::npos);
  EXPECT_EQ(salida.find("point 4001"), std::string::npos);
  ASSERT_EQ(ejecutar(correr + "--calibrate 99.2,100.5"), 0) << errores;
  EXPECT_NE(salida.find("unidades_por_mm: 40 -> 40.3226"), std::string::npos) << salida;
  EXPECT_EQ(leer(perfil()), "[maquina]\nunidades_por_mm = 40.3226\nunidades_por_mm_y = 39.801\n");

  // A profile of the operator's own, through a link: only the two values
  // change, the link stays a link, the file keeps its mode.
  const std::string propio =
      "; taller\r\n[maquina]\r\n# área desde el origen\r\narea_mm = 80x120\r\n"
      "unidades_por_mm = 40 ; antes de tensar la correa\r\npuerto = sim\r\n";
  escribir(ruta("real.ini"), propio);
  chmod(ruta("real.ini").c_str(), 0640);
  fs::remove(perfil());
  fs::create_symlink(ruta("real.ini"), perfil());
  ASSERT_EQ(ejecutar(correr + "--calibration-square --events -"), 0) << errores;
  EXPECT_NE(errores.find("80 mm de lado, 3200 x 3200 unidades"), std::string::npos) << errores;
  ASSERT_EQ(ejecutar(correr + "--calibrate 79,81"), 0) << errores;
  EXPECT_EQ(leer(ruta("real.ini")),
            "; taller\r\n[maquina]\r\n# área desde el origen\r\narea_mm = 80x120\r\n"
            "unidades_por_mm = 40.5063 ; antes de tensar la correa\r\npuerto = sim\r\n"
            "unidades_por_mm_y = 39.5062\r\n");
  EXPECT_TRUE(fs::is_symlink(perfil()));
  EXPECT_EQ(fs::status(ruta("real.ini")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The next square is 80 mm at the new scale: 3240 x 3160 units.
  ASSERT_EQ(ejecutar(correr + "--calibration-square --events -"), 0) << errores;
  EXPECT_NE(salida.find("point 3240 -3160"), std::string::npos);
  EXPECT_EQ(salida.find("point 3241"), std::string::npos);

  // A measure that cannot be the square's, or a bad command line: nothing
  // written.
  const std::string antes = leer(ruta("real.ini"));
  for (const auto& [argumentos, estado] :
       {std::pair<std::string, int>{"--calibrate 8,80", 2}, {"--calibrate 80", 2}, {"--calibrate 80,0", 2},
        {"--calibrate 80,80 p.cnc", 2}, {"--calibration-square --calibrate 80,80", 2}}) {
    SCOPED_TRACE(argumentos);
    EXPECT_EQ(ejecutar(correr + argumentos), estado) << errores;
    EXPECT_EQ(leer(ruta("real.ini")), antes);
  }
  // No temporary file left beside it.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("real.ini."), std::string::npos) << e.path();
  // Measures at both ends of what is taken (half and twice the side), on
  // the 3240 x 3160 square: each axis over its own measure.
  ASSERT_EQ(ejecutar(correr + "--calibrate 40,160"), 0) << errores;
  EXPECT_NE(leer(ruta("real.ini")).find("unidades_por_mm = 81 ;"), std::string::npos) << leer(ruta("real.ini"));
  EXPECT_NE(leer(ruta("real.ini")).find("unidades_por_mm_y = 19.75\r\n"), std::string::npos)
      << leer(ruta("real.ini"));
}

// Every line end (LF, CR LF, a lone CR), a BOM and a section line with a
// comment read the same, and calibration finds the same keys the reader
// found: it rewrites their lines, with the file's own line end, and what it
// writes reads back.
TEST_F(Perfil, CualquierFinDeLineaYLaCalibracionEncuentraLasClaves) {
  const std::string correr = std::string(VELMORA_RUN) + " ";
  for (const std::string fin : {"\n", "\r\n", "\r"})
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(testing::PrintToString(fin) + (bom.empty() ? "" : " BOM"));
      const std::string texto = bom + "[maquina] ; mi trazador" + fin + "unidades_por_mm = 50" + fin +
                                "area_mm = 200x200" + fin + "; fin" + fin;
      escribir(perfil(), texto);
      PerfilMaquina p;
      std::string error;
      ASSERT_TRUE(cargarPerfil(p, error)) << error;
      EXPECT_EQ(p.unidadesPorMmX(), 50);
      EXPECT_EQ(p.anchoUnidades(), 10000);
      ASSERT_EQ(ejecutar(correr + "--calibrate 100,125"), 0) << errores;
      EXPECT_EQ(leer(perfil()), bom + "[maquina] ; mi trazador" + fin + "unidades_por_mm = 50" + fin +
                                    "area_mm = 200x200" + fin + "unidades_por_mm_y = 40" + fin + "; fin" + fin);
    }
  // The new key goes under the last key of [maquina], never into another
  // section after it.
  escribir(perfil(), "[maquina]\nunidades_por_mm = 40\n[brocas]\ndiametros_mm = 0.8 1\n");
  ASSERT_EQ(ejecutar(correr + "--calibrate 100,100"), 0) << errores;
  EXPECT_EQ(leer(perfil()), "[maquina]\nunidades_por_mm = 40\nunidades_por_mm_y = 40\n[brocas]\ndiametros_mm = 0.8 1\n");
  // An empty [maquina] with a comment gets the keys under it.
  escribir(perfil(), "[maquina] ; vacía\n; nada más\n");
  ASSERT_EQ(ejecutar(correr + "--calibrate 100,100"), 0) << errores;
  EXPECT_EQ(leer(perfil()), "[maquina] ; vacía\nunidades_por_mm = 40\nunidades_por_mm_y = 40\n; nada más\n");
}

// What calibration refuses, leaving the profile as it was: a read-only
// profile, one the new keys would take past the reader's 64 KB, a bad one,
// and measures that are not plain decimal numbers.
TEST_F(Perfil, CalibracionRechazaSinTocarNada) {
  const std::string correr = std::string(VELMORA_RUN) + " ";
  struct Caso {
    std::string texto;
    mode_t modo;
    std::string argumentos;
    int estado;
    std::string causa;
  };

  const Caso casos[] = {
      {"[maquina]\nunidades_por_mm = 40\n", 0444, "--calibrate 100,100", 6, "es de solo lectura (modo 0444)"},
      {"[maquina]\n" + std::string(65510, '\n'), 0644, "--calibrate 100,100", 5, "con las nuevas claves pasaría de 65536 bytes"},
      {"[maquina]\nunidades_por_mm = 40\n", 0644, "--calibrate 0x63,100", 2, "--calibrate: las medidas"},
      {"[maquina]\nunidades_por_mm = 40\n", 0644, "--calibrate 1e2,100", 2, "--calibrate: las medidas"},
      {"[maquina]\nunidades_por_mm = 40\n", 0644, "--calibrate \" 99,100\"", 2, "--calibrate: las medidas"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.argumentos + " " + c.causa);
    fs::remove(perfil());
    escribir(perfil(), c.texto);
    ASSERT_EQ(chmod(perfil().c_str(), c.modo), 0);
    EXPECT_EQ(ejecutar(correr + c.argumentos), c.estado) << errores;
    EXPECT_NE(errores.find(c.causa), std::string::npos) << errores;
    EXPECT_EQ(leer(perfil()), c.texto);
    for (const auto& e : fs::directory_iterator(fs::path(perfil()).parent_path()))
      EXPECT_EQ(e.path().filename(), "maquina.ini");
  }

  // A profile reached through a link another user planted is read, but
  // never replaced through it.
  if (geteuid() == 0) {
    escribir(ruta("real.ini"), "[maquina]\nunidades_por_mm = 40\n");
    fs::remove(perfil());
    fs::create_symlink(ruta("real.ini"), perfil());
    ASSERT_EQ(lchown(perfil().c_str(), 65534, 65534), 0);
    EXPECT_EQ(ejecutar(correr + "--calibrate 100,100"), 6) << errores;
    EXPECT_NE(errores.find("es un enlace simbólico de otro usuario (uid 65534)"), std::string::npos) << errores;
    EXPECT_EQ(leer(ruta("real.ini")), "[maquina]\nunidades_por_mm = 40\n");
  }
}

// Plain runs warn before they start, on standard error; a run whose target
// leaves the profile's area stops before that line's stroke, exit 9.
TEST_F(Perfil, AvisosAntesDeLaMarcha) {
  escribir(perfil(), "[maquina]\narea_mm = 2x2\n");  // 80 x 80 units
  escribir(ruta("p.cnc"), "PU0,0;\r\nPD60,10;\r\nPD90,10;\r\nPU0,0;\r\nSP\r\n");
  const std::string correr = std::string(VELMORA_RUN) + " ";
  ASSERT_EQ(ejecutar(correr + "p.cnc"), 9) << errores;
  EXPECT_NE(salida.find("Fuera del área: línea 3, destino (90, 10)"), std::string::npos) << salida;
  EXPECT_NE(errores.find("velmora-run: aviso: La línea 3 \"PD90,10;\" sale del área de trabajo de 80 x 80 "
                         "unidades (X 90, Y 10).\n"),
            std::string::npos)
      << errores;
  ASSERT_EQ(ejecutar(correr + "--scale 0.3 --depth -1 p.cnc"), 0) << errores;
  EXPECT_NE(errores.find("aviso: La escala \"0.3\" se redondea a 0"), std::string::npos) << errores;
  EXPECT_NE(errores.find("aviso: La profundidad \"-1\" da -1"), std::string::npos) << errores;
  EXPECT_EQ(errores.find("sale del área"), std::string::npos) << errores;
  fs::remove(perfil());
  ASSERT_EQ(ejecutar(correr + "p.cnc"), 0) << errores;
  EXPECT_EQ(errores.find("aviso"), std::string::npos) << errores;
}

// The operator's drills, from the profile the machine's keys are read from:
// the converter's and the check's table, exit 8 for a size no drill makes,
// 5 for a bad line, 2 for --fit on a hole pattern.
TEST_F(Perfil, LasBrocasDelPerfilEnLosProgramas) {
  escribir(ruta("placa.drl"), "M48\nMETRIC\nT1C1.021\nT2C0.6\nT3C1.001\n%\nT1\nX1.0Y1.0\nT2\nX2.0Y1.0\nX3.0Y1.0\n"
                              "T3\nX4.0Y1.0\nM30\n");
  escribir(perfil(), "[maquina]\narea_mm = 300x200\n[brocas]\ndiametros_mm = 0.6, 1.0\n");
  const std::string tabla = "Brocas, de la más fina a la más gruesa (las de [brocas] de " + perfil() +
                            "):\n"
                            "  T2 0.600 mm -> broca de 0.6 mm: 2 agujeros\n"
                            "  T3 1.001 mm, T1 1.021 mm -> broca de 1 mm: 2 agujeros\n";
  ASSERT_EQ(ejecutar(std::string(VELMORA_CONVERT) + " placa.drl -o -"), 0) << errores;
  EXPECT_NE(errores.find(tabla), std::string::npos) << errores;
  EXPECT_NE(salida.find("CO Broca 0.6 mm (T2)\r\n"), std::string::npos) << salida;
  ASSERT_EQ(ejecutar(std::string(VELMORA_RUN) + " --check placa.drl"), 0) << errores;
  EXPECT_NE(salida.find(tabla), std::string::npos) << salida;
  EXPECT_EQ(ejecutar(std::string(VELMORA_CONVERT) + " placa.drl -o - --fit"), 2) << errores;
  EXPECT_NE(errores.find("colóquelo con --place y gírelo con --rotate"), std::string::npos) << errores;
  escribir(perfil(), "[maquina]\n[brocas]\ndiametros_mm = 1.5\n");
  EXPECT_EQ(ejecutar(std::string(VELMORA_CONVERT) + " placa.drl -o -"), 8) << errores;
  EXPECT_NE(errores.find("no hay broca para 3 herramientas"), std::string::npos) << errores;
  escribir(perfil(), "[maquina]\n[brocas]\ndiametros_mm = 1,5\n");  // a decimal comma reads as two drills, 1 and 5 mm: none for 0.6
  EXPECT_EQ(ejecutar(std::string(VELMORA_CONVERT) + " placa.drl -o -"), 8) << errores;
  escribir(perfil(), "[maquina]\n[brocas]\ndiametros_mm = 1.0 uno\n");
  EXPECT_EQ(ejecutar(std::string(VELMORA_CONVERT) + " placa.drl -o -"), 5) << errores;
  EXPECT_NE(errores.find(perfil() + ", línea 3: diametros_mm"), std::string::npos) << errores;
}

}  // namespace
}  // namespace velmora
