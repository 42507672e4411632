// velmora-run: one operator session on a program file, without a window:
// preview a drawing, check a program before it cuts, estimate its time, or
// drive the machine from a terminal (--realtime).
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/corrida.h"
#include "engine/rampa.h"
#include "engine/senales.h"
#include "engine/textos_sistema.h"

namespace {

std::atomic<bool> gParar{false};

// The same flag stops a session's moves and a drawing's conversion, on
// every signal that would end the program: the move stops at its next
// step, the idle bytes are written, the log and the picture are kept, and
// the program ends with 128 + the signal.
extern "C" void alPedirParada(int senal) {
  velmora::anotarSenal(senal);
  gParar.store(true, std::memory_order_relaxed);
  velmora::pedirInterrupcion();
}

// --speed-test: the stroke at each speed, slowest first, each a run of its
// own from where the last one ended; in real time on a terminal the next
// speed waits for Enter, so the operator can look at the start mark.
int pruebaVelocidad(velmora::OpcionesCorrida op, std::FILE* salida) {
  using namespace velmora;
  int64_t largo = 0;
  programaPruebaVelocidad(op.pruebaVelocidad, op.perfil, largo);
  const bool z = op.pruebaVelocidad == 'Z';
  const double porMm = z ? op.perfil.mediosPasosZPorMm.value_or(0)
                         : op.pruebaVelocidad == 'Y' ? op.perfil.unidadesPorMmEnY() : op.perfil.unidadesPorMmX();
  std::fprintf(salida, "Prueba de velocidad en %c: %s de %lld medios pasos a cada velocidad de %d a %d. "
               "Marque dónde está la herramienta ahora.\n",
               op.pruebaVelocidad, z ? "bajada y subida" : "ida y vuelta", static_cast<long long>(largo),
               kPruebaVelocidadDesde, kPruebaVelocidadHasta);
  const bool esperar = op.tiempoReal && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  int estado = kSalidaBien;
  for (int16_t v = kPruebaVelocidadDesde; v <= kPruebaVelocidadHasta && estado == kSalidaBien; ++v) {
    (z ? op.perforacion : op.desplazamiento) = v;
    std::fprintf(salida, "Velocidad %d: %s\n", v, textoRitmo(v, op.unidadUs, porMm).c_str());
    std::fflush(salida);
    const ResultadoCorrida r = correr(op, nullptr, &gParar, nullptr, stderr);
    estado = r.estado;
    if (r.fin != FinCorrida::GraficoFinalizado) {
      std::fprintf(stderr, "velmora-run: %s\n", r.motivo.empty() ? "la prueba se detuvo" : r.motivo.c_str());
      break;
    }
    if (esperar && v < kPruebaVelocidadHasta) {
      std::fprintf(stderr, "¿Volvió a su marca? Pulse Intro para la velocidad %d.\n", v + 1);
      char linea[64];
      if (!std::fgets(linea, sizeof linea, stdin)) break;
    }
  }
  std::fprintf(salida, "La primera velocidad cuya vuelta no llega a la marca pierde pasos: el ritmo de la "
                       "anterior, por 0.8, es un buen arranque_medios_pasos_s.\n");
  return estado;
}

// The status the program ends with: a summary that did not reach its
// output (a full device, a closed pipe) is a failure of its own, and a
// signal ends it with 128 + the signal whatever the run's outcome.
int terminar(int estado, std::FILE* salida) {
  using namespace velmora;
  if (salida != nullptr && (std::fflush(salida) != 0 || std::ferror(salida))) {
    const int e = errno;
    std::fprintf(stderr, "velmora-run: no se puede escribir el resumen en %s: %s\n",
                 salida == stdout ? "la salida estándar" : "la salida de errores",
                 textoErrno(e, Operacion::Escribir).c_str());
    if (estado == kSalidaBien || estado == kSalidaHallazgos) estado = kSalidaEscritura;
  }
  return senalRecibida() != 0 ? estadoPorSenal() : estado;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  OpcionesCorrida op;
  std::string error, ayuda;
  const bool leida = analizarOpciones(argc, argv, op, error, &ayuda);
  if (const auto fin = finPorLineaOrdenes("velmora-run", leida, error, ayuda, op.ayuda, op.version))
    return *fin;
  if (const auto fin = finPorPerfil("velmora-run", op.errorPerfil)) return *fin;
  instalarSenalesDeFin(alPedirParada, false);
  if (op.calibrar) {
    std::string informe;
    const int estado = calibrarPerfil(op.perfil, op.calibrar->first, op.calibrar->second, informe, error);
    if (estado != kSalidaBien) std::fprintf(stderr, "velmora-run: %s\n", error.c_str());
    std::fputs(informe.c_str(), stdout);
    return terminar(estado, stdout);
  }


  // With the event log on standard output, everything else goes to stderr.
  std::FILE* salida = op.eventos == "-" ? stderr : stdout;
  if (op.cuadrado) {
    const double lado = ladoCalibracionMm(op.perfil);
    std::fprintf(salida,
                 "Cuadrado de calibración: %g mm de lado, %.0f x %.0f unidades; mida sus lados en X y "
                 "en Y y dé las medidas con --calibrate X,Y\n",
                 lado, std::floor(lado * op.perfil.unidadesPorMmX()), std::floor(lado * op.perfil.unidadesPorMmEnY()));
  }

  if (op.pruebaVelocidad) return terminar(pruebaVelocidad(op, salida), salida);

  // A drawing (by its extension alone) is converted first and its lines run;
  // every other file loads as a program file, warned about when its content
  // is plainly something else.
  if (formatoPorExtension(op.programa)) {
    try {
      const Conversion c = ConvertirArchivo(op.programa, op.importacion);
      std::fputs(resumenConversion(c).c_str(), salida);
      // A drawing of several parts runs them one after another, as the
      // operator would load them, in one session and on one canvas.
      if (c.programa.partes.size() > 1)
        std::fprintf(salida, "Se ejecutan las %zu partes una tras otra en la misma sesión\n",
                     c.programa.partes.size());
      op.contenido = c.programa.partes.front();
      op.partesSiguientes.assign(c.programa.partes.begin() + 1, c.programa.partes.end());
      op.extension = std::make_pair(static_cast<double>(c.maximo.x), static_cast<double>(c.maximo.y));
    } catch (const ErrorImportacion& e) {
      std::fprintf(stderr, "velmora-run: %s%s\n",
                   e.tipo() == ErrorImportacion::Tipo::Lectura ? "" : mensajeSeguro(op.programa + ": ").c_str(),
                   mensajeSeguro(e.what()).c_str());
      return e.tipo() == ErrorImportacion::Tipo::Interrumpida ? estadoPorSenal()
             : e.tipo() == ErrorImportacion::Tipo::Lectura  ? kSalidaArchivo
             : e.tipo() == ErrorImportacion::Tipo::NoCabe ? kSalidaNoCabe
             : e.tipo() == ErrorImportacion::Tipo::Opcion ? kSalidaUso
                                                           : kSalidaDibujo;
    }
  } else if (const std::string aviso = avisoContenidoPrograma(inicioArchivo(op.programa)); !aviso.empty()) {
    std::fprintf(stderr, "velmora-run: aviso: %s %s\n", op.programa.c_str(), aviso.c_str());
  }
  const ResultadoCorrida r = correr(op, nullptr, &gParar, salida, stderr);
  if (r.fin == FinCorrida::NoEmpezo || (r.estado != kSalidaBien && r.estado != kSalidaHallazgos &&
                                        r.fin != FinCorrida::Falla &&
                                        r.fin != FinCorrida::Interrumpida))
    std::fprintf(stderr, "velmora-run: %s\n", mensajeSeguro(r.motivo).c_str());
  if (r.fin != FinCorrida::NoEmpezo)
    std::fputs((textoPerfil(op.perfil) + "\n" + resumenCorrida(r)).c_str(), salida);
  if (op.comprobar && r.fin != FinCorrida::NoEmpezo)
    std::fputs(informeComprobacion(r).c_str(), salida);
  return terminar(r.estado, salida);
}
