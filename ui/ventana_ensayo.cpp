// The operator window's loads, the dry run's preview and the indicator line:
// what a load tells, the preview layer and the tool's marker, the summary,
// and the run clock's tick with the progress it shows.
#include "ui/ventana.h"

#include <QStringList>
#include <cmath>
#include <utility>

#include "engine/falla.h"
#include "ui/modelos_hilo.h"
#include "ui/modelos_ventana.h"
#include "ui/reloj_preciso.h"
#include "ui/texto_tiempo.h"
#include "ui/ventana_interno.h"
#include "ui/vista_lienzo.h"

namespace velmora {

// ---- the preview and the indicator line ----

namespace {

CuentasEnsayo restar(const CuentasEnsayo& a, const CuentasEnsayo& b) {
  return a - b;
}

QString textoLineas(int32_t n) {
  return n == 1 ? QStringLiteral("1 línea") : QStringLiteral("%1 líneas").arg(n);
}

// Why a run stops, without the line: "el eje X quedaría por debajo de 0",
// the port's cause, or the failure's own words.
QString causaFalla(const std::optional<Falla>& falla, char eje) {
  if (!falla) return QStringLiteral("falla");
  if (falla->tipo() == TipoFalla::Subindice && eje)
    return QStringLiteral("el eje %1 quedaría por debajo de 0").arg(QLatin1Char(eje));
  if (falla->tipo() == TipoFalla::Puerto)
    return QStringLiteral("falla del puerto: %1").arg(QString::fromStdString(falla->what()));
  return QString::fromStdString(falla->what());
}

QString enLinea(int32_t linea) {
  return linea > 0 ? QStringLiteral("la línea %1").arg(linea) : QStringLiteral("el primer paso");
}

}  // namespace

ResultadoCarga VentanaPrincipal::ordenCargarArchivo(const std::string& ruta) {
  return cargarConAviso(std::exchange(causaCarga_, CausaPausa::Carga), [this, &ruta](Maquina& m) {
    return CargarArchivo(m, ruta, &convertidorEnFondo_);
  });
}

void VentanaPrincipal::trasCarga(const ResultadoCarga& carga) {
  if (carga.fin != FinCarga::Cancelada) {
    rutaPrograma_ = carga.ruta;
    soltarDiario();
  }
  // What the file was: a drawing's conversion, or a program file whose
  // content is plainly something else (it loaded as the file says all the same).
  if (!carga.ruta.empty()) {
    QString conversion;
    if (convertidor_.esDibujo(carga.ruta)) {
      if (carga.fin != FinCarga::NoSeConvierte)
        conversion = QStringLiteral("dibujo %1").arg(QString::fromStdString(convertidor_.resumen()));
    } else if (const std::string aviso = avisoContenidoPrograma(inicioArchivo(carga.ruta)); !aviso.empty()) {
      conversion = QStringLiteral("el archivo %1").arg(QString::fromStdString(aviso));
    }
    indicador_->fijar(LineaIndicadora::Parte::Conversion, conversion);
  }
  if (carga.fin == FinCarga::NoSeConvierte && !cargaInicial_)
    sesion_->maquina().avisos.advertencia("No se puede convertir el dibujo " + carga.ruta + ":\n" + carga.detalle +
                                 "\n\nNo se cargó nada.");
  // A load starts afresh: the last stop's reason or limit notice goes, and
  // a run it paused says so.
  if (carga.fin != FinCarga::Cancelada)
    indicador_->fijar(LineaIndicadora::Parte::Motivo,
                      carga.fin == FinCarga::LimiteLineas
                          ? QString::fromStdString(avisoLimiteLineas(carga.lineas))
                          : QString());
  if (carga.fin != FinCarga::Cancelada) {
    const QString conversion = indicador_->parte(LineaIndicadora::Parte::Conversion);
    sesion_->trasCarga(carga.lineas, carga.fin == FinCarga::LimiteLineas, conversion.toStdString(),
                       false);
    if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas)
      sesion_->anotar(NivelMensaje::Parada, describirCarga(carga));
  }
  recalcularEnsayo();
  if (enMarcha_ && sesion_->estado() == EstadoSesion::EnPausa)
    indicador_->fijar(LineaIndicadora::Parte::Progreso,
                      lista_->indice() >= 0 ? QStringLiteral("en pausa, ") + textoProgreso()
                                            : QStringLiteral("en pausa"));
  if (carga.fin != FinCarga::Cancelada) emit cargaTerminada();
}

// A start from the top: from line 0, or as after a load into an empty list
// (no line selected) through the blank first tick; from the record's kept
// fields and the present texts and speeds.
void VentanaPrincipal::recalcularEnsayo() {
  const std::vector<std::string> lineas = lista_->lineas();
  if (lineas.empty()) {
    ensayo_ = ResultadoEnsayo{};
    capa_.vaciar();
    picture1_->fijarMarcador(std::nullopt);
    picture1_->update();
    mostrarResumen();
    return;
  }
  const int16_t inicio = lista_->indice() < 0 ? int16_t{-1} : int16_t{0};
  // The session's own dry run starts where a start would: when that is the
  // top, it is the preview's too, and one run serves both.
  sesion_->recalcularPrevia();
  if (!sesion_->relojEncendido() && lista_->indice() == inicio &&
      sesion_->estado() != EstadoSesion::EnPausa && sesion_->previa().lineas == int32_t(lineas.size()))
    ensayo_ = sesion_->previa();
  else
    ensayo_ = Ensayar(lineas, inicio, sesion_->estadoMaquina(), *ajustes_);
  dibujarCapa();
  seguirHerramienta();
  mostrarResumen();
}

void VentanaPrincipal::trasOperacionExterna() {
  if (lienzo_->tomarPendiente()) picture1_->update();
  if (ocupado_ || enTick_) return;
  if (sesion_->relojEncendido())
    seguirHerramienta();
  else
    recalcularEnsayo();
}

// The layer shows what a start would do: from the top, or, with a later line
// selected while idle, from that line with the travel there.
void VentanaPrincipal::dibujarCapa() {
  const bool desdeLinea = !sesion_->relojEncendido() && lista_->indice() > 0 &&
                          sesion_->previa().lineas == ensayo_.lineas && ensayo_.lineas > 0;
  capa_.dibujar(desdeLinea ? sesion_->previa().vertices : ensayo_.vertices, imagen_);
  picture1_->update();
}

// The cross-hair where the machine's position fields say the tool is.
void VentanaPrincipal::seguirHerramienta() {
  if (lista_->numeroLineas() == 0) return picture1_->fijarMarcador(std::nullopt);
  const EstadoMaquina& e = sesion_->estadoMaquina();
  picture1_->fijarMarcador(CapaEnsayo::pixelDe(e.posX, e.posY, imagen_));
}

double VentanaPrincipal::tiempoEstimadoS() const {
  return tiempoCuentasS(ensayo_.total, ajustes_->velocidadPerforacion(),
                        ajustes_->velocidadDesplazamiento(), unidadUs_);
}

// The settings' warning, then the program's size, extent and machine time,
// or where and why the dry run stops.
void VentanaPrincipal::mostrarResumen() {
  using Parte = LineaIndicadora::Parte;
  if (ensayo_.lineas == 0) {
    indicador_->fijar(Parte::Aviso, {});
    indicador_->fijar(Parte::Resumen, {});
    return;
  }
  QStringList avisos;
  try {
    if (redondear16(numeroInicial(ajustes_->textoEscala())) == 0)
      avisos << QStringLiteral("escala 0: todo va al origen");
  } catch (const Falla&) {
  }
  try {
    const int16_t profundidad = redondear16(numeroInicial(ajustes_->textoProfundidad()));
    if (profundidad <= 0) avisos << QStringLiteral("profundidad %1: no perfora").arg(profundidad);
  } catch (const Falla&) {
  }
  indicador_->fijar(Parte::Aviso, avisos.join(QStringLiteral(", ")));

  QString resumen = textoLineas(ensayo_.lineas);
  switch (ensayo_.fin) {
    case FinEnsayo::FallaMovimiento:
      if (ensayo_.falla && ensayo_.falla->tipo() == TipoFalla::Subindice && ensayo_.ejeBajoCero)
        resumen += QStringLiteral(": %1 llevaría el eje %2 por debajo de 0")
                       .arg(enLinea(ensayo_.lineaFalla), QString(QLatin1Char(ensayo_.ejeBajoCero)));
      else
        resumen += QStringLiteral(": %1 falla: %2")
                       .arg(enLinea(ensayo_.lineaFalla), causaFalla(ensayo_.falla, 0));
      break;
    case FinEnsayo::EscalaInvalida:
      resumen += QStringLiteral(": la escala está fuera de rango");
      break;
    case FinEnsayo::ProfundidadInvalida:
      resumen += QStringLiteral(": la profundidad está fuera de rango");
      break;
    case FinEnsayo::Incompleto:
      resumen += QStringLiteral(": vista previa parcial, más de %1 pasos").arg(kPasosMaximosEnsayo);
      break;
    case FinEnsayo::Finalizado:
    case FinEnsayo::SinLineas:
      if (ensayo_.hayTrazo)
        resumen += QStringLiteral(", %1 × %2").arg(std::lround(ensayo_.maxX - ensayo_.minX))
                       .arg(std::lround(ensayo_.maxY - ensayo_.minY));
      else
        resumen += QStringLiteral(", sin trazo");
      resumen += QStringLiteral(", %1").arg(textoTiempo(tiempoEstimadoS()));
      break;
  }
  indicador_->fijar(Parte::Resumen, resumen);
}

// A run starts (Trazar) or resumes (Continuar): the last stop's reason goes.
void VentanaPrincipal::alEmpezar(bool desdeElPrincipio) {
  indicador_->fijar(LineaIndicadora::Parte::Motivo, {});
  if (desdeElPrincipio && puntual_ && tardiosMostrados_ > 0) {
    puntual_->vaciarTardios();
    tardiosMostrados_ = 0;
    capa_.fijarTardios({});
    picture1_->update();
  }
  if (desdeElPrincipio || !marcha_.isValid()) marcha_.start();
  enMarcha_ = true;
}

// After every tick: the line running of how many and the time left, a
// label's text and nothing more; at the end the time taken or why it stopped.
void VentanaPrincipal::trasTick(const ResultadoTick& r) {
  using Parte = LineaIndicadora::Parte;
  seguirHerramienta();
  if (!enMarcha_) return;
  const int32_t n = lista_->numeroLineas();
  const int16_t siguiente = lista_->indice();
  const bool detenido = !reloj_->encendido();
  const bool falla = r.fin == FinTick::FallaMovimiento || r.fin == FinTick::FallaModelo ||
                     r.fin == FinTick::FallaPuerto || r.fin == FinTick::AjusteInvalido;
  if (falla) {
    if (r.falla && r.falla->tipo() == TipoFalla::Interrupcion) return;
    enMarcha_ = false;
    const QString causa = QString::fromStdString(describirFalla(r, sesion_->estadoMaquina()).causa);
    indicador_->fijar(Parte::Motivo,
                      QStringLiteral("Detenido en %1: %2").arg(enLinea(r.indiceLeido + 1), causa));
    indicador_->fijar(Parte::Progreso, {});
    return;
  }
  // Out of lines without "SP" the clock stays on and a chosen line runs: the
  // run has not ended, and the line says so.
  if (r.fin == FinTick::FueraDeLineas) soltarDiario();
  if (r.fin == FinTick::FueraDeLineas && !detenido) {
    indicador_->fijar(Parte::Progreso,
                      QStringLiteral("sin más líneas: el reloj sigue; elegir una línea la ejecuta"));
    return;
  }
  if (detenido && r.mensajeFinal) {
    if (sesion_->estado() == EstadoSesion::Terminado) soltarDiario();
    enMarcha_ = false;
    // The session's one clock of the run, pauses left out.
    indicador_->fijar(Parte::Progreso,
                      QStringLiteral("terminado en %1").arg(textoTiempo(sesion_->progreso().transcurridoS)));
    return;
  }
  // Shown while the next line's move holds the thread: that line is the
  // one running, and the time left is counted from its start.
  if (siguiente < 0 || n == 0) return;
  indicador_->fijar(Parte::Progreso, textoProgreso());
}

// "línea 12 de 345, faltan 2 min 03 s" for the list's current line; the time
// left from the dry run's counts at that line, at the present speeds.
QString VentanaPrincipal::textoProgreso() const {
  const int16_t siguiente = lista_->indice();
  if (siguiente < 0) return {};
  const size_t k = static_cast<size_t>(siguiente);
  const CuentasEnsayo hecho = k < ensayo_.alEmpezarLinea.size() ? ensayo_.alEmpezarLinea[k] : ensayo_.total;
  const double resta = tiempoCuentasS(restar(ensayo_.total, hecho), ajustes_->velocidadPerforacion(),
                                      ajustes_->velocidadDesplazamiento(), unidadUs_);
  return QStringLiteral("línea %1 de %2, faltan %3")
      .arg(siguiente + 1)
      .arg(lista_->numeroLineas())
      .arg(textoTiempo(resta));
}

void VentanaPrincipal::mostrarMaquina(const QString& texto) {
  indicador_->fijar(LineaIndicadora::Parte::Maquina, texto);
}

// One tick of the run clock. The move's points are on the image by now;
// one repaint shows them together.
void VentanaPrincipal::alTick() {
  if (terminado_ || enTick_ || movimiento_) return;
  enTick_ = true;
  // The clock's switchings of the tick are replayed after its move: the
  // real clock keeps running meanwhile, its ticks let pass.
  relojHilo_->capturar();
  if (!sesion_->empezarTick()) {
    relojHilo_->liberar();
    const ResultadoTick r = sesion_->acabarTick();
    enTick_ = false;
    if (lienzo_->tomarPendiente()) picture1_->update();
    trasTick(r);
    return;
  }
  enHilo([this] { sesion_->moverTick(); },
         [this] {
           const ResultadoTick r = sesion_->acabarTick();
           enTick_ = false;
           trasTick(r);
         });
}

}  // namespace velmora
