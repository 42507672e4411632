// The warnings before a run, from the interpreter's own parse of each line.
#include "engine/avisos_marcha.h"

#include <cctype>
#include <cstdio>

#include "engine/ajustes_iniciales.h"
#include "engine/bobinas.h"
#include "engine/comprobacion.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

// Printable ASCII, at most 40 characters: a line quoted in a message.
std::string citar(const std::string& linea) {
  std::string r;
  // Works on bytes, so an accented letter in UTF-8 becomes two question marks. The unsigned type
  // keeps bytes above 127 from turning negative in the comparison.
  for (unsigned char c : linea.substr(0, 40)) r += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  if (linea.size() > 40) r += "...";
  return r;
}

}  // namespace

// Settings are judged first and the program after them, so an early return still hands back the
// setting warnings. However many lines leave the area, they add one sentence: the first is quoted
// with its target, the others are only counted.
std::vector<std::string> avisosMarcha(const ListaPrograma& lista, const std::string& textoEscala,
                                      const std::string& textoProfundidad,
                                      const std::optional<AreaTrabajo>& area) {
  std::vector<std::string> avisos;
  // The settings as the check finds them, as sentences.
  auto frase = [](std::string t) {
    // toupper is defined only for unsigned char values and EOF, hence the inner cast. The text
    // must not be empty.
    t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t + ".";
  };
  if (const auto h = hallazgoEscala(textoEscala)) avisos.push_back(frase(*h));
  if (const auto h = hallazgoProfundidad(textoProfundidad)) avisos.push_back(frase(*h));
  std::optional<int16_t> escala;
  try {
    // A scale that cannot be converted leaves escala empty, which ends the work at the next test
    // instead of failing the caller.
    escala = redondear16(numeroInicial(textoEscala));
  } catch (const Falla&) {
  }
  // At scale 0 every target falls on 0, 0, so judging the lines would tell nothing beyond the
  // scale's own warning.
  if (!area || !escala || *escala == 0) return avisos;

  // The first line whose target lies outside 0..ancho x 0..alto, and how
  // many do, parsed as the tick parses them.
  int32_t fuera = 0, primera = -1;
  std::string detalle;
  for (int32_t i = 0; i < lista.numeroLineas(); ++i) {
    const std::string linea = lista.textoLinea(i);
    if (linea.compare(0, 2, "SP") == 0) continue;
    const auto d = destinoDeLinea(linea, *escala);
    if (!d) continue;  // no target, or skipped by the interpreter
    const auto [x, y] = *d;
    // The edges belong to the area: with a width of 600, X 600 stays in and X 601 is out.
    const bool sale = x < 0 || y < 0 || x > area->ancho || y > area->alto;
    if (!sale) continue;
    if (++fuera == 1) {
      primera = i;
      detalle = "X " + numeroAcotado(x) + ", Y " + numeroAcotado(y);
    }
  }
  if (fuera > 0)
    avisos.push_back("La línea " + std::to_string(primera + 1) + " \"" + citar(lista.textoLinea(primera)) +
                     "\" sale del área de trabajo de " + numeroAcotado(area->ancho) + " x " + numeroAcotado(area->alto) +
                     " unidades (" + detalle + ")" +
                     (fuera > 1 ? "; salen " + std::to_string(fuera) + " líneas." : "."));
  return avisos;
}

std::vector<std::string> avisosRitmo(const AjustesOperador& ajustes, double unidadUs, bool puertoReal) {
  std::vector<std::string> r;
  const int16_t desplazamiento = ajustes.velocidadDesplazamiento();
  const double arranque = ajustes.arranqueMotores();
  // At speed 7 and a 10 us unit, the count is (15 - 7) * 10 = 80, so a step waits 800 us and the
  // rate is 1250 half-steps/s. At speed 15 the count is 0, and a rate of 0 or less is treated
  // below as no wait at all, above any start rate.
  const double ritmo = ritmoMediosPasosS(cuentaRetardo(desplazamiento), unidadUs);
  if (arranque > 0 && ajustes.rampa() == nullptr && (ritmo <= 0 || ritmo > arranque)) {
    char t[320];
    std::snprintf(t, sizeof t,
                  "La velocidad de desplazamiento %d da %s, más que los %g medios pasos/s de "
                  "arranque_medios_pasos_s del perfil: los motores pueden perder pasos. Baje la velocidad "
                  "o active la rampa (rampa = si en el perfil).",
                  desplazamiento, ritmo <= 0 ? "pasos sin espera" : (textoRitmo(desplazamiento, unidadUs, 0)).c_str(),
                  arranque);
    r.push_back(t);
  }
  if (puertoReal) {
    // Tested apart from the start rate, so travel speed 15 without a ramp can give both warnings
    // on a real port.
    for (const auto& [nombre, v] : {std::pair<const char*, int16_t>{"desplazamiento", desplazamiento},
                                    {"perforación", ajustes.velocidadPerforacion()}})
      if (cuentaRetardo(v) <= 0)
        r.push_back(std::string("La velocidad de ") + nombre + " " + std::to_string(v) +
                    " no espera entre pasos: salen tan rápido como el puerto los toma y ningún motor "
                    "real los sigue. Baje la velocidad.");
  }
  return r;
}

}  // namespace velmora
