// Test doubles shared by the tests of every folder: a port that records each
// (register, byte) and a plot sink that records each point.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/bobinas.h"
#include "engine/falla.h"
#include "engine/modelos.h"
#include "engine/puerto_salida.h"
#include "engine/retardo.h"

namespace velmora {

struct Escritura {
  uint16_t puerto;
  uint8_t byte;
  friend bool operator==(const Escritura&, const Escritura&) = default;
};

class PuertoGrabador final : public PuertoSalida {
 public:
  std::vector<Escritura> escrituras;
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

// Phase 0..7 of a four-bit coil pattern of the half-step sequence; -1 for a
// pattern that is none of them.
inline int faseDePatron(unsigned patron) {
  for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i)
    if (kPatronesMedioPaso[i] == patron) return static_cast<int>(i);
  return -1;
}

// Two phases of one motor that a single step may join: the same phase, or
// one half-step either way.
inline bool fasesVecinas(int a, int b) {
  const int d = (b - a + 8) % 8;
  return d == 0 || d == 1 || d == 7;
}

// A data byte may follow another when both motors hold real phases and each
// keeps its phase or moves one half-step.
inline bool pasoDatosLegal(unsigned antes, unsigned despues) {
  const int xa = faseDePatron(antes & 15u), xd = faseDePatron(despues & 15u);
  const int ya = faseDePatron(antes >> 4), yd = faseDePatron(despues >> 4);
  return xa >= 0 && xd >= 0 && ya >= 0 && yd >= 0 && fasesVecinas(xa, xd) &&
         fasesVecinas(ya, yd);
}

struct RetardoGrabador final : public Retardo {
  std::vector<int> esperas;
  void esperar(int16_t unidades) override { esperas.push_back(unidades); }
};

}  // namespace velmora
