// Test doubles shared by the tests of every folder: a port that records each
// (register, byte) and a plot sink that records each point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/bobinas.h"
#include "engine/comprobador_bobinas.h"
#include "engine/falla.h"
#include "engine/modelos.h"
#include "engine/puerto_salida.h"
#include "engine/retardo.h"

namespace velmora {

struct EscrituraPuerto {
  uint16_t puerto;
  uint8_t byte;
  friend bool operator==(const EscrituraPuerto&, const EscrituraPuerto&) = default;
};

class PuertoGrabador final : public PuertoSalida {
 public:
  std::vector<EscrituraPuerto> escrituras;
  // From this attempt on (counting from 0) every write fails, as with an
  // unplugged device; -1 never.
  int64_t fallarDesde = -1;
  int64_t intentos = 0;

  void PortOut(uint16_t puerto, uint8_t byte) override {
    if (fallarDesde >= 0 && intentos++ >= fallarDesde)
      throw Falla(TipoFalla::Puerto, "fallo de escritura simulado");
    escrituras.push_back({puerto, byte});
  }
  // The bytes written to one register, in order.
  std::vector<int> bytes(uint16_t puerto) const {
    std::vector<int> r;
    for (const auto& e : escrituras)
      if (e.puerto == puerto) r.push_back(e.byte);
    return r;
  }
};

struct Punto {
  float x, y;
  Color color;
};

struct LienzoGrabador final : public Lienzo {
  std::vector<Punto> puntos;
  std::vector<Color> fondos;
  void marcarPunto(float x, float y, Color c) override { puntos.push_back({x, y, c}); }
  void fijarFondo(Color c) override {
    fondos.push_back(c);
    puntos.clear();
  }
};

// Every write of a session through the coil check, from the machine's
// start-up state: the findings, none for a sound session.
inline std::vector<HallazgoBobinas> revisarBobinas(const std::vector<EscrituraPuerto>& escrituras) {
  ComprobadorBobinas c;
  for (const EscrituraPuerto& w : escrituras) c.PortOut(w.puerto, w.byte);
  return c.hallazgos();
}

struct RetardoGrabador final : public Retardo {
  std::vector<int> esperas;
  void esperar(int16_t unidades) override { esperas.push_back(unidades); }
};

// A clock for real waits that never waits: every reading moves it 1 us on,
// a sleep moves it to the time asked for (or a set overshoot past it), and
// the readings listed in `saltos` jump it further, as a busy computer does
// to a run it takes the processor from.
struct RelojSaltos final : public RelojEspera {
  int64_t ns = 1'000'000'000;
  int64_t lecturas = 0;
  std::map<int64_t, int64_t> saltos;  // reading number -> jump in ns
  std::vector<int64_t> suenos;        // every time a sleep was asked to end at
  int64_t excesoSueno = 0;            // how far past its end a sleep wakes
  int64_t ahoraNs() override {
    ns += 1000;
    if (const auto s = saltos.find(++lecturas); s != saltos.end()) ns += s->second;
    return ns;
  }
  void dormirHasta(int64_t fin) override {
    suenos.push_back(fin);
    ns = std::max(ns, fin + excesoSueno);
  }
};

}  // namespace velmora
