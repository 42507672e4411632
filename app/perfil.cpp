// Reading the machine profile. The file is parsed with Debian's libinih; its
// line counting comes from our own reader, so every refusal names the line it
// is about.
#include "app/perfil.h"

#include <fcntl.h>
#include <unistd.h>

#include <ini.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "app/perfil_interno.h"
#include "engine/textos_sistema.h"
#include "engine/retardo.h"
#include "import/colocacion.h"
#include "port/puerto.h"
#include "program/lector_lineas.h"

namespace velmora {
// Turns a machine profile's text into a PerfilMaquina, or into an error message for the operator.
// cargarPerfil finds the path, reads the bytes and passes them to leerPerfilTexto; below it,
// leerConLectura splits the text into lines, and libinih pulls them through leerLinea and hands
// each pair to alLeerPar. These callbacks share a Lectura, which holds the line counter, the keys
// already seen, the error and the profile being filled. Checks that join several keys wait for the
// end of the text, because keys may come in any order. Only after them is the caller's profile
// replaced.
inline namespace perfil {

constexpr const char* kSeccion = "maquina";
// alLeerPar accepts exactly these names. A name added here also needs its own branch in
// tomarClave, whose last branch takes whatever is left as a speed from 1 to 15.
constexpr const char* kClaves[] = {"unidades_por_mm",        "unidades_por_mm_y",
                                   "medios_pasos_z_por_mm",  "area_mm",
                                   "puerto",                 "pacing_us",
                                   "velocidad_perforacion",  "velocidad_desplazamiento",
                                   "prioridad_tiempo_real",
                                   "arranque_medios_pasos_s", "aceleracion_medios_pasos_s2",
                                   "arranque_z_medios_pasos_s", "aceleracion_z_medios_pasos_s2",
                                   "rampa"};
constexpr double kArranqueMaximo = 100000;  // half-steps per second

std::string listaClaves() {
  std::string t;
  for (const char* c : kClaves) t += (t.empty() ? "" : ", ") + std::string(c);
  return t;
}

// Keeps six significant digits, so 4000 / 101.6 gives "39.3701". The calibration writer stores
// this text in the profile, so the stored scale is rounded the same way.
std::string numeroTexto(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6g", v);
  return t;
}

// A number in the file's own notation: "." as the decimal point whatever the
// locale, nothing before or after it.
bool leerNumero(std::string_view t, double& v) {
  if (t.empty() || t.front() == '+') return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops at the first character it cannot use: "40mm" reads as 40 with the pointer
  // left on "m", and the pointer test refuses it. It also reads "inf" and "nan", which isfinite
  // turns away.
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

bool leerPositivo(std::string_view t, double& v) { return leerNumero(t, v) && v > 0 && v <= 1e6; }

// The pieces are views into `t`, which must outlive them. Texts and ends joined in order give back
// the input exactly, and the calibration writer depends on that. "a\r\nb" gives "a" with CR LF and
// "b" with no end; a final line end adds no empty line.
std::vector<LineaPerfil> partirLineas(std::string_view t) {
  std::vector<LineaPerfil> lineas;
  size_t i = 0;
  while (i < t.size()) {
    const size_t fin = t.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) {
      lineas.push_back({t.substr(i), {}});
      break;
    }
    // CR LF is taken as one end of two bytes. Counted as two ends, it would double the line
    // numbers in every message.
    const size_t largoFin = t[fin] == '\r' && fin + 1 < t.size() && t[fin + 1] == '\n' ? 2 : 1;
    lineas.push_back({t.substr(i, fin - i), t.substr(fin, largoFin)});
    i = fin + largoFin;
  }
  return lineas;
}

// Stands in for fgets in ini_parse_stream: one line per call, nullptr at the end. The counter goes
// up before the checks, so l.linea is the 1-based number of the line just handed out, the one
// alLeerPar reports.
char* leerLinea(char* destino, int capacidad, void* datos) {
  auto& l = *static_cast<Lectura*>(datos);
  if (l.detenida || l.linea >= static_cast<int>(l.lineas.size())) return nullptr;
  const std::string_view texto = l.lineas[static_cast<size_t>(l.linea)].texto;
  ++l.linea;
  auto cortar = [&](const char* causa) -> char* {
    // To the parser a nullptr looks like the normal end of the text, so it may well report
    // success. The line number set here is what tells leerConLectura that the reading failed.
    l.detenida = true;
    l.lineaError = l.linea;
    l.causa = causa;
    return nullptr;
  };
  // Room for the line, its LF and the terminating zero.
  if (texto.size() + 2 > static_cast<size_t>(capacidad) - 2) return cortar("la línea es demasiado larga");
  // The parser works on C strings and would take the line as ending at the NUL, silently dropping
  // the rest.
  if (texto.find('\0') != std::string_view::npos)
    return cortar("la línea tiene un byte NUL: el perfil es un archivo de texto");
  std::memcpy(destino, texto.data(), texto.size());
  // The line gets an LF whatever its own end was, so the parser sees the same form for files ended
  // by CR alone.
  destino[texto.size()] = '\n';
  destino[texto.size() + 1] = '\0';
  return destino;
}

// Expects a key that alLeerPar has already found in kClaves. A good value goes into l.nuevo, not
// into the caller's profile; a bad one records the line and the cause and returns false, which
// ends the parse.
bool tomarClave(Lectura& l, std::string_view clave, std::string_view valor) {
  PerfilMaquina& p = l.nuevo;
  auto mal = [&](const std::string& causa) {
    l.lineaError = l.linea;
    l.causa = causa;
    return false;
  };
  const std::string v(valor);
  const std::string c(clave);
  double x = 0;
  if (clave == "unidades_por_mm" || clave == "unidades_por_mm_y") {
    // Below one half-step per mm a drawing's detail is lost and the
    // calibration square shrinks to nothing; beyond 1000 it no longer fits
    // the machine's 2^24 units.
    if (!leerNumero(valor, x) || x < kUnidadesPorMmMinimas || x > kUnidadesPorMmMaximas)
      return mal(c + " debe ser un número de " + numeroTexto(kUnidadesPorMmMinimas) + " a " +
                 numeroTexto(kUnidadesPorMmMaximas) + " (con punto decimal), no \"" + v + "\"");
    (clave == "unidades_por_mm" ? p.unidadesPorMm : p.unidadesPorMmY) = x;
  } else if (clave == "medios_pasos_z_por_mm") {
    if (!leerPositivo(valor, x))
      return mal(c + " debe ser un número positivo (con punto decimal), no \"" + v + "\"");
    p.mediosPasosZPorMm = x;
  } else if (clave == "area_mm") {
    // Split at the first "x": "300x200" gives 300 and 200. "300 x 200" is refused because
    // leerNumero takes no blanks, and "300x200x5" because "200x5" is not a number.
    const size_t por = valor.find('x');
    double a = 0, b = 0;
    if (por == std::string_view::npos || !leerPositivo(valor.substr(0, por), a) ||
        !leerPositivo(valor.substr(por + 1), b))
      return mal("area_mm es ANCHOxALTO en mm, como 300x200, no \"" + v + "\"");
    // The calibration square is drawn in the area: it needs 1 mm a side.
    if (a < 1 || b < 1)
      return mal("area_mm debe medir al menos 1 mm de cada lado, no \"" + v + "\"");
    // Both sides are set together, which is why tieneArea can test the width alone.
    p.anchoMm = a;
    p.altoMm = b;
  } else if (clave == "puerto") {
    std::string error;
    if (!nombrePuertoValido(v, error)) return mal("puerto: " + error);
    p.puerto = v;
  } else if (clave == "arranque_medios_pasos_s" || clave == "arranque_z_medios_pasos_s") {
    if (!leerNumero(valor, x) || !(x > 0 && x <= kArranqueMaximo))
      return mal(c + " debe ser un número de medios pasos por segundo mayor que 0 y hasta 100000, no \"" + v +
                 "\"");
    (clave == "arranque_medios_pasos_s" ? p.arranqueMediosPasosS : p.arranqueZMediosPasosS) = x;
  } else if (clave == "aceleracion_medios_pasos_s2" || clave == "aceleracion_z_medios_pasos_s2") {
    if (!leerNumero(valor, x) || !(x > 0))
      return mal(c + " debe ser un número de medios pasos por segundo al cuadrado mayor que 0, no \"" + v + "\"");
    (clave == "aceleracion_medios_pasos_s2" ? p.aceleracionMediosPasosS2 : p.aceleracionZMediosPasosS2) = x;
  } else if (clave == "rampa") {
    // The comparison is exact: "SI", "Sí" and "1" are all refused.
    if (v != "si" && v != "no") return mal("rampa es si o no, no \"" + v + "\"");
    p.rampa = v == "si";
  } else if (clave == "pacing_us") {
    // Both readers must accept the value. leerNumero runs last, so the number kept is the one it
    // read, with "." as the decimal point whatever the locale.
    if (!leerUnidadRetardo(v.c_str(), x) || !leerNumero(valor, x))
      return mal("pacing_us debe ser un número de microsegundos de 0 a 1000000, no \"" + v + "\"");
    p.unidadUs = x;
  } else if (clave == "prioridad_tiempo_real") {
    if (v != "si" && v != "no") return mal("prioridad_tiempo_real es si o no, no \"" + v + "\"");
    p.prioridadTiempoReal = v == "si";
  } else {
    // Only the two speed keys reach this branch. "7.5" is refused because the integer reader stops
    // at the point, before the end of the value.
    int n = 0;
    const auto r = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    if (r.ec != std::errc() || r.ptr != valor.data() + valor.size() || n < 1 || n > 15)
      return mal(c + " debe ser un número entero de 1 a 15, no \"" + v + "\"");
    (clave == "velocidad_perforacion" ? p.velocidadPerforacion : p.velocidadDesplazamiento) =
        static_cast<int16_t>(n);
  }
  return true;
}

std::string numeroTexto(double v);

// [brocas] diametros_mm: drill diameters in mm, separated by blanks or
// commas, each above 0 and at most kMaximaBrocaMm.
constexpr double kMaximaBrocaMm = 50;
bool tomarBrocas(Lectura& l, std::string_view valor) {
  std::vector<double> brocas;
  size_t i = 0;
  while (i < valor.size()) {
    // Separators are skipped one by one, so "1, 2" and "1,,2" both give two drills.
    if (valor[i] == ' ' || valor[i] == '\t' || valor[i] == ',') {
      ++i;
      continue;
    }
    size_t fin = valor.find_first_of(" \t,", i);
    if (fin == std::string_view::npos) fin = valor.size();
    const std::string_view t = valor.substr(i, fin - i);
    double d = 0;
    if (!leerNumero(t, d) || !(d > 0) || d > kMaximaBrocaMm) {
      l.lineaError = l.linea;
      l.causa = "diametros_mm son diámetros en mm mayores que 0 y de hasta " + numeroTexto(kMaximaBrocaMm) +
                ", separados por espacios o comas, no \"" + std::string(t.substr(0, 40)) + "\"";
      return false;
    }
    brocas.push_back(d);
    i = fin;
  }
  // A value that is blank or only commas is an error. Owning no drills is said by leaving the
  // section out, which keeps brocasMm unset.
  if (brocas.empty()) {
    l.lineaError = l.linea;
    l.causa = "diametros_mm no nombra ninguna broca";
    return false;
  }
  // unique drops only neighbouring repeats, so the sort must come first: "3 1.5, 3" becomes 1.5,
  // 3, 3 and then 1.5, 3.
  std::sort(brocas.begin(), brocas.end());
  brocas.erase(std::unique(brocas.begin(), brocas.end()), brocas.end());
  l.nuevo.brocasMm = std::move(brocas);
  return true;
}

// Called by libinih for each pair; returning 0 marks an error and, with stop on first error set,
// ends the parse. Section and key names are compared exactly, case included.
int alLeerPar(void* datos, const char* seccion, const char* nombre, const char* valor) {
  auto& l = *static_cast<Lectura*>(datos);
  auto mal = [&](const std::string& causa) {
    l.lineaError = l.linea;
    l.causa = causa;
    return 0;
  };
  const std::string clave = nombre;
  if (std::strcmp(seccion, "brocas") == 0) {
    if (clave != "diametros_mm") return mal("la clave \"" + clave + "\" no existe en [brocas] (diametros_mm)");
    if (const auto v = l.vistas.find("[brocas]"); v != l.vistas.end())
      return mal("diametros_mm ya está en la línea " + std::to_string(v->second));
    // The brackets keep this entry apart from the keys of [maquina]; the calibration writer skips
    // names that begin with "[" when it looks for that section's last key.
    l.vistas["[brocas]"] = l.linea;
    return tomarBrocas(l, valor) ? 1 : 0;
  }
  if (std::strcmp(seccion, kSeccion) != 0)
    return mal(*seccion ? "la sección [" + std::string(seccion) + "] no existe; las claves van en [maquina] (y las brocas en [brocas])"
                        : "la clave \"" + clave + "\" va antes de [maquina]");
  bool conocida = false;
  for (const char* c : kClaves) conocida = conocida || clave == c;
  if (!conocida) return mal("la clave \"" + clave + "\" no existe (" + listaClaves() + ")");
  if (const auto v = l.vistas.find(clave); v != l.vistas.end())
    return mal("la clave \"" + clave + "\" ya está en la línea " + std::to_string(v->second));
  // The line kept here serves three uses: refusing a repeated key, naming the line in the checks
  // made after the parse, and telling the calibration writer which line to replace.
  l.vistas[clave] = l.linea;
  return tomarClave(l, clave, valor) ? 1 : 0;
}

// The area must be reachable: beyond 2^24 units a unit step no longer moves
// a single-precision position.
bool areaAlcanzable(const PerfilMaquina& p) {
  if (!p.tieneArea()) return true;
  // Rounded down as in anchoUnidades, so the check sees the size the programs will use. 300 mm at
  // 40 units per mm is 12000 and passes; 20000 mm at 1000 is 20000000, above 16777216, and fails.
  const double a = std::floor(*p.anchoMm * p.unidadesPorMmX());
  const double b = std::floor(*p.altoMm * p.unidadesPorMmEnY());
  return a >= 1 && b >= 1 && a <= static_cast<double>(kLimiteUnidades) &&
         b <= static_cast<double>(kLimiteUnidades);
}

bool leerArchivo(const std::string& ruta, std::string& texto, int& numeroError) {
  ArchivoLectura f(ruta);
  if (!f.abierto()) {
    numeroError = f.errorApertura();
    return false;
  }
  texto.clear();
  char bloque[4096];
  for (;;) {
    const ssize_t n = f.leer(bloque, sizeof bloque);
    if (n < 0) {
      numeroError = errno;
      return false;
    }
    if (n == 0) return true;
    texto.append(bloque, static_cast<size_t>(n));
    // Tested after each block, so a huge file stops the loop at most one block past the limit. A
    // text of exactly kMaximoPerfil bytes still passes.
    if (texto.size() > kMaximoPerfil) {
      numeroError = EFBIG;
      return false;
    }
  }
}

std::string causaApertura(int numero) {
  return numero == kErrorNoEsArchivoNormal ? "no es un archivo normal" : causaError(numero);
}

}  // namespace perfil

// 100.7 mm at 39.37 units per mm is 3964.559, which gives 3964: rounding up would put the last
// unit outside the area.
int64_t PerfilMaquina::anchoUnidades() const {
  return anchoMm ? static_cast<int64_t>(std::floor(*anchoMm * unidadesPorMmX())) : 0;
}

int64_t PerfilMaquina::altoUnidades() const {
  return altoMm ? static_cast<int64_t>(std::floor(*altoMm * unidadesPorMmEnY())) : 0;
}

// A variable that is set but empty counts as unset, and a relative HOME is passed over like a
// relative XDG_CONFIG_HOME. VELMORA_MAQUINA is taken as it stands, relative or not.
std::string rutaPerfil(bool* nombrado) {
  if (nombrado) *nombrado = false;
  if (const char* m = std::getenv("VELMORA_MAQUINA"); m && *m) {
    if (nombrado) *nombrado = true;
    return m;
  }
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    return std::string(x) + "/velmora/maquina.ini";
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.config/velmora/maquina.ini";
  return "";
}

inline namespace perfil {

// The reader itself: `l` keeps where each key of [maquina] stood, for the
// calibration writer.
bool leerConLectura(std::string_view texto, const std::string& ruta, Lectura& l, std::string& error) {
  if (texto.size() > kMaximoPerfil) {
    error = mensajeSeguro(ruta + ": pasa de " + std::to_string(kMaximoPerfil) +
                          " bytes; un perfil de máquina es de unas pocas líneas");
    return false;
  }
  // These lines are views into `texto`, so `l.lineas` is good only while the caller keeps that
  // text. What lands in l.nuevo is copied.
  l.lineas = partirLineas(texto);
  // Set before any key is read, so even an empty file counts as a used profile.
  l.nuevo.ruta = ruta;
  // One value per line, the first error stops the parse: the line it names
  // is the line our reader last gave.
  ini_allow_multiline = false;
  // Both settings are globals of libinih rather than arguments of the call, so they are set again
  // before each parse.
  ini_stop_on_first_error = true;
  const int r = ini_parse_stream(&leerLinea, &l, &alLeerPar, &l);
  if (r != 0 || l.lineaError != 0) {
    // The line our own callbacks recorded comes first, then the one the parser returns for a line
    // it could not read. A negative result carries no line, so the last one handed out stands in.
    const int linea = l.lineaError != 0 ? l.lineaError : r > 0 ? r : l.linea;
    std::string causa = l.causa;
    if (causa.empty())
      causa = r == -2 ? "sin memoria para leerlo" : "no es una línea CLAVE = VALOR ni una [sección]";
    error = mensajeSeguro(ruta + ", línea " + std::to_string(linea) + ": " + causa);
    return false;
  }
  if (!areaAlcanzable(l.nuevo)) {
    error = mensajeSeguro(ruta + ", línea " + std::to_string(l.vistas["area_mm"]) + ": el área de " +
                          numeroTexto(*l.nuevo.anchoMm) + " x " + numeroTexto(*l.nuevo.altoMm) + " mm a " +
                          numeroTexto(l.nuevo.unidadesPorMmX()) + " x " + numeroTexto(l.nuevo.unidadesPorMmEnY()) +
                          " unidades por mm no queda entre 1 y 16777216 unidades por lado");
    return false;
  }
  const PerfilMaquina& n = l.nuevo;
  // True when just one of the two Z figures is given. With rampa = si they must come as a pair,
  // together with medios_pasos_z_por_mm; leaving both out is accepted, and then only XY ramps.
  // Without rampa = si, incomplete figures are let through.
  const bool unaZ = n.arranqueZMediosPasosS.has_value() != n.aceleracionZMediosPasosS2.has_value();
  if (n.rampa && (!(n.arranqueMediosPasosS && n.aceleracionMediosPasosS2) || unaZ ||
                  (n.arranqueZMediosPasosS && !n.mediosPasosZPorMm))) {
    error = mensajeSeguro(ruta + ", línea " + std::to_string(l.vistas["rampa"]) + ": rampa = si necesita " +
                          (unaZ || n.arranqueZMediosPasosS
                               ? std::string("para Z arranque_z_medios_pasos_s, aceleracion_z_medios_pasos_s2 y "
                                             "medios_pasos_z_por_mm")
                               : std::string("arranque_medios_pasos_s y aceleracion_medios_pasos_s2")));
    return false;
  }
  return true;
}

}  // namespace perfil

bool leerPerfilTexto(std::string_view texto, const std::string& ruta, PerfilMaquina& p,
                     std::string& error) {
  Lectura l;
  if (!leerConLectura(texto, ruta, l, error)) return false;
  // The whole profile is replaced, so keys this text does not name end up unset in `p` instead of
  // keeping earlier values.
  p = std::move(l.nuevo);
  return true;
}

bool cargarPerfil(PerfilMaquina& p, std::string& error) {
  bool nombrado = false;
  const std::string ruta = rutaPerfil(&nombrado);
  if (ruta.empty()) {
    p = PerfilMaquina{};
    return true;
  }
  std::string texto;
  int numero = 0;
  if (!leerArchivo(ruta, texto, numero)) {
    // Only a missing file at a default path means "no profile". One that exists but cannot be
    // opened is still an error, so the machine does not quietly run on default values.
    if (numero == ENOENT && !nombrado) {
      p = PerfilMaquina{};
      return true;
    }
    error = mensajeSeguro("no se puede leer el perfil de máquina " + ruta + ": " + causaApertura(numero));
    return false;
  }
  return leerPerfilTexto(texto, ruta, p, error);
}

// Tests the figures again, since a PerfilMaquina can also be filled without the reader's checks.
// The Z fields are set only when all three Z values are present; otherwise they stay as Rampa
// initialises them.
std::optional<Rampa> PerfilMaquina::rampaMovimiento(double unidad) const {
  if (!rampa || !arranqueMediosPasosS || !aceleracionMediosPasosS2) return std::nullopt;
  Rampa r{*arranqueMediosPasosS, *aceleracionMediosPasosS2, unidad};
  if (mediosPasosZPorMm && arranqueZMediosPasosS && aceleracionZMediosPasosS2) {
    r.arranqueZ = *arranqueZMediosPasosS;
    r.aceleracionZ = *aceleracionZMediosPasosS2;
  }
  return r;
}

// The path can come from the environment, so it passes through mensajeSeguro here as it does in
// the error messages.
std::string textoPerfil(const PerfilMaquina& p) {
  return "Perfil de máquina: " + (p.usado() ? mensajeSeguro(p.ruta) : std::string("ninguno"));
}

}  // namespace velmora
