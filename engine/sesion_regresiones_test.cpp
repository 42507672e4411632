// Session rules whose faults once went unseen: each case here fails with
// the fault put back (the refusal removed, a bound moved by one).
#include <gtest/gtest.h>

#include "engine/banco_prueba.h"
#include "engine/sesion.h"

namespace velmora {
namespace {

struct BancoRegresiones {
  ListaMemoria lista;
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoGrabador lienzo;
  PuertoGrabador puerto;
  RetardoGrabador retardo;
  AvisosMemoria avisos;
  Sesion s{ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                         kUnidadRetardoPorDefectoUs, {}, false}};
  explicit BancoRegresiones(std::initializer_list<const char*> lineas) {
    for (const char* l : lineas) lista.insertarLinea(l, lista.numeroLineas());
    s.iniciar();
  }
  // The tool bytes (not the idle 11) written from write n on.
  std::vector<uint8_t> golpesDesde(size_t n) const {
    std::vector<uint8_t> z;
    for (size_t i = n; i < puerto.escrituras.size(); ++i)
      if (puerto.escrituras[i].puerto == kPuertoControl && puerto.escrituras[i].byte != kReposoControl)
        z.push_back(puerto.escrituras[i].byte);
    return z;
  }
};

TEST(SesionRegresiones, TrazarDesdeLaLineaElegidaViajaAlFinDeLaAnterior) {
  // Line N begins where the last line before it with a target ends; a
  // line without a target of its own starts where the tool is.
  struct Caso {
    int16_t indice;
    float x, y;
  } casos[] = {{1, 700, 300}, {2, 0, 0}, {3, 100, 900}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.indice + 1);
    BancoRegresiones b{"PU700,300;", "PD100,900;", "XY;", "PD40,20;", "SP"};
    b.lista.fijarIndice(c.indice);
    ASSERT_TRUE(b.s.ordenTrazar());
    EXPECT_EQ(b.s.posicion().x, c.x);
    EXPECT_EQ(b.s.posicion().y, c.y);
    EXPECT_EQ(b.s.estadoMaquina().plumaAbajo, 0);  // travelled with the tool up
  }
}

TEST(SesionRegresiones, ContinuarBajaLaHerramientaHastaDondeEstaba) {
  // Down again to the pause's depth, one half-step included.
  struct Caso {
    const char* profundidad;
    std::vector<uint8_t> bajada;  // the strokes of the way back
  } casos[] = {{"1", {8}}, {"2", {8, 9}}, {"6", {8, 9, 13, 15, 7, 3}}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.profundidad);
    BancoRegresiones b{"PU100,50;", "PD180,90;", "PD180,20;", "SP"};
    b.ajustes.profundidad = c.profundidad;
    b.lista.fijarIndice(0);
    b.s.ordenTrazar();
    b.s.tick();
    b.s.tick();  // the tool down at 180,90
    b.s.ordenDetener();
    ASSERT_TRUE(b.s.moverEje('X', 40));  // raises the tool first
    const size_t n = b.puerto.escrituras.size();
    b.s.ordenContinuar();
    EXPECT_EQ(b.golpesDesde(n), c.bajada);
    EXPECT_EQ(b.s.posicion().x, 180);
  }
}

TEST(SesionRegresiones, EnPausaNoSeFijaElOrigen) {
  BancoRegresiones b{"PU100,50;", "PD180,90;", "SP"};
  b.lista.fijarIndice(0);
  b.s.ordenTrazar();
  b.s.tick();
  b.s.ordenDetener();
  ASSERT_EQ(b.s.estado(), EstadoSesion::EnPausa);
  const size_t n = b.puerto.escrituras.size();
  const EstadoMaquina antes = b.s.estadoMaquina();
  EXPECT_FALSE(b.s.fijarOrigen());
  EXPECT_EQ(b.puerto.escrituras.size(), n);
  EXPECT_EQ(b.s.estadoMaquina().posX, antes.posX);
  EXPECT_EQ(b.s.estadoMaquina().posY, antes.posY);
  // Once stopped for good (not paused), the origin may be set.
  b.lista.fijarIndice(2);
  b.s.ordenTrazar();
  b.s.tick();
  EXPECT_TRUE(b.s.fijarOrigen());
}

}  // namespace
}  // namespace velmora
