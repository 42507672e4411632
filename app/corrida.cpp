// velmora-run's run: one operator session without a window, wired as the
// window wires it, from start-up to exit, and its canvas.
#include "app/corrida.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "app/corrida_interno.h"
#include "app/entradas.h"
#include "app/prioridad.h"
#include "engine/avisos_marcha.h"
#include "engine/contorno.h"
#include "engine/ensayo.h"
#include "engine/maquina.h"
#include "program/lector_lineas.h"
#include "program/programa.h"

namespace velmora {
namespace {

using RelojMono = std::chrono::steady_clock;
constexpr int64_t kPeriodoRelojNs = 1'000'000;  // the run clock's 1 ms
constexpr Color kColorTarde{0, 0, 255};          // late steps on a real-time run's picture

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

}  // namespace

Corrida::Corrida(const OpcionesCorrida& op, PuertoSalida* puertoInyectado, const std::atomic<bool>* parar,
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

ResultadoCorrida Corrida::correr(double tiempoPrevisto, bool progreso) {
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

ModelosSesion Corrida::modelos(PuertoSalida* puertoInyectado) {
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

// --frame: the rectangle of the drawing at the scale and origin of a
// start from here, traced with the tool up and back; refused outside the
// area before it moves.
void Corrida::ordenRecorrerContorno() {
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
bool Corrida::abandonar(int estado, std::string motivo) {
  res_.estado = estado;
  res_.motivo = std::move(motivo);
  cerrar(false);
  return false;
}

// Start-up: the first write binds the port. A resumed job writes no idle
// bytes: the motors hold their coils until the journal's phases go out.
bool Corrida::arrancar() {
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
bool Corrida::cargarPrograma() {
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
bool Corrida::fijarInicio() {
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
bool Corrida::empezar() {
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
void Corrida::marchar(double tiempoPrevisto, bool progreso) {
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
void Corrida::mostrarProgreso(double transcurrido, double tiempoPrevisto) {
  const SituacionMarcha r = sesion_.situacionMarcha();
  const double restante = r.conocido ? r.restanteS : std::max(0.0, tiempoPrevisto - transcurrido);
  std::fprintf(errores_, "\rlínea %d de %d  transcurrido %.1f s  restante %.1f s   ",
               lista_.indice() + 1, lista_.numeroLineas(), r.transcurridoS, restante);
  std::fflush(errores_);
}

// The tick that switched the clock off: the end message, a failure, or the
// operator's stop felt inside the move.
void Corrida::terminarMarcha(const ResultadoTick& r) {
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
void Corrida::cerrar(bool interrumpida) {
  for (const Falla& f : sesion_.reposar(interrumpida)) {
    if (errores_) std::fprintf(errores_, "velmora-run: %s\n", f.what());
    if (res_.estado == kSalidaBien) {
      res_.estado = kSalidaPuerto;
      res_.motivo = f.what();
    }
  }
}

// The counts, the check's last findings, the log flushed, the picture saved.
ResultadoCorrida Corrida::terminar() {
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

// An output that could not be written: the run's status when it had none
// yet, else told beside it.
void Corrida::fallaSalida(const std::string& error) {
  if (res_.estado == kSalidaBien || res_.estado == kSalidaHallazgos) {
    res_.estado = kSalidaEscritura;
    res_.motivo = error;
  } else if (errores_) {
    std::fprintf(errores_, "velmora-run: %s\n", error.c_str());
  }
}

namespace {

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

}  // namespace velmora
