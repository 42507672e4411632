// Shared by the figures of velmora-bench.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

void imprimirFigura(const char* nombre, double valor, const char* unidad);
// A path for a figure's scratch file: NAME in $TMPDIR, or in /tmp without it.
std::string archivoTemporal(const std::string& nombre);
// A program of 32,768 lines, each closed by CR LF, the last one "SP".
void escribirPrograma32768(const std::string& ruta);

// The window's figures (bench/figuras_ventana.cpp): appended to the list.
void agregarFigurasVentana(
    std::vector<std::pair<std::string, std::function<void()>>>& figuras, int argc, char** argv);

// The importer's figures (bench/figuras_importar.cpp): appended to the list.
void agregarFigurasImportar(std::vector<std::pair<std::string, std::function<void()>>>& figuras);

// The motion thread's figures without a window (bench/figuras_movimiento.cpp).
void agregarFigurasMovimiento(std::vector<std::pair<std::string, std::function<void()>>>& figuras);
// How soon a conversion stops when asked (bench/figuras_parada.cpp).
void agregarFigurasParada(std::vector<std::pair<std::string, std::function<void()>>>& figuras);

// The machine-time count's figures (bench/figuras_tiempo_maquina.cpp).
void agregarFigurasTiempoMaquina(std::vector<std::pair<std::string, std::function<void()>>>& figuras);

// The real-time figure (bench/figuras_tiempo_real.cpp), measured only when
// named: appended to that list.
void agregarFigurasTiempoReal(std::vector<std::pair<std::string, std::function<void()>>>& figuras);
// The window's real-time figure (bench/figuras_ventana.cpp), likewise.
void agregarFigurasVentanaTiempoReal(std::vector<std::pair<std::string, std::function<void()>>>& figuras);

// One process per core that only spins, at normal priority, for as long as
// it lives; each dies with the bench too.
class CargaProcesadores {
 public:
  CargaProcesadores();
  ~CargaProcesadores();
  CargaProcesadores(const CargaProcesadores&) = delete;
  CargaProcesadores& operator=(const CargaProcesadores&) = delete;
  size_t procesos() const { return hijos_.size(); }

 private:
  std::vector<int> hijos_;
};
// A job of about 10 s of machine time at the default speeds: two long
// strokes, 14,000 XY passes of 0.7 ms, and the plunge. Its path.
std::string escribirTrabajoTiempoReal();

}  // namespace velmora
