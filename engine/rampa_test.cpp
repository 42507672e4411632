#include "engine/rampa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/banco_prueba.h"
#include "engine/bobinas.h"
#include "engine/ensayo.h"
#include "engine/tiempo_maquina.h"

namespace velmora {
namespace {

// The waits of a ramped move rise from the start rate and fall back to it,
// never faster at any step than accelerating at the profile's figure from
// the start rate allows (counted from the nearer end), never shorter than
// the speed's own wait, and the plain wait past the ramp; what the count adds
// for a move is the sum of its waits over the plain ones.
TEST(Rampa, EsperasDentroDeLasCifras) {
  // Among them a pacing unit of 0 (no wait lasts anything) and an
  // acceleration so small that the ramp never ends within a move.
  const Rampa rampas[] = {{800, 5000, 10},  {1143, 100000, 10}, {300, 2000, 2.5},
                          {50000, 1e6, 10}, {800, 5000, 0},     {800, 1e-9, 10}};
  for (const Rampa& r : rampas) {
    for (const int16_t propia : {int16_t{140}, int16_t{70}, int16_t{50}, int16_t{10}, int16_t{0}}) {
      EsperasRampa esperas(r, propia);
      for (const int64_t total : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{57}, int64_t{1000}, int64_t{20000}}) {
        SCOPED_TRACE(std::to_string(r.arranque) + " " + std::to_string(propia) + " " + std::to_string(total));
        int64_t extra = 0;
        for (int64_t i = 0; i < total; ++i) {
          const int16_t w = esperas.espera(i, total);
          const int64_t j = std::min(i, total - 1 - i);
          const double permitido = std::sqrt(r.arranque * r.arranque + 2 * r.aceleracion * static_cast<double>(j));
          ASSERT_LE(ritmoMediosPasosS(w, r.unidadUs), permitido * (1 + 1e-12)) << "paso " << i;
          ASSERT_GE(w, std::max<int16_t>(propia, 1));
          if (j >= esperas.largo()) {
            ASSERT_EQ(w, std::max<int16_t>(propia, 1));
          } else {
            // Rounding up costs less than one unit against the ideal ramp.
            ASSERT_LT(w - 1, 1e6 / (permitido * r.unidadUs));
          }
          extra += w - propia;
        }
        EXPECT_EQ(esperas.extra(total), extra);
        EXPECT_EQ(esperas.espera(0, total), esperas.espera(total - 1, total));
      }
    }
  }
}

// A machine in memory whose settings may carry a ramp.
struct Corrida {
  BancoPrueba b;
  Corrida(const std::vector<std::string>& lineas, std::optional<Rampa> rampa, int16_t velocidad,
          int16_t herramienta = 6) {
    for (const auto& l : lineas) b.lista.insertarLinea(l, b.lista.numeroLineas());
    b.ajustes.profundidad = "40";
    b.ajustes.desplazamiento = velocidad;
    b.ajustes.perforacion = herramienta;
    b.ajustes.conRampa = rampa;
    Trazar(b.m);
    for (int t = 0; t < 10000 && b.reloj.encendido; ++t) {
      const int16_t antes = b.lista.indice();
      const ResultadoTick r = EjecutarLinea(b.m);
      if (!r.llamoMover && b.lista.indice() == antes) break;
    }
  }
  int64_t unidades() const {
    int64_t u = 0;
    for (int w : b.retardo.esperas) u += w;
    return u;
  }
};

// With the ramp only the waits' lengths change: the same port writes in the
// same order, the same points, one wait per step as before; and the machine
// time counted from the lines, the dry run's and the waits really made agree
// to the unit, whole and fractional moves alike.
TEST(Rampa, SoloCambianLasEsperasYLaCuentaLasSuma) {
  std::mt19937 g(29);
  // Half the programs with the tool's own ramp as well.
  const Rampa soloXY{800, 5000, 10}, conZ{800, 5000, 10, 300, 2000};
  for (int programa = 0; programa < 30; ++programa) {
    std::vector<std::string> lineas;
    for (int i = 0; i < 25; ++i) {
      std::string x = std::to_string(g() % 900), y = std::to_string(g() % 400);
      if (programa % 3 == 0 && g() % 2) x += ".25";
      if (g() % 6 == 0) y = x;
      lineas.push_back(std::string(g() % 3 ? "PD" : "PU") + x + "," + y + ";");
    }
    lineas.push_back("PU0,0;");
    lineas.push_back("SP");
    const int16_t velocidad = static_cast<int16_t>(1 + g() % 15);
    const int16_t herramienta = static_cast<int16_t>(1 + g() % 15);
    const Rampa& rampa = programa % 2 ? conZ : soloXY;
    SCOPED_TRACE("programa " + std::to_string(programa) + ", velocidades " + std::to_string(velocidad) + " y " +
                 std::to_string(herramienta));
    const Corrida llana(lineas, std::nullopt, velocidad, herramienta),
        conRampa(lineas, rampa, velocidad, herramienta);
    EXPECT_EQ(conRampa.b.puerto.escrituras, llana.b.puerto.escrituras);
    ASSERT_EQ(conRampa.b.lienzo.puntos.size(), llana.b.lienzo.puntos.size());
    for (size_t k = 0; k < llana.b.lienzo.puntos.size(); ++k) {
      EXPECT_EQ(conRampa.b.lienzo.puntos[k].x, llana.b.lienzo.puntos[k].x);
      EXPECT_EQ(conRampa.b.lienzo.puntos[k].y, llana.b.lienzo.puntos[k].y);
    }
    ASSERT_EQ(conRampa.b.retardo.esperas.size(), llana.b.retardo.esperas.size());
    for (size_t k = 0; k < llana.b.retardo.esperas.size(); ++k)
      ASSERT_GE(conRampa.b.retardo.esperas[k], llana.b.retardo.esperas[k]);
    // Only speeds faster than their start rate wait longer.
    const bool masXY = ritmoMediosPasosS(cuentaRetardo(velocidad), 10.0) > rampa.arranque || velocidad == 15;
    const bool masZ = rampa.conZ() && (ritmoMediosPasosS(cuentaRetardo(herramienta), 10.0) > rampa.arranqueZ ||
                                       herramienta == 15);
    if (masXY || masZ)
      EXPECT_GT(conRampa.unidades(), llana.unidades());
    else
      EXPECT_EQ(conRampa.unidades(), llana.unidades());

    AjustesMemoria ajustes = conRampa.b.ajustes;
    const ResultadoEnsayo ensayo = Ensayar(lineas, -1, EstadoMaquina{}, ajustes);
    const std::optional<CuentasEnsayo> cuenta = ContarLineas(lineas, -1, EstadoMaquina{}, ajustes);
    ASSERT_TRUE(cuenta.has_value());
    EXPECT_EQ(cuenta->unidadesRampa, ensayo.total.unidadesRampa);
    const int64_t ticks = ensayo.total.ticks;
    EXPECT_EQ(tiempoCuentasS(*cuenta, herramienta, velocidad, 10.0),
              tiempoMaquinaS(ticks, conRampa.unidades(), 10.0));
  }
}

// A small half-step motor as a test oracle, not a claim about any real one.
// Assumptions: the rotor is one inertia J on a spring-like torque
// -T sin(2 pi (angle - commanded) / 8), the angle in half-steps (eight
// half-steps make one electrical cycle); the coils' current is taken as
// instant (no winding inductance); viscous damping c and a constant
// friction f oppose the speed; the load is rigid. Each change of the X
// phase in the data byte commands one half-step at the time the byte is
// written; writes take no time, so each step lasts the wait recorded after
// it, at 10 us a pacing unit; the 1 ms tick between lines is left out, which
// only makes a reversal harder. A step is lost when the lag reaches half a
// cycle (4 half-steps), or when the rotor does not settle within two
// half-steps of the last command 50 ms after the end.
struct MotorMedioPaso {
  double T = 1, J = 1e-6, c = 1e-4, f = 0.05;
  double angulo = 0, velocidad = 0, mando = 0, peorRetraso = 0;
  void durante(double s) {
    const double h = 2e-6;
    for (double t = 0; t < s; t += h) {
      const double par = -T * std::sin(2 * M_PI * (angulo - mando) / 8) - c * velocidad -
                         (velocidad > 0 ? f : velocidad < 0 ? -f : 0);
      velocidad += par / J * h;
      angulo += velocidad * h;
      peorRetraso = std::max(peorRetraso, std::fabs(angulo - mando));
    }
  }
  // Runs the X motor through a recorded run; true if it kept step.
  bool seguir(const std::vector<EscrituraPuerto>& escrituras, const std::vector<int>& esperas, double unidadUs) {
    size_t espera = 0;
    int fase = -1;
    for (const EscrituraPuerto& w : escrituras) {
      if (w.puerto != kPuertoDatos || w.byte == 0) continue;
      int nueva = 0;
      while (nueva < 8 && kPatronesMedioPaso[static_cast<size_t>(nueva)] != (w.byte & 0x0F)) ++nueva;
      if (fase >= 0 && nueva != fase) mando += ((nueva - fase + 8) % 8 == 1) ? 1 : -1;
      fase = nueva;
      durante(esperas.at(espera++) * unidadUs * 1e-6);
    }
    durante(0.05);
    return peorRetraso < 4 && std::fabs(angulo - mando) <= 2;
  }
};

// A stroke out and back: the model follows it without a ramp at speed 5
// (1,000 half-steps/s) and loses steps at 8 (1,429/s) and 11 (2,500/s); with
// a ramp from 800/s at 5,000/s² it keeps step at both.
TEST(Rampa, UnMotorQuePierdePasosSinRampaLosSigueConElla) {
  const std::vector<std::string> lineas = {"PU2000,0;", "PU0,0;", "SP"};
  const Rampa rampa{800, 5000, 10};
  struct Caso {
    int16_t velocidad;
    bool conRampa;
    bool sigue;
  } casos[] = {{5, false, true}, {8, false, false}, {11, false, false}, {8, true, true}, {11, true, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.velocidad) + (c.conRampa ? " con rampa" : " sin rampa"));
    const Corrida corrida(lineas, c.conRampa ? std::optional<Rampa>(rampa) : std::nullopt, c.velocidad);
    MotorMedioPaso motor;
    EXPECT_EQ(motor.seguir(corrida.b.puerto.escrituras, corrida.b.retardo.esperas, 10.0), c.sigue);
  }
}

}  // namespace
}  // namespace velmora
