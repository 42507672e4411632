// Plain in-memory models for the tests and the headless runner.
#pragma once

#include <string>
#include <deque>
#include <optional>
#include <vector>

#include "ajustes_iniciales.h"
#include "maquina.h"
#include "modelos.h"

namespace velmora {

class ListaMemoria final : public ListaPrograma {
 public:
  // Room for one load of 32,768 lines; a list beyond that refuses lines.
  static constexpr int32_t kCapacidad = kLineasMaximas;

  int32_t numeroLineas() const override { return static_cast<int32_t>(lineas_.size()); }
  int16_t indice() const override { return indice_; }
  void fijarIndice(int16_t i) override;
  std::string lineaActual() const override;
  std::string textoLinea(int32_t i) const override { return linea(i); }
  void insertarLinea(const std::string& texto, int32_t i) override;
  void quitarLinea(int32_t i) override;
  void refrescar() override { ++refrescos_; }

  std::vector<std::string> lineas() const { return {lineas_.begin(), lineas_.end()}; }
  const std::string& linea(int32_t i) const { return lineas_.at(static_cast<size_t>(i)); }
  int64_t refrescos() const { return refrescos_; }

 private:
  // A deque: clearing removes line 0 again and again.
  std::deque<std::string> lineas_;
  int16_t indice_ = -1;
  int64_t refrescos_ = 0;
};

struct AjustesMemoria final : public AjustesOperador {
  std::string escala = kEscalaInicial;
  std::string profundidad = kProfundidadInicial;
  int16_t perforacion = kPerforacionInicial;
  int16_t desplazamiento = kDesplazamientoInicial;
  std::optional<Rampa> conRampa;  // the profile's ramp, if any
  double arranque = 0;            // the profile's start rate, 0 for none

  std::string textoEscala() const override { return escala; }
  std::string textoProfundidad() const override { return profundidad; }
  int16_t velocidadPerforacion() const override { return perforacion; }
  int16_t velocidadDesplazamiento() const override { return desplazamiento; }
  const Rampa* rampa() const override { return conRampa ? &*conRampa : nullptr; }
  double arranqueMotores() const override { return arranque; }
};

struct RelojMemoria final : public RelojMarcha {
  bool encendido = false;
  void encender() override { encendido = true; }
  void apagar() override { encendido = false; }
};

struct LienzoNulo final : public Lienzo {
  void marcarPunto(float, float, Color) override {}
  void fijarFondo(Color) override {}
};

struct AvisosMemoria final : public Avisos {
  std::vector<std::string> mensajes;
  std::vector<std::string> advertencias;
  void mensajeFinal(const std::string& texto) override { mensajes.push_back(texto); }
  void advertencia(const std::string& texto) override { advertencias.push_back(texto); }
};

// A port whose writes go nowhere: a dry run counts its passes itself.
struct PuertoNulo final : public PuertoSalida {
  void PortOut(uint16_t, uint8_t) override {}
};

// A whole machine in memory that draws nothing, writes no port and waits no
// time: the dry runs of the runner and the converter, and the benchmarks.
struct MaquinaMemoria {
  MaquinaMemoria() = default;
  MaquinaMemoria(const MaquinaMemoria&) = delete;  // `m` refers to this one's parts
  MaquinaMemoria& operator=(const MaquinaMemoria&) = delete;

  EstadoMaquina estado;
  ListaMemoria lista;
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoNulo lienzo;
  PuertoNulo puerto;
  RetardoVirtual retardo;
  AvisosMemoria avisos;
  Maquina m{estado, lista, ajustes, reloj, lienzo, puerto, retardo, avisos};
};

}  // namespace velmora
