#include "program/programa.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "engine/aritmetica.h"
#include "engine/falla.h"
#include "program/lector_lineas.h"

namespace velmora {

namespace {

std::string lineas(int32_t n) {
  return std::to_string(n) + (n == 1 ? " línea" : " líneas");
}

std::string textoLimite(int32_t cargadas) {
  return "Se cargaron " + lineas(cargadas) + ": una carga admite como máximo " +
         std::to_string(kMaximoLineasCarga) + " líneas y el resto del archivo no se cargó.";
}

ResultadoCarga fallo(FinCarga fin, int32_t cargadas, std::string detalle) {
  return ResultadoCarga{fin, cargadas, std::move(detalle), {}};
}

// Every load first switches the run clock off, so that no tick reads the
// list while it is being filled.
bool apagarReloj(Maquina& m, ResultadoCarga& res) {
  try {
    m.reloj.apagar();
    return true;
  } catch (const std::exception& f) {
    res = fallo(FinCarga::FallaModelo, 0, std::string("el reloj no se apaga: ") + f.what());
    return false;
  }
}

ResultadoCarga cargarRutaSinNombre(Maquina& m, const std::string& ruta, ConvertidorDibujos* convertidor) {
  if (convertidor && convertidor->esDibujo(ruta)) {
    std::string texto, error;
    if (!convertidor->convertirRuta(ruta, texto, error)) return fallo(FinCarga::NoSeConvierte, 0, error);
    FuenteTexto fuente(std::move(texto));
    return CargarDesde(m, fuente);
  }
  ArchivoLectura archivo(ruta);
  if (!archivo.abierto()) return fallo(FinCarga::NoSeAbre, 0, causaError(archivo.errorApertura()));
  return CargarDesde(m, archivo);
}

ResultadoCarga cargarRuta(Maquina& m, const std::string& ruta, ConvertidorDibujos* convertidor) {
  ResultadoCarga r = cargarRutaSinNombre(m, ruta, convertidor);
  r.ruta = ruta;
  return r;
}

}  // namespace

// Every failure past the clock ends the load where it happened: the lines
// inserted so far stay and `contador` keeps the count reached; only a load
// that reaches the end of the file sets it back to 0.
ResultadoCarga CargarDesde(Maquina& m, FuenteBytes& fuente) {
  EstadoMaquina& e = m.estado;
  int32_t cargadas = 0;
  try {
    LectorLineas lector(fuente);
    std::string linea;
    e.contador = 0;
    for (;;) {
      LectorLineas::Paso paso;
      try {
        paso = lector.siguiente(linea);
      } catch (const std::exception&) {  // a line too long for memory
        return fallo(FinCarga::ErrorLectura, cargadas, causaError(ENOMEM));
      }
      if (paso == LectorLineas::Paso::Fin) break;
      if (paso == LectorLineas::Paso::Error)
        return fallo(FinCarga::ErrorLectura, cargadas, causaError(lector.error()));

      recortarEspacios(linea);
      try {
        m.lista.insertarLinea(linea, e.contador);
      } catch (const std::exception& f) {
        return fallo(FinCarga::ListaLlena, cargadas, f.what());
      }
      ++cargadas;

      try {
        e.contador = sumar16(e.contador, 1, "contador de carga");
      } catch (const Falla&) {
        // The counter cannot pass 32,767: the load ends here, `contador`
        // stays at 32,767 and the rest of the file is left unread. The
        // operator is told when lines were left out, since the list then no
        // longer matches the file; a file of exactly 32,768 lines is whole.
        if (!lector.quedanLineas()) return ResultadoCarga{FinCarga::Completa, cargadas, {}, {}};
        ResultadoCarga res = fallo(FinCarga::LimiteLineas, cargadas,
                                   "una carga admite como máximo " +
                                       std::to_string(kMaximoLineasCarga) + " líneas");
        try {
          m.avisos.advertencia(textoLimite(cargadas));
        } catch (const std::exception&) {
        }
        return res;
      }

      try {
        m.lista.refrescar();
      } catch (const std::exception& f) {
        return fallo(FinCarga::FallaModelo, cargadas, std::string("la lista no se repinta: ") + f.what());
      }
    }
  } catch (const std::exception&) {  // no memory for the read block
    return fallo(FinCarga::ErrorLectura, cargadas, causaError(ENOMEM));
  }
  e.contador = 0;
  return ResultadoCarga{FinCarga::Completa, cargadas, {}, {}};
}

ResultadoCarga CargarArchivo(Maquina& m, const std::string& ruta, ConvertidorDibujos* convertidor) {
  ResultadoCarga res;
  if (!apagarReloj(m, res)) return res;
  return cargarRuta(m, ruta, convertidor);
}

ResultadoCarga Cargar(Maquina& m, DialogoAbrir& dialogo, ConvertidorDibujos* convertidor) {
  ResultadoCarga res;
  if (!apagarReloj(m, res)) return res;
  std::optional<std::string> nombre;
  try {
    // The drawings' entry comes third: the two first and the preselection
    // stay as they are.
    const std::string filtro =
        convertidor ? std::string(kFiltroArchivos) + "|" + convertidor->entradaDialogo() : kFiltroArchivos;
    nombre = dialogo.pedirArchivo(filtro, kEntradaPreseleccionada);
  } catch (const std::exception& f) {
    return fallo(FinCarga::FallaModelo, 0, std::string("el diálogo de archivos falló: ") + f.what());
  }
  // A cancel gives no name, not the one chosen last time.
  if (!nombre || nombre->empty()) return fallo(FinCarga::Cancelada, 0, {});
  return cargarRuta(m, *nombre, convertidor);
}

std::string describirCarga(const ResultadoCarga& r) {
  switch (r.fin) {
    case FinCarga::Completa:
      return "Se cargaron " + lineas(r.lineas) + ".";
    case FinCarga::Cancelada:
      return "No se eligió ningún archivo; no se cargó nada.";
    case FinCarga::NoSeAbre:
      return "No se puede abrir el archivo: " + r.detalle + "; no se cargó nada.";
    case FinCarga::ErrorLectura:
      return "No se pudo leer el archivo (" + r.detalle + "); se cargaron " + lineas(r.lineas) +
             " antes del error.";
    case FinCarga::ListaLlena:
      return "La lista no admite más líneas (" + r.detalle + "); se cargaron " + lineas(r.lineas) +
             ".";
    case FinCarga::LimiteLineas:
      return textoLimite(r.lineas);
    case FinCarga::FallaModelo:
      return "La carga se interrumpió: " + r.detalle + "; se cargaron " + lineas(r.lineas) + ".";
    case FinCarga::NoSeConvierte:
      return "No se puede convertir el dibujo: " + r.detalle + "; no se cargó nada.";
  }
  return {};
}

// `cantidad` is 16-bit, but one load can leave 32,768 lines: it then holds
// 32,767, and the removal loop counts the list's own wide number so that no
// line is left behind. `contador` ends at `cantidad`, as a counting loop does.
void Limpiar(Maquina& m) {
  EstadoMaquina& e = m.estado;
  const int32_t n = m.lista.numeroLineas();
  e.cantidad = static_cast<int16_t>(std::clamp<int32_t>(n, 0, INT16_MAX));
  // An empty list has no line 0 to make current; its index is already -1.
  if (n > 0) m.lista.fijarIndice(0);
  for (int32_t i = 0; i < n; ++i) {
    e.contador = static_cast<int16_t>(std::min<int32_t>(i, INT16_MAX));
    m.lista.quitarLinea(0);
  }
  e.contador = e.cantidad;
  m.lista.refrescar();
  m.lienzo.fijarFondo(kNegro);
}

}  // namespace velmora
