// One operator session without a window, as the headless runner runs it:
// start-up, load, optional start line, start, tick after tick, exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/opciones.h"
#include "import/conversion.h"
#include "app/salidas.h"
#include "engine/ajustes_iniciales.h"
#include "engine/comprobacion.h"
#include "engine/puerto_salida.h"
#include "engine/retardo.h"

namespace velmora {

struct OpcionesCorrida : OpcionesComunes {
  OpcionesCorrida() { puerto = "sim"; }
  std::string programa;
  std::string escala = kEscalaInicial;
  std::string profundidad = kProfundidadInicial;
  int16_t perforacion = kPerforacionInicial;        // tool speed 1..15
  int16_t desplazamiento = kDesplazamientoInicial;  // travel speed 1..15
  std::optional<int32_t> lineaInicio;  // counted from 1
  std::string png;
  bool tiempoReal = false;
  bool prioridadTiempoReal = false;     // --rt-priority: SCHED_FIFO, locked memory, sleeping waits
  RelojEspera* reloj = nullptr;         // the clock of a real-time run; null for the system's (tests hand one in)
  bool comprobar = false;               // --check: report what will not do what is meant
  std::optional<std::pair<double, double>> area;  // --area (or the profile's): width and height in units
  OpcionesImportacion importacion;      // how a drawing given as PROGRAMA is converted
  std::optional<std::string> contenido;  // a converted drawing's lines, loaded instead of the file
  // A drawing of several parts: the parts after the first, each loaded alone
  // into the emptied list and run in the same session, on the same canvas.
  std::vector<std::string> partesSiguientes;
  std::optional<std::pair<int, int>> pngAjuste;  // --png-fit: the picture's drawing area (pixels)
  // The far corner of what is drawn (units), for --png-fit; found by a dry
  // run when not given.
  std::optional<std::pair<double, double>> extension;
  bool cuadrado = false;  // --calibration-square: the calibration square instead of PROGRAMA
  std::optional<std::pair<double, double>> calibrar;  // --calibrate: the square's sides as measured (mm)
  char pruebaVelocidad = 0;  // --speed-test: 'X', 'Y' or 'Z', the axis stroked out and back
};

// The speeds --speed-test runs, slowest first.
inline constexpr int16_t kPruebaVelocidadDesde = 4, kPruebaVelocidadHasta = 14;

// The stroke of --speed-test on `eje`, as a program: out and back along X
// or Y, tool up (the half-steps of 50 mm at the profile's units per mm, less
// when its area is smaller); for Z, down and up (`profundidad` is then the
// stroke). CR LF ended. `mediosPasos` receives the stroke's length.
std::string programaPruebaVelocidad(char eje, const PerfilMaquina& p, int64_t& mediosPasos);

// Reads the command line (and VELMORA_PORT, VELMORA_PACING_US for the
// defaults of --port and --pacing-us). False with `error` set on a bad one;
// `ayuda` receives the usage text.
bool analizarOpciones(int argc, char** argv, OpcionesCorrida& op, std::string& error,
                      std::string* ayuda = nullptr);

enum class FinCorrida { GraficoFinalizado, SinLineas, Falla, Interrumpida, NoEmpezo };

struct ResultadoCorrida {
  FinCorrida fin = FinCorrida::NoEmpezo;
  int estado = kSalidaBien;
  std::string motivo;          // why it stopped, in the operator's words
  int32_t lineaFalla = 0;      // line of the failure, counted from 1
  int64_t lineasEjecutadas = 0;  // lines whose move was called
  int64_t ticks = 0;
  int64_t pasadasXY = 0;
  int64_t mediosPasosZ = 0;
  int64_t escrituras = 0;      // every port write, start-up and exit included
  int64_t unidadesRetardo = 0;
  int32_t lineasPrograma = 0;
  std::string maquina;         // which machine the port drove, when it was bound
  double tiempoMaquinaS = 0;   // ticks x 1 ms + pacing units x the unit
  // "Ritmos: desplazamiento 8, 1429 medios pasos/s, 35.7 mm/s; ...": the
  // speeds' rates and the ramp the run used.
  std::string ritmos;
  // In real time: how late the waits ended, and how long the run really took
  // (from the start to the last tick), in seconds.
  Retrasos retrasos;
  double tiempoRealS = 0;
  int64_t lineasSaltadas = 0;
  int32_t primeraSaltada = 0;  // its line, counted from 1; 0 for none
  std::string textoPrimeraSaltada;
  std::vector<Hallazgo> hallazgos;  // with --check
  std::vector<Hallazgo> pausas;     // with --check: "SP" lines the run goes past
  HerramientasComprobadas herramientas;  // with --check: comment lines and tools
  int32_t cambiosPrograma = 0;     // "SP" pauses of the program that name the next tool
};

// Runs the session. `puerto` replaces the backend named in the options (for
// tests and benchmarks); `parar` ends the run within one XY pass. `salida`
// receives the end message, `errores` the warnings and, in real time on a
// terminal, the progress line; either may be null.
ResultadoCorrida correr(const OpcionesCorrida& op, PuertoSalida* puerto = nullptr,
                        const std::atomic<bool>* parar = nullptr,
                        std::FILE* salida = nullptr, std::FILE* errores = nullptr);

std::string resumenCorrida(const ResultadoCorrida& r);

// The "Ritmos: ..." line of the summary for these options and settings.
std::string textoRitmos(const OpcionesCorrida& op, const AjustesOperador& ajustes);

// The check's report: one line per finding and pause, then a count per kind.
std::string informeComprobacion(const ResultadoCorrida& r);

}  // namespace velmora
