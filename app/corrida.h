// One operator session without a window, as the headless runner runs it:
// start-up, load, optional start line, start, tick after tick, exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/opciones.h"
#include "engine/puerto_salida.h"
#include "engine/retardo.h"

namespace velmora {

// Exit statuses of velmora-run.
enum EstadoSalida : int {
  kSalidaBien = 0,          // "Grafico Finalizado", or out of lines
  kSalidaFalla = 1,         // a move failed (below 0, a refused model call)
  kSalidaUso = 2,           // a bad option, or a start line outside the program
  kSalidaArchivo = 3,       // the program file cannot be read
  kSalidaPuerto = 4,        // the port cannot be bound, or a write failed
  kSalidaAjuste = 5,        // a scale or depth text out of the 16-bit range
  kSalidaEscritura = 6,     // the event log or the picture cannot be written
  kSalidaInterrumpida = 130,  // Ctrl+C or SIGTERM
};

struct OpcionesCorrida : OpcionesComunes {
  OpcionesCorrida() { puerto = "sim"; }
  std::string programa;
  std::string escala = "1";
  std::string profundidad = "100";
  int16_t perforacion = 6;     // tool speed 1..15
  int16_t desplazamiento = 8;  // travel speed 1..15
  std::optional<int32_t> lineaInicio;  // counted from 1
  std::string png;
  bool tiempoReal = false;
  bool ayuda = false;
};

// Reads the command line (and VELMORA_PORT, VELMORA_PACING_US for the
// defaults of --port and --pacing-us). False with `error` set on a bad one.
bool analizarOpciones(int argc, char** argv, OpcionesCorrida& op, std::string& error);
extern const char* const kAyudaCorrida;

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
};

// Runs the session. `puerto` replaces the backend named in the options (for
// tests and benchmarks); `parar` ends the run within one XY pass. `salida`
// receives the end message, `errores` the warnings and, in real time on a
// terminal, the progress line; either may be null.
ResultadoCorrida correr(const OpcionesCorrida& op, PuertoSalida* puerto = nullptr,
                        const std::atomic<bool>* parar = nullptr,
                        std::FILE* salida = nullptr, std::FILE* errores = nullptr);

std::string resumenCorrida(const ResultadoCorrida& r);

}  // namespace velmora
