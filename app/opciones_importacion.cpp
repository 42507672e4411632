// The import options' values: sizes, places, scales.
#include "app/opciones_importacion.h"

#include "app/opciones.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <CLI/CLI.hpp>

namespace velmora {
namespace {

// The test on the first character refuses the leading spaces and the "+" that strtoll would
// accept. A lone "-" passes it, but nothing is converted, `fin` stays at the start and the value
// is refused. `v` may be written even when the result is false, so callers use it only on true.
bool leerEnteroLargo(const std::string& t, long long minimo, long long maximo, long long& v) {
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) return false;
  char* fin = nullptr;
  // strtoll sets errno to ERANGE on overflow but does not clear it on success, so an old value
  // would make a good number fail.
  errno = 0;
  v = std::strtoll(t.c_str(), &fin, 10);
  return errno == 0 && *fin == '\0' && v >= minimo && v <= maximo;
}

// Spaces in front are refused because strtod would skip them. It also reads "inf" and "nan" and
// returns infinity on overflow; isfinite turns these down, so callers need to check only their own
// range. Text left after the number, as in "12mm", fails the test on `fin`.
bool leerReal(const std::string& t, double& v) {
  if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
  char* fin = nullptr;
  v = std::strtod(t.c_str(), &fin);
  return *fin == '\0' && std::isfinite(v);
}

// Splits at the first separator: "200x100" with 'x' gives 200 and 100. A second separator stays in
// the right half and makes it fail as an integer. Both numbers must lie between `minimo` and
// kLimiteUnidades. `a` may already be written when `b` is refused.
bool leerPar(const std::string& t, char separador, long long minimo, long long& a, long long& b) {
  const size_t p = t.find(separador);
  if (p == std::string::npos) return false;
  return leerEnteroLargo(t.substr(0, p), minimo, kLimiteUnidades, a) &&
         leerEnteroLargo(t.substr(p + 1), minimo, kLimiteUnidades, b);
}

}  // namespace

// "hatch-cross:0.8,30" splits at the colon into the mode and "0.8,30", then at the comma into a
// spacing of 0.8 mm and an angle of 30 degrees. Parts left out with their separator keep the
// defaults of Sombreado.
Sombreado leerRelleno(const std::string& v) {
  const size_t dos = v.find(':');
  // Without a colon `dos` is npos and substr returns the whole text, so a plain "hatch" also
  // passes.
  const std::string modo = v.substr(0, dos);
  if (modo != "hatch" && modo != "hatch-cross")
    throw OpcionInvalida("--fill admite hatch[:ESPACIO_MM[,ÁNGULO]] o hatch-cross[:ESPACIO_MM[,ÁNGULO]], no \"" + v +
                         "\"");
  Sombreado s;
  s.cruzado = modo == "hatch-cross";
  if (dos == std::string::npos) return s;
  const std::string resto = v.substr(dos + 1);
  const size_t coma = resto.find(',');
  // An empty spacing, as in "hatch:", fails in leerReal. With a decimal comma "hatch:0,5" reads as
  // spacing 0 and angle 5, and the 0 is refused here.
  if (!leerReal(resto.substr(0, coma), s.espacioMm) || !(s.espacioMm > 0))
    throw OpcionInvalida("--fill: el espacio entre trazos es un número de mm mayor que 0, con punto decimal, no \"" +
                         resto.substr(0, coma) + "\"");
  // A comma requires an angle after it: "hatch:0.8," is refused. Any finite angle is accepted,
  // negative ones included.
  if (coma != std::string::npos && !leerReal(resto.substr(coma + 1), s.anguloGrados))
    throw OpcionInvalida("--fill: el ángulo es un número de grados, no \"" + resto.substr(coma + 1) + "\"");
  return s;
}

// Each side is at least 1 and the separator is a lower-case x. `t` is assigned only once both
// numbers are good, so a refused text leaves it as it was.
bool leerTamano(const std::string& texto, TamanoU& t) {
  long long a = 0, b = 0;
  if (!leerPar(texto, 'x', 1, a, b)) return false;
  t = {a, b};
  return true;
}

// Call before the command line is parsed: the scale is overwritten whatever it held, and so is the
// area when the profile has one, which would undo --units-per-mm and --area.
void aplicarPerfil(const PerfilMaquina& p, OpcionesImportacion& op) {
  op.colocacion.unidadesPorMm = p.unidadesPorMmX();
  // A separate Y scale is taken only when the profile gives one; otherwise the field is left as it
  // is.
  if (p.unidadesPorMmY) op.colocacion.unidadesPorMmY = *p.unidadesPorMmY;
  if (p.tieneArea()) op.colocacion.area = TamanoU{p.anchoUnidades(), p.altoUnidades()};
  op.brocas = p.brocasMm;
  op.origenBrocas = p.ruta;
}

// These rules join several options, which may come in any order, so they can be checked only after
// the whole parse. The profile must have been applied too, since its area can satisfy --fit.
bool comprobarOpcionesImportacion(const OpcionesImportacion& op, std::string& error) {
  // An `espejo` for either axis conflicts with the bottom side, not only x.
  if (op.cara.abajo && op.colocacion.espejo) {
    error = "--side bottom ya invierte X: no se combina con --mirror";
    return false;
  }
  // --fit with a size of its own needs no area; without one, the area may come from --area or from
  // the profile.
  if (op.colocacion.ajustar && !op.colocacion.ajuste && !op.colocacion.area) {
    error = "--fit sin tamaño necesita un área: --area, --fit=ANCHOxALTO o area_mm en el perfil de máquina";
    return false;
  }
  return true;
}

// The callbacks hold references to `op`, so it must outlive the parse. They run during it and
// refuse a value by throwing OpcionInvalida, which analizarLineaOrdenes turns into its error text.
void agregarOpcionesImportacion(CLI::App& app, OpcionesImportacion& op, bool conArea) {
  agregarOpcionValor(app, "--from", "FORMATO",
                     nombresFormatos() + " (si no, según\ncontenido y extensión)",
                     [&op](const std::string& v) {
                       op.formato = formatoPorNombre(v);
                       if (!op.formato)
                         throw OpcionInvalida("--from: formato desconocido \"" + v + "\" (" +
                                              nombresFormatos() + ")");
                     });
  agregarOpcionValor(app, "--units-per-mm", "N",
                     "unidades de máquina por mm del dibujo, en X e Y (40;\no unidades_por_mm del perfil)",
                     [&op](const std::string& v) {
                       double x = 0;
                       // The range is above 0 and up to 1000000 inclusive.
                       if (!leerReal(v, x) || !(x > 0) || x > 1e6)
                         throw OpcionInvalida("--units-per-mm debe ser un número positivo, no \"" + v + "\"");
                       op.colocacion.unidadesPorMm = x;
                       // N holds for both axes, so a Y scale from the profile has to go. With 40
                       // in X and 39.5 in Y from the profile, --units-per-mm 20 would otherwise
                       // leave 39.5 in Y.
                       op.colocacion.unidadesPorMmY.reset();
                     });
  agregarOpcionValor(app, "--fit", "ANxAL",
                     "escala el dibujo para que quepa en AN x AL unidades\n(--fit=ANxAL); sin tamaño, en el área de --area",
                     [&op](const std::string& v) {
                       op.colocacion.ajustar = true;
                       // The value is optional, and an empty one asks only for the fit;
                       // comprobarOpcionesImportacion later requires an area for it.
                       if (v.empty()) return;
                       TamanoU t;
                       // A word that follows a bare --fit may be taken as its size, for example
                       // the name of a drawing; the message therefore offers --fit= and --fit at
                       // the end.
                       if (!leerTamano(v, t))
                         throw OpcionInvalida("--fit: \"" + v +
                                              "\" no es un tamaño ANCHOxALTO en unidades; para ajustar "
                                              "al área de --area, escriba --fit= o ponga --fit al final");
                       op.colocacion.ajuste = t;
                     })
      ->expected(0, 1);
  agregarOpcionValor(app, "--rotate", "GRADOS", "gira 90, 180 o 270 grados en sentido antihorario",
                     [&op](const std::string& v) {
                       // "0" is accepted as well and means no turn. Only these four texts get past
                       // this test, so atoi below needs no error check.
                       if (v != "0" && v != "90" && v != "180" && v != "270")
                         throw OpcionInvalida("--rotate admite 90, 180 o 270, no \"" + v + "\"");
                       op.colocacion.rotacion = std::atoi(v.c_str());
                     });
  agregarOpcionValor(app, "--mirror", "EJE", "x invierte X, y invierte Y (taladrar por debajo),\nantes del giro de --rotate",
                     [&op](const std::string& v) {
                       if (v != "x" && v != "y")
                         throw OpcionInvalida("--mirror admite x o y, no \"" + v + "\"");
                       // The axis is stored as its letter, 'x' or 'y', which is nonzero;
                       // comprobarOpcionesImportacion tests it as a truth value.
                       op.colocacion.espejo = v[0];
                     });
  // Without `conArea` the option is not declared, so --area is then an unknown option, and a --fit
  // without size depends on the profile's area.
  if (conArea)
    agregarOpcionValor(app, "--area", "ANxAL",
                       "área de trabajo de la máquina, en unidades (o area_mm\ndel perfil)",
                       [&op](const std::string& v) {
                         TamanoU t;
                         if (!leerTamano(v, t))
                           throw OpcionInvalida("--area: el área es ANCHOxALTO en unidades, no \"" + v +
                                                "\"");
                         op.colocacion.area = t;
                       });
  agregarOpcionValor(app, "--place", "X,Y", "esquina inferior izquierda del dibujo en X,Y",
                     [&op](const std::string& v) {
                       long long a = 0, b = 0;
                       // The minimum is 0 for both: "100,50" gives the point 100, 50, while "-5,0"
                       // is refused.
                       if (!leerPar(v, ',', 0, a, b))
                         throw OpcionInvalida("--place: el lugar es X,Y en unidades desde 0, no \"" + v + "\"");
                       op.colocacion.lugar = PuntoU{a, b};
                     });
  // The callback runs only when the flag is given; otherwise the value already in `op` stays.
  app.add_flag_callback("--keep-page", [&op] { op.colocacion.mantenerPagina = true; },
                        "deja el dibujo donde está en la página (si no, su esquina\n"
                        "inferior izquierda va al origen)");
  agregarOpcionValor(app, "--optimize", "MODO", "none, fast o best (fast)", [&op](const std::string& v) {
    if (v == "none") op.optimizacion = Optimizacion::Ninguna;
    else if (v == "fast") op.optimizacion = Optimizacion::Rapida;
    else if (v == "best") op.optimizacion = Optimizacion::Mejor;
    else throw OpcionInvalida("--optimize admite none, fast o best, no \"" + v + "\"");
  });
  agregarOpcionValor(app, "--tolerance", "U", "error de cuerda y de simplificación, en unidades (1, la resolución de la máquina)",
                     [&op](const std::string& v) {
                       double x = 0;
                       // Zero is refused, so the tolerance is strictly positive, up to 1000000.
                       if (!leerReal(v, x) || !(x > 0) || x > 1e6)
                         throw OpcionInvalida("--tolerance debe ser un número positivo, no \"" + v + "\"");
                       op.tolerancia = x;
                     });
  agregarOpcionValor(app, "--z-down", "Z", "G-code: herramienta abajo con Z por debajo de Z (0)",
                     [&op](const std::string& v) {
                       double x = 0;
                       // There is no range here: any finite height passes, including 0 and
                       // negative ones.
                       if (!leerReal(v, x)) throw OpcionInvalida("--z-down debe ser un número, no \"" + v + "\"");
                       op.zAbajo = x;
                     });
  agregarOpcionValor(app, "--side", "CARA",
                     "top o bottom: la cara de una placa de dos caras; bottom\ninvierte X alrededor del eje del volteo",
                     [&op](const std::string& v) {
                       if (v != "top" && v != "bottom")
                         throw OpcionInvalida("--side admite top o bottom, no \"" + v + "\"");
                       // `abajo` is false for "top", so `dada` records that a side was named at
                       // all.
                       op.cara.dada = true;
                       op.cara.abajo = v == "bottom";
                     });
  agregarOpcionValor(app, "--mirror-x", "X",
                     "el eje del volteo, X en mm del archivo (si no, el centro\nde lo que se dibuja)",
                     [&op](const std::string& v) {
                       double x = 0;
                       // The axis may be negative; the limit of 1000000 mm applies to both signs.
                       if (!leerReal(v, x) || std::fabs(x) > 1e6)
                         throw OpcionInvalida("--mirror-x es una X en mm del archivo, no \"" + v + "\"");
                       op.cara.ejeX = x;
                     });
  agregarOpcionValor(app, "--alignment-holes", "D",
                     "dos agujeros de D mm en el eje del volteo, fuera de la\nplaca, en el mismo sitio en las dos caras",
                     [&op](const std::string& v) {
                       double x = 0;
                       // 50 itself is accepted, 0 is not.
                       if (!leerReal(v, x) || !(x > 0) || x > 50)
                         throw OpcionInvalida("--alignment-holes es un diámetro en mm mayor que 0 y de hasta 50, no \"" +
                                              v + "\"");
                       op.cara.alineacionMm = x;
                     });
  app.add_flag_callback("--trust-format", [&op] { op.confiarFormato = true; },
                        "Excellon: usa el formato de números deducido aunque la placa\n"
                        "no parezca creíble");
  // This flag and --no-clip switch something off, so they store false where the other flags store
  // true.
  app.add_flag_callback("--no-pause", [&op] { op.pausas = false; },
                        "sin pausas SP entre plumas o herramientas");
  app.add_flag_callback("--no-clip", [&op] { op.recortarPagina = false; },
                        "SVG: conserva lo que queda fuera de la página");
  agregarOpcionValor(app, "--text", "MODO",
                     "SVG: outline (contorno de su fuente, por omisión),\nstroke (trazo sencillo) o none (sin texto)",
                     [&op](const std::string& v) {
                       // An unknown mode throws before any assignment, so op.texto keeps its
                       // earlier value.
                       if (v == "outline") op.texto = TextoSvg::Contorno;
                       else if (v == "stroke") op.texto = TextoSvg::Trazo;
                       else if (v == "none") op.texto = TextoSvg::Ninguno;
                       else throw OpcionInvalida("--text admite outline, stroke o none, no \"" + v + "\"");
                     });
  agregarOpcionValor(app, "--fill", "MODO",
                     "SVG: hatch[:ESPACIO_MM[,ÁNGULO]] rellena las figuras\nrellenas con trazos paralelos (0.5 mm, 45°); hatch-cross\nlos cruza",
                     [&op](const std::string& v) { op.relleno = leerRelleno(v); });
  // As with --text, the modes must match exactly, in lower case; any other word is refused.
  agregarOpcionValor(app, "--pens", "MODO",
                     "SVG: one (una pluma, por omisión), color (una\n"
                     "por color de trazo) o layer (una por capa)",
                     [&op](const std::string& v) {
                       if (v == "one") op.plumas = PlumasSvg::Una;
                       else if (v == "color") op.plumas = PlumasSvg::Color;
                       else if (v == "layer") op.plumas = PlumasSvg::Capa;
                       else throw OpcionInvalida("--pens admite one, color o layer, no \"" + v + "\"");
                     });
}

}  // namespace velmora
