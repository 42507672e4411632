// One operator session without a window: the options of velmora-run, the
// session wired as the window wires it, and its summary.
#include "app/corrida.h"

#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "app/entradas.h"
#include "engine/conjunto_salida.h"
#include "app/prioridad.h"
#include "import/formatos.h"
#include "app/opciones_importacion.h"
#include "engine/avisos_marcha.h"
#include "engine/bobinas.h"
#include "engine/comprobador_bobinas.h"
#include "engine/contorno.h"
#include "engine/diario_trabajo.h"
#include "engine/ensayo.h"
#include "engine/herramientas.h"
#include "engine/interprete.h"
#include "engine/maquina.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "engine/registro.h"
#include "engine/sesion.h"
#include "port/puerto.h"
#include "program/lector_lineas.h"
#include "program/programa.h"
#include "ui/imagen_lienzo.h"

namespace velmora {
namespace {

using RelojMono = std::chrono::steady_clock;
constexpr int64_t kPeriodoRelojNs = 1'000'000;  // the run clock's 1 ms
constexpr Color kColorTarde{0, 0, 255};          // late steps on a real-time run's picture

// The run clock; remembers when it was last switched on (ns on the pacing's
// clock), for the real 1 ms.
struct RelojCorrida final : public RelojMarcha {
  explicit RelojCorrida(RelojEspera& r) : reloj(r) {}
  RelojEspera& reloj;
  bool encendido = false;
  int64_t momentoNs = 0;
  void encender() override {
    encendido = true;
    momentoNs = reloj.ahoraNs();
  }
  void apagar() override { encendido = false; }
};

struct AvisosTerminal final : public Avisos {
  std::FILE* salida;
  std::FILE* errores;
  // In real time on a terminal an "SP" before the last line is a pause, as
  // the window's modal message is: the run waits for Enter (a bit or pen
  // change). Ctrl+C ends the wait and, at the next step, the run.
  bool esperarPausas = false;
  const ListaPrograma* lista = nullptr;
  // The real-time pacing: the operator's time at a pause is not the run's.
  RetardoCalibrado* pacing = nullptr;
  void mensajeFinal(const std::string& texto) override {
    if (salida) std::fprintf(salida, "%s\n", texto.c_str());
    if (esperarPausas && lista && lista->indice() + 1 < lista->numeroLineas()) {
      const int64_t desde = pacing ? pacing->reloj().ahoraNs() : 0;
      const std::string herramienta = herramientaDeLaPausa(*lista, lista->indice());
      if (herramienta.empty())
        std::fprintf(stderr, "Pausa en la línea %d: pulse Intro para seguir.\n", lista->indice() + 1);
      else
        std::fprintf(stderr, "Cambio de herramienta en la línea %d: %s; pulse Intro para seguir.\n",
                     lista->indice() + 1, herramienta.c_str());
      if (salida) std::fflush(salida);
      char linea[256];
      while (std::fgets(linea, sizeof linea, stdin) && !std::strchr(linea, '\n')) {
      }
      if (pacing) pacing->pasos().excluir(pacing->reloj().ahoraNs() - desde);
    }
  }
  void advertencia(const std::string& texto) override {
    if (errores) std::fprintf(errores, "velmora-run: %s\n", texto.c_str());
  }
};

// A whole number and nothing else: no blanks, which strtol would skip.
bool leerEntero(const char* texto, long minimo, long maximo, long& valor) {
  if (!texto || !*texto || std::isspace(static_cast<unsigned char>(*texto))) return false;
  char* fin = nullptr;
  errno = 0;
  const long v = std::strtol(texto, &fin, 10);
  if (errno != 0 || *fin != '\0' || v < minimo || v > maximo) return false;
  valor = v;
  return true;
}

// A size of the working area or a measure: a decimal number above 0 with
// "." as its point whatever the locale, and nothing else (no sign, no
// blanks, no hexadecimal, no exponent).
bool leerMedida(const std::string& texto, double& valor) {
  if (texto.empty() || texto.find_first_not_of("0123456789.") != std::string::npos) return false;
  double v = 0;
  const auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != texto.data() + texto.size() || !std::isfinite(v) || v <= 0) return false;
  valor = v;
  return true;
}

}  // namespace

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
  auto velocidad = [](const std::string& opcion, int16_t& destino) {
    return [opcion, &destino](const std::string& v) {
      long n = 0;
      if (!leerEntero(v.c_str(), kVelocidadMinima, kVelocidadMaxima, n))
        throw OpcionInvalida(opcion + " debe ser un número entero de " +
                             std::to_string(kVelocidadMinima) + " a " +
                             std::to_string(kVelocidadMaxima) + ", no \"" + v + "\"");
      destino = static_cast<int16_t>(n);
    };
  };
  // The profile's values are defaults: the environment and the command line
  // override them. Its port drives only real-time runs; a check or preview
  // stays on the simulated machine, which it would otherwise drive unpaced.
  leerPerfilComun(op, false);
  if (op.errorPerfil.empty()) {
    if (op.perfil.velocidadPerforacion) op.perforacion = *op.perfil.velocidadPerforacion;
    if (op.perfil.velocidadDesplazamiento) op.desplazamiento = *op.perfil.velocidadDesplazamiento;
    aplicarPerfil(op.perfil, op.importacion);
    if (op.perfil.tieneArea())
      op.area = std::make_pair(static_cast<double>(op.perfil.anchoUnidades()),
                               static_cast<double>(op.perfil.altoUnidades()));
  }
  bool areaDada = false;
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
                       op.pruebaVelocidad = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
                     });
  agregarOpcionesImportacion(*app, op.importacion, false);
  app->add_option("PROGRAMA", op.programa);

  const bool bien = analizarLineaOrdenes(*app, {argv + 1, argv + argc}, op, error);
  if (ayuda) *ayuda = textoAyuda(*app);
  if (!bien || op.ayuda || op.version) return bien;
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
    if (op.pruebaVelocidad == 'Z') op.profundidad = std::to_string(largo);
  }
  if (op.calibrar) return true;
  if (op.cuadrado) {
    // The square at the profile's scale, drawn as any program is.
    op.programa = "(cuadrado de calibración)";
    op.contenido = programaCalibracion(op.perfil);
  }
  if (op.programa.empty()) {
    error = "falta el archivo del programa";
    return false;
  }
  // A drawing is placed in the working area: --area serves both.
  const bool dibujo = formatoPorExtension(op.programa).has_value();
  if (areaDada && !op.comprobar && !dibujo) {
    error = "--area solo vale con --check o con un dibujo";
    return false;
  }
  if (areaDada && dibujo)
    op.importacion.colocacion.area = TamanoU{static_cast<int64_t>(std::floor(op.area->first)),
                                             static_cast<int64_t>(std::floor(op.area->second))};
  if (op.prioridadTiempoReal && !op.tiempoReal) {
    error = "--rt-priority solo vale con --realtime";
    return false;
  }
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
  if (op.tiempoReal && op.perfil.puerto && app->count("--port") == 0 && !(puertoEntorno && *puertoEntorno))
    op.puerto = *op.perfil.puerto;
  return !dibujo || comprobarOpcionesImportacion(op.importacion, error);
}

namespace {

// One session on a terminal: the engine's session over the real port (through
// the optional coil check), the virtual or real pacing, the event log.
// The runner's canvas: the window's first one, or with --png-fit one whose
// drawing area of the given pixels holds everything from the origin to the
// drawing's far corner at the largest scale that fits. A pixel never covers
// less than one unit: the machine draws nothing finer.
std::unique_ptr<ImagenLienzo> crearImagen(const OpcionesCorrida& op) {
  if (!op.pngAjuste) return std::make_unique<ImagenLienzo>();
  const auto [ancho, alto] = *op.pngAjuste;
  const auto [x, y] = op.extension.value_or(std::make_pair(0.0, 0.0));
  constexpr int kBordes = 2 * ImagenLienzo::kBordePx;
  // A pixel covers [k, k + 1) of its span: the far corner must fall short of
  // the last edge, and the origin lies in the bottom row.
  double porPixel = std::max({x / ancho, y / alto, 1.0}) * (1 + 1e-6);
  for (int intento = 0;; ++intento) {
    auto imagen = std::make_unique<ImagenLienzo>(static_cast<int>(std::floor((ancho + kBordes) * porPixel)) + 1,
                                                 static_cast<int>(std::floor((alto + kBordes) * porPixel)) + 1,
                                                 porPixel);
    imagen->fijarEscalaSuperior(-(alto * porPixel) * (1 - 1e-9));
    // The whole pixels of an outer size in twips can come out one short
    // where the product lands just below a whole twip: a hair larger then.
    if ((imagen->imagen().width() == ancho && imagen->imagen().height() == alto) || intento == 8) return imagen;
    porPixel *= 1 + 1e-7;
  }
}

class Corrida {
 public:
  Corrida(const OpcionesCorrida& op, PuertoSalida* puertoInyectado, const std::atomic<bool>* parar,
          std::FILE* salida, std::FILE* errores, std::FILE* log)
      : op_(op),
        parar_(parar),
        errores_(errores),
        log_(log),
        puertoPropio_(puertoInyectado ? nullptr : std::make_unique<PuertoDiferido>(op.puerto)),
        vigilado_(puertoInyectado ? *puertoInyectado : *puertoPropio_),
        comprobador_(&vigilado_),
        calibrado_(op.unidadUs, parar, op.reloj ? *op.reloj : relojMonotono()),
        puntual_(vigilado_, calibrado_.pasos(),
                 calibrado_.reloj()),
        reloj_(calibrado_.reloj()),
        registro_(log),
        imagen_(op.png.empty() ? nullptr : crearImagen(op)),
        sesion_(modelos(puertoInyectado)),
        comprobacion_(AjustesComprobacion{op.escala, op.profundidad, op.area}, res_.hallazgos,
                      res_.pausas, comprobador_) {
    ajustes_.escala = op.escala;
    ajustes_.profundidad = op.profundidad;
    ajustes_.perforacion = op.perforacion;
    ajustes_.desplazamiento = op.desplazamiento;
    ajustes_.conRampa = op.perfil.rampaMovimiento(op.unidadUs);
    ajustes_.arranque = op.perfil.arranqueMediosPasosS.value_or(0);
    avisos_.salida = salida;
    avisos_.errores = errores;
    avisos_.esperarPausas = op.tiempoReal && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    avisos_.lista = &lista_;
    avisos_.pacing = &calibrado_;
    calibrado_.dormirEsperasLargas(op.prioridadTiempoReal);
    puntual_.seguir(&sesion_.estadoMaquina().posX, &sesion_.estadoMaquina().posY);
    // The profile's area bounds the run as it bounds the window's jogs.
    // (A check keeps its own rule for the area.)
    if (op.perfil.tieneArea() && !op.comprobar)
      sesion_.fijarArea(AreaTrabajo{static_cast<double>(op.perfil.anchoUnidades()),
                                    static_cast<double>(op.perfil.altoUnidades())});
  }

  ResultadoCorrida correr(double tiempoPrevisto, bool progreso) {
    if (imagen_ && !op_.pngAjuste) imagen_->ajustarOrigen();
    if (!abrirDiario()) return terminar();
    if (op_.contorno) {
      // The trace moves the machine: a job given up for it is over.
      if (diario_) diario_->borrar();
      if (arrancar() && cargarPrograma() && fijarInicio()) ordenRecorrerContorno();
      cerrar(res_.fin == FinCorrida::Interrumpida);
      return terminar();
    }
    if (!arrancar() || !cargarPrograma() || !prepararDiario() || !fijarInicio() ||
        !(reanudacion_ ? reanudarTrabajo() : empezar()))
      return terminar();
    marchar(tiempoPrevisto, progreso);
    // The next part as the operator loads it: the list emptied (not the
    // canvas), the part loaded alone, Trazar; the record goes on as it is.
    for (size_t k = static_cast<size_t>(parte_); k < op_.partesSiguientes.size(); ++k) {
      if (res_.fin != FinCorrida::GraficoFinalizado) break;
      parte_ = static_cast<int32_t>(k + 1);
      while (lista_.numeroLineas() > 0) lista_.quitarLinea(0);
      const int32_t antes = res_.lineasPrograma;
      FuenteTexto fuente(op_.partesSiguientes[k]);
      CargarDesde(sesion_.maquina(), fuente);
      res_.lineasPrograma = antes + lista_.numeroLineas();
      if (!empezar()) return terminar();
      marchar(tiempoPrevisto, progreso);
    }
    // Only a job that ran to its end gives up its journal.
    if (diario_ && (res_.fin == FinCorrida::GraficoFinalizado || res_.fin == FinCorrida::SinLineas))
      diario_->borrar();
    if (res_.fin == FinCorrida::Interrumpida) {
      res_.estado = kSalidaInterrumpida;
      res_.motivo = "interrumpido por el operador";
    }
    cerrar(res_.fin == FinCorrida::Interrumpida);
    return terminar();
  }

 private:
  ModelosSesion modelos(PuertoSalida* puertoInyectado) {
    // Every byte passes the coil check on its way to the port, and in real
    // time is timed once written; with --check the findings are recorded
    // before it.
    (void)puertoInyectado;
    PuertoSalida& real = op_.comprobar    ? static_cast<PuertoSalida&>(comprobador_)
                         : op_.tiempoReal ? static_cast<PuertoSalida&>(puntual_)
                                          : vigilado_;
    Retardo& retardo = op_.tiempoReal ? static_cast<Retardo&>(calibrado_) : virtual_;
    Lienzo& lienzo = imagen_ ? static_cast<Lienzo&>(*imagen_) : lienzoNulo_;
    ModelosSesion m{lista_,   ajustes_, reloj_,      lienzo, real, retardo, avisos_,
                    log_ ? &registro_ : nullptr, parar_, op_.unidadUs, {}, false, &vigilado_};
    m.puertoReal = op_.tiempoReal && !op_.comprobar && !puertoInyectado && op_.puerto != "sim";
    return m;
  }

  // A run refused before anything is written: the port keeps its lines.
  bool noEmpieza(int estado, std::string motivo) {
    res_.estado = estado;
    res_.motivo = std::move(motivo);
    return false;
  }

  // The port's journal, opened under the port's lock before any byte goes
  // out. A bad one goes aside and is never resumed; an interrupted job is
  // never written over unless the operator says so.
  bool abrirDiario() {
    if ((!op_.tiempoReal && !op_.diarioEnVirtual) || op_.sinDiario) return true;
    if (puertoPropio_) {
      try {
        puertoPropio_->enlazar();
      } catch (const Falla& f) {
        return noEmpieza(kSalidaPuerto, f.what());
      }
    }
    std::string error;
    diario_ = DiarioTrabajo::abrir(carpetaTrabajo(), clavePuerto(op_.puerto) + ".trabajo", error);
    if (!diario_)
      return noEmpieza(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error +
                                             " (--no-journal marcha sin él)");
    const TrabajoLeido& l = diario_->leido();
    if (l.estado == EstadoDiario::Malo) {
      if (errores_)
        std::fprintf(errores_, "velmora-run: aviso: el diario del trabajo %s no sirve: %s; queda aparte como %s.malo y no se reanuda\n",
                     diario_->ruta().c_str(), l.defecto.c_str(), diario_->ruta().c_str());
      if (!diario_->apartar(error))
        return noEmpieza(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error);
    } else if (l.estado == EstadoDiario::Valido) {
      if (op_.reanudar) {
        reanudacion_ = l;
        return true;
      }
      if (!op_.trabajoNuevo)
        return noEmpieza(kSalidaUso, textoTrabajoInterrumpido(l) +
                                         ": reanúdelo con --resume y las mismas opciones, o empiece de nuevo con --new-job");
    }
    if (op_.reanudar)
      return noEmpieza(kSalidaUso, "no hay un trabajo interrumpido que reanudar en este puerto (" +
                                       diario_->ruta() + ")");
    return true;
  }

  // The journal's header for this run; a resumed job must match it.
  bool prepararDiario() {
    if (!diario_) return true;
    CabeceraTrabajo c;
    std::error_code e;
    const std::filesystem::path absoluta = std::filesystem::absolute(op_.programa, e);
    c.programa = e ? op_.programa : absoluta.string();
    uint64_t h = op_.contenido ? hashTexto(*op_.contenido) : hashLista(lista_);
    for (const std::string& parte : op_.partesSiguientes) h = hashTexto(parte, hashTexto("\f", h));
    c.hash = h;
    c.opciones = textoOpcionesTrabajo(op_.escala, op_.profundidad, op_.perforacion, op_.desplazamiento, op_.unidadUs);
    c.arranque = idArranque();
    c.lineas = lista_.numeroLineas();
    if (reanudacion_) {
      const TrabajoLeido& t = *reanudacion_;
      const std::string conservado = "; el diario se conserva";
      if (t.cabecera.hash != c.hash)
        return noEmpieza(kSalidaUso, "el programa " + op_.programa +
                                         " no es el del trabajo interrumpido (su contenido cambió)" + conservado);
      if (const std::string d = diferenciasOpcionesTrabajo(t.cabecera.opciones, c.opciones); !d.empty())
        return noEmpieza(kSalidaUso, "las opciones no son las del trabajo interrumpido: " + d + conservado);
      const bool otroArranque = t.cabecera.arranque != c.arranque || c.arranque.empty();
      const std::string linea = std::to_string(lineaInterrumpida(t.instante));
      if (otroArranque && !op_.lineaInicio)
        return noEmpieza(kSalidaUso, "el equipo arrancó de nuevo desde que se interrumpió el trabajo: la "
                                     "posición ya no se conoce (los motores quedaron sin corriente). Tome el "
                                     "origen sobre una marca y reanude desde la línea " + linea +
                                     " con --resume --start-line " + linea + conservado);
      if (!otroArranque && op_.lineaInicio)
        return noEmpieza(kSalidaUso, "en el mismo arranque el trabajo se reanuda en el paso exacto: sin --start-line" + conservado);
      if (!otroArranque) return true;
      // After a reboot: "Reanudar desde la línea N", from the origin taken
      // again where the tool stands now, as a run of its own.
      reanudacion_.reset();
      try {
        sesion_.iniciar();
      } catch (const Falla& f) {
        return noEmpieza(kSalidaPuerto, f.what());
      }
    }
    std::string error;
    if (!diario_->empezar(c, error)) return abandonar(kSalidaEscritura, "no se puede escribir el diario del trabajo: " + error);
    return true;
  }

  // --resume: the journal's job taken up at its exact step; then the run
  // goes on.
  bool reanudarTrabajo() {
    const TrabajoLeido& t = *reanudacion_;
    if (t.instante.indice < -1 || t.instante.indice >= lista_.numeroLineas())
      return noEmpieza(kSalidaUso, "el diario del trabajo no corresponde a este programa (línea " +
                                       std::to_string(t.instante.indice + 1) + "); el diario se conserva");
    for (const int16_t d : {t.instante.desfaseX, t.instante.desfaseY, t.instante.desfaseZ})
      if (d < 0 || d > 7)
        return noEmpieza(kSalidaUso, "el diario del trabajo guarda una fase que no existe; el diario se conserva");
    if (avisos_.salida) {
      const std::string herramienta =
          t.instante.herramienta[0] ? std::string(", herramienta ") + t.instante.herramienta : "";
      std::fprintf(avisos_.salida, "Se reanuda: %s%s. La herramienta sigue donde quedó y nada se movió a mano.\n",
                   textoTrabajoInterrumpido(t).c_str(), herramienta.c_str());
    }
    comprobador_.fijarProfundidad(t.instante.profundidad);
    inicioNs_ = calibrado_.reloj().ahoraNs();  // the finished move is part of the run's time
    sesion_.fijarDiario(diario_.get(), parte_, herramientas_);
    if (const std::optional<Falla> f = sesion_.reanudarTrabajo(t)) {
      ResultadoTick r;
      r.fin = f->tipo() == TipoFalla::Puerto ? FinTick::FallaPuerto : FinTick::FallaMovimiento;
      r.falla = *f;
      r.indiceLeido = static_cast<int16_t>(lista_.indice() - 1);
      r.llamoMover = true;
      terminarMarcha(r);
      cerrar(res_.fin == FinCorrida::Interrumpida);
      return false;
    }
    res_.fin = FinCorrida::SinLineas;
    empezada_ = true;
    return true;
  }

  // --frame: the rectangle of the drawing at the scale and origin of a
  // start from here, traced with the tool up and back; refused outside the
  // area before it moves.
  void ordenRecorrerContorno() {
    const std::optional<Contorno> c = contornoDelPrograma(lista_, ajustes_);
    if (!c) {
      if (avisos_.salida) std::fprintf(avisos_.salida, "Sin contorno: el programa no dibuja nada\n");
      return;
    }
    if (const std::string fuera = contornoFueraDelArea(*c, op_.area); !fuera.empty()) {
      res_.estado = kSalidaNoCabe;
      res_.motivo = "no se recorre: " + fuera;
      return;
    }
    calibrado_.reiniciarRetrasos();
    try {
      RecorrerContorno(sesion_.maquina(), *c);
      res_.fin = FinCorrida::SinLineas;
      if (avisos_.salida)
        std::fprintf(avisos_.salida, "Contorno recorrido: (%.6g, %.6g) a (%.6g, %.6g)\n", c->minX, c->minY,
                     c->maxX, c->maxY);
    } catch (const Falla& f) {
      res_.fin = f.tipo() == TipoFalla::Interrupcion ? FinCorrida::Interrumpida : FinCorrida::Falla;
      res_.estado = f.tipo() == TipoFalla::Interrupcion ? kSalidaInterrumpida
                    : f.tipo() == TipoFalla::Puerto    ? kSalidaPuerto
                                                       : kSalidaFalla;
      res_.motivo = f.tipo() == TipoFalla::Interrupcion ? "interrumpido por el operador"
                                                        : std::string("detenido en el contorno: ") + f.what();
    }
  }

  // A session that stops before its run: the reason, then the exit writes.
  bool abandonar(int estado, std::string motivo) {
    res_.estado = estado;
    res_.motivo = std::move(motivo);
    cerrar(false);
    return false;
  }

  // Start-up: the first write binds the port. A resumed job writes no idle
  // bytes: the motors hold their coils until the journal's phases go out.
  bool arrancar() {
    try {
      if (reanudacion_) {
        if (puertoPropio_) puertoPropio_->enlazar();
      } else {
        sesion_.iniciar();
      }
    } catch (const Falla& f) {
      res_.estado = kSalidaPuerto;
      res_.motivo = f.what();
      return false;
    }
    if (puertoPropio_) res_.maquina = puertoPropio_->descripcion();
    return true;
  }

  // The load, into the empty list.
  bool cargarPrograma() {
    const bool enParte = parte_ > 0 && static_cast<size_t>(parte_) <= op_.partesSiguientes.size();
    FuenteTexto convertido(enParte ? op_.partesSiguientes[parte_ - 1] : op_.contenido.value_or(""));
    Maquina& m = sesion_.maquina();
    const ResultadoCarga carga = op_.contenido || enParte ? CargarDesde(m, convertido)
                                                          : CargarArchivo(m, op_.programa);
    res_.lineasPrograma = lista_.numeroLineas();
    if (carga.fin == FinCarga::NoSeAbre || carga.fin == FinCarga::ErrorLectura)
      return abandonar(kSalidaArchivo, "no se puede leer " + op_.programa + ": " + carga.detalle);
    // The first tool and the changes, before anything moves: the operator
    // fits that tool now.
    const HerramientasPrograma herramientas = leerHerramientas(lista_);
    herramientas_ = herramientas;
    res_.cambiosPrograma = herramientas.cambios;
    if (const std::string t = textoHerramientas(herramientas); !t.empty() && avisos_.salida) {
      std::fprintf(avisos_.salida, "%s\n", t.c_str());
      std::fflush(avisos_.salida);
    }
    // What would not do what is meant, told before the run and not failing
    // it; the check tells the same as findings.
    if (!op_.comprobar && errores_) {
      std::optional<AreaTrabajo> area;
      if (op_.area) area = AreaTrabajo{op_.area->first, op_.area->second};
      for (const std::string& a : avisosMarcha(lista_, op_.escala, op_.profundidad, area))
        std::fprintf(errores_, "velmora-run: aviso: %s\n", a.c_str());
    }
    return true;
  }

  // The start line, as if the operator had selected it.
  bool fijarInicio() {
    if (!op_.lineaInicio) return true;
    const int32_t n = *op_.lineaInicio;
    if (n < 1 || n > lista_.numeroLineas() || n - 1 > INT16_MAX)
      return abandonar(kSalidaUso, "la línea de inicio " + std::to_string(n) +
                                     " no existe: el programa tiene " +
                                     std::to_string(lista_.numeroLineas()) + " líneas");
    lista_.fijarIndice(static_cast<int16_t>(n - 1));
    return true;
  }

  // Start, as Trazar does; from a later line, with the travel there.
  bool empezar() {
    if (!sesion_.ordenTrazar()) {
      if (const auto& f = sesion_.fallaViaje()) {
        res_.fin = f->tipo() == TipoFalla::Interrupcion ? FinCorrida::Interrumpida : FinCorrida::Falla;
        res_.lineaFalla = *op_.lineaInicio;
        res_.motivo = "detenido por una falla en el viaje a la línea " +
                      std::to_string(res_.lineaFalla) + ": " + f->what();
        res_.estado = f->tipo() == TipoFalla::Puerto ? kSalidaPuerto : kSalidaFalla;
        if (res_.fin == FinCorrida::Interrumpida) {
          res_.estado = kSalidaInterrumpida;
          res_.motivo = "interrumpido por el operador";
        }
        cerrar(res_.fin == FinCorrida::Interrumpida);
        return false;
      }
      return abandonar(kSalidaAjuste, "la profundidad \"" + citarLinea(op_.profundidad) +
                                        "\" queda fuera del rango de 16 bits");
    }
    // Each part of a drawing starts again: only what is new is told, and
    // the settings are checked once.
    const std::vector<MensajeSesion>& mensajes = sesion_.mensajes();
    for (size_t k = mensajesDichos_; k < mensajes.size(); ++k)
      if (mensajes[k].nivel != NivelMensaje::Informacion && errores_)
        std::fprintf(errores_, "velmora-run: %s\n", mensajes[k].texto.c_str());
    mensajesDichos_ = mensajes.size();
    res_.fin = FinCorrida::SinLineas;
    sesion_.fijarDiario(diario_.get(), parte_, herramientas_);
    comprobador_.fijarProfundidad(sesion_.estadoMaquina().profundidad);
    if (op_.comprobar && !empezada_) comprobacion_.alEmpezar(sesion_.estadoMaquina());
    empezada_ = true;
    return true;
  }

  // Tick after tick while the clock is on, paced by the real 1 ms in real time.
  void marchar(double tiempoPrevisto, bool progreso) {
    const auto inicio = RelojMono::now();
    const int64_t inicioNs = std::exchange(inicioNs_, std::nullopt).value_or(calibrado_.reloj().ahoraNs());
    auto ultimoProgreso = inicio;
    while (reloj_.encendido) {
      if (op_.tiempoReal) {
        try {
          calibrado_.esperarTick(reloj_.momentoNs + kPeriodoRelojNs);
        } catch (const Falla&) {
          // the stop request, read just below
        }
      }
      if (parar_ && parar_->load(std::memory_order_relaxed)) {
        res_.fin = FinCorrida::Interrumpida;
        break;
      }
      const int16_t antes = lista_.indice();
      const ResultadoTick r = sesion_.tick();
      if (op_.comprobar) comprobacion_.trasTick(r, sesion_.estadoMaquina());
      if (progreso && RelojMono::now() - ultimoProgreso > std::chrono::milliseconds(200)) {
        ultimoProgreso = RelojMono::now();
        mostrarProgreso(std::chrono::duration<double>(ultimoProgreso - inicio).count(),
                        tiempoPrevisto);
      }
      if (!reloj_.encendido) {
        terminarMarcha(r);
        break;
      }
      if (!r.llamoMover && lista_.indice() == antes) {
        res_.fin = FinCorrida::SinLineas;  // out of lines: it would tick for ever
        break;
      }
    }
    // What follows (the exit's idle bytes) is not a step of the job.
    sesion_.fijarDiario(nullptr);
    // The delays of each part add up; the operator's pauses are not the run's
    // time.
    if (op_.tiempoReal) {
      calibrado_.pasos().terminar();
      const Retrasos& t = *calibrado_.retrasos();
      res_.tiempoReal = true;
      res_.tiempoRealS += static_cast<double>(calibrado_.reloj().ahoraNs() - inicioNs -
                                              calibrado_.pasos().excluidoNs()) * 1e-9;
      res_.retrasos.pasos += t.pasos;
      res_.retrasos.tarde += t.tarde;
      res_.retrasos.totalNs += t.totalNs;
      res_.retrasos.peorNs = std::max(res_.retrasos.peorNs, t.peorNs);
    }
    if (progreso) std::fputs("\n", errores_);
  }

  // The session's run record, formatted: its line, its time without pauses
  // and, when its dry run knows, the machine time left.
  void mostrarProgreso(double transcurrido, double tiempoPrevisto) {
    const SituacionMarcha r = sesion_.situacionMarcha();
    const double restante = r.conocido ? r.restanteS : std::max(0.0, tiempoPrevisto - transcurrido);
    std::fprintf(errores_, "\rlínea %d de %d  transcurrido %.1f s  restante %.1f s   ",
                 lista_.indice() + 1, lista_.numeroLineas(), r.transcurridoS, restante);
    std::fflush(errores_);
  }

  // The tick that switched the clock off: the end message, a failure, or the
  // operator's stop felt inside the move.
  void terminarMarcha(const ResultadoTick& r) {
    const DescripcionFalla d = describirFalla(r, sesion_.estadoMaquina());
    if (!d.hay) {
      res_.fin = r.mensajeFinal ? FinCorrida::GraficoFinalizado : FinCorrida::SinLineas;
      return;
    }
    if (d.interrupcion) {
      res_.fin = FinCorrida::Interrumpida;
      return;
    }
    res_.fin = FinCorrida::Falla;
    res_.lineaFalla = d.linea;
    if (sesion_.paradaPorArea()) {
      res_.estado = kSalidaNoCabe;
      res_.motivo = sesion_.textoEstado();
      return;
    }
    if (d.ajuste) {
      res_.estado = kSalidaAjuste;
      res_.motivo = "la escala \"" + citarLinea(op_.escala) + "\" queda fuera del rango de 16 bits";
      return;
    }
    // The stop in the session's own words, as the window's panel and log
    // read it: one wording of every stop.
    res_.motivo = sesion_.textoEstado();
    res_.estado = d.puerto ? kSalidaPuerto : kSalidaFalla;
  }

  // Exit as the window's Salir does (control first); an interrupted run
  // idles data first, as an "SP" line does. Each write is tried on its own.
  void cerrar(bool interrumpida) {
    for (const Falla& f : sesion_.reposar(interrumpida)) {
      if (errores_) std::fprintf(errores_, "velmora-run: %s\n", f.what());
      if (res_.estado == kSalidaBien) {
        res_.estado = kSalidaPuerto;
        res_.motivo = f.what();
      }
    }
  }

  // The counts, the check's last findings, the log flushed, the picture saved.
  ResultadoCorrida terminar() {
    const CuentasSesion& c = sesion_.cuentas();
    res_.ticks = c.ticks;
    res_.lineasEjecutadas = c.lineasEjecutadas;
    res_.lineasSaltadas = c.lineasSaltadas;
    res_.primeraSaltada = c.primeraSaltada;
    res_.textoPrimeraSaltada = citarLinea(c.textoPrimeraSaltada);
    res_.escrituras = c.escrituras;
    res_.pasadasXY = c.pasadasXY;
    res_.mediosPasosZ = c.mediosPasosZ;
    res_.unidadesRetardo = c.unidadesRetardo;
    res_.tiempoMaquinaS = tiempoMaquinaS(res_.ticks, res_.unidadesRetardo, op_.unidadUs);
    res_.ritmos = textoRitmos(op_, ajustes_);
    if (op_.comprobar && res_.fin != FinCorrida::NoEmpezo) {
      comprobacion_.alTerminar(sesion_.estadoMaquina(), lista_);
      res_.herramientas = comprobacion_.herramientas();
      // What the check was asked for replaces the run's own outcome; a
      // session that could not be checked keeps its status.
      if (res_.estado == kSalidaBien || res_.estado == kSalidaFalla)
        res_.estado = res_.hallazgos.empty() ? res_.estado : kSalidaHallazgos;
    }
    if (log_) registro_.vaciar();
    // Where steps came late, marked over the drawing for the operator to
    // check there: a blue cross of one pixel's arm each.
    if (imagen_ && op_.tiempoReal) {
      const float d = static_cast<float>(imagen_->twipsPorPixel());
      for (const PuertoPuntual::Lugar& l : puntual_.tardios())
        for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {d, 0.0f}, {-d, 0.0f}, {0.0f, d}, {0.0f, -d}})
          imagen_->marcarPunto(l.x + dx, -l.y + dy, kColorTarde);
    }
    if (imagen_ && res_.fin != FinCorrida::NoEmpezo && salidas != nullptr) {
      std::string bytes, error;
      if (!imagen_->png(bytes))
        fallaSalida("no se puede escribir la imagen " + op_.png + ": no se pudo codificar como PNG");
      else if (!salidas->escribir(indicePng, {}, bytes, error))
        fallaSalida(error);
    }
    return res_;
  }

 public:
  // An output that could not be written: the run's status when it had none
  // yet, else told beside it.
  void fallaSalida(const std::string& error) {
    if (res_.estado == kSalidaBien || res_.estado == kSalidaHallazgos) {
      res_.estado = kSalidaEscritura;
      res_.motivo = error;
    } else if (errores_) {
      std::fprintf(errores_, "velmora-run: %s\n", error.c_str());
    }
  }

  // Where the picture goes: the run's set of outputs and its place there.
  ConjuntoSalida* salidas = nullptr;
  size_t indicePng = 0;

  const ResultadoCorrida& resultado() const { return res_; }

 private:
  const OpcionesCorrida& op_;
  const std::atomic<bool>* parar_;
  std::FILE* errores_;
  std::FILE* log_;
  ResultadoCorrida res_;

  std::unique_ptr<PuertoDiferido> puertoPropio_;
  PuertoVigilado vigilado_;
  ComprobadorBobinas comprobador_;
  RetardoCalibrado calibrado_;
  PuertoPuntual puntual_;  // every write of a real-time run, timed
  std::unique_ptr<DiarioTrabajo> diario_;
  std::optional<TrabajoLeido> reanudacion_;  // the job --resume takes up
  int32_t parte_ = 0;        // the part of a drawing running (0 the first)
  std::optional<int64_t> inicioNs_;  // when a resumed run began, before its first tick
  HerramientasPrograma herramientas_;  // the tools the program names
  RetardoVirtual virtual_;

  ListaMemoria lista_;
  AjustesMemoria ajustes_;
  RelojCorrida reloj_;
  AvisosTerminal avisos_;
  LienzoNulo lienzoNulo_;
  RegistroEventos registro_;
  std::unique_ptr<ImagenLienzo> imagen_;  // with --png; placed as the window's first layout does
  size_t mensajesDichos_ = 0;  // the session's messages already told on stderr
  bool empezada_ = false;      // the first part has started
  Sesion sesion_;
  Comprobacion comprobacion_;
};

// The far corner of what a program draws, from a dry run of its lines (0, 0
// when it draws nothing or cannot be read).
std::pair<double, double> extensionDibujo(const OpcionesCorrida& op) {
  MaquinaMemoria b;
  b.ajustes.escala = op.escala;
  b.ajustes.profundidad = op.profundidad;
  FuenteTexto convertido(op.contenido.value_or(""));
  op.contenido ? CargarDesde(b.m, convertido) : CargarArchivo(b.m, op.programa);
  const int16_t inicio = op.lineaInicio && *op.lineaInicio <= INT16_MAX + 1 ? static_cast<int16_t>(*op.lineaInicio - 1) : -1;
  const ResultadoEnsayo r = Ensayar(b.lista.lineas(), inicio, EstadoMaquina{}, b.ajustes);
  return r.hayTrazo ? std::make_pair(static_cast<double>(r.maxX), static_cast<double>(r.maxY))
                    : std::make_pair(0.0, 0.0);
}

}  // namespace

ResultadoCorrida correr(const OpcionesCorrida& op, PuertoSalida* puertoInyectado,
                        const std::atomic<bool>* parar, std::FILE* salida,
                        std::FILE* errores) {
  // No output may land on a file the run reads: refused before anything is
  // opened for writing.
  const std::vector<std::string> entradas = archivosDeEntrada(op.programa);
  for (const auto& [opcion, salida] : {std::pair{"--events", &op.eventos}, std::pair{"--png", &op.png}}) {
    if (const auto pisada = entradaPisada(*salida, entradas)) {
      ResultadoCorrida res;
      res.estado = kSalidaSobreEntrada;
      res.motivo = textoSalidaSobreEntrada(opcion, *salida, *pisada);
      return res;
    }
  }

  // In real time on a terminal the progress line needs the whole run's time:
  // a virtual run of the same session gives it exactly.
  double tiempoPrevisto = 0;
  const bool progreso = op.tiempoReal && errores && isatty(fileno(errores));
  if (progreso) {
    OpcionesCorrida previa = op;
    previa.tiempoReal = false;
    previa.eventos.clear();
    previa.png.clear();
    previa.puerto = "sim";
    tiempoPrevisto = correr(previa, nullptr, parar).tiempoMaquinaS;
  }

  // The check never moves a machine: it runs on the simulated one.
  OpcionesCorrida propias = op;
  if (op.pngAjuste && !op.extension) propias.extension = extensionDibujo(op);
  if (op.comprobar) {
    propias.puerto = "sim";
    propias.tiempoReal = false;
    puertoInyectado = nullptr;
  }

  // The log and the picture are one set of outputs: never one file, each
  // written whole beside its name and renamed at the end. A run ended by a
  // stop keeps both, as far as it went.
  ConjuntoSalida salidas(parar, ConjuntoSalida::TrasParada::Conserva);
  ArchivoEventos archivoEventos;
  ResultadoCorrida res;
  if (!archivoEventos.abrir(op.eventos, res.motivo, salidas)) {
    res.estado = kSalidaEscritura;
    return res;
  }
  const size_t indicePng = salidas.cuantos();
  if (!op.png.empty() && !salidas.agregar(op.png, res.motivo)) {
    res.estado = kSalidaEscritura;
    return res;
  }
  Corrida corrida(propias, puertoInyectado, parar, salida, errores, archivoEventos.archivo());
  if (!op.png.empty()) {
    corrida.salidas = &salidas;
    corrida.indicePng = indicePng;
  }
  std::optional<PrioridadTiempoReal> prioridad;
  if (propias.tiempoReal && propias.prioridadTiempoReal) {
    std::vector<std::string> avisos;
    prioridad.emplace(avisos);
    for (const std::string& a : avisos)
      if (errores) std::fprintf(errores, "velmora-run: aviso: %s\n", a.c_str());
  }
  if (propias.tiempoReal && salida) {
    std::fprintf(salida, "%s\n", textoPrioridad(prioridad.has_value(), prioridad ? prioridad->errorFifo() : 0).c_str());
    std::fflush(salida);
  }
  res = corrida.correr(tiempoPrevisto, progreso);
  std::string error;
  if (!archivoEventos.cerrar(error)) corrida.fallaSalida(error), res = corrida.resultado();
  if (!salidas.confirmar({}, error)) corrida.fallaSalida(error), res = corrida.resultado();
  return res;
}

std::string programaPruebaVelocidad(char eje, const PerfilMaquina& p, int64_t& mediosPasos) {
  constexpr double kRecorridoMm = 50;
  constexpr int64_t kRecorridoZ = 400;  // half-steps, without medios_pasos_z_por_mm
  double mm = kRecorridoMm;
  if (p.tieneArea()) mm = std::min(mm, std::floor(eje == 'Y' ? *p.altoMm : *p.anchoMm));
  if (eje == 'Z') {
    mediosPasos = p.mediosPasosZPorMm ? static_cast<int64_t>(std::floor(2 * *p.mediosPasosZPorMm)) : kRecorridoZ;
    mediosPasos = std::clamp<int64_t>(mediosPasos, 1, 32767);
    return "PU0,0;\r\nPD0,0;\r\nPU0,0;\r\nSP\r\n";
  }
  mediosPasos = std::max<int64_t>(1, static_cast<int64_t>(std::floor(mm * (eje == 'Y' ? p.unidadesPorMmEnY() : p.unidadesPorMmX()))));
  const std::string ida = eje == 'X' ? std::to_string(mediosPasos) + ",0" : "0," + std::to_string(mediosPasos);
  return "PU0,0;\r\nPU" + ida + ";\r\nPU0,0;\r\nSP\r\n";
}

std::string textoRitmos(const OpcionesCorrida& op, const AjustesOperador& ajustes) {
  const double z = op.perfil.mediosPasosZPorMm.value_or(0);
  std::string t = "Ritmos: desplazamiento " + std::to_string(ajustes.velocidadDesplazamiento()) + ", " +
                  textoRitmo(ajustes.velocidadDesplazamiento(), op.unidadUs, op.perfil.unidadesPorMmX()) +
                  "; perforación " + std::to_string(ajustes.velocidadPerforacion()) + ", " +
                  textoRitmo(ajustes.velocidadPerforacion(), op.unidadUs, z) + "; ";
  return t + (ajustes.rampa() ? textoRampa(*ajustes.rampa()) : std::string("sin rampa"));
}

std::string informeComprobacion(const ResultadoCorrida& r) {
  return informeComprobacion(r.hallazgos, r.pausas, &r.herramientas);
}

std::string resumenCorrida(const ResultadoCorrida& r) {
  std::string fin;
  switch (r.fin) {
    case FinCorrida::GraficoFinalizado: fin = kMensajeFinal; break;
    case FinCorrida::SinLineas: fin = "sin más líneas"; break;
    case FinCorrida::Falla: fin = mensajeSeguro(r.motivo); break;
    case FinCorrida::Interrumpida: fin = "interrumpido"; break;
    case FinCorrida::NoEmpezo: fin = "no empezó: " + mensajeSeguro(r.motivo); break;
  }
  char tiempo[64];
  std::snprintf(tiempo, sizeof tiempo, "%.3f s", r.tiempoMaquinaS);
  const std::string saltadas =
      r.lineasSaltadas == 0 ? std::string()
                            : "\nLíneas saltadas: " + std::to_string(r.lineasSaltadas) +
                                  " (la primera, la " + std::to_string(r.primeraSaltada) + ": \"" +
                                  r.textoPrimeraSaltada + "\")";
  const std::string retraso =
      r.tiempoReal ? "\n" + textoTiempoReal(r.tiempoRealS, r.tiempoMaquinaS, r.retrasos) : std::string();
  // Names from the operator's files and profile, with any control byte
  // escaped: never a terminal's command.
  return (r.maquina.empty() ? std::string() : "Máquina: " + mensajeSeguro(r.maquina) + "\n") +
         "Líneas ejecutadas: " + std::to_string(r.lineasEjecutadas) + saltadas +
         "\nPasadas XY: " + std::to_string(r.pasadasXY) +
         "\nMedios pasos Z: " + std::to_string(r.mediosPasosZ) +
         "\nEscrituras al puerto: " + std::to_string(r.escrituras) +
         "\nFinal: " + fin +
         (r.ritmos.empty() ? std::string() : "\n" + r.ritmos) +
         "\nTiempo de máquina: " + tiempo + retraso + "\n" +
         // The operator's time at each change is not machine time.
         (r.cambiosPrograma > 0 ? "Cambios de herramienta: " + std::to_string(r.cambiosPrograma) +
                                      " (su tiempo no cuenta en el de máquina)\n"
                                : std::string());
}

}  // namespace velmora
