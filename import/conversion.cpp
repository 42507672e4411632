// From a drawing file's bytes to program lines.
#include "import/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/ajustes_iniciales.h"
#include "engine/herramientas.h"
#include "engine/textos_sistema.h"
#include "program/lector_lineas.h"

namespace velmora {
namespace {

// Serves both the millimetre model and the placed one, since it relies only on grupos, trazos and
// size(). The result is what Convertir charges to the work budget: strokes of 3 and 1 points give
// 4.
template <class Dibujo>
int64_t puntosDe(const Dibujo& d) {
  int64_t n = 0;
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos) n += static_cast<int64_t>(t.size());
  return n;
}

// The hatch in the drawing's own millimetres and directions that comes out
// as `s` on the machine, when placement scales the drawing by `factor`
// (machine millimetres per drawing millimetre), mirrors it (as a board's
// bottom side is, or by --mirror), then turns it.
Sombreado sombreadoDelDibujo(Sombreado s, double factor, const OpcionesImportacion& op) {
  // Placement will multiply lengths by factor, so the spacing is divided by it first: 1 mm wanted
  // at factor 2 becomes 0.5 mm in the drawing. The factor must not be zero.
  s.espacioMm /= factor;
  // Placement mirrors first and turns second, so undoing it takes the turn off first and reflects
  // the angle afterwards. For 45° with a turn of 90 and X mirrored, a is -45 and the result 225;
  // mirrored that gives -45, and turned by 90 it is 45 again. Swapping the two steps would tilt
  // the hatch whenever both are in use.
  const double a = s.anguloGrados - op.colocacion.rotacion;
  const char espejo = op.cara.abajo ? 'x' : op.colocacion.espejo;
  s.anguloGrados = espejo == 'x' ? 180 - a : espejo == 'y' ? -a : a;
  return s;
}

}  // namespace

// Runs the whole conversion in an order that matters: read in millimetres, settle the scale,
// prepare the board side, assign drill bits, place, optimise, write. Bits need the millimetre
// model, and placement needs the final scale and any alignment holes already added. Bad options or
// input leave as ErrorImportacion, so a returned Conversion is complete, though it may be flagged
// vacio.
Conversion Convertir(std::string_view datos, const std::string& ruta, const OpcionesImportacion& op) {
  Conversion c;
  // A format given by the caller wins; the content and path are looked at only without one.
  const std::optional<Formato> f = op.formato ? op.formato : detectarFormato(datos, ruta);
  if (!f)
    throw ErrorImportacion("no se reconoce el formato; indíquelo con --from "
                           "(svg, svgz, hpgl, excellon, gcode, cnc)");
  c.formato = *f;
  // Written as a negated comparison so that NaN is refused along with zero and negative values;
  // the tolerance is divided by the scale below.
  if (!(op.tolerancia > 0)) throw ErrorImportacion("la tolerancia debe ser positiva");

  // Used only when the caller brings no budget. Reader, optimiser and the charges below share the
  // one object through a reference or pointer, so lectura and oo must not outlive this call.
  Presupuesto propio;
  Presupuesto& trabajo = op.presupuesto ? *op.presupuesto : propio;
  trabajo.comprobar();
  OpcionesLectura lectura;
  lectura.zAbajo = op.zAbajo;
  lectura.recortarPagina = op.recortarPagina;
  lectura.texto = op.texto;
  lectura.plumas = op.plumas;
  lectura.confiarFormato = op.confiarFormato;
  lectura.presupuesto = &trabajo;
  // The tolerance is in machine units and the reader wants millimetres, hence the division by the
  // scale. With tolerance 1, X at 40 and Y at 80 units per mm, razonY is 2 and curves may stray
  // 1/80 = 0.0125 mm. A Y coarser than X leaves the divisor at the X scale.
  double escala = op.colocacion.unidadesPorMm;
  // Curves are flattened for the finer of the two axes.
  lectura.toleranciaMm = op.tolerancia / (escala * std::max(1.0, razonY(op.colocacion)));
  // Hatching is done by the reader through lectura.relleno, and is requested only for the SVG
  // formats; for others the request ends as a warning further down.
  const bool rellenar = op.relleno && (*f == Formato::Svg || *f == Formato::Svgz);
  // With --fit the hatch's spacing in the drawing waits for the scale,
  // which the outlines alone set.
  if (rellenar && !op.colocacion.ajustar) lectura.relleno = sombreadoDelDibujo(*op.relleno, 1, op);
  DibujoMm d = leerDibujo(datos, *f, lectura);
  // A working copy: fitting overwrites its scales, while op.colocacion keeps the requested ones,
  // from which the Y to X ratio and the hatch factor are still computed.
  OpcionesColocacion colocacion = op.colocacion;
  // Checked after reading because only the parsed groups tell whether there is drilling; one drill
  // group is enough to refuse.
  if (colocacion.ajustar && std::any_of(d.grupos.begin(), d.grupos.end(), [](const GrupoMm& g) { return g.taladro; }))
    throw ErrorImportacion("--fit no vale para un archivo de taladros: un patrón de agujeros nunca se escala; "
                           "colóquelo con --place y gírelo con --rotate",
                           ErrorImportacion::Tipo::Opcion);
  if (colocacion.ajustar) {
    // The fitted scale is known only from the extent; curves flattened for a
    // smaller scale would be too coarse at it, so read again.
    escala = escalaColocacion(d, colocacion);
    // The small margin keeps a mere rounding difference from causing a second reading. Requested
    // 40 and fitted 60 reads again with a finer tolerance; fitted 20 keeps the first outlines,
    // which are already finer than needed.
    const bool masFino = escala > op.colocacion.unidadesPorMm * 1.000001;
    if (masFino) lectura.toleranciaMm = op.tolerancia / (escala * std::max(1.0, razonY(op.colocacion)));
    // The requested spacing holds at the requested scale, so the factor is the fitted scale over
    // it: 80 over 40 gives 2, and a 1 mm hatch is drawn 0.5 mm apart in the file's millimetres.
    if (rellenar)
      lectura.relleno = sombreadoDelDibujo(*op.relleno, escala / op.colocacion.unidadesPorMm, op);
    // Replaces the first reading completely. With a hatch this is needed even at an unchanged
    // scale, because the first pass was made without it.
    if (masFino || rellenar) d = leerDibujo(datos, *f, lectura);
    // From here the fitted scale is an ordinary fixed one, so that Colocar does not fit a second
    // time.
    colocacion.ajustar = false;
    // The ratio comes from op.colocacion, not from the copy being changed. Requested X 40 and Y 20
    // give 0.5, so a fitted X of 80 sets Y to 40.
    if (colocacion.unidadesPorMmY) colocacion.unidadesPorMmY = escala * razonY(op.colocacion);
    colocacion.unidadesPorMm = escala;
    // A fitted drawing fills its frame from the origin.
    if (!colocacion.lugar) colocacion.lugar = PuntoU{0, 0};
  }
  // Taken only now, so that they belong to the reading that is kept and not to one discarded by
  // fitting.
  c.notas = d.notas;
  c.avisos = d.avisos;
  if (rellenar)
    c.notas.push_back(std::string("figuras rellenas sombreadas") + (op.relleno->cruzado ? " en cruz" : "") +
                      " cada " + numeroCorto(op.relleno->espacioMm) + " mm a " +
                      numeroCorto(op.relleno->anguloGrados) + "°");
  else if (op.relleno)
    c.avisos.push_back("--fill solo rellena las figuras de un SVG");
  // The bottom side of a board: the top's holes mirrored about one line,
  // shifted on the machine as the top side is, so that both sides' holes
  // on that line (the alignment pins) are at the same places.
  ResultadoCara cara;
  // When no side option is in use c.cara stays unset, and the summary then leaves out its lines
  // about the sides.
  if (op.cara.usada()) {
    if (op.cara.abajo && colocacion.espejo)
      throw ErrorImportacion("--side bottom ya invierte X: no se combina con --mirror", ErrorImportacion::Tipo::Opcion);
    // The top side is prepared and placed on a copy, because prepararCara changes the drawing it
    // is given. Only the shift is kept. Letting the mirrored drawing compute its own shift from
    // its own corner would move the mirror line, and the pins would no longer meet their holes.
    if (op.cara.abajo) {
      OpcionesCara arriba = op.cara;
      arriba.abajo = false;
      DibujoMm d2 = d;
      prepararCara(d2, arriba);
      // The extra placement is charged too, counted after prepararCara so that the alignment holes
      // are included.
      trabajo.cobrar(puntosDe(d2), "la colocación de la otra cara");
      colocacion.desplazamientoFijo = Colocar(d2, colocacion).desplazamiento;
    }
    cara = prepararCara(d, op.cara);
    c.cara = op.cara;
    c.ejeX = cara.ejeX;
    c.alineacionMm = op.cara.alineacionMm;
  }
  // Must follow prepararCara: the alignment holes form a drill group, so even a drawing with
  // outlines alone gets a bit table. It must also precede placement, since GrupoU carries only a
  // name, a drill flag and points.
  if (std::any_of(d.grupos.begin(), d.grupos.end(), [](const GrupoMm& g) { return g.taladro; })) {
    c.brocas = asignarBrocas(d, op.brocas, c.avisos);
    c.origenBrocas = op.brocas ? "las de [brocas] de " + op.origenBrocas
                               : "el perfil no tiene [brocas]: las del archivo, juntas las que difieren en menos de " +
                                     numeroCorto(kMismaBroca) + " mm";
  }
  trabajo.cobrar(puntosDe(d), "la colocación");
  ResultadoColocacion r = Colocar(d, colocacion);
  // These points are unmirrored, which is right for both sides because a point on the mirror line
  // stays put. They go through the same turn, scale and shift as the drawing, so r and colocacion
  // must be the pair just used.
  for (const PuntoMm& p : cara.alineacion) c.alineacion.push_back(puntoColocado(p, r, colocacion));
  d = DibujoMm();  // the millimetre model is done with: not held beside the placed one
  c.unidadesPorMm = r.unidadesPorMm;
  c.unidadesPorMmY = r.unidadesPorMmY;
  c.alejados = r.alejados;
  c.minimo = r.minimo;
  c.maximo = r.maximo;
  c.desplazamiento = r.desplazamiento;
  c.vacio = r.vacio;
  OpcionesOptimizacion oo;
  oo.modo = op.optimizacion;
  oo.tolerancia = op.tolerancia;
  oo.conversion = &trabajo;
  c.optimizacion = Optimizar(r.dibujo, oo);
  trabajo.comprobar();
  // Counted after Optimizar, on the same model that is written below, so the summary lists the
  // groups as the program has them. Groups without strokes are left out.
  for (const auto& g : r.dibujo.grupos) {
    if (g.trazos.empty()) continue;
    GrupoResumen& gr = c.grupos.emplace_back();
    gr.nombre = g.nombre;
    // A stroke of a single point is a hole. Sizes 1, 1 and 5 add two holes and one stroke.
    for (const auto& t : g.trazos) ++(t.size() == 1 ? gr.agujeros : gr.trazos);
    c.trazos += gr.trazos;
    c.agujeros += gr.agujeros;
  }
  trabajo.cobrar(puntosDe(r.dibujo), "la escritura del programa");
  // With alignment holes every part begins with the line naming the pins.
  const int64_t pasadores = c.alineacion.size() == 2 ? 1 : 0;
  c.programa = EscribirPrograma(r.dibujo, op.pausas, kLineasPorParte - pasadores);
  if (c.programa.partes.size() > 1) {
    // Parts leave room for the first line that names their set.
    c.programa = ProgramaEscrito();
    // The breaks all move when a part holds fewer lines, so the text is written anew instead of
    // patched. With pins, two lines per part are now held back: one for the set, one for the pins.
    c.programa = EscribirPrograma(r.dibujo, op.pausas, kLineasPorParte - 1 - pasadores);
  }
  // The marker goes in after the text is split, which is why its line was reserved beforehand.
  // Both counters must follow the insertion: three parts raise the total by three.
  if (pasadores) {
    const std::string linea =
        marcaPasadores({c.alineacion[0].x, c.alineacion[0].y}, {c.alineacion[1].x, c.alineacion[1].y}) + "\r\n";
    for (size_t i = 0; i < c.programa.partes.size(); ++i) {
      c.programa.partes[i].insert(0, linea);
      ++c.programa.lineasParte[i];
      ++c.programa.lineas;
    }
  }
  return c;
}

// Builds the operator's report from the finished Conversion alone, without touching the drawing
// again. Sections whose data is absent are skipped, such as the size of an empty drawing or the
// shift when it is zero.
std::string resumenConversion(const Conversion& c) {
  char b[512];
  std::string s = std::string("Formato: ") + nombreFormato(c.formato) + "\n";
  for (const auto& n : c.notas) s += "  " + mensajeSeguro(n) + "\n";
  if (c.vacio) {
    s += "Tamaño: el dibujo está vacío\n";
  } else {
    const double w = static_cast<double>(c.maximo.x - c.minimo.x);
    const double h = static_cast<double>(c.maximo.y - c.minimo.y);
    char escala[64];
    // A Y scale of 0 counts as not set and is reported as equal to X; porMmY makes the same
    // substitution before it is used as a divisor.
    if (c.unidadesPorMmY == c.unidadesPorMm || c.unidadesPorMmY == 0)
      std::snprintf(escala, sizeof escala, "%.4g unidades por mm", c.unidadesPorMm);
    else
      std::snprintf(escala, sizeof escala, "%.4g y %.4g unidades por mm en X e Y", c.unidadesPorMm,
                    c.unidadesPorMmY);
    const double porMmY = c.unidadesPorMmY > 0 ? c.unidadesPorMmY : c.unidadesPorMm;
    std::snprintf(b, sizeof b,
                  "Tamaño en la máquina: %.2f x %.2f mm (%lld x %lld unidades a %s), "
                  "de (%lld, %lld) a (%lld, %lld)\n",
                  w / c.unidadesPorMm, h / porMmY, static_cast<long long>(w), static_cast<long long>(h),
                  escala, static_cast<long long>(c.minimo.x), static_cast<long long>(c.minimo.y),
                  static_cast<long long>(c.maximo.x), static_cast<long long>(c.maximo.y));
    s += b;
    if (c.alejados.cuantos > 0) {
      const auto& a = c.alejados;
      std::snprintf(b, sizeof b,
                    "Aviso: el tamaño lo fijan %lld puntos alejados del resto; sin ellos, el dibujo "
                    "mide %.2f x %.2f mm, de (%lld, %lld) a (%lld, %lld)",
                    static_cast<long long>(a.cuantos),
                    static_cast<double>(a.maximo.x - a.minimo.x) / c.unidadesPorMm,
                    static_cast<double>(a.maximo.y - a.minimo.y) / porMmY,
                    static_cast<long long>(a.minimo.x), static_cast<long long>(a.minimo.y),
                    static_cast<long long>(a.maximo.x), static_cast<long long>(a.maximo.y));
      s += b;
      // The list can be empty although strays were found, because points without a source line are
      // not listed.
      if (!a.lineas.empty()) {
        // The singular text ends in a space and the plural one does not, as the loop puts a space
        // before each number of a longer list. At most ten are shown, then dots.
        s += a.lineas.size() == 1 ? "; su línea en el archivo: " : "; sus líneas en el archivo:";
        for (size_t i = 0; i < a.lineas.size() && i < 10; ++i)
          s += (a.lineas.size() == 1 ? "" : " ") + std::to_string(a.lineas[i]);
        if (a.lineas.size() > 10) s += " ...";
      }
      s += "\n";
    }
  }
  if (c.desplazamiento.x != 0 || c.desplazamiento.y != 0) {
    // In words, so that a move down or to the left never reads as a negative
    // move up or to the right.
    auto sentido = [](int64_t d, const char* mas, const char* menos) {
      return std::to_string(d < 0 ? -d : d) + (d < 0 ? menos : mas);
    };
    std::string partes;
    if (c.desplazamiento.x != 0) partes = sentido(c.desplazamiento.x, " a la derecha", " a la izquierda");
    // A shift of (-40, -80) reads "40 a la izquierda y 80 hacia abajo"; the joining word appears
    // only when X moved as well.
    if (c.desplazamiento.y != 0)
      partes += (partes.empty() ? "" : " y ") + sentido(c.desplazamiento.y, " hacia arriba", " hacia abajo");
    s += "Desplazado: " + partes + " (unidades)\n";
  }
  std::snprintf(b, sizeof b, "Trazos: %lld, agujeros: %lld\n", static_cast<long long>(c.trazos),
                static_cast<long long>(c.agujeros));
  s += b;
  // One named group is enough to print the list, and unnamed ones then appear as "sin nombre";
  // with no names at all it is omitted.
  bool nombrados = false;
  for (const auto& g : c.grupos) nombrados = nombrados || !g.nombre.empty();
  if (nombrados) {
    s += "En orden:\n";
    for (const auto& g : c.grupos) {
      std::snprintf(b, sizeof b, "  %s: %lld trazos, %lld agujeros\n",
                    g.nombre.empty() ? "sin nombre" : g.nombre.c_str(),
                    static_cast<long long>(g.trazos), static_cast<long long>(g.agujeros));
      s += b;
    }
  }
  s += textoTablaBrocas(c.brocas, c.origenBrocas);
  if (c.cara) {
    // Both texts take exactly one floating-point value, so a change to the placeholders of one
    // must be made in the other.
    std::snprintf(b, sizeof b,
                  c.cara->abajo ? "Cara de abajo: X invertida alrededor de X = %.3f mm del archivo (la misma "
                                  "--mirror-x para las dos caras)\n"
                                : "Cara de arriba: para la de abajo, X se invierte alrededor de X = %.3f mm del "
                                  "archivo (la misma --mirror-x para las dos caras)\n",
                  c.ejeX);
    s += b;
    if (c.alineacion.size() == 2) {
      std::snprintf(b, sizeof b,
                    "Agujeros de alineación: 2 de %s mm, en (%lld, %lld) y (%lld, %lld), los mismos en las dos "
                    "caras\n",
                    numeroCorto(c.alineacionMm).c_str(), static_cast<long long>(c.alineacion[0].x),
                    static_cast<long long>(c.alineacion[0].y), static_cast<long long>(c.alineacion[1].x),
                    static_cast<long long>(c.alineacion[1].y));
      s += b;
    }
  }
  std::snprintf(b, sizeof b, "Recorrido en vacío: %lld unidades antes, %lld después de optimizar\n",
                static_cast<long long>(c.optimizacion.recorridoAntes),
                static_cast<long long>(c.optimizacion.recorridoDespues));
  s += b;
  s += "Líneas escritas: " + std::to_string(c.programa.lineas) + "\n";
  if (!c.programa.pausas.empty()) {
    s += "Pausas para cambiar de herramienta (" + std::to_string(c.programa.pausas.size()) + "):";
    for (const auto& p : c.programa.pausas) s += " " + p + ";";
    // Turns the last semicolon into the line end. The enclosing check for an empty list matters,
    // since otherwise the colon would be overwritten.
    s.back() = '\n';
  }
  for (const auto& a : c.avisos) s += "Aviso: " + mensajeSeguro(a) + "\n";
  if (c.programa.partes.size() > 1)
    s += "El programa pasa de " + std::to_string(kLineasMaximas) + " líneas y se escribe en " + std::to_string(c.programa.partes.size()) +
         " partes; ejecútelas una tras otra: cargue la parte siguiente, seleccione su primera "
         "línea y pulse Trazar.\n";
  return s;
}

// Returns false with the reason in error; datos may then hold part of the file, or its former
// content if the opening failed, and must not be used.
bool leerArchivoEntero(const std::string& ruta, std::string& datos, std::string& error) {
  ArchivoLectura f(ruta);
  if (!f.abierto()) {
    // This code is tested apart because it gets its own wording instead of the one from
    // causaError.
    error = f.errorApertura() == kErrorNoEsArchivoNormal ? "no es un archivo normal"
                                                          : causaError(f.errorApertura());
    return false;
  }
  datos.clear();
  char bloque[64 * 1024];
  for (;;) {
    const ssize_t n = f.leer(bloque, sizeof bloque);
    if (n < 0) {
      error = causaError(errno);
      return false;
    }
    if (n == 0) return true;
    datos.append(bloque, static_cast<size_t>(n));
    // Tested after each block, so a huge or endless input stops at most one block past the limit.
    // A file of exactly kMaximoEntrada bytes is accepted.
    if (datos.size() > kMaximoEntrada) {
      error = "pasa de " + std::to_string(kMaximoEntrada / (1024 * 1024)) + " MB";
      return false;
    }
  }
}

// The path is passed on as well, since it takes part in recognising the format. A read failure has
// its own type, Lectura, which lets callers tell it from bad content.
Conversion ConvertirArchivo(const std::string& ruta, const OpcionesImportacion& op) {
  std::string datos, error;
  if (!leerArchivoEntero(ruta, datos, error))
    throw ErrorImportacion("no se puede leer " + ruta + ": " + error, ErrorImportacion::Tipo::Lectura);
  return Convertir(datos, ruta, op);
}

// Returns at most the first 64 KiB. A file that cannot be opened gives an empty string, just as an
// empty file does, and a failure midway keeps what was already read.
std::string inicioArchivo(const std::string& ruta) {
  ArchivoLectura f(ruta);
  if (!f.abierto()) return "";
  std::string r(64 * 1024, '\0');
  size_t n = 0;
  // One read may deliver less than asked, so it continues until the buffer is full, the file ends
  // or an error occurs.
  while (n < r.size()) {
    const ssize_t k = f.leer(r.data() + n, r.size() - n);
    if (k <= 0) break;
    n += static_cast<size_t>(k);
  }
  r.resize(n);
  return r;
}

// Gives the text of a warning, or an empty string if there is nothing to say. A recognised foreign
// format is reported first; line endings are examined only after that, and only within the bytes
// passed in.
std::string avisoContenidoPrograma(std::string_view inicio) {
  const std::optional<Formato> f = formatoPorContenido(inicio);
  const char* remedio = "; conviértalo con velmora-convert";
  if (f == Formato::Excellon) return std::string("parece un archivo de taladros Excellon, no un programa") + remedio;
  if (f == Formato::Hpgl) return std::string("parece un archivo HPGL, no un programa") + remedio;
  if (f == Formato::Gcode) return std::string("parece G-code, no un programa") + remedio;
  if (f == Formato::Svg || f == Formato::Svgz) return std::string("parece un dibujo SVG, no un programa") + remedio;
  // A line feed with no carriage return before it ends no line: such a file
  // loads as one long line.
  for (size_t i = 0; i < inicio.size(); ++i)
    if (inicio[i] == '\n' && (i == 0 || inicio[i - 1] != '\r'))
      return std::string("tiene finales de línea de Unix (LF sin CR): se carga como una sola línea") +
             remedio + " (--from cnc)";
  // Reached when each line feed follows a carriage return, or there is none: "a\r\nb" gets here,
  // while "a\nb" has already returned the warning.
  return "";
}

}  // namespace velmora
