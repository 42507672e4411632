// Fuzz target for program files: any bytes are loaded into the program list
// and run in virtual time as the window runs them, with the machine's
// invariants checked at every port write, wait and point and after every
// tick. A run that does not end, a byte the motors cannot follow, a move that
// returns off its target or a position beyond single precision's unit steps
// aborts the process.
//
// Input layout:
//   byte 0   tool speed, b % 15 + 1            byte 1   travel speed, likewise
//   byte 2   bit 0     after a line that stopped the run with the index moved
//                      on (a failed move), resume with Continuar
//            bits 1-2  further runs (Trazar again) after the first one ends
//            bit 3     a further run starts with no line selected
//            bits 4-7  n > 0: the first run starts at line n - 1, when there is one
//   byte 3   bits 0-2  bytes per read of the file: 1, 2, 3, 7, 64, 4096, 65536, all
//            bit 3     the read after the last byte fails (EIO)
//            bit 4     read through a real file descriptor instead (memfd)
//   byte 4   0: the port never fails; n: from write (n - 1)^2 / 2 on every
//            write fails, as with a device unplugged mid-run
//   then the scale text up to a NUL, the depth text up to a NUL, and the rest
//   is the program file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bobinas.h"
#include "engine/comprobador_bobinas.h"
#include "engine/dobles_prueba.h"
#include "engine/fuzz_comun.h"
#include "engine/interprete.h"
#include "engine/maquina.h"
#include "engine/modelos_memoria.h"
#include "program/fuente_memoria_prueba.h"
#include "program/lector_lineas.h"
#include "program/programa.h"

namespace velmora {
namespace {

// Pacing waits one input may take: a bound on the passes and half-steps, so
// that a long but finite move ends the input instead of timing it out.
constexpr int64_t kEsperasMaximas = 200000;
constexpr float kLimiteUnidades = 16777216.0f;  // 2^24

// Thrown by the pacing double when the budget is spent. Not a Falla: no
// handler of the engine takes it, so it ends the input at once.
struct PresupuestoAgotado {};

int16_t faseDe(float pos) {
  return static_cast<int16_t>(static_cast<int64_t>(std::floor(pos)) % 8);
}

// The machine as the fuzzer sees it: every write, wait and point is checked
// against the state record at that moment.
struct Vigilancia {
  const EstadoMaquina& e;
  const AjustesMemoria& ajustes;
  int64_t fallarDesde = -1;  // write attempt from which the port fails; -1 never
  int64_t intentos = 0;  // every write attempt, failed ones included
  int64_t esperas = 0;
  bool falloEnTick = false;  // a write failed during the present tick
  ComprobadorBobinas bobinas{nullptr};  // every byte against the last of its register

  void nuevaMarcha(bool primera) {
    // A further run takes the machine's present position as its origin
    // without moving it: the motors stand where the last run left them, so
    // the first patterns of the run follow from no earlier one.
    if (!primera) bobinas.olvidar();
  }

  void escritura(uint16_t puerto, uint8_t byte) {
    EXIGIR(!falloEnTick, "write %u <- %u after a failed write in the same tick", puerto, byte);
    EXIGIR(puerto == kPuertoDatos || puerto == kPuertoControl, "port %u", puerto);
    const int64_t intento = intentos++;
    if (fallarDesde >= 0 && intento >= fallarDesde) {
      falloEnTick = true;
      throw Falla(TipoFalla::Puerto, "puerto desenchufado");
    }
    bobinas.PortOut(puerto, byte);
    EXIGIR(bobinas.hallazgos().empty(), "%s", bobinas.hallazgos().front().describir().c_str());
    if (puerto == kPuertoDatos) {
      if (byte == kReposoDatos) return;
      // The pattern of the position reached, whatever the tables say.
      EXIGIR(e.faseX == faseDe(e.posX) && e.faseY == faseDe(e.posY) &&
                 faseDePatron(byte & 15u) == e.faseX && faseDePatron(byte >> 4) == e.faseY,
             "data byte %u at (%.9g, %.9g), phases %d %d", byte, e.posX, e.posY, e.faseX, e.faseY);
    } else {
      if (byte == kReposoControl) return;
      const int fz = faseDePatron(byte ^ kInversionControl);
      EXIGIR(fz == e.faseZ && e.faseZ == e.posZ % 8, "control byte %u at posZ %d, faseZ %d", byte,
             e.posZ, e.faseZ);
    }
  }

  void espera(int16_t unidades) {
    EXIGIR(!falloEnTick, "a wait after a failed write in the same tick");
    EXIGIR(unidades == cuentaRetardo(ajustes.perforacion) ||
               unidades == cuentaRetardo(ajustes.desplazamiento),
           "wait of %d units", unidades);
    if (++esperas > kEsperasMaximas) throw PresupuestoAgotado{};
  }

  void anotarPunto(float x, float y, Color color) {
    EXIGIR(!falloEnTick, "a point after a failed write in the same tick");
    EXIGIR(e.plumaAbajo == -1 && color == kRojo, "point with the tool up or not red");
    EXIGIR(x == e.posX && y == -e.posY, "point (%.9g, %.9g) at (%.9g, %.9g)", x, y, e.posX,
           e.posY);
  }
};

struct PuertoVigilado final : PuertoSalida {
  Vigilancia& v;
  explicit PuertoVigilado(Vigilancia& vig) : v(vig) {}
  void PortOut(uint16_t puerto, uint8_t byte) override { v.escritura(puerto, byte); }
};

struct RetardoVigilado final : Retardo {
  Vigilancia& v;
  explicit RetardoVigilado(Vigilancia& vig) : v(vig) {}
  void esperar(int16_t unidades) override { v.espera(unidades); }
};

struct LienzoVigilado final : Lienzo {
  Vigilancia& v;
  explicit LienzoVigilado(Vigilancia& vig) : v(vig) {}
  void marcarPunto(float x, float y, Color c) override { v.anotarPunto(x, y, c); }
  void fijarFondo(Color) override {}
};

// The lines a file must give, worked out apart from the reader: cut at CR,
// an LF right behind a CR dropped, spaces trimmed. With a failing last read
// an unterminated last line is lost.
std::vector<std::string> lineasEsperadas(std::string_view d, bool fallaAlFinal) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < d.size()) {
    const size_t cr = d.find('\r', i);
    if (cr == std::string_view::npos) {
      if (!fallaAlFinal) r.emplace_back(d.substr(i));
      break;
    }
    r.emplace_back(d.substr(i, cr - i));
    i = cr + 1;
    if (i < d.size() && d[i] == '\n') ++i;
  }
  for (std::string& l : r) {
    const size_t a = l.find_first_not_of(' ');
    l = a == std::string::npos ? std::string() : l.substr(a, l.find_last_not_of(' ') - a + 1);
  }
  return r;
}

void comprobarCarga(const ResultadoCarga& carga, const ListaMemoria& lista,
                    std::string_view archivo, bool fallaAlFinal, bool descriptor) {
  std::vector<std::string> esperadas = lineasEsperadas(archivo, fallaAlFinal);
  const bool sobran = esperadas.size() > static_cast<size_t>(kMaximoLineasCarga);
  if (sobran) esperadas.resize(kMaximoLineasCarga);
  const bool lleno = esperadas.size() == static_cast<size_t>(kMaximoLineasCarga);
  EXIGIR(lista.lineas() == esperadas, "%d lines loaded, %zu expected", lista.numeroLineas(),
         esperadas.size());
  EXIGIR(carga.lineas == lista.numeroLineas(), "load counted %d", carga.lineas);
  if (descriptor) {
    EXIGIR(carga.fin == (sobran ? FinCarga::LimiteLineas : FinCarga::Completa),
           "load of a file ended %d", static_cast<int>(carga.fin));
  } else if (fallaAlFinal) {
    // The read that fails is the one that looks for more: at the line limit
    // the rest counts as unknown, hence as left out.
    EXIGIR(carga.fin == (lleno ? FinCarga::LimiteLineas : FinCarga::ErrorLectura),
           "failing load ended %d", static_cast<int>(carga.fin));
  } else {
    EXIGIR(carga.fin == (sobran ? FinCarga::LimiteLineas : FinCarga::Completa),
           "load ended %d", static_cast<int>(carga.fin));
  }
  EXIGIR(lista.indice() == -1, "the load set the index");
}

bool multiploDiez0a140(int n) { return n >= 0 && n <= 140 && n % 10 == 0; }

// `movio`: a move has started since the program began (the tables are filled);
// `leyo`: a tick has read a line (comando is set).
void comprobarEstado(const EstadoMaquina& e, bool movio, bool leyo) {
  EXIGIR(e.plumaAbajo == 0 || e.plumaAbajo == -1, "plumaAbajo %d", e.plumaAbajo);
  EXIGIR(e.posZ >= 0 && e.posZ <= std::max<int16_t>(0, e.profundidad), "posZ %d, depth %d",
         e.posZ, e.profundidad);
  EXIGIR(e.fasesX[8] == 0 && e.fasesY[8] == 0 && e.fasesZ[8] == 0, "slot 8 written");
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t p = movio ? kPatronesMedioPaso[i] : 0;
    EXIGIR(e.fasesX[i] == p && e.fasesY[i] == (p << 4) &&
               e.fasesZ[i] == (movio ? p ^ kInversionControl : 0),
           "phase tables, slot %zu", i);
  }
  EXIGIR(e.faseZ >= 0 && e.faseZ <= 7, "faseZ %d", e.faseZ);
  EXIGIR(e.faseX >= -7 && e.faseX <= 7 && e.faseY >= -7 && e.faseY <= 7, "faseX %d faseY %d",
         e.faseX, e.faseY);
  EXIGIR(multiploDiez0a140(e.retardoXY) && multiploDiez0a140(e.retardoZ), "pacing %d %d",
         e.retardoXY, e.retardoZ);
  EXIGIR(std::isfinite(e.distX) && e.distX >= 0 && std::isfinite(e.distY) && e.distY >= 0,
         "distances %.9g %.9g", e.distX, e.distY);
  EXIGIR(e.pasoX >= 0 && e.pasoX <= 1 && e.pasoY >= 0 && e.pasoY <= 1, "steps %.9g %.9g",
         e.pasoX, e.pasoY);
  EXIGIR(std::fabs(e.destinoX) < kLimiteUnidades && std::fabs(e.destinoY) < kLimiteUnidades,
         "target (%.9g, %.9g)", e.destinoX, e.destinoY);
  EXIGIR(std::fabs(e.posX) < kLimiteUnidades && std::fabs(e.posY) < kLimiteUnidades,
         "position (%.9g, %.9g)", e.posX, e.posY);
  EXIGIR(e.comando.size() == (leyo ? 2u : 0u), "comando of %zu characters", e.comando.size());
}

struct EntradaFuzz {
  int16_t perforacion = 6, desplazamiento = 8;
  bool seguirTrasFalla = false, desdeArriba = false, fallarLectura = false, descriptor = false;
  int marchasExtra = 0;
  int lineaInicio = -1;  // the line the operator selects before the first run
  size_t porLectura = 65536;
  int64_t fallarDesde = -1;
  std::string escala = "1", profundidad = "100";
  std::string_view archivo;
};

EntradaFuzz leerEntrada(const uint8_t* datos, size_t largo) {
  EntradaFuzz en;
  if (largo < 5) {
    en.archivo = std::string_view(reinterpret_cast<const char*>(datos), largo);
    return en;
  }
  en.perforacion = static_cast<int16_t>(datos[0] % 15 + 1);
  en.desplazamiento = static_cast<int16_t>(datos[1] % 15 + 1);
  en.seguirTrasFalla = datos[2] & 1;
  en.marchasExtra = (datos[2] >> 1) & 3;
  en.desdeArriba = datos[2] & 8;
  en.lineaInicio = (datos[2] >> 4) - 1;
  static constexpr std::array<size_t, 8> kTrozos{1, 2, 3, 7, 64, 4096, 65536, SIZE_MAX};
  en.porLectura = kTrozos[datos[3] & 7];
  en.fallarLectura = datos[3] & 8;
  en.descriptor = datos[3] & 16;
  if (datos[4] != 0) en.fallarDesde = int64_t{datos[4] - 1} * (datos[4] - 1) / 2;
  std::string_view resto(reinterpret_cast<const char*>(datos + 5), largo - 5);
  auto cortar = [&resto](std::string& texto) {
    const size_t nul = resto.find('\0');
    texto = std::string(resto.substr(0, nul));
    resto = nul == std::string_view::npos ? std::string_view() : resto.substr(nul + 1);
  };
  cortar(en.escala);
  cortar(en.profundidad);
  en.archivo = resto;
  return en;
}

// The file through the real reader, as CargarArchivo opens it. False when
// the system gives no memory file or no /proc to name it by.
bool cargarPorDescriptor(Maquina& m, std::string_view archivo, ResultadoCarga& carga) {
  const int fd = memfd_create("programa", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool hecho = false;
  if (::write(fd, archivo.data(), archivo.size()) == static_cast<ssize_t>(archivo.size())) {
    carga = CargarArchivo(m, "/proc/self/fd/" + std::to_string(fd));
    hecho = carga.fin != FinCarga::NoSeAbre;
  }
  ::close(fd);
  return hecho;
}

void ejecutar(const EntradaFuzz& en) {
  EstadoMaquina e;
  ListaMemoria lista;
  AjustesMemoria ajustes;
  ajustes.escala = en.escala;
  ajustes.profundidad = en.profundidad;
  ajustes.perforacion = en.perforacion;
  ajustes.desplazamiento = en.desplazamiento;
  RelojMemoria reloj;
  AvisosMemoria avisos;
  Vigilancia vig{e, ajustes};
  PuertoVigilado puerto(vig);
  RetardoVigilado retardo(vig);
  LienzoVigilado lienzo(vig);
  Maquina m{e, lista, ajustes, reloj, lienzo, puerto, retardo, avisos};

  ResultadoCarga carga;
  const bool porDescriptor = en.descriptor && cargarPorDescriptor(m, en.archivo, carga);
  if (!porDescriptor) {
    FuenteMemoria fuente(std::string(en.archivo), en.porLectura, en.fallarLectura);
    carga = CargarDesde(m, fuente);
  }
  comprobarCarga(carga, lista, en.archivo, !porDescriptor && en.fallarLectura, porDescriptor);
  const int32_t lineas = lista.numeroLineas();

  vig.fallarDesde = en.fallarDesde;
  bool movio = false, leyo = false;
  for (int marcha = 0; marcha <= en.marchasExtra; ++marcha) {
    if (marcha == 0 && en.lineaInicio >= 0 && en.lineaInicio < lineas)
      lista.fijarIndice(static_cast<int16_t>(en.lineaInicio));
    if (marcha > 0 && en.desdeArriba) lista.fijarIndice(-1);
    vig.nuevaMarcha(marcha == 0);
    const size_t avisosAntes = avisos.advertencias.size();
    if (!Trazar(m)) {
      EXIGIR(!reloj.encendido && avisos.advertencias.size() == avisosAntes + 1,
             "a refused depth must stop the run and warn");
      return;
    }
    EXIGIR(e.posX == 0 && e.posY == 0 && e.posZ == 0, "start away from the origin");
    vig.bobinas.fijarProfundidad(e.profundidad);
    // Each tick moves the index on or ends the run, so a run of n lines
    // takes at most n + 1 ticks, one more for the check of Out of lines.
    int64_t ticks = 0;
    while (reloj.encendido) {
      EXIGIR(++ticks <= int64_t{lineas} + 2, "run of %d lines still ticking", lineas);
      const int16_t indiceAntes = lista.indice();
      const int64_t esperasAntes = vig.esperas;
      const int64_t intentosAntes = vig.intentos;
      vig.falloEnTick = false;
      ResultadoTick r;
      try {
        r = EjecutarLinea(m);
      } catch (const PresupuestoAgotado&) {
        return;
      }
      movio = movio || r.llamoMover;
      leyo = leyo || r.fin != FinTick::AjusteInvalido;
      comprobarEstado(e, movio, leyo);
      // A refused scale ends the tick before the list is read.
      EXIGIR(r.indiceLeido == (r.fin == FinTick::AjusteInvalido ? -1 : indiceAntes),
             "tick read index %d, was %d", r.indiceLeido, indiceAntes);
      EXIGIR(vig.falloEnTick == (r.falla && r.falla->tipo() == TipoFalla::Puerto),
             "a port failure and the tick's account differ");
      EXIGIR(r.fin != FinTick::FallaModelo, "in-memory models refused: %s",
             r.falla ? r.falla->what() : "");
      switch (r.fin) {
        case FinTick::Movio:
          EXIGIR(reloj.encendido && r.llamoMover, "a finished move leaves the clock on");
          EXIGIR(e.posX == e.destinoX && e.posY == e.destinoY,
                 "move returned at (%.9g, %.9g), target (%.9g, %.9g)", e.posX, e.posY,
                 e.destinoX, e.destinoY);
          EXIGIR(e.faseX >= 0 && e.faseY >= 0, "a finished move with a negative phase");
          break;
        case FinTick::FallaMovimiento:
          EXIGIR(!reloj.encendido && r.falla, "a failed move leaves the clock off");
          // Without port faults the only way a move fails is a position
          // below 0, found at the phase table.
          if (!vig.falloEnTick) {
            EXIGIR(r.falla->tipo() == TipoFalla::Subindice && (e.faseX < 0 || e.faseY < 0),
                   "move failed: %s", r.falla->what());
          }
          break;
        case FinTick::LineaSaltada:
          EXIGIR(reloj.encendido != r.mensajeFinal, "a skipped line leaves the clock as it was");
          break;
        case FinTick::FueraDeLineas:
          EXIGIR(lista.indice() == indiceAntes, "a failed advance moved the index");
          EXIGIR(reloj.encendido != r.mensajeFinal, "out of lines leaves the clock as it was");
          break;
        case FinTick::FallaPuerto:
          EXIGIR(r.mensajeFinal && !reloj.encendido && lista.indice() == indiceAntes,
                 "a failed idle write after SP");
          break;
        case FinTick::AjusteInvalido:
          EXIGIR(!reloj.encendido && vig.esperas == esperasAntes &&
                     vig.intentos == intentosAntes && !avisos.advertencias.empty(),
                 "a refused scale stops at once and warns");
          break;
        case FinTick::FallaModelo:
          break;
      }

      if (r.fin == FinTick::FueraDeLineas && reloj.encendido) {
        // Out of lines ticks on doing nothing: one more tick shows it.
        const int64_t esperas = vig.esperas;
        const int64_t intentos = vig.intentos;
        const ResultadoTick otra = EjecutarLinea(m);
        EXIGIR(otra.fin == FinTick::FueraDeLineas && reloj.encendido &&
                   lista.indice() == indiceAntes && vig.esperas == esperas &&
                   vig.intentos == intentos,
               "out of lines is not at rest");
        break;
      }
      if (!reloj.encendido) {
        const bool seguir = en.seguirTrasFalla && r.llamoMover && r.fin == FinTick::FallaMovimiento;
        if (!seguir) break;
        Continuar(m);
      }
    }
  }
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  velmora::ejecutar(velmora::leerEntrada(datos, largo));
  return 0;
}
