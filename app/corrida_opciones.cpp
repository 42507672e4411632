// The command line of velmora-run: its options, read and checked against one
// another before anything runs.
#include "app/corrida.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/opciones_importacion.h"
#include "import/formatos.h"
#include "import/lectores.h"
#include "ui/imagen_lienzo.h"

namespace velmora {
namespace {

// A whole number and nothing else: no blanks, which strtol would skip.
bool leerEntero(const char* texto, long minimo, long maximo, long& valor) {
  // An empty or null text is refused before strtol sees it. The cast to unsigned char matters
  // because isspace is undefined for a negative char, such as a byte of an accented letter.
  if (!texto || !*texto || std::isspace(static_cast<unsigned char>(*texto))) return false;
  char* fin = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  const long v = std::strtol(texto, &fin, 10);
  // The end pointer must reach the terminator: "12x" stops at the x, and "x" stops where it began.
  // valor is written only on success, so a refused text leaves the caller's value as it was.
  if (errno != 0 || *fin != '\0' || v < minimo || v > maximo) return false;
  valor = v;
  return true;
}

// A size of the working area or a measure: a decimal number above 0 with
// "." as its point whatever the locale, and nothing else (no sign, no
// blanks, no hexadecimal, no exponent).
bool leerMedida(const std::string& texto, double& valor) {
  // This filter comes first because from_chars alone would take a minus sign, "inf" or "nan".
  if (texto.empty() || texto.find_first_not_of("0123456789.") != std::string::npos) return false;
  double v = 0;
  const auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v, std::chars_format::fixed);
  // from_chars stops at the first character it cannot use, so the end has to be checked too:
  // "1.2.3" is read as 1.2 with ".3" left over, and is refused. Zero passes the filter above and
  // is stopped here.
  if (r.ec != std::errc() || r.ptr != texto.data() + texto.size() || !std::isfinite(v) || v <= 0) return false;
  valor = v;
  return true;
}

}  // namespace

// Fills op in layers: the profile's values, then the command line over them, then the checks
// between options, then the programs made here for the speed test and the calibration square.
// Returns false with the reason in error. A request for help or the version also returns true, so
// the caller has to look at op.ayuda and op.version before running anything.
bool analizarOpciones(int argc, char** argv, OpcionesCorrida& op, std::string& error,
                      std::string* ayuda) {
  auto app = crearLineaOrdenes(
      "velmora-run",
      "Uso: velmora-run [OPCIONES] PROGRAMA\n"
      "Ejecuta un programa de trazado como lo haría la ventana, sin ventana.\n"
      "Un dibujo se convierte antes, con las opciones de velmora-convert; lo es\n"
      "por su extensión:\n  " + extensionesDibujo(".", " ") + "\n",
      textoSalidas({kSalidaBien, kSalidaFalla, kSalidaUso, kSalidaArchivo, kSalidaPuerto,
                    kSalidaAjuste, kSalidaEscritura, kSalidaHallazgos, kSalidaDibujo,
                    kSalidaNoCabe, kSalidaSobreEntrada, kSalidaInterrumpida}));
  // Builds the handler for one speed option. The option's name is captured by value because the
  // handler runs during the parse, long after this call has returned; destino is a reference to a
  // field of op, which outlives the parse.
  auto velocidad = [](const std::string& opcion, int16_t& destino) {
    return [opcion, &destino](const std::string& v) {
      long n = 0;
      if (!leerEntero(v.c_str(), kVelocidadMinima, kVelocidadMaxima, n))
        throw OpcionInvalida(opcion + " debe ser un número entero de " +
                             std::to_string(kVelocidadMinima) + " a " +
                             std::to_string(kVelocidadMaxima) + ", no \"" + v + "\"");
      // The range check above has already bounded n, so narrowing it to 16 bits loses nothing.
      destino = static_cast<int16_t>(n);
    };
  };
  // The profile's values are defaults: the environment and the command line
  // override them. Its port drives only real-time runs; a check or preview
  // stays on the simulated machine, which it would otherwise drive unpaced.
  leerPerfilComun(op, false);
  // A profile that could not be read gives none of its values here; the defaults in op stay.
  if (op.errorPerfil.empty()) {
    if (op.perfil.velocidadPerforacion) op.perforacion = *op.perfil.velocidadPerforacion;
    if (op.perfil.velocidadDesplazamiento) op.desplazamiento = *op.perfil.velocidadDesplazamiento;
    aplicarPerfil(op.perfil, op.importacion);
    if (op.perfil.tieneArea())
      op.area = std::make_pair(static_cast<double>(op.perfil.anchoUnidades()),
                               static_cast<double>(op.perfil.altoUnidades()));
  }
  // The profile may have filled op.area already, so op.area alone cannot tell whether --area was
  // typed. The checks after the parse need that difference.
  bool areaDada = false;
  // Scale and depth are kept as text and not judged here: "--depth 99999" gets through the parse
  // and ends later with the status for a bad setting, 5, not with the 2 of a bad option.
  agregarOpcionValor(*app, "--scale", "TEXTO", std::string("escala (\"") + kEscalaInicial + "\")",
                     [&op](const std::string& v) { op.escala = v; });
  agregarOpcionValor(*app, "--depth", "TEXTO", std::string("profundidad en medios pasos Z (\"") + kProfundidadInicial + "\")",
                     [&op](const std::string& v) { op.profundidad = v; });
  agregarOpcionValor(*app, "--tool-speed", "N", "velocidad de perforación, 1 a 15 (" + std::to_string(kPerforacionInicial) + ")",
                     velocidad("--tool-speed", op.perforacion));
  agregarOpcionValor(*app, "--travel-speed", "N", "velocidad de desplazamiento, 1 a 15 (" + std::to_string(kDesplazamientoInicial) + ")",
                     velocidad("--travel-speed", op.desplazamiento));
  agregarOpcionValor(*app, "--start-line", "N", "empieza en la línea N del archivo (desde 1)",
                     [&op](const std::string& v) {
                       long n = 0;
                       // The upper limit of 1000000000 fits in 32 bits, which the cast below
                       // relies on. Whether the program has that line is not known yet.
                       if (!leerEntero(v.c_str(), 1, 1000000000, n))
                         throw OpcionInvalida(
                             "--start-line debe ser un número de línea desde 1, no \"" + v + "\"");
                       op.lineaInicio = static_cast<int32_t>(n);
                     });
  agregarOpcionesComunes(*app, op);
  agregarOpcionValor(*app, "--png", "ARCHIVO", "guarda el lienzo como PNG al terminar",
                     [&op](const std::string& v) { op.png = v; });
  agregarOpcionValor(*app, "--png-fit", "ANCHOxALTO",
                     "con --png, la imagen de ANCHOxALTO píxeles cubre todo el dibujo\n"
                     "a la mayor escala que cabe, en vez del lienzo de la ventana",
                     [&op](const std::string& v) {
                       const auto x = v.find('x');
                       long ancho = 0, alto = 0;
                       // The text is split at the first "x", and leerEntero refuses whatever else
                       // is left: "800x600" gives 800 and 600, while "1x2x3" leaves "2x3" and
                       // fails. A side of 0 is below the minimum of 1.
                       if (x == std::string::npos ||
                           !leerEntero(v.substr(0, x).c_str(), 1, ImagenLienzo::kLadoMaximoPx, ancho) ||
                           !leerEntero(v.substr(x + 1).c_str(), 1, ImagenLienzo::kLadoMaximoPx, alto))
                         throw OpcionInvalida("--png-fit debe ser ANCHOxALTO en píxeles, como 800x600, no \"" +
                                              v + "\"");
                       op.pngAjuste = std::make_pair(static_cast<int>(ancho), static_cast<int>(alto));
                     });
  app->add_flag("--realtime", op.tiempoReal, "retardos y reloj reales, para mover la máquina");
  app->add_flag("--frame", op.contorno,
                "recorre con la herramienta arriba, a la velocidad de desplazamiento,\n"
                "el rectángulo de lo que el programa dibuja y vuelve; no lo ejecuta\n"
                "(estado 9 si sale del área del perfil)");
  app->add_flag("--resume", op.reanudar,
                "con --realtime, reanuda el trabajo interrumpido de este puerto\n"
                "en el paso exacto en que quedó, con las mismas opciones");
  app->add_flag("--new-job", op.trabajoNuevo,
                "con --realtime, empieza aunque el puerto tenga un trabajo\n"
                "interrumpido, cuyo diario se pierde");
  app->add_flag("--no-journal", op.sinDiario,
                "con --realtime, sin diario del trabajo: tras un corte no se\n"
                "podrá reanudar");
  app->add_flag("--rt-priority", op.prioridadTiempoReal,
                "con --realtime, prioridad de tiempo real (SCHED_FIFO) y memoria\n"
                "fijada; las esperas largas duermen");
  app->add_flag("--check", op.comprobar,
                "comprueba el programa en la máquina simulada, sin mover nada:\n"
                "informa en la salida estándar de cada línea que no hará lo que\n"
                "parece (estado 7 si encuentra algo)");
  agregarOpcionValor(*app, "--area", "ANCHOxALTO",
                     "con --check, el área de trabajo en unidades (p. ej. 8000x6000;\n"
                     "o area_mm del perfil)",
                     [&op, &areaDada](const std::string& v) {
                       areaDada = true;
                       const auto x = v.find('x');
                       double ancho = 0, alto = 0;
                       // Unlike the pixels of --png-fit, these sides may have decimals, so
                       // "80.5x60" is good. "0x5" is split into 0 and 5 and refused for its zero,
                       // not read as hexadecimal.
                       if (x == std::string::npos || !leerMedida(v.substr(0, x), ancho) ||
                           !leerMedida(v.substr(x + 1), alto))
                         throw OpcionInvalida(
                             "--area debe ser ANCHOxALTO en unidades, como 8000x6000, no \"" + v +
                             "\"");
                       op.area = std::make_pair(ancho, alto);
                     });
  app->add_flag("--calibration-square", op.cuadrado,
                "en vez de PROGRAMA, el cuadrado de calibración: 100 mm de\n"
                "lado a las unidades por mm del perfil (menos si su área no\n"
                "da para tanto); véase --calibrate");
  agregarOpcionValor(*app, "--calibrate", "X,Y",
                     "escribe en el perfil de máquina las unidades por mm que dan\n"
                     "los lados del cuadrado de calibración medidos en mm, a lo\n"
                     "largo de X y de Y; no ejecuta nada",
                     [&op](const std::string& v) {
                       const auto coma = v.find(',');
                       double x = 0, y = 0;
                       // The comma separates the two measures, so it cannot also be the decimal
                       // sign: "99,2,100" leaves "2,100" for Y, which leerMedida refuses.
                       if (coma == std::string::npos || !leerMedida(v.substr(0, coma), x) ||
                           !leerMedida(v.substr(coma + 1), y))
                         throw OpcionInvalida("--calibrate: las medidas son X,Y en mm, como 99.2,100.4, no \"" +
                                              v + "\"");
                       op.calibrar = std::make_pair(x, y);
                     });
  agregarOpcionValor(*app, "--speed-test", "EJE",
                     "en vez de PROGRAMA, la prueba de velocidad del eje X, Y o Z:\n"
                     "un recorrido de ida y vuelta a cada velocidad de " + std::to_string(kPruebaVelocidadDesde) +
                         " a " + std::to_string(kPruebaVelocidadHasta) + ";\n"
                     "marque el punto de partida y anote la primera velocidad\n"
                     "a la que la vuelta no llega a él (véase el manual)",
                     [&op](const std::string& v) {
                       if (v != "X" && v != "Y" && v != "Z" && v != "x" && v != "y" && v != "z")
                         throw OpcionInvalida("--speed-test es X, Y o Z, no \"" + v + "\"");
                       // Stored in upper case, so the code that compares the axis with 'Y' or 'Z'
                       // needs to know one form only.
                       op.pruebaVelocidad = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
                     });
  agregarOpcionesImportacion(*app, op.importacion, false);
  app->add_option("PROGRAMA", op.programa);

  const bool bien = analizarLineaOrdenes(*app, {argv + 1, argv + argc}, op, error);
  // The help text is made whether or not the parse went well, so it is there for the caller beside
  // an error too.
  if (ayuda) *ayuda = textoAyuda(*app);
  // This has to come before the checks below, or "--help" on its own would be refused for its
  // missing program.
  if (!bien || op.ayuda || op.version) return bien;
  // Here op.programa is still just what was typed. The branches further down put a made-up name in
  // it, so the checks that forbid a PROGRAMA must run before them.
  if ((op.cuadrado || op.calibrar) && !op.programa.empty()) {
    error = std::string(op.cuadrado ? "--calibration-square" : "--calibrate") +
            " no lleva PROGRAMA: sobra " + op.programa;
    return false;
  }
  if (op.cuadrado && op.calibrar) {
    error = "--calibration-square dibuja el cuadrado y --calibrate toma sus medidas: una cada vez";
    return false;
  }
  if (op.pruebaVelocidad && (!op.programa.empty() || op.cuadrado || op.calibrar || op.comprobar ||
                             !op.eventos.empty() || !op.png.empty())) {
    error = "--speed-test no lleva PROGRAMA y corre una vez por velocidad: no se combina con "
            "--calibration-square, --calibrate, --check, --events ni --png";
    return false;
  }
  if (op.pruebaVelocidad) {
    int64_t largo = 0;
    op.programa = std::string("(prueba de velocidad en ") + op.pruebaVelocidad + ")";
    op.contenido = programaPruebaVelocidad(op.pruebaVelocidad, op.perfil, largo);
    // The Z program moves nothing in X or Y, so the length of its stroke is the depth setting. It
    // replaces a typed --depth: with no Z calibration in the profile the depth becomes "400".
    if (op.pruebaVelocidad == 'Z') op.profundidad = std::to_string(largo);
  }
  // Calibrating only writes the profile, so it leaves before the check that asks for a program.
  if (op.calibrar) return true;
  if (op.cuadrado) {
    // The square at the profile's scale, drawn as any program is.
    op.programa = "(cuadrado de calibración)";
    op.contenido = programaCalibracion(op.perfil);
  }
  // The calibration square and the speed test pass this check because they have given themselves a
  // name by now.
  if (op.programa.empty()) {
    error = "falta el archivo del programa";
    return false;
  }
  // A drawing is placed in the working area: --area serves both.
  const bool dibujo = formatoPorExtension(op.programa).has_value();
  // Only a typed --area is refused; an area that comes from the profile may accompany any run.
  if (areaDada && !op.comprobar && !dibujo) {
    error = "--area solo vale con --check o con un dibujo";
    return false;
  }
  // The importer takes whole units. Rounding down keeps the drawing within what was asked:
  // 100.7x50.2 becomes 100x50.
  if (areaDada && dibujo)
    op.importacion.colocacion.area = TamanoU{static_cast<int64_t>(std::floor(op.area->first)),
                                             static_cast<int64_t>(std::floor(op.area->second))};
  if (op.prioridadTiempoReal && !op.tiempoReal) {
    error = "--rt-priority solo vale con --realtime";
    return false;
  }
  // Each flag is paired with its name so that the message can say which one was wrong. With
  // several given, the first in this list is named.
  for (const auto& [pedida, nombre] : {std::pair{op.reanudar, "--resume"}, {op.trabajoNuevo, "--new-job"},
                                       {op.sinDiario, "--no-journal"}})
    if (pedida && !op.tiempoReal) {
      error = std::string(nombre) + " solo vale con --realtime";
      return false;
    }
  if (op.reanudar && (op.sinDiario || op.trabajoNuevo)) {
    error = "--resume sigue el trabajo de su diario: no se combina con --new-job ni --no-journal";
    return false;
  }
  if (op.contorno && (op.comprobar || op.reanudar)) {
    error = "--frame solo recorre el contorno: no se combina con --check ni --resume";
    return false;
  }
  if (op.comprobar && op.tiempoReal) {
    error = "--check no mueve la máquina: no se combina con --realtime";
    return false;
  }
  const char* puertoEntorno = std::getenv("VELMORA_PORT");
  // Order of preference for the port: --port, then a VELMORA_PORT that is not empty, then the
  // profile. The parser's count is asked because op.puerto does not show whether its value was
  // typed.
  if (op.tiempoReal && op.perfil.puerto && app->count("--port") == 0 && !(puertoEntorno && *puertoEntorno))
    op.puerto = *op.perfil.puerto;
  // Import options are checked against one another only when there is a drawing to convert.
  return !dibujo || comprobarOpcionesImportacion(op.importacion, error);
}

}  // namespace velmora
