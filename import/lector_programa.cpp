// Program files with any line ends (CR, CR LF, LF), read by the interpreter's
// own line rules, so that an existing program can be re-ended and re-ordered.
#include <string>

#include "engine/ajustes_iniciales.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "import/lectores.h"
#include "program/lector_lineas.h"

namespace velmora {

DibujoMm leerPrograma(std::string_view datos, const OpcionesLectura&) {
  DibujoMm d;
  d.formato = "programa";
  d.notas.push_back("unidades del programa: 40 por mm");
  d.grupos.push_back({"", false, {}});
  ContadorPuntos contador;
  constexpr double kMmPorUnidad = 1.0 / 40;

  EstadoMaquina e;
  e.escala = 1;
  PuntoMm aqui{0, 0};  // where the machine stands: the run starts at the origin
  bool abajo = false;
  bool pausaPendiente = false;
  int tramo = 1;
  std::vector<int64_t> omitidas;
  int64_t ordenes = 0;  // omitted lines that held something other than a comment
  int64_t numero = 0;

  size_t i = 0;
  while (i < datos.size()) {
    size_t fin = datos.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) fin = datos.size();
    std::string linea(datos.substr(i, fin - i));
    // CR LF is one line end; a lone CR or a lone LF is one as well.
    i = fin;
    if (i < datos.size() && datos[i] == '\r') ++i;
    if (i < datos.size() && datos[i] == '\n' && (i == fin || datos[fin] == '\r')) ++i;
    ++numero;
    recortarEspacios(linea);
    const std::string codigo = linea.substr(0, 2);
    if (codigo == "SP") {
      if (abajo || !d.grupos.back().trazos.empty()) pausaPendiente = true;
      abajo = false;
      continue;
    }
    bool movio = false;
    if ((codigo == "PU" || codigo == "PD") && linea.size() > 3 && linea.size() <= kLargoMaximoLinea) {
      e.linea = linea;
      e.largoLinea = static_cast<int16_t>(linea.size());
      try {
        LeerDestino(e);
        movio = true;
      } catch (const Falla&) {
      }
    }
    if (!movio) {
      const bool comentario = linea.empty() || (linea.rfind("CO", 0) == 0 && linea.find(',') == std::string::npos);
      if (!comentario) ++ordenes;
      omitidas.push_back(numero);
      continue;
    }
    const PuntoMm destino{e.destinoX * kMmPorUnidad, e.destinoY * kMmPorUnidad};
    if (codigo == "PU") {
      abajo = false;
    } else {
      if (pausaPendiente) {
        d.grupos.push_back({"tramo " + std::to_string(++tramo), false, {}});
        pausaPendiente = false;
      }
      auto& trazos = d.grupos.back().trazos;
      if (!abajo) {
        trazos.push_back({aqui});
        contador.sumar(1);
      }
      trazos.back().push_back(destino);
      contador.sumar(1);
      abajo = true;
    }
    aqui = destino;
  }
  if (d.grupos.size() > 1) d.grupos.front().nombre = "tramo 1";
  if (!omitidas.empty()) {
    std::string lista;
    for (size_t k = 0; k < omitidas.size() && k < 20; ++k)
      lista += (k ? ", " : "") + std::to_string(omitidas[k]);
    if (omitidas.size() > 20) lista += ", ...";
    d.avisos.push_back(std::to_string(omitidas.size()) +
                       " líneas no mueven la máquina como PU/PD y se dejan fuera (líneas " +
                       lista + ")");
    bool dibuja = false;
    for (const auto& g : d.grupos) dibuja = dibuja || !g.trazos.empty();
    if (!dibuja && ordenes > 0)
      throw ErrorImportacion("no queda nada que dibujar: " + d.avisos.back() +
                             "; si no es un programa, elija el formato con --from");
  }
  return d;
}

}  // namespace velmora
