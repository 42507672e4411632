// The models through which the engine reads and drives the operator's window:
// the program list, the operator settings, the run clock, the plot sink and
// the message box. The window binds each to a control; the in-memory versions
// (modelos_memoria.h) serve the tests and the headless runner.
//
// A model operation that fails changes nothing and throws Falla(Modelo).
#pragma once

#include <cstdint>
#include <string>

#include "engine/rampa.h"

namespace velmora {

class ListaPrograma {
 public:
  virtual ~ListaPrograma() = default;
  // The number of lines. A list may hold one line more than 16-bit indexes
  // count (a single load stops after its 32,768th line), so the count is wide.
  virtual int32_t numeroLineas() const = 0;
  virtual int16_t indice() const = 0;  // -1 when no line is current
  // Makes line i current, -1 for none; i outside -1..numeroLineas-1 fails.
  virtual void fijarIndice(int16_t i) = 0;
  virtual std::string lineaActual() const = 0;  // "" when the index is -1
  // The text of line i (0..numeroLineas-1) without making it current.
  virtual std::string textoLinea(int32_t i) const = 0;
  // Inserts as line i (0..numeroLineas); lines from i on move down one place.
  virtual void insertarLinea(const std::string& texto, int32_t i) = 0;
  // Removes line i (0..numeroLineas-1); the lines behind it move up.
  virtual void quitarLinea(int32_t i) = 0;
  virtual void refrescar() = 0;  // show the present content at once
};

class AjustesOperador {
 public:
  virtual ~AjustesOperador() = default;
  virtual std::string textoEscala() const = 0;       // txtEscala, "1" at start
  virtual std::string textoProfundidad() const = 0;  // txtProfundidad, "100" at start
  virtual int16_t velocidadPerforacion() const = 0;     // tool speed, 1..15
  virtual int16_t velocidadDesplazamiento() const = 0;  // travel speed, 1..15
  // The machine profile's acceleration ramp, when it asks for one: every
  // move's waits then follow it (Mover). None by default.
  virtual const Rampa* rampa() const { return nullptr; }
  // The rate the XY motors start from rest at (half-steps/s), as the profile
  // gives it with or without a ramp; 0 when it gives none. For warnings.
  virtual double arranqueMotores() const { return 0; }
};

// The run clock: while on, a tick every 1 ms.
class RelojMarcha {
 public:
  virtual ~RelojMarcha() = default;
  virtual void encender() = 0;
  virtual void apagar() = 0;
};

struct Color {
  uint8_t rojo = 0, verde = 0, azul = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kRojo{255, 0, 0};
inline constexpr Color kNegro{0, 0, 0};

// The plot sink; x and y are canvas units (twips), absolute.
class Lienzo {
 public:
  virtual ~Lienzo() = default;
  virtual void marcarPunto(float x, float y, Color color) = 0;
  virtual void fijarFondo(Color color) = 0;  // new background, drawing erased
};

// What the operator is told: the modal end message, and the warnings the
// engine gives where it refuses a setting or stops a load.
class Avisos {
 public:
  virtual ~Avisos() = default;
  // Modal information box with one OK button; returns when it is closed.
  virtual void mensajeFinal(const std::string& texto) = 0;
  virtual void advertencia(const std::string& texto) = 0;
  // A yes-or-no question before an operation; true when the operator
  // confirms. A front end that asks nothing confirms.
  virtual bool confirmar(const std::string& pregunta) {
    (void)pregunta;
    return true;
  }
};

}  // namespace velmora
