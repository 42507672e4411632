// The check of a program (velmora-run --check): it watches a session on the
// simulated machine tick by tick and notes every line, setting and coil byte
// that will not do what the program's author probably means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/comprobador_bobinas.h"
#include "engine/estado.h"
#include "engine/interprete.h"
#include "engine/modelos.h"

namespace velmora {

// What the check of a program finds, one kind per way a program can do
// other than what its author probably meant.
enum class TipoHallazgo {
  LineaSaltada,       // the interpreter skips it
  LineaSinEjecutar,   // the last line, not "SP": the tick reading it ends at the advance
  CodigoDesconocido,  // not "PU", "PD" or "SP": moves without a stroke
  BajoCero,           // a move that goes below 0 and stops the run
  FueraDeArea,        // a target outside --area
  EscalaCero,         // the scale rounds to 0: every target is 0
  ProfundidadNula,    // a depth of 0 or below: "PD" never lowers the tool
  HerramientaAbajo,   // the tool is left down at the end
  Bobinas,            // a coil byte the motors cannot follow (never expected)
};
inline constexpr int kTiposHallazgo = 9;

struct Hallazgo {
  TipoHallazgo tipo;
  int32_t linea = 0;  // counted from 1; 0 for the settings and the session's ends
  std::string texto;  // the line, quoted for a terminal
  std::string detalle;
};

// Quotes a program line for a terminal: printable ASCII, at most 60 characters.
std::string citarLinea(const std::string& linea);

// The settings that will not do what they seem, in the words both the check
// and the warnings before a run use ("la escala \"0.4\" se redondea a 0:
// ..."); nothing when the setting is fine or out of the 16-bit range, which
// the run refuses on its own.
std::optional<std::string> hallazgoEscala(const std::string& textoEscala);
std::optional<std::string> hallazgoProfundidad(const std::string& textoProfundidad);

// Why the tick skipped its line, in the operator's words ("no tiene coma
// tras el código").
std::string textoMotivoSalto(const ResultadoTick& r, const EstadoMaquina& e);

// The settings the check judges: the texts as given, and the work area in
// plotter units (width, height), if one is known.
struct AjustesComprobacion {
  std::string escala;
  std::string profundidad;
  std::optional<std::pair<double, double>> area;
};

// Each tool in the order the run takes it up, from its comment line.
struct HerramientaComprobada {
  std::string nombre;     // "" for the lines before any tool is named
  int32_t desde = 0;      // the line it is named on, from 1; 0 from the start
  int64_t agujeros = 0;   // "PD" lines that plunge where the tool already is
  int64_t lineasPD = 0;
};

// What the check notes of the program's comment lines ("CO", no comma): they
// are the author's own notes, skipped as meant, so they are no finding.
struct HerramientasComprobadas {
  std::vector<Hallazgo> comentarios;
  std::vector<HerramientaComprobada> lista;
  int64_t cambios = 0;  // "SP" pauses run that name the next tool
};

class Comprobacion {
 public:
  Comprobacion(AjustesComprobacion ajustes, std::vector<Hallazgo>& hallazgos,
               std::vector<Hallazgo>& pausas, const ComprobadorBobinas& bobinas)
      : ajustes_(std::move(ajustes)), hallazgos_(hallazgos), pausas_(pausas), bobinas_(bobinas) {}

  // After Trazar has read the depth, before the first tick.
  void alEmpezar(const EstadoMaquina& e);
  void trasTick(const ResultadoTick& r, const EstadoMaquina& e);
  // Once the session has ended, the exit writes included.
  void alTerminar(const EstadoMaquina& e, const ListaPrograma& lista);
  const HerramientasComprobadas& herramientas() const { return herramientas_; }

 private:
  void anotar(TipoHallazgo tipo, int32_t linea, const std::string& texto, std::string detalle);
  void anotarBobinas(int32_t linea, const std::string& texto);

  AjustesComprobacion ajustes_;
  std::vector<Hallazgo>& hallazgos_;
  std::vector<Hallazgo>& pausas_;
  const ComprobadorBobinas& bobinas_;
  size_t bobinasVistas_ = 0;
  HerramientasComprobadas herramientas_;
  std::string herramientaPendiente_;  // named by the comment lines just run
  int32_t lineaPendiente_ = 0;
  float antesX_ = 0, antesY_ = 0;     // where the last tick left the tool
};

// The check's report: one line per finding, pause and comment, then a count
// per kind, and the tools when the program names them.
std::string informeComprobacion(const std::vector<Hallazgo>& hallazgos,
                                const std::vector<Hallazgo>& pausas,
                                const HerramientasComprobadas* herramientas = nullptr);

}  // namespace velmora
