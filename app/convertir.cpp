// Converting a drawing file into program files: the input is never written
// over, and an output appears whole or not at all (temporary file, rename).
#include "app/convertir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/conjunto_salida.h"
#include "app/entradas.h"
#include "app/opciones.h"
#include "app/opciones_importacion.h"
#include "engine/ajustes_iniciales.h"
#include "engine/herramientas.h"
#include "engine/modelos_memoria.h"
#include "engine/retardo.h"
#include "engine/textos_sistema.h"
#include "engine/tiempo_maquina.h"
#include "program/lector_lineas.h"
#include "program/programa.h"

namespace velmora {
namespace {

std::string sinExtensionCnc(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  const size_t punto = ruta.find_last_of('.');
  if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return ruta;
  return ruta.substr(0, punto);
}

bool terminaEnCnc(const std::string& ruta) {
  if (ruta.size() < 4) return false;
  std::string e = ruta.substr(ruta.size() - 4);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".cnc";
}

std::string carpetaDe(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string nombreDe(const std::string& ruta) {
  const size_t barra = ruta.find_last_of('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

// The output's name as the parts' first line names it: no comma (the line
// must stay a comment) and no control byte.
std::string nombreMarca(const std::string& salida) {
  std::string n = nombreDe(salida);
  for (char& c : n)
    if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return n;
}

// The first line of part k of n, with its line end.
std::string lineaMarca(const std::string& salida, size_t k, size_t n) {
  return marcaParte(nombreMarca(salida), k, n) + "\r\n";
}

// Whether a file's first line marks it as a part of a conversion to `salida`.
bool esParteDe(const std::string& ruta, const std::string& salida) {
  const int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char b[512];
  ssize_t n = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, b, sizeof b);
  close(fd);
  const std::string esperado = prefijoMarcaParte(nombreMarca(salida));
  return n > 0 && std::string_view(b, static_cast<size_t>(n)).starts_with(esperado);
}

// The NAME-k.cnc files already beside the output, by k.
std::vector<std::pair<long, std::string>> partesPresentes(const std::string& base) {
  std::vector<std::pair<long, std::string>> r;
  const std::string carpeta = carpetaDe(base), prefijo = nombreDe(base) + "-";
  DIR* d = opendir(carpeta.c_str());
  if (d == nullptr) return r;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (!n.starts_with(prefijo) || !n.ends_with(".cnc")) continue;
    const std::string_view cifras = n.substr(prefijo.size(), n.size() - prefijo.size() - 4);
    if (cifras.empty() || cifras.size() > 6 || cifras[0] == '0' ||
        !std::all_of(cifras.begin(), cifras.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    r.emplace_back(std::stol(std::string(cifras)), (carpeta == "." && base.find('/') == std::string::npos)
                                                       ? std::string(n)
                                                       : carpeta + "/" + std::string(n));
  }
  closedir(d);
  std::sort(r.begin(), r.end());
  return r;
}

// The tool changes beside the estimate: the operator's time at each is not
// machine time.
std::string textoCambios(size_t n) {
  if (n == 0) return {};
  return n == 1 ? ", más 1 cambio de herramienta" : ", más " + std::to_string(n) + " cambios de herramienta";
}

std::string textoTiempo(double s) {
  char b[96];
  if (s >= 60) {
    // Minutes and seconds counted in doubles: a set of parts can add up to
    // more seconds than an int holds.
    const double entero = std::floor(s);
    std::snprintf(b, sizeof b, "%.1f s (%.0f min %02.0f s)", s, std::floor(entero / 60), std::fmod(entero, 60));
  } else {
    std::snprintf(b, sizeof b, "%.1f s", s);
  }
  return b;
}

}  // namespace

bool analizarOpcionesConvertir(const std::vector<std::string>& args, LineaConvertir& l,
                               std::string& error, std::string& ayuda) {
  auto app = crearLineaOrdenes(
      "velmora-convert",
      "Uso: velmora-convert ENTRADA [-o SALIDA.cnc] [OPCIONES]\n"
      "Convierte un dibujo SVG o SVGZ, HPGL, un archivo de taladros Excellon, G-code\n"
      "o un programa .cnc en un programa de trazado ordenado para la máquina.\n"
      "Sin -o escribe ENTRADA con la extensión .cnc; -o - escribe en la salida estándar.\n",
      textoSalidas({kSalidaBien, kSalidaUso, kSalidaArchivo, kSalidaAjuste, kSalidaEscritura, kSalidaDibujo,
                    kSalidaNoCabe, kSalidaSobreEntrada, kSalidaInterrumpida}));
  // The profile's scale and area are the defaults the command line overrides.
  if (cargarPerfil(l.op.perfil, l.errorPerfil)) aplicarPerfil(l.op.perfil, l.op.importacion);
  app->add_option("ENTRADA", l.op.entrada);
  agregarOpcionValor(*app, "-o,--output", "SALIDA", "el programa que se escribe (- para la salida estándar)",
                     [&l](const std::string& v) { l.op.salida = v; });
  agregarOpcionesImportacion(*app, l.op.importacion);
  app->add_flag("--version", l.version, kDescripcionVersion);
  app->add_flag("-h,--help", l.ayuda, "esta ayuda");
  ayuda = textoAyuda(*app);
  if (!analizarLineaOrdenes(*app, args, error)) return false;
  if (l.ayuda || l.version) return true;
  if (l.op.entrada.empty()) {
    error = "falta el archivo ENTRADA";
    return false;
  }
  return comprobarOpcionesImportacion(l.op.importacion, error);
}

namespace {

// The lines of a program file's text as a load into the window's list holds
// them.
std::vector<std::string> lineasCargadas(const std::string& texto) {
  MaquinaMemoria b;
  FuenteTexto fuente(texto);
  CargarDesde(b.m, fuente);
  return b.lista.lineas();
}

}  // namespace

// One budget of passes made one by one for all the parts, spent in their
// order. Each part starts from the machine at rest, so the parts are first
// counted side by side, each with an equal share of the budget: together no
// more than the whole, however many cores there are. Then, in order, a
// part's count stands where it had the very budget it has now, or where it
// was exact and made fewer passes than it has now: with that budget it would
// never have reached the limit, so it would have made the same passes. Any
// other part is counted again with what is left, so the result is the same
// as counting the parts one after another, and at worst it takes about
// twice as long.
TiempoEstimado estimarTiempo(const std::vector<std::string>& textos, int64_t pasadasExactas,
                             const std::optional<Rampa>& rampa) {
  AjustesMemoria ajustes;
  ajustes.conRampa = rampa;
  struct EstimacionPrevia {
    EstimacionCuentas cuentas;
    int64_t presupuesto;
  };
  std::vector<std::optional<EstimacionPrevia>> aLaVez(textos.size());
  const size_t hilos = std::min<size_t>(textos.size(), std::max(1u, std::thread::hardware_concurrency()));
  if (hilos > 1) {
    const int64_t partes = static_cast<int64_t>(textos.size());
    const int64_t parte = std::max<int64_t>(0, pasadasExactas) / partes;
    std::atomic<size_t> siguiente{0};
    auto contarPartes = [&] {
      for (size_t k; !interrupcionPedida() && (k = siguiente.fetch_add(1)) < textos.size();) {
        try {
          aLaVez[k] =
              EstimacionPrevia{EstimarCuentas(lineasCargadas(textos[k]), EstadoMaquina{}, ajustes, parte), parte};
        } catch (...) {  // counted again below, in order, where a failure is reported as always
        }
      }
    };
    std::vector<std::thread> trabajadores;
    trabajadores.reserve(hilos - 1);  // so that only a thread's start can fail below
    try {
      for (size_t h = 1; h < hilos; ++h) trabajadores.emplace_back(contarPartes);
    } catch (const std::system_error&) {  // fewer threads: this one counts too
    }
    contarPartes();
    for (std::thread& t : trabajadores) t.join();
  }
  TiempoEstimado t;
  t.conRampa = rampa.has_value();
  int64_t resto = std::max<int64_t>(0, pasadasExactas);
  // A stop asked meanwhile ends the count: the conversion ends there.
  for (size_t k = 0; k < textos.size() && !interrupcionPedida(); ++k) {
    const std::optional<EstimacionPrevia>& previa = aLaVez[k];
    const bool vale = previa && (previa->presupuesto == resto ||
                                 (!previa->cuentas.porEnsayo && previa->cuentas.exacta &&
                                  previa->cuentas.pasadasHechas < resto));
    const EstimacionCuentas c =
        vale ? previa->cuentas : EstimarCuentas(lineasCargadas(textos[k]), EstadoMaquina{}, ajustes, resto);
    resto = std::max<int64_t>(0, resto - c.pasadasHechas);
    t.exacto = t.exacto && c.exacta;
    t.segundos += tiempoCuentasS(c.cuentas, kPerforacionInicial, kDesplazamientoInicial, kUnidadRetardoPorDefectoUs);
  }
  return t;
}

std::string textoTiempoEstimado(const TiempoEstimado& t, size_t cambios) {
  std::string r = "Tiempo de máquina estimado: " + std::string(t.exacto ? "" : "unos ") + textoTiempo(t.segundos) +
                  " (escala 1, profundidad 100, velocidades 6 y 8" +
                  (t.conRampa ? ", con la rampa del perfil" : "") + ")" + textoCambios(cambios) + "\n";
  if (!t.exacto)
    r += "Aviso: el tiempo es aproximado: el programa es demasiado largo para contar una a una todas sus "
         "pasadas\n";
  return r;
}

double estimarTiempoS(const std::string& programa) { return estimarTiempo({programa}).segundos; }

namespace {

// The summary on its stream: one that does not take it (a full device) is
// a failure, not a success nobody hears of.
int decirResumen(const std::string& resumen, std::FILE* f) {
  if (std::fputs(resumen.c_str(), f) < 0 || std::fflush(f) != 0 || std::ferror(f)) return kSalidaEscritura;
  return kSalidaBien;
}

}  // namespace

int ejecutarConversion(const OpcionesConvertir& op, std::FILE* errores, std::FILE* salidaEstandar) {
  auto fallo = [&](int estado, const std::string& texto) {
    std::fprintf(errores, "velmora-convert: %s\n", mensajeSeguro(texto).c_str());
    return estado;
  };
  std::string datos, error;
  if (!leerArchivoEntero(op.entrada, datos, error))
    return fallo(kSalidaArchivo, "no se puede leer " + op.entrada + ": " + error);

  const bool aSalidaEstandar = op.salida == "-";
  std::string salida = op.salida;
  if (salida.empty()) {
    if (terminaEnCnc(op.entrada))
      return fallo(kSalidaSobreEntrada, op.entrada +
                                            " ya termina en .cnc: nombre la salida con -o para no "
                                            "escribir sobre la entrada");
    salida = sinExtensionCnc(op.entrada) + ".cnc";
  }

  Conversion c;
  try {
    c = Convertir(datos, op.entrada, op.importacion);
  } catch (const ErrorImportacion& e) {
    if (e.tipo() == ErrorImportacion::Tipo::Interrumpida) return fallo(kSalidaInterrumpida, "interrumpido");
    return fallo(e.tipo() == ErrorImportacion::Tipo::NoCabe   ? kSalidaNoCabe
                 : e.tipo() == ErrorImportacion::Tipo::Opcion ? kSalidaUso
                                                              : kSalidaDibujo,
                 op.entrada + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return fallo(kSalidaDibujo, op.entrada + ": sin memoria para el dibujo");
  }

  const size_t partes = c.programa.partes.size();
  if (aSalidaEstandar) {
    if (partes > 1)
      return fallo(kSalidaUso, "el programa pasa de " + std::to_string(kLineasMaximas) + " líneas y va en " + std::to_string(partes) +
                                   " partes: nombre la salida con -o");
    if (std::fwrite(c.programa.partes[0].data(), 1, c.programa.partes[0].size(), salidaEstandar) !=
            c.programa.partes[0].size() ||
        std::fflush(salidaEstandar) != 0)
      return fallo(kSalidaEscritura,
                   "no se puede escribir la salida estándar: " + textoErrno(errno, Operacion::Escribir));
    const TiempoEstimado tiempo =
        estimarTiempo({c.programa.partes[0]}, kPasadasEstimacion, op.perfil.rampaMovimiento(kUnidadRetardoPorDefectoUs));
    if (interrupcionPedida()) return fallo(kSalidaInterrumpida, "interrumpido");
    std::string resumen = textoPerfil(op.perfil) + "\n" + resumenConversion(c);
    resumen += textoTiempoEstimado(tiempo, c.programa.pausas.size());
    return decirResumen(resumen, errores);
  }

  std::vector<std::string> nombres;
  const std::string base = terminaEnCnc(salida) ? salida.substr(0, salida.size() - 4) : salida;
  if (partes == 1) {
    nombres.push_back(salida);
  } else {
    for (size_t k = 0; k < partes; ++k) nombres.push_back(base + "-" + std::to_string(k + 1) + ".cnc");
  }
  for (const std::string& n : nombres)
    if (entradaPisada(n, {op.entrada}))
      return fallo(kSalidaSobreEntrada, "la salida " + n + " es la propia entrada");

  // Parts already beside the output: those of an earlier conversion to the
  // same name beyond the new count are removed with the new set; any other
  // file of a part's name is never touched, and a new part that would
  // replace one is refused.
  std::vector<std::string> sobrantes, ajenos;
  for (const auto& [k, ruta] : partesPresentes(base)) {
    const bool reemplazada = partes > 1 && static_cast<size_t>(k) <= partes;
    const bool nuestra = !entradaPisada(ruta, {op.entrada}) && esParteDe(ruta, salida);
    if (reemplazada && !nuestra)
      return fallo(kSalidaEscritura, "no se puede escribir " + ruta +
                                         ": ya existe y no es una parte de una conversión a " +
                                         nombreMarca(salida) + "; no se reemplaza");
    if (reemplazada) continue;
    (nuestra ? sobrantes : ajenos).push_back(ruta);
  }

  // Every part is written whole and flushed before any takes its name.
  ConjuntoSalida conjunto(&banderaInterrupcion());
  for (const std::string& n : nombres)
    if (!conjunto.agregar(n, error)) return fallo(kSalidaEscritura, error);
  for (size_t k = 0; k < partes; ++k) {
    if (interrupcionPedida()) return fallo(kSalidaInterrumpida, "interrumpido");
    const std::string marca = partes > 1 ? lineaMarca(salida, k + 1, partes) : std::string();
    if (!conjunto.escribir(k, marca, c.programa.partes[k], error)) return fallo(kSalidaEscritura, error);
  }
  if (!conjunto.confirmar(sobrantes, error))
    return fallo(interrupcionPedida() ? kSalidaInterrumpida : kSalidaEscritura, error);

  std::vector<std::string> textos;
  for (size_t k = 0; k < partes; ++k)
    textos.push_back((partes > 1 ? lineaMarca(salida, k + 1, partes) : std::string()) + c.programa.partes[k]);
  const TiempoEstimado tiempo =
      estimarTiempo(textos, kPasadasEstimacion, op.perfil.rampaMovimiento(kUnidadRetardoPorDefectoUs));
  // The set is written whole; a stop asked during the estimate ends here.
  if (interrupcionPedida()) return fallo(kSalidaInterrumpida, "interrumpido tras escribir " + nombres[0] +
                                                                  (nombres.size() > 1 ? " y las demás partes" : ""));

  std::string resumen = textoPerfil(op.perfil) + "\n" + resumenConversion(c);
  if (nombres.size() == 1) {
    resumen += "Escrito: " + nombres[0] + "\n";
  } else {
    // One part a line, in the order they are loaded.
    resumen += "Escritas " + std::to_string(nombres.size()) + " partes:\n";
    for (size_t k = 0; k < nombres.size(); ++k)
      resumen += "  " + nombres[k] + " (" + std::to_string(c.programa.lineasParte[k] + 1) + " líneas)\n";
  }
  if (!sobrantes.empty()) {
    resumen += "Borradas las partes de una conversión anterior:";
    for (const std::string& n : sobrantes) resumen += " " + n;
    resumen += "\n";
  }
  for (const std::string& n : ajenos)
    resumen += "Aviso: " + n + " no es una parte de esta conversión y no se ha tocado\n";
  resumen += textoTiempoEstimado(tiempo, c.programa.pausas.size());
  return decirResumen(resumen, errores);
}

}  // namespace velmora
