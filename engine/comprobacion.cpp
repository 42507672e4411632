// Findings of the program check, and its report.
#include "engine/comprobacion.h"

#include "engine/herramientas.h"
#include "engine/textos_sistema.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmora {
namespace {

// Turns what a simulated session did into findings and then into the check's report. The session
// must call alEmpezar first, trasTick once per tick in run order and alTerminar last, because the
// tool named by a comment, the previous position and the count of coil findings already taken pass
// from one call to the next. Findings and pauses go into lists the caller owns, while comments and
// tools stay in the object. informeComprobacion then merges them all into program order and adds
// the counts.
bool codigoConocido(const std::string& comando) {
  return comando == "PU" || comando == "PD" || comando == "SP";
}

}  // namespace

// The state must be the one the same tick left behind, since the target texts are read again here
// to choose the wording.
std::string textoMotivoSalto(const ResultadoTick& r, const EstadoMaquina& e) {
  switch (r.motivoSalto) {
    case MotivoSalto::LineaLarga:
      return "tiene más de " + std::to_string(kLargoMaximoLinea) + " caracteres";
    case MotivoSalto::SinComa: return "no tiene coma tras el código";
    case MotivoSalto::DestinoX:
    case MotivoSalto::DestinoY: {
      const bool x = r.motivoSalto == MotivoSalto::DestinoX;
      const char* eje = x ? "X" : "Y";
      // A bad target has two possible causes. If the text itself gives no finite number, the
      // digits are to blame; otherwise the number was readable and the target it leads to is out
      // of reach.
      if (!std::isfinite(numeroInicial(x ? e.textoX : e.textoY)))
        return std::string("el número ") + eje + " no se puede leer: tiene demasiadas cifras";
      return std::string("el destino ") + eje + " queda fuera del alcance de 16777215 unidades";
    }
    case MotivoSalto::Ninguno: break;
  }
  return "no se puede leer";
}

namespace {

struct Clase {
  TipoHallazgo tipo;
  const char* nombre;  // in the finding's line
  const char* cuenta;  // in the count at the end
};
// Rows must stand in the order of TipoHallazgo, because clase() uses the enum value as the index:
// BajoCero is 3, so it is the fourth row. A new kind needs its row here and a larger
// kTiposHallazgo. The order is also that of the counts in the report.
constexpr Clase kClases[kTiposHallazgo] = {
    {TipoHallazgo::LineaSaltada, "línea saltada", "Líneas saltadas"},
    {TipoHallazgo::LineaSinEjecutar, "nunca se ejecuta", "Líneas que nunca se ejecutan"},
    {TipoHallazgo::CodigoDesconocido, "código desconocido", "Códigos desconocidos"},
    {TipoHallazgo::BajoCero, "por debajo de 0", "Movimientos por debajo de 0"},
    {TipoHallazgo::FueraDeArea, "fuera del área", "Destinos fuera del área"},
    {TipoHallazgo::EscalaCero, "escala 0", "Escala 0"},
    {TipoHallazgo::ProfundidadNula, "profundidad 0 o menos", "Profundidad 0 o menos"},
    {TipoHallazgo::HerramientaAbajo, "herramienta abajo", "Herramienta abajo al final"},
    {TipoHallazgo::Bobinas, "bobinas", "Escrituras que los motores no siguen"},
};

const Clase& clase(TipoHallazgo t) { return kClases[static_cast<int>(t)]; }

std::string lineaInforme(const Hallazgo& h, const char* nombre) {
  std::string t = h.linea > 0 ? "línea " + std::to_string(h.linea) + " \"" + h.texto + "\": "
                              : std::string();
  return t + nombre + ": " + h.detalle + "\n";
}

}  // namespace

// Replacing control bytes keeps a program line from sending escape sequences to the terminal. The
// limit counts bytes: a line of 61 shows its first 60 and three dots, and a letter of two bytes
// shows as two question marks.
std::string citarLinea(const std::string& linea) {
  std::string r;
  for (unsigned char c : linea.substr(0, 60)) r += (c >= 32 && c < 127) ? char(c) : '?';
  if (linea.size() > 60) r += "...";
  return r;
}

// Judges the rounded value, not the text. A Falla from the rounding ends in the empty catch and
// gives no finding.
std::optional<std::string> hallazgoEscala(const std::string& textoEscala) {
  try {
    if (redondear16(numeroInicial(textoEscala)) == 0)
      return "la escala \"" + citarLinea(textoEscala) + "\" se redondea a 0: todos los destinos quedan en 0, 0";
  } catch (const Falla&) {
  }
  return std::nullopt;
}

std::optional<std::string> hallazgoProfundidad(const std::string& textoProfundidad) {
  try {
    // The test is made after rounding, so a text such as "0.3" is reported as giving 0.
    if (const int16_t p = redondear16(numeroInicial(textoProfundidad)); p <= 0)
      return "la profundidad \"" + citarLinea(textoProfundidad) + "\" da " + std::to_string(p) +
             ": \"PD\" no baja la herramienta";
  } catch (const Falla&) {
  }
  return std::nullopt;
}

void Comprobacion::anotar(TipoHallazgo tipo, int32_t linea, const std::string& texto,
                          std::string detalle) {
  hallazgos_.push_back({tipo, linea, citarLinea(texto), std::move(detalle)});
}

// Takes the coil findings added since the last call, so each is charged to the line being run when
// it appeared. With 3 findings and bobinasVistas_ at 1, it notes the second and third. This relies
// on the checker's list only growing.
void Comprobacion::anotarBobinas(int32_t linea, const std::string& texto) {
  const auto& h = bobinas_.hallazgos();
  for (; bobinasVistas_ < h.size(); ++bobinasVistas_)
    anotar(TipoHallazgo::Bobinas, linea, texto, h[bobinasVistas_].describir());
}

void Comprobacion::alEmpezar(const EstadoMaquina&) {
  // The runner's scale text stands for the whole session; one out of the
  // 16-bit range stops the run at its first tick and is told there. The
  // depth Trazar has just read comes from the same text.
  if (const auto h = hallazgoEscala(ajustes_.escala)) anotar(TipoHallazgo::EscalaCero, 0, {}, *h);
  if (const auto h = hallazgoProfundidad(ajustes_.profundidad))
    anotar(TipoHallazgo::ProfundidadNula, 0, {}, *h);
  anotarBobinas(0, {});
}

void Comprobacion::trasTick(const ResultadoTick& r, const EstadoMaquina& e) {
  const int32_t linea = r.indiceLeido + 1;
  // Comes before the early returns so that the bytes of a tick without a line, or of a comment,
  // are not charged to a later line.
  anotarBobinas(linea, e.linea);
  if (r.indiceLeido < 0) return;  // the tick of no line selected reads ""

  // A comment line is the program's own note, skipped as the interpreter
  // skips it; one naming a tool names the tool of what follows.
  if (r.fin == FinTick::LineaSaltada && esLineaComentario(e.linea)) {
    herramientas_.comentarios.push_back({TipoHallazgo::LineaSaltada, linea, citarLinea(e.linea), "comentario"});
    // The name waits for the next tick that is not a comment. A second comment naming a tool
    // replaces the first, and one naming none leaves it waiting.
    if (std::string t = herramientaDeLinea(e.linea); !t.empty()) {
      herramientaPendiente_ = std::move(t);
      lineaPendiente_ = linea;
    }
    return;
  }
  // The locals keep where the tool stood before this tick while the members move on. This is done
  // ahead of the returns below, so a skipped or failed line also leaves the right start for the
  // next.
  const float antesX = antesX_, antesY = antesY_;
  antesX_ = e.posX;
  antesY_ = e.posY;
  std::string herramienta;
  int32_t lineaHerramienta = 0;
  // The swap empties the pending name, so one comment can name a tool for a single following line
  // and is not counted twice.
  std::swap(herramienta, herramientaPendiente_);
  std::swap(lineaHerramienta, lineaPendiente_);
  // The tool named before the first stroke, or before a pause, is the tool
  // of the lines that follow.
  auto tomar = [&] {
    if (!herramienta.empty()) herramientas_.lista.push_back({herramienta, lineaHerramienta, 0, 0});
  };
  // An "SP" that ran takes its tool further down, along with the count of changes; taking it here
  // too would list the tool twice.
  if (!(r.llamoMover && e.comando == "SP")) tomar();
  if (r.fin == FinTick::LineaSaltada) anotar(TipoHallazgo::LineaSaltada, linea, e.linea, textoMotivoSalto(r, e));
  if (r.fin == FinTick::FallaMovimiento && r.falla && r.falla->tipo() == TipoFalla::Subindice) {
    // The failing pass put the positions back where it started.
    std::string ejes;
    // A negative phase index tells which axis went below 0; both are named when both did.
    if (e.faseX < 0) ejes += "X desde " + numeroAcotado(e.posX) + " hacia " + numeroAcotado(e.destinoX);
    if (e.faseY < 0)
      ejes += (ejes.empty() ? "" : "; ") + std::string("Y desde ") + numeroAcotado(e.posY) + " hacia " +
              numeroAcotado(e.destinoY);
    anotar(TipoHallazgo::BajoCero, linea, e.linea,
           "el eje " + ejes + " bajaría de 0; la marcha se detiene aquí");
  }
  if (!r.llamoMover) return;
  if (e.comando == "PD") {
    // Strokes made before any tool is named go to an entry without a name, so their counts are not
    // lost.
    if (herramientas_.lista.empty()) herramientas_.lista.push_back({});
    ++herramientas_.lista.back().lineasPD;
    // A "PD" whose target is exactly the previous position only plunges, so it counts as a hole:
    // after a move to 100, 50, "PD" to 100, 50 is one, and "PD" to 200, 50 is a cut.
    if (e.destinoX == antesX && e.destinoY == antesY) ++herramientas_.lista.back().agujeros;
  }
  if (e.comando == "SP") {
    if (herramienta.empty()) {
      pausas_.push_back({TipoHallazgo::LineaSaltada, linea, citarLinea(e.linea),
                         "muestra el mensaje final y la marcha sigue"});
    } else {
      pausas_.push_back({TipoHallazgo::LineaSaltada, linea, citarLinea(e.linea),
                         "cambio de herramienta: " + herramienta});
      ++herramientas_.cambios;
      tomar();
    }
  } else if (!codigoConocido(e.comando) && e.linea.find_first_not_of(' ') != std::string::npos) {
    // A line of spaces alone does not get here, so blank lines are not reported as unknown codes.
    anotar(TipoHallazgo::CodigoDesconocido, linea, e.linea,
           "el código \"" + citarLinea(e.comando) +
               "\" no es PU, PD ni SP: mueve X e Y sin subir ni bajar la herramienta");
  }
  // Lines of up to three characters, such as a bare "SP", are not judged. Only the far edges are
  // tested: with a width of 100, a target of 100 passes and 101 is noted.
  if (ajustes_.area && e.largoLinea > 3) {
    const auto [ancho, alto] = *ajustes_.area;
    std::string fuera;
    if (e.destinoX > ancho) fuera += "X " + numeroAcotado(e.destinoX) + " > " + numeroAcotado(ancho);
    if (e.destinoY > alto)
      fuera += (fuera.empty() ? "" : ", ") + std::string("Y ") + numeroAcotado(e.destinoY) + " > " +
               numeroAcotado(alto);
    if (!fuera.empty()) anotar(TipoHallazgo::FueraDeArea, linea, e.linea, "destino " + fuera);
  }
}

void Comprobacion::alTerminar(const EstadoMaquina& e, const ListaPrograma& lista) {
  // Picks up what the exit writes caused after the last tick.
  anotarBobinas(0, {});
  const int32_t n = lista.numeroLineas();
  if (n > 0) {
    const std::string ultima = lista.textoLinea(n - 1);
    // Only the first two characters count, so "SP" followed by anything passes. The list is
    // indexed from 0 and findings from 1, hence n - 1 for the text and n for the number.
    if (ultima.substr(0, 2) != "SP")
      anotar(TipoHallazgo::LineaSinEjecutar, n, ultima,
             "la última línea no es \"SP\": la marcha termina al leerla, sin moverse");
  }
  if (e.posZ > 0)
    anotar(TipoHallazgo::HerramientaAbajo, 0, {},
           "la herramienta queda abajo al terminar, en Z " + std::to_string(e.posZ));
}

std::string informeComprobacion(const std::vector<Hallazgo>& hallazgos,
                                const std::vector<Hallazgo>& pausas,
                                const HerramientasComprobadas* herramientas) {
  // In program order: the settings first, then line by line, then the
  // session's end.
  std::vector<std::pair<int64_t, std::string>> lineas;
  auto orden = [](const Hallazgo& h) -> int64_t {
    if (h.linea > 0) return h.linea;
    return h.tipo == TipoHallazgo::EscalaCero || h.tipo == TipoHallazgo::ProfundidadNula
               ? 0
               : INT64_MAX;
  };
  for (const Hallazgo& p : pausas) lineas.emplace_back(orden(p), lineaInforme(p, "pausa"));
  if (herramientas)
    for (const Hallazgo& c : herramientas->comentarios)
      lineas.emplace_back(orden(c), "línea " + std::to_string(c.linea) + " \"" + c.texto + "\": comentario\n");
  for (const Hallazgo& h : hallazgos)
    lineas.emplace_back(orden(h), lineaInforme(h, clase(h.tipo).nombre));
  // The sort must be stable: entries of the same line keep the order they were added in, which is
  // pause, comment, then findings.
  std::stable_sort(lineas.begin(), lineas.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string t = "Comprobación:\n";
  for (const auto& l : lineas) t += l.second;
  // Kinds with no findings are printed too, with 0, so the report has the same count lines for
  // every program.
  for (const Clase& c : kClases) {
    int64_t n = 0;
    for (const Hallazgo& h : hallazgos) n += h.tipo == c.tipo;
    t += std::string(c.cuenta) + ": " + std::to_string(n) + "\n";
  }
  if (herramientas) {
    const auto& l = herramientas->lista;
    // A single entry without a name means the program named no tool, and the table is left out.
    if (!l.empty() && !(l.size() == 1 && l[0].nombre.empty())) {
      t += "Herramientas: " + std::to_string(l.size()) + ", cambios: " + std::to_string(herramientas->cambios) +
           "\n";
      for (const HerramientaComprobada& h : l)
        t += "  " + (h.nombre.empty() ? std::string("sin nombre") : h.nombre) +
             (h.desde > 0 ? " (línea " + std::to_string(h.desde) + ")" : std::string()) + ": " +
             std::to_string(h.agujeros) + " agujeros, " + std::to_string(h.lineasPD) + " líneas PD\n";
    }
    t += "Comentarios: " + std::to_string(herramientas->comentarios.size()) + "\n";
  }
  t += "Pausas: " + std::to_string(pausas.size()) + "\n";
  t += "Hallazgos: " + std::to_string(hallazgos.size()) + "\n";
  return t;
}

}  // namespace velmora
