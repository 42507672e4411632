// The event log: one line per port write, pacing wait, plotted point, end
// message, clock switch and tick. The same format from the runner and the
// window, so two sessions can be compared line by line.
//
//   out PORT BYTE   wait N   point X Y   message TEXT   clock on|off   tick
//
// Each piece is a decorator over the real model, so a session without a log
// pays nothing for it.
#pragma once

#include <cstdio>
#include <string>

#include "modelos.h"
#include "puerto_salida.h"
#include "retardo.h"

namespace velmora {

class RegistroEventos {
 public:
  explicit RegistroEventos(std::FILE* salida) : salida_(salida) {}
  void out(uint16_t puerto, uint8_t byte);
  void wait(int16_t unidades);
  void point(float x, float y);
  void message(const std::string& texto);
  void clock(bool encendido);
  void tick();
  void vaciar();

 private:
  std::FILE* salida_;
};

class PuertoRegistrado final : public PuertoSalida {
 public:
  PuertoRegistrado(PuertoSalida& real, RegistroEventos& reg) : real_(real), reg_(reg) {}
  // The write is logged once it has been made.
  void PortOut(uint16_t puerto, uint8_t byte) override {
    real_.PortOut(puerto, byte);
    reg_.out(puerto, byte);
  }

 private:
  PuertoSalida& real_;
  RegistroEventos& reg_;
};

class RetardoRegistrado final : public Retardo {
 public:
  RetardoRegistrado(Retardo& real, RegistroEventos& reg) : real_(real), reg_(reg) {}
  void esperar(int16_t unidades) override {
    reg_.wait(unidades);
    real_.esperar(unidades);
  }

 private:
  Retardo& real_;
  RegistroEventos& reg_;
};

class LienzoRegistrado final : public Lienzo {
 public:
  LienzoRegistrado(Lienzo& real, RegistroEventos& reg) : real_(real), reg_(reg) {}
  void marcarPunto(float x, float y, Color color) override {
    real_.marcarPunto(x, y, color);
    reg_.point(x, y);
  }
  void fijarFondo(Color color) override { real_.fijarFondo(color); }

 private:
  Lienzo& real_;
  RegistroEventos& reg_;
};

class RelojRegistrado final : public RelojMarcha {
 public:
  RelojRegistrado(RelojMarcha& real, RegistroEventos& reg) : real_(real), reg_(reg) {}
  void encender() override {
    real_.encender();
    reg_.clock(true);
  }
  void apagar() override {
    real_.apagar();
    reg_.clock(false);
  }

 private:
  RelojMarcha& real_;
  RegistroEventos& reg_;
};

class AvisosRegistrados final : public Avisos {
 public:
  AvisosRegistrados(Avisos& real, RegistroEventos& reg) : real_(real), reg_(reg) {}
  void mensajeFinal(const std::string& texto) override {
    reg_.message(texto);
    real_.mensajeFinal(texto);
  }
  void advertencia(const std::string& texto) override { real_.advertencia(texto); }
  bool confirmar(const std::string& pregunta) override { return real_.confirmar(pregunta); }

 private:
  Avisos& real_;
  RegistroEventos& reg_;
};

}  // namespace velmora
