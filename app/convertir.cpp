// Converting a drawing file into program files: the input is never written
// over, and an output appears whole or not at all (temporary file, rename).
#include "app/convertir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/corrida.h"
#include "app/entradas.h"
#include "app/opciones.h"
#include "app/opciones_importacion.h"
#include "engine/puerto_salida.h"
#include "program/lector_lineas.h"

namespace velmora {
namespace {

struct PuertoNulo final : PuertoSalida {
  void PortOut(uint16_t, uint8_t) override {}
};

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

// A temporary file beside `destino`, removed unless kept.
class Temporal {
 public:
  explicit Temporal(const std::string& destino) : destino_(destino) {
    std::string plantilla = destino + ".XXXXXX";
    fd_ = mkstemp(plantilla.data());
    if (fd_ >= 0) ruta_ = plantilla;
  }
  ~Temporal() {
    if (fd_ >= 0) close(fd_);
    if (!ruta_.empty()) unlink(ruta_.c_str());
  }
  bool abierto() const { return fd_ >= 0; }
  const std::string& ruta() const { return ruta_; }
  bool escribir(const std::string& texto) {
    size_t hecho = 0;
    while (hecho < texto.size()) {
      const ssize_t n = write(fd_, texto.data() + hecho, texto.size() - hecho);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      hecho += static_cast<size_t>(n);
    }
    return true;
  }
  // Closes it. mkstemp makes it private; the program file gets the mode any
  // new file of the operator's gets (0666 less the umask).
  bool cerrar() {
    const mode_t mascara = umask(0);
    umask(mascara);
    fchmod(fd_, 0666 & ~mascara);
    const bool bien = fsync(fd_) == 0 && close(fd_) == 0;
    fd_ = -1;
    return bien;
  }
  bool renombrar() {
    if (rename(ruta_.c_str(), destino_.c_str()) != 0) return false;
    ruta_.clear();
    return true;
  }

 private:
  std::string destino_, ruta_;
  int fd_ = -1;
};

std::string textoTiempo(double s) {
  char b[64];
  if (s >= 60)
    std::snprintf(b, sizeof b, "%.1f s (%d min %02d s)", s, static_cast<int>(s) / 60, static_cast<int>(s) % 60);
  else
    std::snprintf(b, sizeof b, "%.1f s", s);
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
      textoSalidas({kSalidaBien, kSalidaUso, kSalidaArchivo, kSalidaEscritura, kSalidaDibujo,
                    kSalidaNoCabe, kSalidaSobreEntrada}));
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
  return true;
}

double estimarTiempoS(const std::string& ruta) {
  OpcionesCorrida op;
  op.programa = ruta;
  PuertoNulo puerto;
  return correr(op, &puerto).tiempoMaquinaS;
}

int convertirArchivo(const OpcionesConvertir& op, std::FILE* errores, std::FILE* salidaEstandar) {
  auto fallo = [&](int estado, const std::string& texto) {
    std::fprintf(errores, "velmora-convert: %s\n", texto.c_str());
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
    return fallo(e.tipo() == ErrorImportacion::Tipo::NoCabe ? kSalidaNoCabe : kSalidaDibujo,
                 op.entrada + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return fallo(kSalidaDibujo, op.entrada + ": sin memoria para el dibujo");
  }

  std::vector<std::string> nombres;
  if (aSalidaEstandar) {
    if (c.programa.partes.size() > 1)
      return fallo(kSalidaUso, "el programa pasa de 32768 líneas y va en " +
                                   std::to_string(c.programa.partes.size()) +
                                   " partes: nombre la salida con -o");
  } else if (c.programa.partes.size() == 1) {
    nombres.push_back(salida);
  } else {
    const std::string base = terminaEnCnc(salida) ? salida.substr(0, salida.size() - 4) : salida;
    for (size_t k = 0; k < c.programa.partes.size(); ++k)
      nombres.push_back(base + "-" + std::to_string(k + 1) + ".cnc");
  }
  for (const std::string& n : nombres)
    if (entradaPisada(n, {op.entrada}))
      return fallo(kSalidaSobreEntrada, "la salida " + n + " es la propia entrada");

  // Every part is written whole before any takes its name.
  std::vector<std::unique_ptr<Temporal>> temporales;
  std::unique_ptr<Temporal> paraEstimar;
  if (aSalidaEstandar) {
    const char* tmp = std::getenv("TMPDIR");
    paraEstimar = std::make_unique<Temporal>(std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-convert");
    if (!paraEstimar->abierto() || !paraEstimar->escribir(c.programa.partes[0]) || !paraEstimar->cerrar())
      return fallo(kSalidaEscritura, "no se puede escribir un archivo temporal: " + causaError(errno));
    if (std::fwrite(c.programa.partes[0].data(), 1, c.programa.partes[0].size(), salidaEstandar) !=
            c.programa.partes[0].size() ||
        std::fflush(salidaEstandar) != 0)
      return fallo(kSalidaEscritura, "no se puede escribir la salida estándar");
  } else {
    for (size_t k = 0; k < nombres.size(); ++k) {
      auto t = std::make_unique<Temporal>(nombres[k]);
      if (!t->abierto() || !t->escribir(c.programa.partes[k]) || !t->cerrar())
        return fallo(kSalidaEscritura, "no se puede escribir " + nombres[k] + ": " + causaError(errno));
      temporales.push_back(std::move(t));
    }
    for (size_t k = 0; k < temporales.size(); ++k)
      if (!temporales[k]->renombrar())
        return fallo(kSalidaEscritura, "no se puede escribir " + nombres[k] + ": " + causaError(errno));
  }

  double tiempo = 0;
  if (aSalidaEstandar) tiempo = estimarTiempoS(paraEstimar->ruta());
  for (const std::string& n : nombres) tiempo += estimarTiempoS(n);

  std::string resumen = resumenConversion(c);
  if (!aSalidaEstandar) {
    resumen += nombres.size() == 1 ? "Escrito: " + nombres[0] + "\n" : "Escritas:";
    if (nombres.size() > 1) {
      for (size_t k = 0; k < nombres.size(); ++k)
        resumen += " " + nombres[k] + " (" + std::to_string(c.programa.lineasParte[k]) + " líneas)";
      resumen += "\n";
    }
  }
  resumen += "Tiempo de máquina estimado: " + textoTiempo(tiempo) +
             " (escala 1, profundidad 100, velocidades 6 y 8)\n";
  std::fputs(resumen.c_str(), errores);
  return kSalidaBien;
}

}  // namespace velmora
