// The pieces of velmora-run's run that its files share: the run clock, the
// terminal's messages and the session of one run, whose job journal
// corrida_diario.cpp keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/corrida.h"
#include "engine/comprobacion.h"
#include "engine/comprobador_bobinas.h"
#include "engine/conjunto_salida.h"
#include "engine/diario_trabajo.h"
#include "engine/herramientas.h"
#include "engine/interprete.h"
#include "engine/modelos_memoria.h"
#include "engine/puntualidad.h"
#include "engine/registro.h"
#include "engine/retardo.h"
#include "engine/sesion.h"
#include "port/puerto.h"
#include "ui/imagen_lienzo.h"

namespace velmora {
// A namespace of their own, inline: the files that share these name them as
// before, and the linker keeps them apart from like-named helpers elsewhere.
inline namespace corrida {

// The run clock; remembers when it was last switched on (ns on the pacing's
// clock), for the real 1 ms.
struct RelojCorrida final : public RelojMarcha {
  explicit RelojCorrida(RelojEspera& r) : reloj(r) {}
  RelojEspera& reloj;
  bool encendido = false;
  int64_t momentoNs = 0;
  void encender() override {
    encendido = true;
    momentoNs = reloj.ahoraNs();
  }
  void apagar() override { encendido = false; }
};

struct AvisosTerminal final : public Avisos {
  std::FILE* salida;
  std::FILE* errores;
  // In real time on a terminal an "SP" before the last line is a pause, as
  // the window's modal message is: the run waits for Enter (a bit or pen
  // change). Ctrl+C ends the wait and, at the next step, the run.
  bool esperarPausas = false;
  const ListaPrograma* lista = nullptr;
  // The real-time pacing: the operator's time at a pause is not the run's.
  RetardoCalibrado* pacing = nullptr;
  void mensajeFinal(const std::string& texto) override {
    if (salida) std::fprintf(salida, "%s\n", texto.c_str());
    if (esperarPausas && lista && lista->indice() + 1 < lista->numeroLineas()) {
      const int64_t desde = pacing ? pacing->reloj().ahoraNs() : 0;
      const std::string herramienta = herramientaDeLaPausa(*lista, lista->indice());
      if (herramienta.empty())
        std::fprintf(stderr, "Pausa en la línea %d: pulse Intro para seguir.\n", lista->indice() + 1);
      else
        std::fprintf(stderr, "Cambio de herramienta en la línea %d: %s; pulse Intro para seguir.\n",
                     lista->indice() + 1, herramienta.c_str());
      if (salida) std::fflush(salida);
      char linea[256];
      while (std::fgets(linea, sizeof linea, stdin) && !std::strchr(linea, '\n')) {
      }
      if (pacing) pacing->pasos().excluir(pacing->reloj().ahoraNs() - desde);
    }
  }
  void advertencia(const std::string& texto) override {
    if (errores) std::fprintf(errores, "velmora-run: %s\n", texto.c_str());
  }
};

// One session on a terminal: the engine's session over the real port (through
// the optional coil check), the virtual or real pacing, the event log.
class Corrida {
 public:
  Corrida(const OpcionesCorrida& op, PuertoSalida* puertoInyectado, const std::atomic<bool>* parar,
          std::FILE* salida, std::FILE* errores, std::FILE* log);
  ResultadoCorrida correr(double tiempoPrevisto, bool progreso);

 private:
  ModelosSesion modelos(PuertoSalida* puertoInyectado);
  // The job journal (corrida_diario.cpp).
  bool noEmpieza(int estado, std::string motivo);
  bool abrirDiario();
  bool prepararDiario();
  bool reanudarTrabajo();

  void ordenRecorrerContorno();
  bool abandonar(int estado, std::string motivo);
  bool arrancar();
  bool cargarPrograma();
  bool fijarInicio();
  bool empezar();
  void marchar(double tiempoPrevisto, bool progreso);
  void mostrarProgreso(double transcurrido, double tiempoPrevisto);
  void terminarMarcha(const ResultadoTick& r);
  void cerrar(bool interrumpida);
  ResultadoCorrida terminar();

 public:
  void fallaSalida(const std::string& error);

  // Where the picture goes: the run's set of outputs and its place there.
  ConjuntoSalida* salidas = nullptr;
  size_t indicePng = 0;

  const ResultadoCorrida& resultado() const { return res_; }

 private:
  const OpcionesCorrida& op_;
  const std::atomic<bool>* parar_;
  std::FILE* errores_;
  std::FILE* log_;
  ResultadoCorrida res_;

  std::unique_ptr<PuertoDiferido> puertoPropio_;
  PuertoVigilado vigilado_;
  ComprobadorBobinas comprobador_;
  RetardoCalibrado calibrado_;
  PuertoPuntual puntual_;  // every write of a real-time run, timed
  std::unique_ptr<DiarioTrabajo> diario_;
  std::optional<TrabajoLeido> reanudacion_;  // the job --resume takes up
  int32_t parte_ = 0;        // the part of a drawing running (0 the first)
  std::optional<int64_t> inicioNs_;  // when a resumed run began, before its first tick
  HerramientasPrograma herramientas_;  // the tools the program names
  RetardoVirtual virtual_;

  ListaMemoria lista_;
  AjustesMemoria ajustes_;
  RelojCorrida reloj_;
  AvisosTerminal avisos_;
  LienzoNulo lienzoNulo_;
  RegistroEventos registro_;
  std::unique_ptr<ImagenLienzo> imagen_;  // with --png; placed as the window's first layout does
  size_t mensajesDichos_ = 0;  // the session's messages already told on stderr
  bool empezada_ = false;      // the first part has started
  Sesion sesion_;
  Comprobacion comprobacion_;
};

}  // namespace corrida
}  // namespace velmora
