#include "engine/sesion.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "engine/banco_prueba.h"

namespace velmora {
namespace {

// The end message, with a hook to look at the session while it is up.
struct AvisosEspia final : public Avisos {
  // May be left empty: `mensajeFinal` tests it first, since calling an empty `std::function`
  // throws. It runs after the text is stored and before `mensajeFinal` returns, so the hook sees
  // the session as it stands while the message is up.
  std::function<void()> alMensaje;
  std::vector<std::string> mensajes, advertencias;
  void mensajeFinal(const std::string& t) override {
    mensajes.push_back(t);
    if (alMensaje) alMensaje();
  }
  void advertencia(const std::string& t) override { advertencias.push_back(t); }
};

// A session over recording doubles, on a virtual clock.
struct BancoSesion {
  ListaMemoria lista;
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoGrabador lienzo;
  PuertoGrabador puerto;
  RetardoGrabador retardo;
  AvisosEspia avisos;
  // Seconds of the virtual clock. Neither `tick` nor `marchar` moves it, so elapsed time stays
  // exact and changes when a test assigns it.
  double ahora = 0;
  // Declared last because members are built in declaration order and this initialiser uses the
  // ones above; it is also destroyed first. The time source captures `this`, so a bench must stay
  // where it was built: one moved elsewhere would go on reading the old object's `ahora`.
  Sesion s{[this] {
    ModelosSesion m{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                    kUnidadRetardoPorDefectoUs, {}, true};
    m.segundos = [this] { return ahora; };
    return m;
  }()};

  explicit BancoSesion(std::initializer_list<const char*> lineas = {}) {
    for (const char* l : lineas) lista.insertarLinea(l, lista.numeroLineas());
  }
  // Ticks while the clock is on, at most n.
  void marchar(int n = 1000) {
    for (int i = 0; i < n && reloj.encendido; ++i) {
      const int16_t antes = lista.indice();
      const ResultadoTick r = s.tick();
      if (!r.llamoMover && lista.indice() == antes) break;  // out of lines
    }
  }
  std::vector<EscrituraPuerto> desde(size_t n) const {
    return {puerto.escrituras.begin() + static_cast<std::ptrdiff_t>(n), puerto.escrituras.end()};
  }
};

// What one program line writes when it runs from a given record, through
// the tick alone: the reference a jog is measured against.
std::vector<EscrituraPuerto> escriturasDeLinea(const EstadoMaquina& desde, const char* linea,
                                         const char* profundidad = "100") {
  BancoPrueba b;
  b.estado = desde;
  b.ajustes.profundidad = profundidad;
  b.ponerLineas({linea, "SP"});
  b.lista.fijarIndice(0);
  b.estado.profundidad = redondear16(numeroInicial(profundidad));
  EjecutarLinea(b.m);
  return b.puerto.escrituras;
}

TEST(Sesion, LaPalabraDeEstadoDeCadaSuceso) {
  struct Caso {
    const char* nombre;
    std::vector<const char*> lineas;
    std::function<void(BancoSesion&)> hacer;
    const char* estado;
  };
  const std::vector<Caso> casos{
      {"fresh", {"PU10,10;", "SP"}, [](BancoSesion&) {}, "Parado"},
      {"started", {"PU10,10;", "SP"}, [](BancoSesion& b) { b.s.ordenTrazar(); }, "Trazando"},
      {"detener", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.s.tick();
         b.s.ordenDetener();
       },
       "En pausa"},
      {"load", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.s.antesDeCargar(CausaPausa::Carga);
         b.reloj.apagar();
       },
       "En pausa"},
      {"cancelled dialog", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.s.antesDeCargar(CausaPausa::Dialogo);
       },
       "En pausa"},
      {"drop", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.s.antesDeCargar(CausaPausa::Soltar);
       },
       "En pausa"},
      {"finished", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.marchar();
       },
       "Terminado"},
      {"lines ran out", {"PU10,10;", "PU20,10;"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.marchar();
       },
       "Sin más líneas: el reloj sigue en marcha; elegir una línea la ejecuta"},
      {"below zero", {"PU10,10;", "PU-5,10;", "SP"},
       [](BancoSesion& b) {
         b.s.ordenTrazar();
         b.marchar();
       },
       "Detenido en la línea 2: el eje X quedaría por debajo de 0"},
      {"scale out of range", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.ajustes.escala = "40000";
         b.s.ordenTrazar();
         b.marchar();
       },
       "Detenido en el primer paso: la escala está fuera de rango"},
      {"depth out of range", {"PU10,10;", "SP"},
       [](BancoSesion& b) {
         b.ajustes.profundidad = "1e9";
         b.ajustes.profundidad = "99999";
         b.s.ordenTrazar();
       },
       "Parado"},
  };
  for (const Caso& c : casos) {
    BancoSesion b;
    for (const char* l : c.lineas) b.lista.insertarLinea(l, b.lista.numeroLineas());
    c.hacer(b);
    EXPECT_EQ(b.s.textoEstado(), c.estado) << c.nombre;
  }
}

TEST(Sesion, AcabadasLasLineasSigueElRelojYUnaLineaElegidaSeEjecuta) {
  BancoSesion b{"PU10,10;", "PU20,10;"};
  b.s.ordenTrazar();
  b.marchar();
  ASSERT_EQ(b.s.estado(), EstadoSesion::SinLineas);
  EXPECT_TRUE(b.reloj.encendido);
  b.lista.fijarIndice(0);
  b.s.tick();
  EXPECT_EQ(b.s.estado(), EstadoSesion::Trazando);
}

TEST(Sesion, UnSpEnMedioDelProgramaEsUnaPausaYNombraLaHerramientaDeSuComentario) {
  for (const bool comentario : {false, true}) {
    BancoSesion b;
    for (const char* l : {"PU10,10;", "CO T2 0.80 mm", "SP", "PU20,10;", "SP"})
      if (comentario || std::string(l).substr(0, 2) != "CO") b.lista.insertarLinea(l, b.lista.numeroLineas());
    std::vector<std::string> vistos;
    bool jog = true;
    b.avisos.alMensaje = [&] {
      vistos.push_back(b.s.textoEstado());
      jog = jog && b.s.moverEje('X', 1);
    };
    b.s.ordenTrazar();
    b.marchar();
    const std::string pausa = comentario ? "Cambio de herramienta: T2 0.80 mm" : "Pausa SP";
    EXPECT_EQ(vistos, (std::vector<std::string>{pausa, "Terminado"})) << comentario;
    EXPECT_FALSE(jog);  // no jog while the message is up
    EXPECT_EQ(b.s.textoEstado(), "Terminado");
    // The log names the tool of the change too.
    bool nombrada = false;
    for (const MensajeSesion& m : b.s.mensajes())
      nombrada = nombrada || m.texto == "Cambio de herramienta: T2 0.80 mm (línea 3).";
    EXPECT_EQ(nombrada, comentario);
  }
}

TEST(Sesion, LosMovimientosManualesEscribenLoQueEscribeLaMismaLineaDePrograma) {
  struct Caso {
    const char* nombre;
    std::function<bool(Sesion&)> jog;
    const char* linea;
    float x, y;
    int16_t z;
  };
  const std::vector<Caso> casos{
      {"X+10", [](Sesion& s) { return s.moverEje('X', 10); }, "PU40,20;", 40, 20, 0},
      {"Y-7", [](Sesion& s) { return s.moverEje('Y', -7); }, "PU30,13;", 30, 13, 0},
      {"tool down", [](Sesion& s) { return s.bajarHerramienta(); }, "PD30,20;", 30, 20, 3},
      {"origin", [](Sesion& s) { return s.irAlOrigen(); }, "PU0,0;", 0, 0, 0},
  };
  for (const Caso& c : casos) {
    BancoSesion b;
    b.ajustes.profundidad = "3";
    b.s.iniciar();
    ASSERT_TRUE(b.s.moverEje('X', 30));
    ASSERT_TRUE(b.s.moverEje('Y', 20));
    const EstadoMaquina antes = b.s.estadoMaquina();
    const size_t n = b.puerto.escrituras.size();
    ASSERT_TRUE(c.jog(b.s)) << c.nombre;
    EXPECT_EQ(b.desde(n), escriturasDeLinea(antes, c.linea, "3")) << c.nombre;
    const PosicionHerramienta p = b.s.posicion();
    EXPECT_EQ(p.x, c.x) << c.nombre;
    EXPECT_EQ(p.y, c.y) << c.nombre;
    EXPECT_EQ(p.z, c.z) << c.nombre;
    EXPECT_FALSE(b.reloj.encendido) << c.nombre;  // a jog never starts the clock
    EXPECT_TRUE(revisarBobinas(b.puerto.escrituras).empty()) << c.nombre;
  }
}

TEST(Sesion, HerramientaArribaTrasAbajoYElOrigenFijado) {
  BancoSesion b;
  b.ajustes.profundidad = "5";
  b.s.iniciar();
  b.s.moverEje('X', 16);
  b.s.bajarHerramienta();
  const EstadoMaquina abajo = b.s.estadoMaquina();
  const size_t n = b.puerto.escrituras.size();
  ASSERT_TRUE(b.s.subirHerramienta());
  EXPECT_EQ(b.desde(n), escriturasDeLinea(abajo, "PU16,0;", "5"));
  EXPECT_EQ(b.s.posicion().z, 0);

  b.s.bajarHerramienta();
  const size_t m = b.puerto.escrituras.size();
  ASSERT_TRUE(b.s.fijarOrigen());  // raises first, then 0,0
  EXPECT_EQ(b.desde(m), escriturasDeLinea(abajo, "PU16,0;", "5"));
  const PosicionHerramienta p = b.s.posicion();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 0);
}

// An origin set where the coil phases are not 0 would make the next step
// jump: it is taken at the nearest place below where they are, and the run
// from it steps one half-step at a time.
TEST(Sesion, FijarElOrigenMantieneLasBobinasEnFase) {
  BancoSesion b{"PU10,13;", "PD21,3;", "SP"};
  b.s.iniciar();
  b.s.moverEje('X', 37);
  b.s.moverEje('Y', 10.5f);
  ASSERT_TRUE(b.s.fijarOrigen());
  EXPECT_EQ(b.puerto.escrituras.back(), (EscrituraPuerto{888, 17}));  // both phases 0, at 32,8
  const PosicionHerramienta p = b.s.posicion();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  b.lista.fijarIndice(0);
  b.s.ordenTrazar();
  b.marchar();
  EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
  EXPECT_TRUE(revisarBobinas(b.puerto.escrituras).empty());
}

TEST(Sesion, LosMovimientosManualesRechazadosNoEscribenNada) {
  struct Caso {
    const char* nombre;
    std::function<void(BancoSesion&)> antes;
    std::function<bool(Sesion&)> jog;
  };
  const std::vector<Caso> casos{
      {"X below 0", [](BancoSesion&) {}, [](Sesion& s) { return s.moverEje('X', -1); }},
      {"Y below 0 by a fraction",
       [](BancoSesion& b) { b.s.moverEje('Y', 0.5f); },
       [](Sesion& s) { return s.moverEje('Y', -0.75f); }},
      {"outside the area",
       [](BancoSesion& b) { b.s.fijarArea(AreaTrabajo{100, 50}); },
       [](Sesion& s) { return s.moverEje('Y', 60); }},
      {"during the run",
       [](BancoSesion& b) {
         b.lista.insertarLinea("PU5,5;", 0);
         b.s.ordenTrazar();
       },
       [](Sesion& s) { return s.moverEje('X', 10); }},
  };
  for (const Caso& c : casos) {
    BancoSesion b;
    c.antes(b);
    const size_t n = b.puerto.escrituras.size();
    const size_t mensajes = b.s.mensajes().size();
    EXPECT_FALSE(c.jog(b.s)) << c.nombre;
    EXPECT_EQ(b.puerto.escrituras.size(), n) << c.nombre;
    ASSERT_GT(b.s.mensajes().size(), mensajes) << c.nombre;
    EXPECT_EQ(b.s.mensajes().back().nivel, NivelMensaje::Parada) << c.nombre;
  }
}

// A pause after a stroke, a jog away (which raises the tool), Continuar:
// the machine returns, lowers the tool again, and the rest of the run writes
// exactly what it writes without the jog.
TEST(Sesion, ContinuarTrasUnMovimientoManualVuelveYElRestoNoCambia) {
  const std::initializer_list<const char*> programa{"PU100,50;", "PD180,90;", "PD180,20;",
                                                    "XY250,20;", "PU0,0;", "SP"};
  BancoSesion sinJog(programa), conJog(programa);
  for (BancoSesion* b : {&sinJog, &conJog}) {
    b->ajustes.profundidad = "6";
    b->lista.fijarIndice(0);
    b->s.iniciar();
    b->s.ordenTrazar();
    b->s.tick();
    b->s.tick();  // the tool is down at 180,90
    b->s.ordenDetener();
  }
  const size_t pausa = sinJog.puerto.escrituras.size();
  sinJog.s.ordenContinuar();
  sinJog.marchar();

  const EstadoMaquina enPausa = conJog.s.estadoMaquina();
  ASSERT_EQ(enPausa.posZ, 6);
  ASSERT_TRUE(conJog.s.moverEje('X', 40));
  ASSERT_TRUE(conJog.s.moverEje('Y', -30));
  conJog.ajustes.profundidad = "2";  // the field changed meanwhile
  ASSERT_TRUE(conJog.s.bajarHerramienta());
  conJog.s.ordenContinuar();
  const size_t vuelta = conJog.puerto.escrituras.size();
  const EstadoMaquina vuelto = conJog.s.estadoMaquina();
  EXPECT_EQ(vuelto.posX, enPausa.posX);
  EXPECT_EQ(vuelto.posY, enPausa.posY);
  EXPECT_EQ(vuelto.posZ, 6);
  EXPECT_EQ(vuelto.plumaAbajo, -1);
  EXPECT_EQ(vuelto.distX, enPausa.distX);
  EXPECT_EQ(vuelto.profundidad, 6);
  conJog.marchar();
  EXPECT_EQ(conJog.desde(vuelta), sinJog.desde(pausa));
  EXPECT_TRUE(revisarBobinas(conJog.puerto.escrituras).empty());
  EXPECT_EQ(conJog.s.estado(), EstadoSesion::Terminado);
}

TEST(Sesion, EmpezarDesdeUnaLineaElegidaViajaAntesHastaAlli) {
  const std::initializer_list<const char*> programa{"PU100,200;", "PD300,200;", "XY;",
                                                    "PD300,400;", "SP"};
  // Line 4 begins at 300,200 (line 3 has no target), scale 2.
  BancoSesion b(programa);
  b.ajustes.escala = "2";
  b.lista.fijarIndice(3);
  b.s.iniciar();
  const size_t n = b.puerto.escrituras.size();
  ASSERT_TRUE(b.s.ordenTrazar());
  EXPECT_EQ(b.desde(n), escriturasDeLinea(EstadoMaquina{}, "PU600,400;"));
  EXPECT_EQ(b.s.posicion().x, 600);
  EXPECT_EQ(b.s.posicion().y, 400);
  EXPECT_TRUE(b.lienzo.puntos.empty());
  b.marchar();
  // The stroke of line 4 is the drawing's: straight up from 600,400.
  ASSERT_FALSE(b.lienzo.puntos.empty());
  for (const Punto& p : b.lienzo.puntos) EXPECT_EQ(p.x, 600);
  EXPECT_EQ(b.lienzo.puntos.back().y, -800);
  // The preview shows the travel.
  ASSERT_GE(b.s.previa().vertices.size(), 3u);
  EXPECT_EQ(b.s.previa().vertices[1], (VerticeEnsayo{600, 400, VerticeEnsayo::Tipo::Viaje}));
}

TEST(Sesion, EmpezarDesdeLaPrimeraLineaODesdeUnSpEsElInicioSimple) {
  struct Caso {
    int16_t indice;
    std::initializer_list<const char*> lineas;
  };
  for (const Caso& c : {Caso{0, {"PD10,20;", "SP"}}, Caso{-1, {"PD10,20;", "SP"}},
                        Caso{1, {"PU10,20;", "SP", "PD5,5;", "SP"}},
                        Caso{1, {"PU10,20;", "SP1,2;", "PD5,5;", "SP"}}}) {
    BancoSesion b(c.lineas);
    BancoPrueba ref;
    for (const char* l : c.lineas) ref.lista.insertarLinea(l, ref.lista.numeroLineas());
    b.lista.fijarIndice(c.indice);
    ref.lista.fijarIndice(c.indice);
    b.s.ordenTrazar();
    Trazar(ref.m);
    for (int i = 0; i < 20 && ref.reloj.encendido; ++i) EjecutarLinea(ref.m);
    b.marchar(20);
    EXPECT_EQ(b.puerto.escrituras, ref.puerto.escrituras) << c.indice;
    EXPECT_EQ(b.retardo.esperas, ref.retardo.esperas) << c.indice;
  }
}

TEST(Sesion, TrazarDuranteLaMarchaNoMueveNada) {
  BancoSesion b{"PU100,100;", "PD200,100;", "PD200,300;", "SP"};
  b.lista.fijarIndice(0);
  b.s.ordenTrazar();
  b.s.tick();
  const size_t n = b.puerto.escrituras.size();
  ASSERT_TRUE(b.s.ordenTrazar());  // line 2 is current, and the clock is on
  EXPECT_EQ(b.puerto.escrituras.size(), n);
  EXPECT_EQ(b.s.posicion().x, 0);
}

TEST(Sesion, ReanudarGuardaElOrigenYViajaDesdeDondeEstaLaHerramienta) {
  BancoSesion b{"PU100,100;", "PD200,100;", "PD200,300;", "SP"};
  b.s.moverEje('X', 50);
  b.s.fijarOrigen();
  b.s.moverEje('Y', 40);  // the tool at 0,40 of the new origin
  ASSERT_TRUE(b.s.reanudarDesde(2));
  EXPECT_EQ(b.s.posicion().x, 200);
  EXPECT_EQ(b.s.posicion().y, 100);
  EXPECT_EQ(b.s.estado(), EstadoSesion::Trazando);
  b.marchar();
  EXPECT_EQ(b.s.estadoMaquina().posY, 300);
  EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
}

// A port that fails during the travel of either start stops the session
// there, with the clock off, naming the line it was going to.
TEST(Sesion, UnInicioCuyoViajeFallaSeDetieneAhiYNombraSuLinea) {
  for (const bool reanudar : {false, true}) {
    SCOPED_TRACE(reanudar ? "Reanudar desde la línea" : "Trazar from a selected line");
    BancoSesion b{"PU100,100;", "PD200,100;", "PD200,300;", "SP"};
    b.s.iniciar();
    b.lista.fijarIndice(2);
    b.puerto.fallarDesde = 0;
    EXPECT_FALSE(reanudar ? b.s.reanudarDesde(2) : b.s.ordenTrazar());
    EXPECT_EQ(b.s.estado(), EstadoSesion::Detenido);
    EXPECT_EQ(b.s.motivo(), "en el viaje a la línea 3: fallo de escritura simulado");
    ASSERT_FALSE(b.s.mensajes().empty());
    EXPECT_EQ(b.s.mensajes().back().nivel, NivelMensaje::Parada);
    EXPECT_EQ(b.s.mensajes().back().texto, "Detenido " + b.s.motivo());
    EXPECT_FALSE(b.s.relojEncendido());
  }
}

TEST(Sesion, ElProgresoYElTiempoRestanteCuentanDesdeLaLineaDeInicio) {
  const std::initializer_list<const char*> programa{"PU100,0;", "PD900,0;", "PU1000,0;",
                                                    "PD1000,800;", "SP"};
  BancoSesion arriba(programa), desde(programa);
  arriba.lista.fijarIndice(0);
  desde.lista.fijarIndice(3);
  arriba.s.ordenTrazar();
  desde.s.ordenTrazar();
  const ProgresoMarcha pa = arriba.s.progreso(), pd = desde.s.progreso();
  ASSERT_TRUE(pa.conocido && pd.conocido);
  EXPECT_EQ(pa.lineasMarcha, 5);
  EXPECT_EQ(pd.lineasMarcha, 2);
  EXPECT_EQ(pd.lineasHechas, 0);
  EXPECT_GT(pd.restanteS, 0.5);  // 1000 travel + 800 drawn passes at 70 units
  EXPECT_LT(pd.restanteS, pa.restanteS);
  desde.ahora = 2.5;
  desde.s.tick();
  const ProgresoMarcha p = desde.s.progreso();
  EXPECT_EQ(p.lineasHechas, 1);
  EXPECT_DOUBLE_EQ(p.transcurridoS, 2.5);
  EXPECT_GT(p.restanteS, 0);
  EXPECT_LT(p.restanteS, 0.01);  // only the "SP" tick is left
}

TEST(Sesion, UnaListaCargadaSinLineaElegidaTieneTodaLaMarchaPorDelante) {
  // After a load into an empty list no line is current: a start runs every
  // line, so the time left is the whole run's, never nothing.
  BancoSesion b{"PU100,0;", "PD900,0;", "SP"};
  ASSERT_EQ(b.lista.indice(), -1);
  b.s.recalcularPrevia();
  const ProgresoMarcha p = b.s.progreso();
  ASSERT_TRUE(p.conocido);
  EXPECT_EQ(p.lineasHechas, 0);
  EXPECT_GT(p.restanteS, 0.5);  // 100 travel and 800 drawn passes at 70 units
  b.s.ordenTrazar();
  EXPECT_DOUBLE_EQ(b.s.progreso().restanteS, p.restanteS);
}

TEST(Sesion, TrazarAvisaDeLaHerramientaAbajoElOrigenNuevoYElAreaSinBytes) {
  BancoSesion b{"PU10,10;", "SP"};
  b.ajustes.profundidad = "40";
  b.s.moverEje('X', 8);
  b.s.bajarHerramienta();
  b.s.fijarArea(AreaTrabajo{5, 5});
  const size_t n = b.puerto.escrituras.size();
  b.s.borrarMensajes();
  b.lista.fijarIndice(0);
  ASSERT_TRUE(b.s.ordenTrazar());
  EXPECT_EQ(b.puerto.escrituras.size(), n);
  std::vector<std::string> textos;
  for (const MensajeSesion& m : b.s.mensajes()) textos.push_back(m.texto);
  ASSERT_EQ(textos.size(), 4u);
  EXPECT_NE(textos[0].find("abajo (Z 40)"), std::string::npos) << textos[0];
  EXPECT_NE(textos[0].find("(40)"), std::string::npos) << textos[0];
  EXPECT_EQ(textos[1], "Este lugar (8, 0) pasa a ser el origen.");
  // No origin set with Fijar origen: the area counts from the run's.
  EXPECT_EQ(textos[2].rfind("El área de trabajo se cuenta desde el origen de esta marcha", 0), 0u) << textos[2];
  EXPECT_EQ(textos[3].rfind("La línea 1 sale del área de trabajo", 0), 0u) << textos[3];
}

TEST(Sesion, SeAvisaDeLasLineasSaltadas) {
  BancoSesion b{"PU10;", "PU5,5;", "SP"};
  b.s.ordenTrazar();
  b.marchar();
  ASSERT_FALSE(b.s.mensajes().empty());
  EXPECT_EQ(b.s.mensajes()[0].texto, "Línea 1 \"PU10;\" saltada: no tiene coma tras el código.");
  EXPECT_EQ(b.s.mensajes()[0].nivel, NivelMensaje::Aviso);
  EXPECT_EQ(b.s.cuentas().lineasSaltadas, 1);
}

TEST(Sesion, LasCargasGuardanLosMensajesTrasUnSeparadorYLimpiarLosEmpiezaDeNuevo) {
  BancoSesion b{"PU10,10;"};
  b.s.ordenTrazar();
  b.marchar();
  ASSERT_FALSE(b.s.mensajes().empty());
  const size_t antes = b.s.mensajes().size();
  const uint64_t revision = b.s.revisionMensajes();
  b.s.antesDeCargar(CausaPausa::Carga, "placa.cnc");
  EXPECT_GT(b.s.revisionMensajes(), revision);
  // The run's entries stay; the separator names the file, then the pause
  // the load causes.
  ASSERT_EQ(b.s.mensajes().size(), antes + 2);
  EXPECT_EQ(b.s.mensajes()[antes].texto, "──── placa.cnc ────");
  EXPECT_EQ(b.s.mensajes()[antes + 1].texto, "En pausa en la línea 1 (Cargar).");
  b.s.trasCarga(32768, true, "dibujo SVG");
  ASSERT_EQ(b.s.mensajes().size(), antes + 5);
  EXPECT_EQ(b.s.mensajes()[antes + 2].texto, "Cargadas 32768 líneas.");
  EXPECT_EQ(b.s.mensajes()[antes + 4].texto, avisoLimiteLineas(32768) + ".");
  EXPECT_EQ(b.s.mensajes()[antes + 4].nivel, NivelMensaje::Aviso);
  b.s.trasLimpiar();
  EXPECT_TRUE(b.s.mensajes().empty());
  // Into an empty log a load puts no separator.
  b.s.antesDeCargar(CausaPausa::Carga, "otra.cnc");
  EXPECT_TRUE(b.s.mensajes().empty());
}

TEST(Sesion, ElOrdenDelReposoAlArrancarYAlSalir) {
  BancoSesion b;
  b.s.iniciar();
  EXPECT_EQ(b.puerto.escrituras, (std::vector<EscrituraPuerto>{{888, 0}, {890, 11}}));
  b.puerto.escrituras.clear();
  EXPECT_TRUE(b.s.reposar(false).empty());
  EXPECT_TRUE(b.s.reposar(true).empty());
  EXPECT_EQ(b.puerto.escrituras,
            (std::vector<EscrituraPuerto>{{890, 11}, {888, 0}, {888, 0}, {890, 11}}));
  b.puerto.fallarDesde = 0;
  EXPECT_EQ(b.s.reposar(false).size(), 2u);  // each write tried on its own
  EXPECT_EQ(b.s.cuentas().escrituras, 6);
}

// Real waits that ended late are told in the log at the run's end, once per
// run and only for that run's waits; on time, nothing is said.
// A pause (Detener, then Continuar later) and the "SP" message are the
// operator's time: the step after either is not late for it.
TEST(Sesion, LasPausasNoSonRetrasoDeLosPasos) {
  ListaMemoria lista;
  for (const char* l : {"PU0,0;", "PD20,10;", "SP", "PD40,30;", "SP"}) lista.insertarLinea(l, lista.numeroLineas());
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoNulo lienzo;
  PuertoGrabador grabador;
  RelojSaltos tiempo;
  RetardoCalibrado retardo(kUnidadRetardoPorDefectoUs, nullptr, tiempo);
  PuertoPuntual puerto(grabador, retardo.pasos(), tiempo);
  // The "SP" message stays up for 20 s of the clock.
  struct AvisosLentos final : public Avisos {
    RelojSaltos* t;
    void mensajeFinal(const std::string&) override { t->ns += 20'000'000'000; }
    void advertencia(const std::string&) override {}
  } avisos;
  avisos.t = &tiempo;
  ModelosSesion m{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                  kUnidadRetardoPorDefectoUs, {}, true};
  Sesion s(m);
  s.iniciar();
  lista.fijarIndice(0);
  ASSERT_TRUE(s.ordenTrazar());
  s.tick();
  s.tick();
  s.ordenDetener();
  tiempo.ns += 30'000'000'000;  // half a minute paused
  s.ordenContinuar();
  for (int i = 0; i < 10 && reloj.encendido; ++i) s.tick();
  ASSERT_EQ(s.estado(), EstadoSesion::Terminado);
  EXPECT_EQ(retardo.retrasos()->tarde, 0);
  EXPECT_LT(retardo.retrasos()->totalNs, 50'000'000);
}

TEST(Sesion, ElTiempoRealSeAnotaAlFinalDeCadaMarcha) {
  struct Caso {
    const char* nombre;
    std::map<int64_t, int64_t> saltos;
    const char* tarde;  // the first run's count of late steps
  } casos[] = {
      {"on time", {}, "pasos tarde: 0,"},
      {"a stall of 30 ms", {{5'000, 30'000'000}}, "pasos tarde: 1,"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ListaMemoria lista;
    for (const char* l : {"PU0,0;", "PD20,10;", "SP"}) lista.insertarLinea(l, lista.numeroLineas());
    AjustesMemoria ajustes;
    RelojMemoria reloj;
    LienzoNulo lienzo;
    PuertoGrabador grabador;
    RelojSaltos tiempo;
    tiempo.saltos = c.saltos;
    RetardoCalibrado retardo(kUnidadRetardoPorDefectoUs, nullptr, tiempo);
    PuertoPuntual puerto(grabador, retardo.pasos(), tiempo);
    AvisosEspia avisos;
    double ahora = 0;
    ModelosSesion m{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, nullptr, nullptr,
                    kUnidadRetardoPorDefectoUs, [&ahora] { return ahora; }, true};
    Sesion s(m);
    s.iniciar();
    const char* tarde = c.tarde;
    for (int corrida = 0; corrida < 2; ++corrida) {
      lista.fijarIndice(0);
      ASSERT_TRUE(s.ordenTrazar());
      for (int i = 0; i < 10 && reloj.encendido; ++i) {
        s.tick();
        ahora += 0.5;
      }
      ASSERT_EQ(s.estado(), EstadoSesion::Terminado);
      int lineas = 0;
      for (const MensajeSesion& msg : s.mensajes())
        if (msg.texto.find("Tiempo real: ") != std::string::npos) {
          ++lineas;
          EXPECT_NE(msg.texto.find(tarde), std::string::npos) << msg.texto;
          EXPECT_EQ(msg.nivel, std::string(tarde) == "pasos tarde: 0," ? NivelMensaje::Informacion
                                                                       : NivelMensaje::Aviso);
          EXPECT_NE(msg.texto.find("(previsto "), std::string::npos) << msg.texto;
        }
      // One line for each run; the second is on time: the stall was in the first.
      EXPECT_EQ(lineas, 1) << corrida;
      s.borrarMensajes();
      tiempo.saltos.clear();
      tarde = "pasos tarde: 0,";
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A port that raises the immediate stop at its k-th write (from 1).
struct PuertoQuePara final : public PuertoSalida {
  Sesion* s = nullptr;
  int64_t k = 0, n = 0;
  void PortOut(uint16_t, uint8_t) override {
    if (++n == k && s) s->pedirParadaInmediata();
  }
};

// One run of `lineas` at depth 6, logged; stopped at write `k` (0: never)
// and resumed once the tool is up. What the record said while stopped.
struct CorridaParada {
  std::string eventos;
  SituacionMarcha alParar;
  int16_t zAlParar = -1;
};
CorridaParada correrParando(const std::vector<const char*>& lineas, int64_t k) {
  char* datos = nullptr;
  size_t largo = 0;
  std::FILE* f = open_memstream(&datos, &largo);
  RegistroEventos reg(f);
  ListaMemoria lista;
  for (const char* l : lineas) lista.insertarLinea(l, lista.numeroLineas());
  AjustesMemoria ajustes;
  ajustes.profundidad = "6";
  RelojMemoria reloj;
  LienzoGrabador lienzo;
  PuertoQuePara puerto;
  puerto.k = k;
  RetardoGrabador retardo;
  AvisosMemoria avisos;
  Sesion s(ModelosSesion{lista, ajustes, reloj, lienzo, puerto, retardo, avisos, &reg});
  puerto.s = &s;
  s.iniciar();
  s.ordenTrazar();
  CorridaParada c;
  // The run on a thread of its own, as the window runs it; this thread
  // waits for the stop, reads the record and resumes.
  std::thread marcha([&] {
    for (int i = 0; i < 100 && reloj.encendido; ++i) s.tick();
  });
  if (k > 0) {
    while (!s.enParadaInmediata()) std::this_thread::yield();
    c.alParar = s.situacionMarcha();
    c.zAlParar = c.alParar.posicion.z;
    s.pedirParadaInmediata();  // while stopped: nothing
    s.seguirTrasParada();
  }
  marcha.join();
  std::fclose(f);
  c.eventos.assign(datos, largo);
  std::free(datos);
  return c;
}

std::vector<std::string> lineasDelRegistro(const std::string& t) {
  std::vector<std::string> r;
  size_t a = 0;
  for (size_t b; (b = t.find('\n', a)) != std::string::npos; a = b + 1) r.push_back(t.substr(a, b - a));
  return r;
}

// Stopped inside a move and resumed, a run logs what it logs without the
// stop plus, at the stop, only the tool's strokes: up from where it stood,
// down again to the same depth, each half-step with its wait. The XY passes,
// the points and every other event are the same, in the same order.
TEST(Sesion, LaParadaInmediataSoloIntercalaLosTrazosDeLaHerramienta) {
  const std::vector<const char*> lineas{"PU0,0;", "PD40,20;", "PU10,10;", "SP"};
  const std::vector<std::string> sinParada = lineasDelRegistro(correrParando(lineas, 0).eventos);
  struct Caso {
    const char* nombre;
    int64_t escritura;  // from 1, start-up's two idle bytes included
    int16_t z;          // the depth where the stop finds the tool
  };
  // Writes 1-2 start-up, 3-4 the blank tick, 5-6 "PU0,0;", then "PD40,20;":
  // 7-12 its six half-steps down, 13 the release, 14-53 its passes.
  const Caso casos[] = {{"mid stroke", 9, 3}, {"mid XY pass", 30, 6}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const CorridaParada p = correrParando(lineas, c.escritura);
    EXPECT_EQ(p.alParar.estado, EstadoSesion::ParadaInmediata);
    EXPECT_EQ(p.alParar.texto, "Parada inmediata en la línea 2");
    EXPECT_EQ(p.zAlParar, 0);
    const std::vector<std::string> conParada = lineasDelRegistro(p.eventos);
    ASSERT_GT(conParada.size(), sinParada.size());
    size_t i = 0;
    while (i < sinParada.size() && conParada[i] == sinParada[i]) ++i;
    // The inserted events: c.z strokes up, the release, c.z down, and the
    // release again between XY passes.
    const size_t insertados = conParada.size() - sinParada.size();
    const bool enXY = c.z == 6;
    EXPECT_EQ(insertados, static_cast<size_t>(4 * c.z + (enXY ? 2 : 1)));
    std::vector<std::string> resto(conParada.begin(), conParada.begin() + static_cast<std::ptrdiff_t>(i));
    resto.insert(resto.end(), conParada.begin() + static_cast<std::ptrdiff_t>(i + insertados), conParada.end());
    EXPECT_EQ(resto, sinParada);
    for (size_t j = i; j < i + insertados; ++j)
      EXPECT_TRUE(conParada[j].rfind("out 890 ", 0) == 0 || conParada[j] == "wait 90") << conParada[j];
    // Up: 0 is reached; down: back to the depth where it stopped.
    const std::vector<std::string> golpe(conParada.begin() + static_cast<std::ptrdiff_t>(i),
                                         conParada.begin() + static_cast<std::ptrdiff_t>(i + insertados));
    EXPECT_EQ(golpe[2 * c.z], "out 890 11");
  }
}

// A request with no move to take it does nothing, now or later.
TEST(Sesion, LaParadaInmediataSinMovimientoNoHaceNada) {
  BancoSesion b{"PU5,5;", "SP"};
  b.s.pedirParadaInmediata();
  b.s.olvidarParadaInmediata();
  b.s.seguirTrasParada();
  b.s.ordenTrazar();
  b.marchar();
  EXPECT_FALSE(b.s.enParadaInmediata());
  EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// While Cargar's dialog is up during a run, the state and the run record
// say so and the run's time stands still; the load's pause is told as ever.
TEST(Sesion, ElDialogoDeCargaPausaLaMarchaYSuTiempo) {
  BancoSesion b{"PU10,10;", "PU20,20;", "SP"};
  b.s.ordenTrazar();
  b.s.tick();
  b.ahora = 2;
  b.s.tick();
  b.s.abrirDialogo();
  EXPECT_EQ(b.s.textoEstado(), "En pausa (diálogo)");
  EXPECT_EQ(b.s.situacionMarcha().texto, "En pausa (diálogo)");
  const double t = b.s.progreso().transcurridoS;
  EXPECT_EQ(t, 2.0);
  b.ahora = 60;
  EXPECT_EQ(b.s.progreso().transcurridoS, t);
  EXPECT_EQ(b.s.situacionMarcha().transcurridoS, t);
  b.s.cerrarDialogo();
  b.s.antesDeCargar();
  EXPECT_EQ(b.s.estado(), EstadoSesion::EnPausa);
  EXPECT_EQ(b.s.mensajes().back().texto, "En pausa en la línea 2 (Cargar).");
  // Not during a run: nothing changes.
  BancoSesion quieta{"SP"};
  quieta.s.abrirDialogo();
  EXPECT_EQ(quieta.s.textoEstado(), "Parado");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The half-step index of a coil pattern, -1 for none (an idle byte).
int indicePatron(unsigned patron) {
  for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i)
    if (kPatronesMedioPaso[i] == patron) return static_cast<int>(i);
  return -1;
}

// Whether each motor's pattern moves at most one half-step from one write
// of its register to the next (the idle bytes leave a motor free).
bool sinSaltos(const std::vector<EscrituraPuerto>& e) {
  int x = -1, y = -1, z = -1;
  const auto sigue = [](int& antes, int ahora) {
    const bool bien = antes < 0 || ahora < 0 || (ahora - antes + 8) % 8 <= 1 || (antes - ahora + 8) % 8 <= 1;
    antes = ahora;
    return bien;
  };
  for (const EscrituraPuerto& w : e) {
    if (w.puerto == kPuertoDatos && w.byte != kReposoDatos) {
      if (!sigue(x, indicePatron(w.byte & 0x0f)) || !sigue(y, indicePatron(w.byte >> 4))) return false;
    } else if (w.puerto == kPuertoControl && w.byte != kReposoControl) {
      if (!sigue(z, indicePatron(w.byte ^ kInversionControl))) return false;
    }
  }
  return true;
}

// Trazar away from phase 0 (after jogs, with the tool down, during a run)
// makes that place the origin and the motors go on from the phases they
// hold: no step jumps. From the origin at rest the offset stays 0.
TEST(Sesion, TrazarGuardaLasFasesDeLasBobinasDondeEstanLosMotores) {
  struct Caso {
    const char* nombre;
    std::function<void(BancoSesion&)> antes;
    DesfaseFases desfase;
  };
  const std::vector<Caso> casos{
      {"at rest", [](BancoSesion&) {}, {}},
      {"after jogs", [](BancoSesion& b) { b.s.moverEje('X', 3); b.s.moverEje('Y', 13); }, {3, 5, 0}},
      {"tool down", [](BancoSesion& b) {
         b.ajustes.profundidad = "3";
         b.s.moverEje('X', 2);
         b.s.bajarHerramienta();
       }, {2, 0, 3}},
      {"twice", [](BancoSesion& b) {
         b.s.moverEje('X', 6);
         b.s.ordenTrazar();
         b.s.ordenDetener();
         b.s.moverEje('X', 5);
       }, {3, 0, 0}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BancoSesion b{"PU10,7;", "PD30,20;", "PU0,0;", "SP"};
    b.s.iniciar();
    c.antes(b);
    b.ajustes.profundidad = "5";
    ASSERT_TRUE(b.s.ordenTrazar());
    EXPECT_EQ(b.s.desfase(), c.desfase);
    b.marchar();
    EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
    EXPECT_TRUE(sinSaltos(b.puerto.escrituras));
  }
}

// The offset turns the bytes only: a move below 0 still fails on the
// position, at the same pass and with no byte for it.
TEST(Sesion, BajoCeroSeMiraEnLaPosicionConDesplazamiento) {
  for (float x : {0.0f, 3.0f}) {
    SCOPED_TRACE(x);
    BancoSesion b{"PU2,0;", "PU0,-2;", "SP"};
    b.s.iniciar();
    if (x > 0) b.s.moverEje('X', x);
    b.s.ordenTrazar();
    b.marchar();
    EXPECT_EQ(b.s.estado(), EstadoSesion::Detenido);
    EXPECT_EQ(b.s.motivo(), "en la línea 2: el eje Y quedaría por debajo de 0");
    EXPECT_EQ(b.s.estadoMaquina().posY, 0.0f);  // back where the motor stands
  }
}

// An origin set at a given place (a board's pins) is exact and moves
// nothing: the tool's place is counted from it, and the motors go on from the
// phases they hold, so the way back to the new 0,0 ends on the pattern of
// that place in the old frame.
TEST(Sesion, ElOrigenEnUnLugarDadoEsExactoYMantieneLasBobinasEnFase) {
  struct Caso {
    const char* nombre;
    float x, y;       // where the tool is jogged to
    bool abajo;       // the tool lowered there
    float ox, oy;     // the place made the origin
  };
  const Caso casos[] = {
      {"whole places", 37, 10, false, 21, 3},
      {"on phase 0", 16, 8, false, 8, 0},
      {"tool down", 13, 29, true, 5, 22},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BancoSesion b;
    b.ajustes.profundidad = "3";
    b.s.iniciar();
    b.s.moverEje('X', c.x);
    b.s.moverEje('Y', c.y);
    if (c.abajo) b.s.bajarHerramienta();
    const auto datos = std::find_if(b.puerto.escrituras.rbegin(), b.puerto.escrituras.rend(),
                                    [](const EscrituraPuerto& w) { return w.puerto == kPuertoDatos; });
    ASSERT_NE(datos, b.puerto.escrituras.rend());
    const EscrituraPuerto quieto = *datos;
    const size_t n = b.puerto.escrituras.size();
    ASSERT_TRUE(b.s.fijarOrigenEn(c.ox, c.oy));
    // Nothing moves but the tool, up: X and Y hold their pattern.
    for (size_t i = n; i < b.puerto.escrituras.size(); ++i) {
      if (b.puerto.escrituras[i].puerto == kPuertoDatos) {
        EXPECT_EQ(b.puerto.escrituras[i], quieto);
      }
    }
    const PosicionHerramienta p = b.s.posicion();
    EXPECT_EQ(p.x, c.x - c.ox);
    EXPECT_EQ(p.y, c.y - c.oy);
    EXPECT_EQ(p.z, 0);
    ASSERT_TRUE(b.s.irAlOrigen());
    ASSERT_TRUE(b.s.moverEje('X', 1));
    EXPECT_TRUE(sinSaltos(b.puerto.escrituras));

    // The same places reached without the new origin: the same last byte.
    BancoSesion directo;
    directo.s.iniciar();
    directo.s.moverEje('X', c.ox + 1);
    directo.s.moverEje('Y', c.oy);
    EXPECT_EQ(b.puerto.escrituras.back(), directo.puerto.escrituras.back());
  }
}

TEST(Sesion, ElOrigenEnUnLugarDadoSeRechazaDuranteUnaMarchaYFueraDeAlcance) {
  struct Caso {
    const char* nombre;
    std::function<void(BancoSesion&)> antes;
    float x, y;
    const char* mensaje;
  };
  const std::vector<Caso> casos{
      {"running", [](BancoSesion& b) { b.s.ordenTrazar(); }, 1, 1,
       "Fijar origen: no durante la marcha; pulse Detener antes."},
      {"paused", [](BancoSesion& b) { b.s.ordenTrazar(); b.s.ordenDetener(); }, 1, 1,
       "En pausa no se fija el origen: Continuar volvería a un lugar que ya no es el de la pausa."},
      {"tool below 0", [](BancoSesion&) {}, 11, 2,
       "No se fija el origen en 11, 2: la herramienta quedaría en -1, 8, fuera de su alcance."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BancoSesion b{"PU10,7;", "PD30,20;", "SP"};
    b.s.iniciar();
    b.s.moverEje('X', 10);
    b.s.moverEje('Y', 10);
    c.antes(b);
    const size_t n = b.puerto.escrituras.size();
    const DesfaseFases desfase = b.s.desfase();
    const PosicionHerramienta antes = b.s.posicion();
    EXPECT_FALSE(b.s.fijarOrigenEn(c.x, c.y));
    EXPECT_EQ(b.puerto.escrituras.size(), n);
    EXPECT_EQ(b.s.desfase(), desfase);
    EXPECT_EQ(b.s.posicion().x, antes.x);
    EXPECT_EQ(b.s.mensajes().back().texto, c.mensaje);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// With an area, a run stops before the tool stroke of the first line whose
// target lies outside, the tool raised and the clock off; the area counts
// from the origin Fijar origen set, through a later Trazar elsewhere.
TEST(Sesion, UnaMarchaSeDetieneAntesDeUnaLineaQueSaleDelArea) {
  struct Caso {
    const char* nombre;
    std::function<void(BancoSesion&)> antes;
    const char* estado;
    float x;  // where the tool stands at the stop
  };
  const std::vector<Caso> casos{
      {"from the run's origin", [](BancoSesion&) {}, "Fuera del área: línea 3, destino (150, 50)", 70},
      {"from the origin set", [](BancoSesion& b) {
         b.s.moverEje('X', 40);
         b.s.fijarOrigen();
         b.s.moverEje('X', 40);  // Trazar here: the area's edge is 60 ahead
       }, "Fuera del área: línea 2, destino (70, 50)", 30},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    BancoSesion b{"PD30,50;", "PD70,50;", "PD150,50;", "SP"};
    b.s.iniciar();
    b.s.fijarArea(AreaTrabajo{100, 100});
    c.antes(b);
    b.ajustes.profundidad = "4";
    b.lista.fijarIndice(0);
    ASSERT_TRUE(b.s.ordenTrazar());
    b.marchar();
    EXPECT_TRUE(b.s.paradaPorArea());
    EXPECT_EQ(b.s.textoEstado(), c.estado);
    EXPECT_EQ(b.s.situacionMarcha().texto, c.estado);
    EXPECT_FALSE(b.s.relojEncendido());
    EXPECT_EQ(b.s.posicion().z, 0);
    EXPECT_EQ(b.s.posicion().x, c.x);
    // The tool went up and nothing moved beyond: the last writes are the
    // tool's strokes and its release.
    EXPECT_EQ(b.puerto.escrituras.back(), (EscrituraPuerto{kPuertoControl, kReposoControl}));
  }
  // Without an area nothing stops.
  BancoSesion libre{"PD30,50;", "PD150,50;", "SP"};
  libre.s.ordenTrazar();
  libre.marchar();
  EXPECT_EQ(libre.s.estado(), EstadoSesion::Terminado);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Restored down, the session says so and Subir raises it the whole way.
TEST(Sesion, ConLaHerramientaRestablecidaAbajoLaSesionLoDiceYSubirLaLevanta) {
  BancoSesion b;
  Sesion& s = b.s;
  const std::vector<EscrituraPuerto>& escrituras = b.puerto.escrituras;
  s.iniciar();
  s.restaurarHerramienta(100, 100);
  EXPECT_EQ(s.textoEstado(), "Herramienta abajo (Z 100)");
  EXPECT_EQ(s.posicion().z, 100);
  ASSERT_FALSE(s.mensajes().empty());
  EXPECT_EQ(s.mensajes().back().texto.rfind("Herramienta abajo (Z 100)", 0), 0u);
  const size_t antes = escrituras.size();
  ASSERT_TRUE(s.subirHerramienta());
  EXPECT_EQ(s.posicion().z, 0);
  EXPECT_EQ(escrituras.size() - antes, size_t{100 + 1 + 1});  // strokes, release, one pass
  EXPECT_EQ(s.textoEstado(), "Parado");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// After Limpiar, or a load with no run paused, the last job's time goes; a
// load into a paused run keeps it, as the run goes on.
TEST(Sesion, UnTrabajoNuevoEmpiezaSuTiempoDeCero) {
  for (const bool conLimpiar : {true, false}) {
    SCOPED_TRACE(conLimpiar);
    BancoSesion b{"PU10,10;", "SP"};
    b.s.ordenTrazar();
    b.ahora = 5;
    b.marchar();
    ASSERT_EQ(b.s.progreso().transcurridoS, 5.0);
    if (conLimpiar) b.s.trasLimpiar();
    b.s.antesDeCargar();
    b.s.trasCarga(2, false, "");
    EXPECT_EQ(b.s.progreso().transcurridoS, 0.0);
  }
  BancoSesion b{"PU10,10;", "PU20,20;", "SP"};
  b.s.ordenTrazar();
  b.s.tick();
  b.ahora = 3;
  b.s.tick();
  b.s.antesDeCargar();  // the run pauses
  b.s.trasCarga(3, false, "");
  EXPECT_EQ(b.s.progreso().transcurridoS, 3.0);
}

}  // namespace
}  // namespace velmora
