// The operator window's job journal: the header a start writes, its clearing
// once the job is over, and taking up an interrupted job.
#include "ui/ventana.h"

#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "ui/modelos_ventana.h"

namespace velmora {

// ---- the job journal ----

void VentanaPrincipal::fijarDiario(DiarioTrabajo* diario) { diario_ = diario; }

bool VentanaPrincipal::empezarDiario() {
  if (!diario_) return true;
  CabeceraTrabajo c;
  std::error_code e;
  // The overload with an error code does not throw; on failure the path is kept as it was loaded.
  // An absolute path lets a resume started from another working directory still find the file.
  const std::filesystem::path absoluta = std::filesystem::absolute(rutaPrograma_, e);
  c.programa = e ? rutaPrograma_ : absoluta.string();
  // Taken from the lines in the list, not from the file; reanudarTrabajo compares it after loading
  // the program again.
  c.hash = hashLista(*lista_);
  c.opciones = textoOpcionesTrabajo(ajustes_->textoEscala(), ajustes_->textoProfundidad(),
                                    ajustes_->velocidadPerforacion(), ajustes_->velocidadDesplazamiento(), unidadUs_);
  c.arranque = idArranque();
  c.lineas = lista_->numeroLineas();
  std::string error;
  if (!diario_->empezar(c, error)) {
    const std::string t = "No empieza: no se puede escribir el diario del trabajo: " + error;
    sesion_->anotar(NivelMensaje::Parada, t + ".");
    indicador_->fijar(LineaIndicadora::Parte::Motivo, QString::fromStdString(t));
    return false;
  }
  // Attached only once the header is written, so a start that is refused leaves the session
  // without this journal.
  sesion_->fijarDiario(diario_, 0, leerHerramientas(*lista_));
  return true;
}

void VentanaPrincipal::soltarDiario() {
  if (!diario_) return;
  diario_->borrar();
  sesion_->fijarDiario(nullptr);
}

bool VentanaPrincipal::reanudarTrabajo(const TrabajoLeido& t, std::string& motivo) {
  // Its own load must not clear the journal it is taking up.
  DiarioTrabajo* diario = std::exchange(diario_, nullptr);
  const ResultadoCarga carga = ordenCargarArchivo(t.cabecera.programa);
  // Put back before the checks, so each early return below leaves the window with its journal.
  diario_ = diario;
  // A load cut at the line limit passes too; the hash below decides whether the list is the job's.
  if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas) {
    motivo = "no se puede cargar " + t.cabecera.programa + ": " + describirCarga(carga);
    return false;
  }
  if (hashLista(*lista_) != t.cabecera.hash) {
    motivo = "el programa " + t.cabecera.programa + " cambió desde que se interrumpió el trabajo";
    return false;
  }
  std::map<std::string, std::string> o = leerOpcionesTrabajo(t.cabecera.opciones);
  // Only the pacing unit matters here, the other arguments are fillers. Both units went through
  // the same formatting, so they are compared as text.
  const std::map<std::string, std::string> aqui =
      leerOpcionesTrabajo(textoOpcionesTrabajo("", "", 1, 1, unidadUs_));
  if (o["--pacing-us"] != aqui.at("--pacing-us")) {
    motivo = "la unidad de retardo no es la del trabajo (" + o["--pacing-us"] + " µs)";
    return false;
  }
  // A missing or non-numeric value reads as 0, and the clamp keeps the result within the sliders'
  // limits.
  const auto velocidad = [&o](const char* clave) {
    const int v = std::atoi(o[clave].c_str());
    return std::clamp(v, static_cast<int>(kVelocidadMinima), static_cast<int>(kVelocidadMaxima));
  };
  txtEscala_->setText(QString::fromStdString(o["--scale"]));
  txtProfundidad_->setText(QString::fromStdString(o["--depth"]));
  hscPerforacion_->setValue(velocidad("--tool-speed"));
  hscDesplazamiento_->setValue(velocidad("--travel-speed"));
  // -1 is valid: no line selected yet, as after a load. With 10 lines, -1 to 9 pass and 10 is
  // refused.
  if (t.instante.indice < -1 || t.instante.indice >= lista_->numeroLineas()) {
    motivo = "el diario del trabajo no corresponde a este programa";
    return false;
  }
  const int32_t linea = lineaInterrumpida(t.instante);
  if (t.cabecera.arranque != idArranque()) {
    lista_->fijarIndice(static_cast<int16_t>(linea - 1));
    sesion_->anotar(NivelMensaje::Aviso,
                    "El equipo arrancó de nuevo desde que se interrumpió el trabajo: la posición ya no se "
                    "conoce. Tome el origen sobre una marca (Fijar origen) y pulse \"Reanudar desde la línea\" "
                    "para seguir desde la línea " + std::to_string(linea) + ".");
    return true;
  }
  // The existing header is kept, as empezarDiario is not called. The journal must be attached
  // before the job below starts moving.
  sesion_->fijarDiario(diario_, 0, leerHerramientas(*lista_));
  // The job is captured by value because this function returns, with true, before the move is
  // done.
  enHilo([this, t] { sesion_->reanudarTrabajo(t); },
         [this] {
           alEmpezar(false);
           seguirHerramienta();
         });
  return true;
}

ResultadoCarga VentanaPrincipal::cargarAlEmpezar(const std::string& ruta) {
  // While set, trasCarga opens no warning box for a drawing that cannot be converted; the text is
  // kept below instead.
  cargaInicial_ = true;
  const ResultadoCarga carga = ordenCargarArchivo(ruta);
  cargaInicial_ = false;
  if (carga.fin != FinCarga::Completa && carga.fin != FinCarga::LimiteLineas)
    avisoAlMostrar_ = QStringLiteral("No se pudo cargar el programa %1.\n%2")
                          .arg(QString::fromLocal8Bit(ruta.c_str()),
                               QString::fromStdString(describirCarga(carga)));
  return carga;
}

}  // namespace velmora
