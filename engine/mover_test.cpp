#include "engine/mover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "engine/banco_prueba.h"

namespace velmora {
namespace {

// A move from (x0, y0) to (x1, y1) on a machine of its own.
std::unique_ptr<BancoPrueba> moverDesde(float x0, float y0, float x1, float y1) {
  auto banco = std::make_unique<BancoPrueba>();
  banco->estado.posX = x0;
  banco->estado.posY = y0;
  banco->estado.comando = "XY";
  banco->estado.destinoX = x1;
  banco->estado.destinoY = y1;
  Mover(banco->m);
  return banco;
}

struct Movimiento : ::testing::Test {
  BancoPrueba b;
  EstadoMaquina& e = b.estado;

  void moverA(const char* comando, float x, float y) {
    e.comando = comando;
    e.destinoX = x;
    e.destinoY = y;
    Mover(b.m);
  }
  std::vector<int> bytesDatos() const { return b.puerto.bytes(kPuertoDatos); }
  std::vector<int> bytesControl() const { return b.puerto.bytes(kPuertoControl); }
};

TEST_F(Movimiento, DiagonalDeDiezPorTresYElSiguienteConLaDistanciaGuardada) {
  moverA("XY", 10, 3);
  EXPECT_EQ(bytesDatos(), (std::vector<int>{19, 18, 22, 52, 60, 56, 41, 33, 35, 98}));
  EXPECT_EQ(bytesControl(), std::vector<int>{11});
  EXPECT_EQ(e.posX, 10.0f);
  EXPECT_EQ(e.posY, 3.0f);
  EXPECT_EQ(e.distX, 1.0f);

  b.puerto.escrituras.clear();
  moverA("XY", 10, 5);  // X on target with distX kept at 1
  EXPECT_EQ(bytesDatos(), (std::vector<int>{66, 194}));
  EXPECT_EQ(e.posY, 5.0f);
}

TEST_F(Movimiento, DistanciasIgualesAvanzanAmbosEjesUnaUnidad) {
  moverA("XY", 4, 4);
  EXPECT_EQ(bytesDatos(), (std::vector<int>{51, 34, 102, 68}));
}

TEST_F(Movimiento, ConLaHerramientaAbajoDibujaCadaPosicionNuevaPeroNoLaDeInicio) {
  e.profundidad = 0;
  moverA("PD", 3, 1);
  EXPECT_EQ(bytesDatos(), (std::vector<int>{19, 18, 54}));
  ASSERT_EQ(b.lienzo.puntos.size(), 3u);
  const float xs[] = {1, 2, 3};
  const float ys[] = {-0.33333334f, -0.6666666f, -1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.lienzo.puntos[i].x, xs[i]);
    EXPECT_EQ(b.lienzo.puntos[i].y, ys[i]);
    EXPECT_EQ(b.lienzo.puntos[i].color, kRojo);
  }
  EXPECT_EQ(e.distY, 0.33333337f);
  // Travel speed 8: 70 units after each pass.
  EXPECT_EQ(b.retardo.esperas, (std::vector<int>{70, 70, 70}));
}

TEST_F(Movimiento, LosTrazosDeBajadaYSubidaEscribenFasesLuegoLiberanLuegoPasan) {
  // The whole write sequence, both registers in their order: Z phases 1..3
  // (patterns 3, 2, 6 inverted by 11), the release, then the XY passes.
  e.profundidad = 3;
  b.ajustes.perforacion = 6;
  moverA("PD", 2, 1);
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{
                                     {890, 8}, {890, 9}, {890, 13}, {890, 11}, {888, 19}, {888, 50}}));
  EXPECT_EQ(e.posZ, 3);
  EXPECT_EQ(e.plumaAbajo, -1);
  EXPECT_EQ(b.retardo.esperas, (std::vector<int>{90, 90, 90, 70, 70}));

  b.puerto.escrituras.clear();
  moverA("PU", 2, 1);
  EXPECT_EQ(b.puerto.escrituras,
            (std::vector<EscrituraPuerto>{{890, 9}, {890, 8}, {890, 10}, {890, 11}, {888, 50}}));
  EXPECT_EQ(e.posZ, 0);
  EXPECT_EQ(e.plumaAbajo, 0);
}

TEST_F(Movimiento, LosCodigosSinTrazoTambienLiberanZ) {
  struct Caso {
    const char* comando;
    int16_t plumaAntes, profundidad, posZ;
    int16_t plumaDespues;
    size_t puntos;
  } casos[] = {
      {"PU", 0, 100, 0, 0, 0},   // already raised: no stroke
      {"PD", 0, 0, 0, -1, 1},    // depth 0: no stroke, but the tool counts as down
      {"PD", 0, -5, 0, -1, 1},
      {"pd", 0, 100, 0, 0, 0},   // lower case is not a code: no stroke
      {"pd", -1, 100, 0, -1, 1}, // ... and drawing goes on if the tool was down
      {"  ", -1, 100, 0, -1, 1},
  };
  for (const auto& c : casos) {
    BancoPrueba banco;
    banco.estado.plumaAbajo = c.plumaAntes;
    banco.estado.profundidad = c.profundidad;
    banco.estado.posZ = c.posZ;
    banco.estado.comando = c.comando;
    banco.estado.posX = banco.estado.destinoX = 5;
    banco.estado.posY = banco.estado.destinoY = 2;
    Mover(banco.m);
    SCOPED_TRACE(c.comando);
    EXPECT_EQ(banco.puerto.bytes(kPuertoControl), std::vector<int>{11});
    EXPECT_EQ(banco.estado.plumaAbajo, c.plumaDespues);
    // Target equal to the position: one pass rewriting the present byte.
    EXPECT_EQ(banco.puerto.bytes(kPuertoDatos), std::vector<int>{12 + 32});  // X phase 5, Y phase 2
    EXPECT_EQ(banco.lienzo.puntos.size(), c.puntos);
    EXPECT_EQ(banco.retardo.esperas.size(), 1u);
    EXPECT_TRUE(banco.reloj.encendido);
  }
}

TEST_F(Movimiento, UnaPosicionBajoCeroFallaAntesDelByteConElRelojApagado) {
  // A position between 0 and 1 stepping below 0 lands between -1 and 0: its
  // phase is that of -1 (floor), so the pass fails at the table; truncation
  // would give phase 0 and send a byte.
  struct Caso {
    float x0, y0, x1, y1;
    int16_t faseX, faseY;
    float distX, distY;
  } casos[] = {
      {0, 0, 2, -3, 0, -1, 2, 3},
      {0, 0.5f, 0, -0.25f, 0, -1, 0, 0.75f},
      {0.25f, 3, -0.5f, 3, -1, 3, 0.75f, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
    BancoPrueba banco;
    EstadoMaquina& s = banco.estado;
    banco.reloj.encendido = false;
    s.plumaAbajo = -1;
    s.comando = "XY";
    s.posX = c.x0;
    s.posY = c.y0;
    s.destinoX = c.x1;
    s.destinoY = c.y1;
    try {
      Mover(banco.m);
      ADD_FAILURE() << "the move went below 0";
    } catch (const Falla& f) {
      EXPECT_EQ(f.tipo(), TipoFalla::Subindice);
    }
    // The positions are those of the failing pass's start, where the motors
    // stand; the phases and the distances of the pass stay as computed.
    EXPECT_EQ(s.posX, c.x0);
    EXPECT_EQ(s.posY, c.y0);
    EXPECT_EQ(s.faseX, c.faseX);
    EXPECT_EQ(s.faseY, c.faseY);
    EXPECT_EQ(s.distX, c.distX);
    EXPECT_EQ(s.distY, c.distY);
    // Only the tool's release reached the port.
    EXPECT_EQ(banco.puerto.escrituras, (std::vector<EscrituraPuerto>{{890, 11}}));
    EXPECT_TRUE(banco.lienzo.puntos.empty());
    EXPECT_TRUE(banco.retardo.esperas.empty());
    EXPECT_FALSE(banco.reloj.encendido);
  }
}

TEST_F(Movimiento, LasTablasSeLlenanYLaCasillaOchoQuedaEnCero) {
  moverA("XY", 0, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e.fasesY[i], 16 * e.fasesX[i]);
    EXPECT_EQ(e.fasesZ[i] ^ 11, e.fasesX[i]);
  }
  EXPECT_EQ(e.fasesX[8], 0);
  EXPECT_EQ(e.fasesY[8], 0);
  EXPECT_EQ(e.fasesZ[8], 0);
  EXPECT_EQ(bytesDatos(), std::vector<int>{17});
}

// Every byte must be a legal half-step transition of each motor from the
// last byte of its register: the same phase or a neighbour.
void comprobarTransiciones(const std::vector<EscrituraPuerto>& escrituras) {
  const std::vector<HallazgoBobinas> h = revisarBobinas(escrituras);
  ASSERT_TRUE(h.empty()) << h.front().describir();
}

TEST_F(Movimiento, LosDestinosFraccionariosSeAlcanzanEnAmbosSentidos) {
  struct Caso { float x0, y0, x1, y1; } casos[] = {
      {0, 0, 9.5f, 3.25f}, {10, 10, 2.75f, 0.5f}, {21, 113, 16, 87.2f},
      {0, 0, 0.3f, 0.7f},  {5, 5, 5, 5.5f},       {100, 0, 99.9f, 40.1f},
      // Just below a whole number, a unit step rounds onto the whole number
      // after next where the exponent grows (127.99999 + 1 at 128).
      {0, 0.99999f, 0, 1100},
  };
  for (const auto& c : casos) {
    const auto propio = moverDesde(c.x0, c.y0, c.x1, c.y1);
    BancoPrueba& banco = *propio;
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1);
    EXPECT_EQ(banco.estado.posX, c.x1);
    EXPECT_EQ(banco.estado.posY, c.y1);
    const float mayor = std::max(std::fabs(c.x1 - c.x0), std::fabs(c.y1 - c.y0));
    EXPECT_LE(banco.retardo.esperas.size(), static_cast<size_t>(std::ceil(mayor)) + 1);
    comprobarTransiciones(banco.puerto.escrituras);
  }
}

TEST_F(Movimiento, UnaDistanciaGuardadaGrandeQueAcortaElPasoTambienTermina) {
  // Y is on target with a kept distance far larger than what X has left, so
  // X moves by tiny fractions until single precision stops changing it.
  e.distY = 1.0e6f;
  e.posX = 3;
  e.posY = 7;
  moverA("XY", 3.5f, 7);
  EXPECT_EQ(e.posX, 3.5f);
  EXPECT_EQ(e.posY, 7.0f);
  comprobarTransiciones(b.puerto.escrituras);

  BancoPrueba otro;
  otro.estado.distX = 3.0e7f;
  otro.estado.posX = 12;
  otro.estado.posY = 40;
  otro.estado.comando = "XY";
  otro.estado.destinoX = 12;
  otro.estado.destinoY = 39.25f;
  Mover(otro.m);
  EXPECT_EQ(otro.estado.posY, 39.25f);
  EXPECT_LT(otro.retardo.esperas.size(), 100u);
}

TEST_F(Movimiento, LosMovimientosHastaElUltimoLugarAlcanzableTerminan) {
  // 2^24 is the last place a unit step reaches; the step onto it from just
  // below must not be held back as a two-half-step jump (it used to be, for
  // ever). Along one axis and with the other axis moving its share.
  const float tope = 16777216.0f;
  struct Caso {
    float x0, y0, x1, y1;
    size_t pasadas;
  } casos[] = {{tope - 3, 5, tope, 5, 3}, {tope, tope - 5, tope - 3, tope, 5}, {0, tope - 1, 0, tope, 1}};
  for (const Caso& c : casos) {
    const auto propio = moverDesde(c.x0, c.y0, c.x1, c.y1);
    BancoPrueba& banco = *propio;
    EXPECT_EQ(banco.estado.posX, c.x1);
    EXPECT_EQ(banco.estado.posY, c.y1);
    EXPECT_EQ(banco.retardo.esperas.size(), c.pasadas);
    comprobarTransiciones(banco.puerto.escrituras);
  }
}

TEST_F(Movimiento, LasVelocidadesSeLeenEnCadaPasoInclusoAMitadDeMovimiento) {
  // The operator moves a slider while the machine runs: each wait runs the
  // next change, and the next step takes the new speed.
  struct RetardoConCambios final : Retardo {
    std::vector<int> esperas;
    std::vector<std::function<void()>> cambios;
    void esperar(int16_t unidades) override {
      esperas.push_back(unidades);
      if (esperas.size() <= cambios.size()) cambios[esperas.size() - 1]();
    }
  } retardo;
  AjustesMemoria& a = b.ajustes;
  retardo.cambios = {[&] { a.perforacion = 15; }, [&] { a.perforacion = 1; },
                     [&] { a.desplazamiento = 14; }, [&] { a.desplazamiento = 1; }};
  Maquina m{b.m.estado, b.m.lista, b.m.ajustes, b.m.reloj, b.m.lienzo, b.m.puerto, retardo, b.m.avisos};
  a.perforacion = 6;
  a.desplazamiento = 15;
  e.profundidad = 3;
  e.comando = "PD";
  e.destinoX = 3;
  e.destinoY = 0;
  Mover(m);
  EXPECT_EQ(retardo.esperas, (std::vector<int>{90, 0, 140, 10, 140, 140}));
}

TEST_F(Movimiento, UnaFallaDelPuertoTerminaElMovimientoEnEseByte) {
  b.puerto.fallarDesde = 3;  // 11, then two data bytes, then the failing one
  e.comando = "XY";
  e.destinoX = 10;
  e.destinoY = 0;
  EXPECT_THROW(Mover(b.m), Falla);
  EXPECT_EQ(b.puerto.escrituras.size(), 3u);
  EXPECT_EQ(b.retardo.esperas.size(), 2u);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(e.posX, 2.0f);  // the two passes whose bytes were written
  EXPECT_EQ(e.posY, 0.0f);
}

TEST_F(Movimiento, UnaFallaTrasElByteGuardaLaPosicionNueva) {
  // The byte reached the motors; only the pacing wait failed (an operator's
  // stop), so the position is the pass's new one.
  struct RetardoQueFalla final : Retardo {
    void esperar(int16_t) override { throw Falla(TipoFalla::Interrupcion, "parada"); }
  } retardo;
  Maquina m{b.m.estado, b.m.lista, b.m.ajustes, b.m.reloj, b.m.lienzo, b.m.puerto, retardo, b.m.avisos};
  e.comando = "XY";
  e.destinoX = 5;
  e.destinoY = 0;
  EXPECT_THROW(Mover(m), Falla);
  EXPECT_EQ(bytesDatos(), std::vector<int>{16 + 3});
  EXPECT_EQ(e.posX, 1.0f);
}

}  // namespace
}  // namespace velmora
