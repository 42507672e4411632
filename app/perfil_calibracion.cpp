// Calibrating the machine profile: the calibration square's program, and the
// new units per mm from its measured sides written into the profile's file,
// every other line kept.
#include "app/perfil.h"

#include <sys/stat.h>

#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/perfil_interno.h"
#include "app/salidas.h"
#include "engine/conjunto_salida.h"
#include "engine/textos_sistema.h"

namespace velmora {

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

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a line is a [maquina] header, as the reader reads it: the line
// alone, then a key, through the same parser; the key lands in [maquina]
// only after such a header. Each line stands by itself (no line runs on).
// Only the first line may begin with a BOM: any other is tried as the
// second.
bool esCabeceraMaquina(std::string_view linea, bool primera) {
  std::string prueba = primera ? "" : "\n";
  prueba += linea;
  prueba += "\nunidades_por_mm = 1\n";
  Lectura l;
  l.lineas = partirLineas(prueba);
  ini_allow_multiline = false;
  ini_stop_on_first_error = true;
  ini_parse_stream(&leerLinea, &l, &alLeerPar, &l);
  const auto v = l.vistas.find("unidades_por_mm");
  return v != l.vistas.end() && v->second == (primera ? 2 : 3);
}

// The profile's lines, each with its own end, so that the ones we do not
// change are written back byte for byte.
struct LineasPerfil {
  std::vector<std::string> lineas;  // each with its end
  std::string fin;                  // the end a new line gets: the file's own

  explicit LineasPerfil(std::string_view texto) {
    fin = "\n";
    for (const LineaPerfil& l : partirLineas(texto)) {
      lineas.emplace_back(std::string(l.texto) + std::string(l.fin));
      if (!l.fin.empty() && fin == "\n" && l.fin != "\n") fin = std::string(l.fin);
    }
  }
  std::string unido() const {
    std::string t;
    for (const std::string& l : lineas) t += l;
    return t;
  }
  void asegurarFin(size_t i) {
    if (lineas[i].empty() || (lineas[i].back() != '\n' && lineas[i].back() != '\r')) lineas[i] += fin;
  }
};

// Sets `clave` in [maquina], where the reader found the section's keys
// (`l`, from reading this very text): its own line replaced, its comment
// after the value kept; or a new line after the section's last key, after
// its header when it has none, or a new section at the end.
void fijarClave(LineasPerfil& t, Lectura& l, const std::string& clave, const std::string& valor) {
  const std::string nueva = clave + " = " + valor;
  if (const auto v = l.vistas.find(clave); v != l.vistas.end()) {
    const size_t i = static_cast<size_t>(v->second - 1);
    const LineaPerfil original = partirLineas(t.lineas[i]).front();
    // The line's own comment after the value (" ; ..."), as the reader
    // takes it: a ';' after a blank.
    std::string nota;
    const std::string_view x = original.texto;
    for (size_t j = x.find_first_of("=:"); j != std::string_view::npos && j + 1 < x.size(); ++j)
      if ((x[j] == ' ' || x[j] == '\t') && x[j + 1] == ';') {
        nota = " " + std::string(recortar(x.substr(j)));
        break;
      }
    t.lineas[i] = nueva + nota + std::string(original.fin);
    return;
  }
  // The keys of [maquina] only: other sections' entries are named "[...]".
  int ultima = 0;
  for (const auto& [k, linea] : l.vistas)
    if (!k.starts_with('[')) ultima = std::max(ultima, linea);
  if (ultima == 0)
    for (size_t i = 0; i < t.lineas.size() && ultima == 0; ++i)
      if (esCabeceraMaquina(partirLineas(t.lineas[i]).front().texto, i == 0)) ultima = static_cast<int>(i) + 1;
  if (ultima == 0) {
    if (!t.lineas.empty()) t.asegurarFin(t.lineas.size() - 1);
    t.lineas.push_back("[maquina]" + t.fin);
    ultima = static_cast<int>(t.lineas.size());
  }
  t.asegurarFin(static_cast<size_t>(ultima - 1));
  t.lineas.insert(t.lineas.begin() + ultima, nueva + t.fin);
  // The lines after it moved down by one.
  for (auto& [k, linea] : l.vistas)
    if (linea > ultima) ++linea;
  l.vistas[clave] = ultima + 1;
}

bool crearCarpetas(const std::string& ruta) {
  for (size_t i = 1; i < ruta.size(); ++i) {
    if (ruta[i] != '/') continue;
    const std::string parte = ruta.substr(0, i);
    if (mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) return false;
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
  // The file as it is now, read as every program reads it.
  std::string texto;
  int numero = 0;
  if (!leerArchivo(ruta, texto, numero) && numero != ENOENT) {
    error = mensajeSeguro("no se puede leer el perfil de máquina " + ruta + ": " + causaApertura(numero));
    return kSalidaAjuste;
  }
  Lectura leida;
  if (!leerConLectura(texto, ruta, leida, error)) return kSalidaAjuste;
  LineasPerfil t(texto);
  fijarClave(t, leida, "unidades_por_mm", nuevoX);
  fijarClave(t, leida, "unidades_por_mm_y", nuevoY);
  const std::string nuevo = t.unido();

  // What is written is what reads back, by the same reader and its limit,
  // as a good profile with the new values.
  PerfilMaquina comprobado;
  if (nuevo.size() > kMaximoPerfil) {
    error = mensajeSeguro(ruta + ": con las nuevas claves pasaría de " + std::to_string(kMaximoPerfil) +
                          " bytes; un perfil de máquina es de unas pocas líneas");
    return kSalidaAjuste;
  }
  if (!leerPerfilTexto(nuevo, ruta, comprobado, error)) return kSalidaAjuste;
  double x = 0, y = 0;
  if (!leerNumero(nuevoX, x) || !leerNumero(nuevoY, y) || comprobado.unidadesPorMm != x ||
      comprobado.unidadesPorMmY != y) {
    error = mensajeSeguro(ruta + ": las nuevas unidades por mm no se leen de vuelta como se escribieron");
    return kSalidaAjuste;
  }

  const size_t barra = ruta.find_last_of('/');
  if (barra != std::string::npos && barra > 0 && !crearCarpetas(ruta.substr(0, barra + 1))) {
    error = mensajeSeguro("no se puede crear la carpeta de " + ruta + ": " + textoErrno(errno, Operacion::Escribir));
    return kSalidaEscritura;
  }
  // Through the one output routine: a read-only profile, a link someone
  // else planted or anything but a regular file is refused. The file must
  // still be the one just read.
  ConjuntoSalida salida;
  std::string otraVez;
  if (!salida.agregar(ruta, error)) {
    error = mensajeSeguro(error);
    return kSalidaEscritura;
  }
  if (!leerArchivo(ruta, otraVez, numero) && numero != ENOENT) otraVez = "\x01";
  if (otraVez != texto) {
    error = mensajeSeguro("no se puede escribir " + ruta + ": el perfil cambió mientras se calibraba; vuelva a intentarlo");
    return kSalidaEscritura;
  }
  if (!salida.escribir(0, {}, nuevo, error) || !salida.confirmar({}, error)) {
    error = mensajeSeguro(error);
    return kSalidaEscritura;
  }

  informe = "Cuadrado de " + numeroTexto(lado) + " mm: " + numeroTexto(unidadesX) + " x " +
            numeroTexto(unidadesY) + " unidades, medido " + numeroTexto(medidoX) + " x " +
            numeroTexto(medidoY) + " mm\n" + "unidades_por_mm: " + numeroTexto(p.unidadesPorMmX()) +
            " -> " + nuevoX + "\n" + "unidades_por_mm_y: " + numeroTexto(p.unidadesPorMmEnY()) +
            " -> " + nuevoY + "\n" + "Escrito: " + mensajeSeguro(ruta) + "\n";
  return kSalidaBien;
}

}  // namespace velmora
