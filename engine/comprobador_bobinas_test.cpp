// The coil check: what a motor can follow, what it cannot, and the tool's
// range, each from a short sequence of writes.
#include "engine/comprobador_bobinas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/banco_prueba.h"
#include "engine/falla.h"
#include "engine/mover.h"
#include "engine/sesion.h"

namespace velmora {
namespace {

using T = TipoHallazgoBobinas;

// X sits in the low four bits of the byte for port 888 and Y in the high four, each a pattern of
// the half-step cycle 1, 3, 2, 6, 4, 12, 8, 9 (phases 0 to 7, then round again). So 17 is phase 0
// on both; 17 to 18 takes X from pattern 1 to 2, phase 0 to 2, a jump, while 17 to 9 * 16 + 9 is
// phase 0 to 7, a single half-step back.
TEST(ComprobadorBobinas, SecuenciasDeEscrituras) {
  struct Caso {
    const char* nombre;
    // Left empty, the checker keeps the depth it was constructed with.
    std::optional<int16_t> profundidad;
    std::vector<EscrituraPuerto> escrituras;
    std::vector<T> hallazgos;
  } casos[] = {
      {"start-up, X and Y one half-step each, exit", {},
       {{888, 0}, {890, 11}, {888, 17}, {888, 51}, {888, 50}, {890, 11}, {888, 0}}, {}},
      {"an idle byte between two passes moves nothing", {}, {{888, 17}, {888, 0}, {888, 51}}, {}},
      {"the same pattern again", {}, {{888, 17}, {888, 17}}, {}},
      {"backwards across phase 0", {}, {{888, 17}, {888, 9 * 16 + 9}}, {}},
      {"X two half-steps", {}, {{888, 17}, {888, 18}}, {T::SaltoDeFase}},
      {"Y four half-steps", {}, {{888, 17}, {888, 65}}, {T::SaltoDeFase}},
      {"an idle byte does not hide a jump", {}, {{888, 17}, {888, 0}, {888, 18}}, {T::SaltoDeFase}},
      {"no pattern of the sequence", {}, {{888, 5 * 16 + 1}}, {T::PatronInvalido}},
      {"half a byte released", {}, {{888, 1}}, {T::PatronInvalido}},
      {"a port that is not the machine's", {}, {{0x20, 17}}, {T::PuertoAjeno}},
      // Z: pattern p of phase k goes out as p ^ 11.
      {"tool down three and up three, depth 3", 3,
       {{890, 3 ^ 11}, {890, 2 ^ 11}, {890, 6 ^ 11}, {890, 2 ^ 11}, {890, 3 ^ 11}, {890, 1 ^ 11}},
       {}},
      {"tool past the depth", 1, {{890, 3 ^ 11}, {890, 2 ^ 11}}, {T::ZFueraDeRango}},
      {"tool above 0", {}, {{890, 9 ^ 11}}, {T::ZFueraDeRango}},
      {"tool two half-steps at once", {}, {{890, 2 ^ 11}}, {T::SaltoDeFase}},
      {"control byte of no phase", {}, {{890, 0}}, {T::PatronInvalido}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    PuertoGrabador real;
    // Given a port, the checker forwards to it as well as judging; the other tests of this class
    // construct it without one and read only the findings.
    ComprobadorBobinas comprobador(&real);
    if (c.profundidad) comprobador.fijarProfundidad(*c.profundidad);
    for (const EscrituraPuerto& w : c.escrituras) comprobador.PortOut(w.puerto, w.byte);
    std::vector<T> tipos;
    for (const HallazgoBobinas& h : comprobador.hallazgos()) tipos.push_back(h.tipo);
    // Compares kinds, order and count, so a second finding for one bad byte would fail the case
    // too.
    EXPECT_EQ(tipos, c.hallazgos);
    EXPECT_EQ(real.escrituras, c.escrituras);  // every byte is passed on, found or not
  }
}

// After olvidar() the next pattern of each motor is a new starting point: X and Y go from phase 0
// to 4 and the tool from phase 1 to 5 with no finding. From there the rule of one half-step holds
// again.
TEST(ComprobadorBobinas, AlOlvidarTomaLosPatronesSiguientesComoVienen) {
  ComprobadorBobinas c;
  c.PortOut(888, 17);
  c.PortOut(890, 3 ^ 11);
  c.olvidar();
  c.PortOut(888, 4 * 16 + 4);
  c.PortOut(890, 12 ^ 11);
  c.PortOut(890, 8 ^ 11);
  EXPECT_TRUE(c.hallazgos().empty());
  // From 68 back to 17 both X and Y are four half-steps off, yet one write gives one finding.
  c.PortOut(888, 17);
  ASSERT_EQ(c.hallazgos().size(), 1u);
  // Writes are numbered from 0 and olvidar() does not restart the count: two came before it and
  // three after, so this one is 5.
  EXPECT_EQ(c.hallazgos()[0].escritura, 5);
  EXPECT_NE(c.hallazgos()[0].describir().find("más de un medio paso"), std::string::npos);
}

// Feeds the bytes that Mover really produces to the checker: a tool-down move to 40,17 at depth
// 12, then a tool-up move to X 3 with Y unchanged. The two runs share one recorder, so the join
// between the moves is checked as well.
TEST(ComprobadorBobinas, UnMovimientoConTrazoPasaSuPropiaComprobacion) {
  BancoPrueba b;
  b.estado.profundidad = 12;
  b.estado.comando = "PD";
  b.estado.destinoX = 40;
  b.estado.destinoY = 17;
  Mover(b.m);
  b.estado.comando = "PU";
  b.estado.destinoX = 3;
  Mover(b.m);
  ComprobadorBobinas c;
  // Must match the depth the moves were made with; a smaller one would report the strokes below it
  // as out of range.
  c.fijarProfundidad(12);
  for (const EscrituraPuerto& w : b.puerto.escrituras) c.PortOut(w.puerto, w.byte);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(c.hallazgos().empty()) << c.hallazgos().front().describir();
  // Keeps the test from passing on a recording that is empty or nearly so.
  EXPECT_GT(c.escrituras(), 60);
}

}  // namespace
}  // namespace velmora

// ---- the check always on in front of the port ----

namespace velmora {
namespace {

// A write, or one of the session's calls: Trazar, a depth.
constexpr uint16_t kTrazar = 0, kProfundidad = 1;

// Unlike the checker above, the guard throws at the bad write instead of collecting findings.
// After alTrazar() it lets a motor's first pattern jump once, with a notice. In the case with the
// tool down, the strokes reach depth 5, Trazar comes, pattern 3 counts as depth 1 again, and 2, 6,
// 4, 12 lead to depth 5; pattern 8 would be depth 6 and is refused at index 14.
TEST(PuertoVigilado, RechazaLoQueLosMotoresNoPuedenSeguir) {
  struct Caso {
    const char* nombre;
    // Ports 0 and 1 are not written to: the loop turns them into calls on the guard, with the byte
    // as the depth for kProfundidad.
    std::vector<EscrituraPuerto> pasos;
    // The session's calls count as steps here, so this index can be higher than the number of
    // writes made before it.
    int rechazada;  // index in `pasos` of the write refused, -1 for none
    size_t avisos = 0;
  } casos[] = {
      {"passes, idle bytes and the tool's strokes",
       {{888, 0}, {890, 11}, {888, 17}, {888, 51}, {888, 0}, {888, 50}, {kTrazar, 0}, {kProfundidad, 2},
        {890, 3 ^ 11}, {890, 2 ^ 11}, {890, 11}, {890, 3 ^ 11}, {890, 1 ^ 11}},
       -1},
      {"the first pattern ever, wherever it stands", {{888, 4 * 16 + 8}}, -1},
      {"X two half-steps", {{888, 17}, {888, 18}}, 1},
      {"Y four half-steps behind an idle byte", {{888, 17}, {888, 0}, {888, 65}}, 2},
      {"no pattern of the sequence", {{888, 17}, {888, 5 * 16 + 1}}, 1},
      {"a register that is not the machine's", {{0x20, 17}}, 0},
      {"the first pass after Trazar may jump, once",
       {{888, 17}, {kTrazar, 0}, {888, 4 * 16 + 4}, {888, 4 * 16 + 12}, {888, 4 * 16 + 1}}, 4, 1},
      {"Trazar with the tool down: its first stroke is depth 1, then down to the depth",
       {{kTrazar, 0}, {kProfundidad, 5}, {890, 3 ^ 11}, {890, 2 ^ 11}, {890, 6 ^ 11}, {890, 4 ^ 11},
        {890, 12 ^ 11}, {kTrazar, 0}, {kProfundidad, 5}, {890, 3 ^ 11}, {890, 2 ^ 11}, {890, 6 ^ 11},
        {890, 4 ^ 11}, {890, 12 ^ 11}, {890, 8 ^ 11}},
       14, 1},
      {"the tool above 0", {{kTrazar, 0}, {890, 3 ^ 11}, {890, 1 ^ 11}, {890, 9 ^ 11}}, 3},
      {"the first stroke after Trazar of another depth", {{kTrazar, 0}, {890, 2 ^ 11}}, 1},
      {"the tool two half-steps at once", {{kTrazar, 0}, {890, 3 ^ 11}, {890, 6 ^ 11}}, 2},
      {"a control byte of no phase", {{890, 0}}, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    PuertoGrabador real;
    PuertoVigilado v(real);
    std::vector<EscrituraPuerto> escritas;
    int rechazada = -1;
    std::vector<std::string> avisos;
    // Ends at the first refusal, so steps listed after it would not run.
    for (size_t i = 0; i < c.pasos.size() && rechazada < 0; ++i) {
      const EscrituraPuerto& w = c.pasos[i];
      if (w.puerto == kTrazar) {
        v.alTrazar();
        continue;
      }
      if (w.puerto == kProfundidad) {
        v.fijarProfundidad(w.byte);
        continue;
      }
      try {
        v.PortOut(w.puerto, w.byte);
        // Reached only if PortOut returned, which leaves the refused byte out of the expected
        // list.
        escritas.push_back(w);
      } catch (const Falla& f) {
        EXPECT_EQ(f.tipo(), TipoFalla::Bobinas);
        rechazada = static_cast<int>(i);
      }
      // Collected after a refusal too. A notice must be handed over once only: were it returned
      // again after later writes, the count compared below would grow.
      for (std::string& a : v.tomarAvisos()) avisos.push_back(a);
    }
    EXPECT_EQ(rechazada, c.rechazada);
    EXPECT_EQ(v.primerRechazo().has_value(), c.rechazada >= 0);
    EXPECT_EQ(avisos.size(), c.avisos);
    EXPECT_EQ(real.escrituras, escritas);  // the refused byte never reaches the motors
  }
}

TEST(PuertoVigilado, ElUltimoRechazoDiceQueMotor) {
  // The first refusal is the one reported; whether the tool may come up
  // follows the latest (an X refusal, then the tool's own).
  PuertoGrabador real;
  PuertoVigilado v(real);
  v.alTrazar();
  v.fijarProfundidad(4);
  v.PortOut(888, 17);
  // X moves from phase 0 to 2, so the data port is the latest to be refused and fallaDeDatos() is
  // true.
  EXPECT_THROW(v.PortOut(888, 18), Falla);
  EXPECT_TRUE(v.fallaDeDatos());
  // A refusal does not shut the port: the tool's first stroke, depth 1, must still pass, since the
  // session may have to raise the tool after a fault in X or Y.
  v.PortOut(890, 3 ^ 11);
  // Pattern 3 to 6 is phase 1 to 3, two half-steps. This refusal turns fallaDeDatos() to false but
  // leaves primerRechazo() on port 888.
  EXPECT_THROW(v.PortOut(890, 6 ^ 11), Falla);
  EXPECT_FALSE(v.fallaDeDatos());
  ASSERT_TRUE(v.primerRechazo().has_value());
  EXPECT_EQ(v.primerRechazo()->puerto, 888);
  // A new Trazar starts with no refusal on record.
  v.alTrazar();
  EXPECT_FALSE(v.primerRechazo().has_value());
}

// A session whose port writes through the check.
struct SesionVigilada {
  // Declaration order matters: members are built from top to bottom and the session is handed the
  // others, so it has to stay last, and the guard has to follow the port it wraps.
  ListaMemoria lista;
  AjustesMemoria ajustes;
  RelojMemoria reloj;
  LienzoGrabador lienzo;
  PuertoGrabador puerto;
  PuertoVigilado vigilado{puerto};
  RetardoGrabador retardo;
  AvisosMemoria avisos;
  // The guard goes in twice: as the port the session writes to, and by pointer as the last field.
  Sesion s{ModelosSesion{lista, ajustes, reloj, lienzo, vigilado, retardo, avisos, nullptr, nullptr,
                         kUnidadRetardoPorDefectoUs, {}, false, &vigilado}};

  // Appends the lines in order and sets depth 12 before iniciar(). Cases that need another depth
  // or scale change the settings afterwards.
  explicit SesionVigilada(const std::vector<std::string>& lineas) {
    for (const std::string& l : lineas) lista.insertarLinea(l, lista.numeroLineas());
    ajustes.profundidad = "12";
    s.iniciar();
  }
  // Ticks until the clock is off, n ticks are done, or a tick neither called Mover nor moved the
  // selection. An empty line makes no move but advances the index, so it does not end the run. The
  // hook gets the tick number, from 0, before that tick.
  void marchar(int n = 100000, std::function<void(int)> entreTicks = {}) {
    for (int i = 0; i < n && reloj.encendido; ++i) {
      if (entreTicks) entreTicks(i);
      // Read after the hook, so that a selection changed there is not mistaken for progress by the
      // tick.
      const int16_t antes = lista.indice();
      const ResultadoTick r = s.tick();
      if (!r.llamoMover && lista.indice() == antes) break;
    }
  }
  bool mensaje(const std::string& parte) const {
    for (const MensajeSesion& m : s.mensajes())
      if (m.texto.find(parte) != std::string::npos) return true;
    return false;
  }
};

// Opened as binary with a trailing carriage return removed, so files with either line ending give
// the same lines.
std::vector<std::string> lineasDe(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<std::string> ls;
  for (std::string l; std::getline(f, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    ls.push_back(l);
  }
  return ls;
}

// The counterpart to the refusals: each case drives a whole session, and the guard must stay
// silent while the byte count shows that it saw everything the port received.
TEST(PuertoVigilado, NoSeDetieneNingunaMarchaQueHaceLaMaquina) {
  struct Caso {
    std::string nombre;
    std::vector<std::string> lineas;
    std::function<void(SesionVigilada&)> hacer;
  };
  const auto entera = [](SesionVigilada& b) {
    b.s.ordenTrazar();
    b.marchar();
  };
  std::vector<Caso> casos = {
      {"a re-run after the end, tool down, from the first line",
       {"PU10,10;", "PD37,5;", "SP"},
       [](SesionVigilada& b) {
         b.s.ordenTrazar();
         b.marchar();
         b.s.ordenTrazar();  // the selection still on "SP": the end again
         b.marchar();
         b.lista.fijarIndice(0);
         b.s.ordenTrazar();  // Trazar with the tool down, then a plunge to twice the depth
         b.marchar();
         EXPECT_TRUE(b.mensaje("La herramienta está abajo"));
       }},
      {"Trazar during a run",
       {"PD3001,1717;", "PU45,1203;", "PD2000,9;", "SP"},
       [](SesionVigilada& b) {
         b.s.ordenTrazar();
         // The hook orders Trazar again just before the third tick, with the run under way.
         b.marchar(100000, [&b](int tick) {
           if (tick == 2) b.s.ordenTrazar();
         });
         EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
       }},
      {"the stop below 0",
       {"PU10,10;", "PU-5,10;", "SP"},
       [](SesionVigilada& b) {
         b.s.ordenTrazar();
         b.marchar();
         EXPECT_EQ(b.s.estado(), EstadoSesion::Detenido);
         EXPECT_NE(b.s.motivo().find("por debajo de 0"), std::string::npos) << b.s.motivo();
       }},
      {"SP in the middle", {"PD20,7;", "SP", "PU3,9;", "PD9,2;", "SP"}, entera},
      {"the worked run, depth 100",
       {"PU0,0;", "PD100,50;", "SP"},
       [](SesionVigilada& b) {
         b.ajustes.profundidad = "100";
         b.s.ordenTrazar();
         b.marchar();
         EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
       }},
      {"kept distances, lower-case and other codes, an empty line, SP1; and 2.5 as scale",
       {"PD10,3;", "PD10,5;", "pd4,4;", "XY40,2;", "", "SP1;", "PU7,90;", "PD12.5,7;", "SP"},
       [](SesionVigilada& b) {
         b.ajustes.escala = "2.5";
         b.s.ordenTrazar();
         b.marchar();
         b.s.ordenContinuar();  // SP1; stops the run: on with the next line
         b.marchar();
         EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
       }},
      {"a jog deeper than the run's depth, then Continuar",
       {"PD200,70;", "PD10,300;", "SP"},
       [](SesionVigilada& b) {
         b.s.ordenTrazar();
         // One tick only, so the stop comes with lines still left to run.
         b.marchar(1);
         b.s.ordenDetener();
         // Raised from 12 while stopped: the guard has to take the new depth, or it would refuse
         // the jog's strokes beyond the old one.
         b.ajustes.profundidad = "40";
         b.s.bajarHerramienta();
         b.s.moverEje('X', 13);
         b.s.ordenContinuar();
         b.marchar();
         EXPECT_EQ(b.s.estado(), EstadoSesion::Terminado);
       }},
  };
  // Each .cnc file directly in the examples folder becomes a case named after the file; a folder
  // without such files adds none and does not fail.
  for (const auto& e : std::filesystem::directory_iterator(VELMORA_EJEMPLOS))
    if (e.path().extension() == ".cnc") casos.push_back({e.path().filename().string(), lineasDe(e.path()), entera});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    SesionVigilada b(c.lineas);
    c.hacer(b);
    EXPECT_FALSE(b.vigilado.primerRechazo().has_value()) << b.vigilado.primerRechazo()->describir();
    EXPECT_FALSE(b.mensaje("Falla de bobinas"));
    // The guard's own count against what arrived: a byte that went round it, or was counted
    // without being passed on, would make them differ.
    EXPECT_EQ(static_cast<int64_t>(b.puerto.escrituras.size()), b.vigilado.escrituras());
  }
}

// After a refusal on X or Y the tool's position is still known, so it is raised; after one on the
// tool itself it is left where it is. X and Y stay energised in both cases.
TEST(PuertoVigilado, UnaFallaDetieneLaMarchaEnSeguidaConXEYRetenidos) {
  // A pass arithmetic gone wrong, put in by hand before line 3 (the first
  // tick runs the blank line): the record's X five units on, or the tool's
  // depth three half-steps off.
  struct Caso {
    const char* nombre;
    std::function<void(EstadoMaquina&)> estropear;
    bool subida;  // the tool raised afterwards
  } casos[] = {
      {"X", [](EstadoMaquina& e) { e.posX += 5; }, true},
      {"Z", [](EstadoMaquina& e) { e.posZ = static_cast<int16_t>(e.posZ + 3); }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    SesionVigilada b({"PD300,70;", "PU10,300;", "PD20,20;", "SP"});
    b.s.ordenTrazar();
    b.marchar(100000, [&](int tick) {
      if (tick == 3) c.estropear(b.s.estadoMaquina());
    });
    ASSERT_TRUE(b.vigilado.primerRechazo().has_value());
    EXPECT_EQ(b.s.estado(), EstadoSesion::Detenido);
    // The refusal counts writes from 0 and the message counts steps from 1, hence the + 1.
    EXPECT_NE(b.s.motivo().find("en la línea 3: Falla de bobinas: paso " +
                                std::to_string(b.vigilado.primerRechazo()->escritura + 1)),
              std::string::npos)
        << b.s.motivo();
    EXPECT_TRUE(b.mensaje("Detenido en la línea 3: Falla de bobinas"));
    // Nothing written past the refusal but the tool's way up: X and Y keep
    // their last pattern. (Writes are counted only once made.)
    int datos = 0, herramienta = 0;
    // The refused byte was not recorded, so the entry at its index is already the first write made
    // after it.
    for (size_t k = static_cast<size_t>(b.vigilado.primerRechazo()->escritura); k < b.puerto.escrituras.size(); ++k) {
      // Counts idle bytes as well: a 0 sent to 888 would release X and Y and fail the test.
      datos += b.puerto.escrituras[k].puerto == 888;
      // Byte 11 is pattern 0, the tool's coils released, so it does not count as a stroke.
      herramienta += b.puerto.escrituras[k].puerto == 890 && b.puerto.escrituras[k].byte != 11;
    }
    EXPECT_EQ(datos, 0);
    EXPECT_EQ(herramienta > 0, c.subida);
    // The session's record must agree with the bytes: depth 0 only where the tool was raised.
    EXPECT_EQ(b.s.estadoMaquina().posZ == 0, c.subida);
  }
}

}  // namespace
}  // namespace velmora
