// Reading and calibrating the machine profile. The file is parsed with
// Debian's libinih; its line counting comes from our own reader, so every
// refusal names the line it is about.
#include "app/perfil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ini.h>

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

#include "app/salidas.h"
#include "engine/retardo.h"
#include "import/colocacion.h"
#include "port/puerto.h"
#include "program/lector_lineas.h"

namespace velmora {
namespace {

constexpr const char* kSeccion = "maquina";
constexpr const char* kClaves[] = {"unidades_por_mm",        "unidades_por_mm_y",
                                   "medios_pasos_z_por_mm",  "area_mm",
                                   "puerto",                 "pacing_us",
                                   "velocidad_perforacion",  "velocidad_desplazamiento",
                                   "arranque_medios_pasos_s", "aceleracion_medios_pasos_s2",
                                   "arranque_z_medios_pasos_s", "aceleracion_z_medios_pasos_s2",
                                   "rampa"};
constexpr size_t kMaximoPerfil = 64 * 1024;
constexpr double kArranqueMaximo = 100000;  // half-steps per second  // bytes: a profile is a few lines

std::string listaClaves() {
  std::string t;
  for (const char* c : kClaves) t += (t.empty() ? "" : ", ") + std::string(c);
  return t;
}

// A number in the file's own notation: "." as the decimal point whatever the
// locale, nothing before or after it.
bool leerNumero(std::string_view t, double& v) {
  if (t.empty() || t.front() == '+') return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

bool leerPositivo(std::string_view t, double& v) { return leerNumero(t, v) && v > 0 && v <= 1e6; }

// Feeds libinih one line at a time and counts them, so the handler knows
// which line it is given. A line longer than libinih's buffer would be cut
// in two and both halves parsed: it is refused instead.
struct Lectura {
  std::string_view resto;
  int linea = 0;
  bool demasiadoLarga = false;
  PerfilMaquina nuevo;
  std::map<std::string, int> vistas;  // key -> its line
  int lineaError = 0;
  std::string causa;
};

char* leerLinea(char* destino, int capacidad, void* datos) {
  auto& l = *static_cast<Lectura*>(datos);
  if (l.resto.empty() || l.demasiadoLarga) return nullptr;
  const size_t fin = l.resto.find('\n');
  const size_t largo = fin == std::string_view::npos ? l.resto.size() : fin + 1;
  ++l.linea;
  // Room for the line, its CR LF and the terminating zero.
  if (largo + 1 > static_cast<size_t>(capacidad) - 2) {
    l.demasiadoLarga = true;
    l.lineaError = l.linea;
    l.causa = "la línea es demasiado larga";
    return nullptr;
  }
  std::memcpy(destino, l.resto.data(), largo);
  destino[largo] = '\0';
  l.resto.remove_prefix(largo);
  return destino;
}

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
  if (clave == "unidades_por_mm" || clave == "unidades_por_mm_y" || clave == "medios_pasos_z_por_mm") {
    if (!leerPositivo(valor, x))
      return mal(c + " debe ser un número positivo (con punto decimal), no \"" + v + "\"");
    (clave == "unidades_por_mm" ? p.unidadesPorMm
     : clave == "unidades_por_mm_y" ? p.unidadesPorMmY
                                     : p.mediosPasosZPorMm) = x;
  } else if (clave == "area_mm") {
    const size_t por = valor.find('x');
    double a = 0, b = 0;
    if (por == std::string_view::npos || !leerPositivo(valor.substr(0, por), a) ||
        !leerPositivo(valor.substr(por + 1), b))
      return mal("area_mm es ANCHOxALTO en mm, como 300x200, no \"" + v + "\"");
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
    if (v != "si" && v != "no") return mal("rampa es si o no, no \"" + v + "\"");
    p.rampa = v == "si";
  } else if (clave == "pacing_us") {
    if (!leerUnidadRetardo(v.c_str(), x) || !leerNumero(valor, x))
      return mal("pacing_us debe ser un número de microsegundos de 0 a 1000000, no \"" + v + "\"");
    p.unidadUs = x;
  } else {
    int n = 0;
    const auto r = std::from_chars(valor.data(), valor.data() + valor.size(), n);
    if (r.ec != std::errc() || r.ptr != valor.data() + valor.size() || n < 1 || n > 15)
      return mal(c + " debe ser un número entero de 1 a 15, no \"" + v + "\"");
    (clave == "velocidad_perforacion" ? p.velocidadPerforacion : p.velocidadDesplazamiento) =
        static_cast<int16_t>(n);
  }
  return true;
}

int alLeerPar(void* datos, const char* seccion, const char* nombre, const char* valor) {
  auto& l = *static_cast<Lectura*>(datos);
  auto mal = [&](const std::string& causa) {
    l.lineaError = l.linea;
    l.causa = causa;
    return 0;
  };
  const std::string clave = nombre;
  if (std::strcmp(seccion, kSeccion) != 0)
    return mal(*seccion ? "la sección [" + std::string(seccion) + "] no existe; las claves van en [maquina]"
                        : "la clave \"" + clave + "\" va antes de [maquina]");
  bool conocida = false;
  for (const char* c : kClaves) conocida = conocida || clave == c;
  if (!conocida) return mal("la clave \"" + clave + "\" no existe (" + listaClaves() + ")");
  if (const auto v = l.vistas.find(clave); v != l.vistas.end())
    return mal("la clave \"" + clave + "\" ya está en la línea " + std::to_string(v->second));
  l.vistas[clave] = l.linea;
  return tomarClave(l, clave, valor) ? 1 : 0;
}

// The area must be reachable: beyond 2^24 units a unit step no longer moves
// a single-precision position.
bool areaAlcanzable(const PerfilMaquina& p) {
  if (!p.tieneArea()) return true;
  const double a = std::floor(*p.anchoMm * p.unidadesPorMmX());
  const double b = std::floor(*p.altoMm * p.unidadesPorMmEnY());
  return a >= 1 && b >= 1 && a <= static_cast<double>(kLimiteUnidades) &&
         b <= static_cast<double>(kLimiteUnidades);
}

std::string numeroTexto(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6g", v);
  return t;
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
    if (texto.size() > kMaximoPerfil) {
      numeroError = EFBIG;
      return false;
    }
  }
}

std::string causaApertura(int numero) {
  return numero == kErrorNoEsArchivoNormal ? "no es un archivo normal" : causaError(numero);
}

}  // namespace

int64_t PerfilMaquina::anchoUnidades() const {
  return anchoMm ? static_cast<int64_t>(std::floor(*anchoMm * unidadesPorMmX())) : 0;
}

int64_t PerfilMaquina::altoUnidades() const {
  return altoMm ? static_cast<int64_t>(std::floor(*altoMm * unidadesPorMmEnY())) : 0;
}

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

bool leerPerfilTexto(std::string_view texto, const std::string& ruta, PerfilMaquina& p,
                     std::string& error) {
  Lectura l;
  l.resto = texto;
  l.nuevo.ruta = ruta;
  // One value per line, the first error stops the parse: the line it names
  // is the line our reader last gave.
  ini_allow_multiline = false;
  ini_stop_on_first_error = true;
  const int r = ini_parse_stream(&leerLinea, &l, &alLeerPar, &l);
  if (r != 0 || l.lineaError != 0) {
    const int linea = l.lineaError != 0 ? l.lineaError : r > 0 ? r : l.linea;
    std::string causa = l.causa;
    if (causa.empty())
      causa = r == -2 ? "sin memoria para leerlo" : "no es una línea CLAVE = VALOR ni una [sección]";
    error = ruta + ", línea " + std::to_string(linea) + ": " + causa;
    return false;
  }
  if (!areaAlcanzable(l.nuevo)) {
    error = ruta + ", línea " + std::to_string(l.vistas["area_mm"]) + ": el área de " +
            numeroTexto(*l.nuevo.anchoMm) + " x " + numeroTexto(*l.nuevo.altoMm) + " mm a " +
            numeroTexto(l.nuevo.unidadesPorMmX()) + " x " + numeroTexto(l.nuevo.unidadesPorMmEnY()) +
            " unidades por mm no queda entre 1 y 16777216 unidades por lado";
    return false;
  }
  const PerfilMaquina& n = l.nuevo;
  const bool unaZ = n.arranqueZMediosPasosS.has_value() != n.aceleracionZMediosPasosS2.has_value();
  if (n.rampa && (!(n.arranqueMediosPasosS && n.aceleracionMediosPasosS2) || unaZ ||
                  (n.arranqueZMediosPasosS && !n.mediosPasosZPorMm))) {
    error = ruta + ", línea " + std::to_string(l.vistas["rampa"]) + ": rampa = si necesita " +
            (unaZ || n.arranqueZMediosPasosS
                 ? std::string("para Z arranque_z_medios_pasos_s, aceleracion_z_medios_pasos_s2 y "
                               "medios_pasos_z_por_mm")
                 : std::string("arranque_medios_pasos_s y aceleracion_medios_pasos_s2"));
    return false;
  }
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
    if (numero == ENOENT && !nombrado) {
      p = PerfilMaquina{};
      return true;
    }
    error = "no se puede leer el perfil de máquina " + ruta + ": " + causaApertura(numero);
    return false;
  }
  return leerPerfilTexto(texto, ruta, p, error);
}

std::optional<Rampa> PerfilMaquina::rampaMovimiento(double unidad) const {
  if (!rampa || !arranqueMediosPasosS || !aceleracionMediosPasosS2) return std::nullopt;
  Rampa r{*arranqueMediosPasosS, *aceleracionMediosPasosS2, unidad};
  if (mediosPasosZPorMm && arranqueZMediosPasosS && aceleracionZMediosPasosS2) {
    r.arranqueZ = *arranqueZMediosPasosS;
    r.aceleracionZ = *aceleracionZMediosPasosS2;
  }
  return r;
}

std::string textoPerfil(const PerfilMaquina& p) {
  return "Perfil de máquina: " + (p.usado() ? p.ruta : std::string("ninguno"));
}

double ladoCalibracionMm(const PerfilMaquina& p) {
  if (!p.tieneArea()) return kLadoCalibracionMm;
  return std::min(kLadoCalibracionMm, std::floor(std::min(*p.anchoMm, *p.altoMm)));
}

std::string programaCalibracion(const PerfilMaquina& p) {
  const double lado = ladoCalibracionMm(p);
  // Rounded down, so the square stays inside the area it was made to fit.
  const long long x = static_cast<long long>(std::floor(lado * p.unidadesPorMmX()));
  const long long y = static_cast<long long>(std::floor(lado * p.unidadesPorMmEnY()));
  char t[256];
  std::snprintf(t, sizeof t,
                "PU0,0;\r\nPD%lld,0;\r\nPD%lld,%lld;\r\nPD0,%lld;\r\nPD0,0;\r\n"
                "PU0,0;\r\nSP\r\n",
                x, x, y, y);
  return t;
}

namespace {

// The profile's lines, each with its own line end, so that the ones we do
// not change are written back byte for byte.
std::vector<std::string> partirLineas(const std::string& texto) {
  std::vector<std::string> lineas;
  size_t i = 0;
  while (i < texto.size()) {
    const size_t fin = texto.find('\n', i);
    const size_t largo = fin == std::string::npos ? texto.size() - i : fin + 1 - i;
    lineas.push_back(texto.substr(i, largo));
    i += largo;
  }
  return lineas;
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

// The key of a "clave = valor" line, "" for any other line.
std::string_view claveDe(std::string_view linea) {
  const std::string_view s = recortar(linea);
  if (s.empty() || s.front() == ';' || s.front() == '#' || s.front() == '[') return {};
  const size_t igual = s.find_first_of("=:");
  return igual == std::string_view::npos ? std::string_view{} : recortar(s.substr(0, igual));
}

// Sets `clave` in the [maquina] section: its line replaced, or a new line
// after the section's last key (a new section at the end when there is none).
void fijarClave(std::vector<std::string>& lineas, const std::string& clave, const std::string& valor,
                const std::string& finLinea) {
  const std::string nueva = clave + " = " + valor;
  bool enSeccion = false;
  size_t ultima = std::string::npos;  // the section's header or its last key
  for (size_t i = 0; i < lineas.size(); ++i) {
    const std::string_view s = recortar(lineas[i]);
    if (!s.empty() && s.front() == '[') {
      enSeccion = s == "[maquina]";
      if (enSeccion) ultima = i;
      continue;
    }
    if (!enSeccion) continue;
    const std::string_view k = claveDe(lineas[i]);
    if (k.empty()) continue;
    ultima = i;
    if (k == clave) {
      const std::string& l = lineas[i];
      const bool crlf = l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0;
      // The line's own comment after the value (" ; ...") stays.
      std::string nota;
      const size_t igual = l.find_first_of("=:");
      for (size_t j = igual; j != std::string::npos && j + 1 < l.size(); ++j)
        if ((l[j] == ' ' || l[j] == '\t') && l[j + 1] == ';') {
          nota = std::string(recortar(std::string_view(l).substr(j)));
          break;
        }
      lineas[i] = nueva + (nota.empty() ? "" : " " + nota) + (l.back() == '\n' ? (crlf ? "\r\n" : "\n") : "");
      return;
    }
  }
  if (ultima == std::string::npos) {
    if (!lineas.empty() && lineas.back().back() != '\n') lineas.back() += finLinea;
    lineas.push_back("[maquina]" + finLinea);
    ultima = lineas.size() - 1;
  }
  if (lineas[ultima].back() != '\n') lineas[ultima] += finLinea;
  lineas.insert(lineas.begin() + static_cast<std::ptrdiff_t>(ultima) + 1, nueva + finLinea);
}

bool crearCarpetas(const std::string& ruta) {
  for (size_t i = 1; i < ruta.size(); ++i) {
    if (ruta[i] != '/') continue;
    const std::string parte = ruta.substr(0, i);
    if (mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes `texto` to `ruta` through a temporary file beside it and a rename:
// the old profile stays whole until the new one is on disk. A link is
// followed, so the file it names is the one replaced.
bool reemplazarArchivo(const std::string& ruta, const std::string& texto, std::string& error) {
  std::string destino = ruta;
  if (char* real = realpath(ruta.c_str(), nullptr)) {
    destino = real;
    std::free(real);
  }
  const size_t barra = destino.find_last_of('/');
  if (barra != std::string::npos && barra > 0 && !crearCarpetas(destino.substr(0, barra + 1))) {
    error = "no se puede crear la carpeta de " + destino + ": " + causaError(errno);
    return false;
  }
  struct stat antes {};
  const bool existia = stat(destino.c_str(), &antes) == 0;
  std::string temporal = destino + ".XXXXXX";
  const int fd = mkstemp(temporal.data());
  if (fd < 0) {
    error = "no se puede escribir " + destino + ": " + causaError(errno);
    return false;
  }
  bool bien = true;
  size_t hecho = 0;
  while (bien && hecho < texto.size()) {
    const ssize_t n = write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    bien = n > 0;
    if (bien) hecho += static_cast<size_t>(n);
  }
  mode_t modo = 0;
  if (existia) {
    modo = antes.st_mode & 07777;
  } else {
    const mode_t mascara = umask(0);
    umask(mascara);
    modo = 0666 & ~mascara;
  }
  bien = bien && fchmod(fd, modo) == 0 && fsync(fd) == 0;
  const int errorEscritura = errno;
  bien = close(fd) == 0 && bien;
  if (!bien || rename(temporal.c_str(), destino.c_str()) != 0) {
    const int e = bien ? errno : errorEscritura;
    unlink(temporal.c_str());
    error = "no se puede escribir " + destino + ": " + causaError(e);
    return false;
  }
  return true;
}

}  // namespace

int calibrarPerfil(const PerfilMaquina& p, double medidoX, double medidoY, std::string& informe,
                   std::string& error) {
  const double lado = ladoCalibracionMm(p);
  if (!(lado >= 1)) {
    error = "el área del perfil no deja sitio para un cuadrado de 1 mm";
    return kSalidaAjuste;
  }
  // The square's sides were lado x units per mm, rounded down: what was
  // drawn in units, over what was measured in mm, is the machine's scale.
  const double unidadesX = std::floor(lado * p.unidadesPorMmX());
  const double unidadesY = std::floor(lado * p.unidadesPorMmEnY());
  for (double m : {medidoX, medidoY}) {
    // A measure off by more than a factor of 2 is a slip (cm for mm, the
    // other side's length), not a machine that is that far out.
    if (!(m >= lado / 2 && m <= lado * 2)) {
      error = "una medida de " + numeroTexto(m) + " mm no puede ser la de un lado de " +
              numeroTexto(lado) + " mm: mida en mm, de " + numeroTexto(lado / 2) + " a " +
              numeroTexto(lado * 2);
      return kSalidaUso;
    }
  }
  const std::string nuevoX = numeroTexto(unidadesX / medidoX);
  const std::string nuevoY = numeroTexto(unidadesY / medidoY);

  const std::string ruta = p.usado() ? p.ruta : rutaPerfil();
  if (ruta.empty()) {
    error = "no hay dónde guardar el perfil: ni VELMORA_MAQUINA, ni XDG_CONFIG_HOME, ni HOME";
    return kSalidaEscritura;
  }
  std::string texto;
  int numero = 0;
  if (!leerArchivo(ruta, texto, numero) && numero != ENOENT) {
    error = "no se puede leer el perfil de máquina " + ruta + ": " + causaApertura(numero);
    return kSalidaAjuste;
  }
  std::vector<std::string> lineas = partirLineas(texto);
  const std::string finLinea = texto.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  fijarClave(lineas, "unidades_por_mm", nuevoX, finLinea);
  fijarClave(lineas, "unidades_por_mm_y", nuevoY, finLinea);
  std::string nuevo;
  for (const std::string& l : lineas) nuevo += l;

  // What is written must read back as a good profile.
  PerfilMaquina comprobado;
  if (!leerPerfilTexto(nuevo, ruta, comprobado, error)) return kSalidaAjuste;
  if (!reemplazarArchivo(ruta, nuevo, error)) return kSalidaEscritura;

  informe = "Cuadrado de " + numeroTexto(lado) + " mm: " + numeroTexto(unidadesX) + " x " +
            numeroTexto(unidadesY) + " unidades, medido " + numeroTexto(medidoX) + " x " +
            numeroTexto(medidoY) + " mm\n" + "unidades_por_mm: " + numeroTexto(p.unidadesPorMmX()) +
            " -> " + nuevoX + "\n" + "unidades_por_mm_y: " + numeroTexto(p.unidadesPorMmEnY()) +
            " -> " + nuevoY + "\n" + "Escrito: " + ruta + "\n";
  return kSalidaBien;
}

}  // namespace velmora
