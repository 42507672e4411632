#include "app/corrida.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/interprete.h"
#include "engine/maquina.h"
#include "engine/modelos_memoria.h"
#include "engine/registro.h"
#include "port/puerto.h"
#include "program/programa.h"
#include "ui/imagen_lienzo.h"

namespace velmora {
namespace {

using RelojMono = std::chrono::steady_clock;

// Counts what reaches the machine. An XY pass always writes a non-zero data
// byte and a Z half-step a control byte other than the idle 11, so the idle
// writes of start-up, "SP" and exit are told apart by their value.
class PuertoContador final : public PuertoSalida {
 public:
  explicit PuertoContador(PuertoSalida& real) : real_(real) {}
  void PortOut(uint16_t puerto, uint8_t byte) override {
    real_.PortOut(puerto, byte);
    ++escrituras;
    if (puerto == kPuertoDatos && byte != kReposoDatos) ++pasadasXY;
    if (puerto == kPuertoControl && byte != kReposoControl) ++mediosPasosZ;
  }
  int64_t escrituras = 0, pasadasXY = 0, mediosPasosZ = 0;

 private:
  PuertoSalida& real_;
};

// Adds up the pacing units; waits for real only in real time. Checks the stop
// request at every wait, that is after every step.
class RetardoCorrida final : public Retardo {
 public:
  RetardoCorrida(Retardo* real, const std::atomic<bool>* parar) : real_(real), parar_(parar) {}
  void esperar(int16_t unidades) override {
    if (parar_ && parar_->load(std::memory_order_relaxed))
      throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
    if (unidades > 0) unidades_ += unidades;
    if (real_) real_->esperar(unidades);
  }
  int64_t unidades_ = 0;

 private:
  Retardo* real_;
  const std::atomic<bool>* parar_;
};

// The run clock; remembers when it was last switched on, for the real 1 ms.
struct RelojCorrida final : public RelojMarcha {
  bool encendido = false;
  RelojMono::time_point momento{};
  void encender() override {
    encendido = true;
    momento = RelojMono::now();
  }
  void apagar() override { encendido = false; }
};

struct AvisosTerminal final : public Avisos {
  std::FILE* salida;
  std::FILE* errores;
  void mensajeFinal(const std::string& texto) override {
    if (salida) std::fprintf(salida, "%s\n", texto.c_str());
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

std::string citar(const std::string& linea) {
  std::string r;
  for (unsigned char c : linea.substr(0, 60)) r += (c >= 32 && c < 127) ? char(c) : '?';
  if (linea.size() > 60) r += "...";
  return r;
}

void esperarHasta(RelojMono::time_point t, const std::atomic<bool>* parar) {
  while (RelojMono::now() < t) {
    if (parar && parar->load(std::memory_order_relaxed)) return;
    const auto resto = t - RelojMono::now();
    if (resto > std::chrono::microseconds(200)) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
          resto - std::chrono::microseconds(100));
      timespec ts{static_cast<time_t>(ns.count() / 1000000000),
                  static_cast<long>(ns.count() % 1000000000)};
      nanosleep(&ts, nullptr);
    }
  }
}

}  // namespace

const char* const kAyudaCorrida =
    "Uso: velmora-run [OPCIONES] PROGRAMA\n"
    "Ejecuta un programa de trazado como lo haría la ventana, sin ventana.\n"
    "\n"
    "  --scale TEXTO        escala (\"1\")\n"
    "  --depth TEXTO        profundidad en medios pasos Z (\"100\")\n"
    "  --tool-speed N       velocidad de perforación, 1 a 15 (6)\n"
    "  --travel-speed N     velocidad de desplazamiento, 1 a 15 (8)\n"
    "  --start-line N       empieza en la línea N del archivo (desde 1)\n"
    "  --port PUERTO        sim | ppdev[:DISPOSITIVO] | io[:BASE] | lib:RUTA[:SÍMBOLO] | auto\n"
    "                       (sim; o VELMORA_PORT)\n"
    "  --pacing-us U        microsegundos por unidad de retardo (10; o VELMORA_PACING_US)\n"
    "  --events ARCHIVO     registro de eventos (- para la salida estándar)\n"
    "  --png ARCHIVO        guarda el lienzo como PNG al terminar\n"
    "  --realtime           retardos y reloj reales, para mover la máquina\n"
    "  --help               esta ayuda\n"
    "\n"
    "Estado de salida: 0 Grafico Finalizado o sin más líneas; 1 falla de un\n"
    "movimiento; 2 opción o línea de inicio inválida; 3 el programa no se puede\n"
    "leer; 4 falla del puerto; 5 escala o profundidad fuera de rango; 6 no se\n"
    "puede escribir el registro o la imagen; 130 interrumpido.\n";

bool analizarOpciones(int argc, char** argv, OpcionesCorrida& op, std::string& error) {
  if (!leerEntorno(op, error)) return false;
  for (int i = 1; i < argc; ++i) {
    const LecturaOpcion comun = leerOpcionComun(argc, argv, i, op, error);
    if (comun == LecturaOpcion::Invalida) return false;
    if (comun == LecturaOpcion::Leida) continue;
    const std::string a = argv[i];
    auto valor = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = "falta el valor de " + a;
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (a == "--help" || a == "-h") {
      op.ayuda = true;
    } else if (a == "--realtime") {
      op.tiempoReal = true;
    } else if (a == "--scale") {
      if (!valor(v)) return false;
      op.escala = v;
    } else if (a == "--depth") {
      if (!valor(v)) return false;
      op.profundidad = v;
    } else if (a == "--tool-speed" || a == "--travel-speed") {
      if (!valor(v)) return false;
      if (!leerEntero(v, 1, 15, n)) {
        error = a + " debe ser un número entero de 1 a 15, no \"" + v + "\"";
        return false;
      }
      (a == "--tool-speed" ? op.perforacion : op.desplazamiento) = static_cast<int16_t>(n);
    } else if (a == "--start-line") {
      if (!valor(v)) return false;
      if (!leerEntero(v, 1, 1000000000, n)) {
        error = std::string("--start-line debe ser un número de línea desde 1, no \"") + v + "\"";
        return false;
      }
      op.lineaInicio = static_cast<int32_t>(n);
    } else if (a == "--png") {
      if (!valor(v)) return false;
      op.png = v;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "opción desconocida: " + a;
      return false;
    } else if (op.programa.empty()) {
      op.programa = a;
    } else {
      error = "sobra el argumento: " + a;
      return false;
    }
  }
  if (op.ayuda) return true;
  if (op.programa.empty()) {
    error = "falta el archivo del programa";
    return false;
  }
  return comprobarOpcionesComunes(op, error);
}

ResultadoCorrida correr(const OpcionesCorrida& op, PuertoSalida* puertoInyectado,
                        const std::atomic<bool>* parar, std::FILE* salida,
                        std::FILE* errores) {
  ResultadoCorrida res;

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

  std::FILE* log = nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logPropio(nullptr, &std::fclose);
  if (op.eventos == "-") {
    log = stdout;
  } else if (!op.eventos.empty()) {
    logPropio.reset(std::fopen(op.eventos.c_str(), "w"));
    if (!logPropio) {
      res.estado = kSalidaEscritura;
      res.motivo = "no se puede escribir el registro " + op.eventos + ": " + std::strerror(errno);
      return res;
    }
    log = logPropio.get();
  }

  std::unique_ptr<PuertoDiferido> puertoPropio;
  if (!puertoInyectado) puertoPropio = std::make_unique<PuertoDiferido>(op.puerto);
  PuertoSalida& puertoBase = puertoInyectado ? *puertoInyectado : *puertoPropio;
  PuertoContador contador(puertoBase);

  RetardoCalibrado calibrado(op.unidadUs, parar);
  RetardoCorrida retardo(op.tiempoReal ? &calibrado : nullptr, parar);

  EstadoMaquina estado;
  ListaMemoria lista;
  AjustesMemoria ajustes;
  ajustes.escala = op.escala;
  ajustes.profundidad = op.profundidad;
  ajustes.perforacion = op.perforacion;
  ajustes.desplazamiento = op.desplazamiento;
  RelojCorrida reloj;
  AvisosTerminal avisos;
  avisos.salida = salida;
  avisos.errores = errores;

  LienzoNulo lienzoNulo;
  std::unique_ptr<ImagenLienzo> imagen;
  if (!op.png.empty()) {
    imagen = std::make_unique<ImagenLienzo>();
    imagen->ajustarOrigen();  // as the window's first layout does
  }
  Lienzo& lienzoBase = imagen ? static_cast<Lienzo&>(*imagen) : lienzoNulo;

  RegistroEventos reg(log);
  PuertoRegistrado puertoReg(contador, reg);
  RetardoRegistrado retardoReg(retardo, reg);
  LienzoRegistrado lienzoReg(lienzoBase, reg);
  RelojRegistrado relojReg(reloj, reg);
  AvisosRegistrados avisosReg(avisos, reg);
  const bool registrar = log != nullptr;
  Maquina m{estado,
            lista,
            ajustes,
            registrar ? static_cast<RelojMarcha&>(relojReg) : reloj,
            registrar ? static_cast<Lienzo&>(lienzoReg) : lienzoBase,
            registrar ? static_cast<PuertoSalida&>(puertoReg) : contador,
            registrar ? static_cast<Retardo&>(retardoReg) : retardo,
            registrar ? static_cast<Avisos&>(avisosReg) : avisos};

  auto cerrar = [&](bool interrumpida) {
    // Exit as the window's Salir does (control first); an interrupted run
    // idles data first, as an "SP" line does. Each write is tried on its own.
    const uint16_t orden[2][2] = {{kPuertoControl, kPuertoDatos}, {kPuertoDatos, kPuertoControl}};
    for (uint16_t p : orden[interrumpida ? 1 : 0]) {
      try {
        m.puerto.PortOut(p, p == kPuertoDatos ? kReposoDatos : kReposoControl);
      } catch (const Falla& f) {
        if (errores) std::fprintf(errores, "velmora-run: %s\n", f.what());
        if (res.estado == kSalidaBien) {
          res.estado = kSalidaPuerto;
          res.motivo = f.what();
        }
      }
    }
  };
  auto terminar = [&] {
    res.escrituras = contador.escrituras;
    res.pasadasXY = contador.pasadasXY;
    res.mediosPasosZ = contador.mediosPasosZ;
    res.unidadesRetardo = retardo.unidades_;
    res.tiempoMaquinaS = static_cast<double>(res.ticks) * 1e-3 +
                         static_cast<double>(res.unidadesRetardo) * op.unidadUs * 1e-6;
    if (log) {
      reg.vaciar();
      if (std::ferror(log) && res.estado == kSalidaBien) {
        res.estado = kSalidaEscritura;
        res.motivo = "no se pudo escribir el registro de eventos";
      }
    }
    if (imagen && res.fin != FinCorrida::NoEmpezo && !imagen->imagen().save(QString::fromStdString(op.png), "PNG") &&
        res.estado == kSalidaBien) {
      res.estado = kSalidaEscritura;
      res.motivo = "no se puede escribir la imagen " + op.png;
    }
    return res;
  };

  // 1. Start-up: the first write binds the port.
  try {
    m.puerto.PortOut(kPuertoDatos, kReposoDatos);
    m.puerto.PortOut(kPuertoControl, kReposoControl);
  } catch (const Falla& f) {
    res.estado = kSalidaPuerto;
    res.motivo = f.what();
    return terminar();
  }
  if (puertoPropio) res.maquina = puertoPropio->descripcion();

  // 2. The load, into the empty list.
  const ResultadoCarga carga = CargarArchivo(m, op.programa);
  res.lineasPrograma = lista.numeroLineas();
  if (carga.fin == FinCarga::NoSeAbre || carga.fin == FinCarga::ErrorLectura) {
    res.estado = kSalidaArchivo;
    res.motivo = "no se puede leer " + op.programa + ": " + carga.detalle;
    cerrar(false);
    return terminar();
  }

  // 3. The start line, as if the operator had selected it.
  if (op.lineaInicio) {
    const int32_t n = *op.lineaInicio;
    if (n < 1 || n > lista.numeroLineas() || n - 1 > INT16_MAX) {
      res.estado = kSalidaUso;
      res.motivo = "la línea de inicio " + std::to_string(n) + " no existe: el programa tiene " +
                   std::to_string(lista.numeroLineas()) + " líneas";
      cerrar(false);
      return terminar();
    }
    lista.fijarIndice(static_cast<int16_t>(n - 1));
  }

  // 4. Start.
  if (!Trazar(m)) {
    res.estado = kSalidaAjuste;
    res.motivo = "la profundidad \"" + citar(op.profundidad) + "\" queda fuera del rango de 16 bits";
    cerrar(false);
    return terminar();
  }
  res.fin = FinCorrida::SinLineas;

  // 5. Tick after tick while the clock is on.
  const auto inicio = RelojMono::now();
  auto ultimoProgreso = inicio;
  while (reloj.encendido) {
    if (op.tiempoReal) esperarHasta(reloj.momento + std::chrono::milliseconds(1), parar);
    if (parar && parar->load(std::memory_order_relaxed)) {
      res.fin = FinCorrida::Interrumpida;
      break;
    }
    if (registrar) reg.tick();
    const int16_t antes = lista.indice();
    const ResultadoTick r = EjecutarLinea(m);
    ++res.ticks;
    if (r.llamoMover) ++res.lineasEjecutadas;

    if (progreso && RelojMono::now() - ultimoProgreso > std::chrono::milliseconds(200)) {
      ultimoProgreso = RelojMono::now();
      const double transcurrido = std::chrono::duration<double>(ultimoProgreso - inicio).count();
      std::fprintf(errores, "\rlinea %d de %d  transcurrido %.1f s  restante %.1f s   ",
                   lista.indice() + 1, lista.numeroLineas(), transcurrido,
                   std::max(0.0, tiempoPrevisto - transcurrido));
      std::fflush(errores);
    }

    if (!reloj.encendido) {
      const bool falla = r.fin == FinTick::FallaMovimiento || r.fin == FinTick::FallaModelo ||
                         r.fin == FinTick::FallaPuerto || r.fin == FinTick::AjusteInvalido;
      if (falla && r.falla && r.falla->tipo() == TipoFalla::Interrupcion) {
        res.fin = FinCorrida::Interrumpida;
      } else if (falla) {
        res.fin = FinCorrida::Falla;
        res.lineaFalla = r.indiceLeido + 1;
        const std::string linea = r.indiceLeido >= 0 ? " (" + citar(estado.linea) + ")" : "";
        std::string causa = r.falla ? r.falla->what() : "falla";
        if (r.falla && r.falla->tipo() == TipoFalla::Subindice)
          causa = "la posición quedó por debajo de 0";
        res.motivo = r.fin == FinTick::AjusteInvalido
                         ? "la escala \"" + citar(op.escala) + "\" queda fuera del rango de 16 bits"
                         : "detenido por una falla en la línea " + std::to_string(res.lineaFalla) +
                               linea + ": " + causa;
        res.estado = r.fin == FinTick::AjusteInvalido ? kSalidaAjuste
                     : r.falla && r.falla->tipo() == TipoFalla::Puerto ? kSalidaPuerto
                                                                     : kSalidaFalla;
      } else {
        res.fin = r.mensajeFinal ? FinCorrida::GraficoFinalizado : FinCorrida::SinLineas;
      }
      break;
    }
    if (!r.llamoMover && lista.indice() == antes) {
      res.fin = FinCorrida::SinLineas;  // out of lines: it would tick for ever
      break;
    }
  }
  if (progreso) std::fputs("\n", errores);

  // 6. Exit.
  if (res.fin == FinCorrida::Interrumpida) {
    res.estado = kSalidaInterrumpida;
    res.motivo = "interrumpido por el operador";
  }
  cerrar(res.fin == FinCorrida::Interrumpida);
  return terminar();
}

std::string resumenCorrida(const ResultadoCorrida& r) {
  std::string fin;
  switch (r.fin) {
    case FinCorrida::GraficoFinalizado: fin = kMensajeFinal; break;
    case FinCorrida::SinLineas: fin = "sin más líneas"; break;
    case FinCorrida::Falla: fin = r.motivo; break;
    case FinCorrida::Interrumpida: fin = "interrumpido"; break;
    case FinCorrida::NoEmpezo: fin = "no empezó: " + r.motivo; break;
  }
  char tiempo[64];
  std::snprintf(tiempo, sizeof tiempo, "%.3f s", r.tiempoMaquinaS);
  return (r.maquina.empty() ? std::string() : "Máquina: " + r.maquina + "\n") +
         "Líneas ejecutadas: " + std::to_string(r.lineasEjecutadas) +
         "\nPasadas XY: " + std::to_string(r.pasadasXY) +
         "\nMedios pasos Z: " + std::to_string(r.mediosPasosZ) +
         "\nEscrituras al puerto: " + std::to_string(r.escrituras) +
         "\nFinal: " + fin +
         "\nTiempo de máquina: " + tiempo + "\n";
}

}  // namespace velmora
