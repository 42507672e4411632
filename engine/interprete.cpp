#include "interprete.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "aritmetica.h"
#include "mover.h"

namespace velmora {
namespace {

// Beyond 2^24 units a unit step no longer changes a single-precision
// position, so a target there could never be reached.
constexpr float kLimiteDestino = 16777216.0f;

// Target of one axis: the number times the scale, formed in double and stored
// in single precision. Fails, leaving the field alone, when the result is not
// finite or beyond the reach of unit steps.
float escalarDestino(double numero, int16_t escala, const char* donde) {
  const double producto = numero * static_cast<double>(escala);
  const float destino = static_cast<float>(producto);
  if (!std::isfinite(producto) || !(std::fabs(destino) < kLimiteDestino))
    fallarDesbordamiento(donde);
  return destino;
}

std::string textoCitado(const std::string& texto) {
  constexpr size_t kMostrar = 40;
  if (texto.size() <= kMostrar) return "\"" + texto + "\"";
  return "\"" + texto.substr(0, kMostrar) + "...\"";
}

}  // namespace

double numeroInicial(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negativo = s[i] == '-';
    ++i;
  }
  const size_t inicio = i;
  // Whole numbers of up to 15 digits are exact in a double: summed digit by
  // digit, the very value the general reading below gives, without its cost.
  {
    size_t k = i;
    int64_t entero = 0;
    while (k < s.size() && k - i <= 15 && static_cast<unsigned char>(s[k] - '0') <= 9)
      entero = entero * 10 + (s[k++] - '0');
    if (k > i && k - i <= 15 && (k == s.size() || s[k] != '.')) {
      const double valor = static_cast<double>(entero);
      return negativo ? -valor : valor;
    }
  }
  bool punto = false;
  bool cifraSignificativaEntera = false;
  size_t cifras = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ++cifras;
      if (!punto && c != '0') cifraSignificativaEntera = true;
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      break;
    }
    ++i;
  }
  if (cifras == 0) return 0.0;
  double valor = 0.0;
  const auto r = std::from_chars(s.data() + inicio, s.data() + i, valor,
                                 std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    valor = cifraSignificativaEntera ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negativo ? -valor : valor;
}

int16_t redondear16(double valor) {
  const double r = std::nearbyint(valor);
  if (!(r >= -32768.0 && r <= 32767.0)) fallarDesbordamiento("redondeo a 16 bits");
  return static_cast<int16_t>(r);
}

namespace {

// Runs one region of the tick under its own guard: a failure there ends the
// tick as `fin`, with the failure kept in the result.
template <class Tramo>
bool enTramo(ResultadoTick& res, FinTick fin, Tramo&& tramo) {
  try {
    tramo();
    return true;
  } catch (const Falla& f) {
    res.fin = fin;
    res.falla = f;
    return false;
  }
}

// The target of a line of four characters or more: X between the code and
// the first comma, Y from the first comma on, each scaled. A line of three
// characters or fewer keeps the last target.
void partirDestino(EstadoMaquina& e, bool demasiadoLarga, MotivoSalto& motivo) {
  if (demasiadoLarga) {
    motivo = MotivoSalto::LineaLarga;
    throw Falla(TipoFalla::Desbordamiento,
                "línea de más de " + std::to_string(kLargoMaximoLinea) + " caracteres");
  }
  if (e.largoLinea <= 3) return;
  const size_t coma = e.linea.find(',');
  e.posComa = coma == std::string::npos ? 0 : static_cast<int16_t>(coma + 1);
  const int cuentaX = e.posComa - 3;
  if (cuentaX < 0) {
    motivo = MotivoSalto::SinComa;
    throw Falla(TipoFalla::Modelo, "línea sin coma tras el código");
  }
  e.textoX.assign(e.linea, 2, static_cast<size_t>(cuentaX));
  motivo = MotivoSalto::DestinoX;
  e.destinoX = escalarDestino(numeroInicial(e.textoX), e.escala, "destino X");
  e.textoY.assign(e.linea, static_cast<size_t>(e.posComa));
  motivo = MotivoSalto::DestinoY;
  e.destinoY = escalarDestino(numeroInicial(e.textoY), e.escala, "destino Y");
  motivo = MotivoSalto::Ninguno;
}

// The reads that come before the tick's failure guard: the scale and the
// current line. False when the tick ends here, with the clock off: a scale
// out of the 16-bit range (the operator is warned), or a model that refuses,
// which stops the run rather than leave the machine ticking on it.
bool leerTick(Maquina& m, ResultadoTick& res, bool& demasiadoLarga) {
  EstadoMaquina& e = m.estado;
  try {
    const std::string textoEscala = m.ajustes.textoEscala();
    if (!enTramo(res, FinTick::AjusteInvalido,
                 [&] { e.escala = redondear16(numeroInicial(textoEscala)); })) {
      m.reloj.apagar();
      m.avisos.advertencia("La escala " + textoCitado(textoEscala) +
                           " queda fuera del rango de -32768 a 32767; "
                           "la marcha se detiene.");
      return false;
    }
    res.indiceLeido = m.lista.indice();
    e.linea = m.lista.lineaActual();
    // A line longer than 16 bits can count is skipped like a line whose
    // parse fails; its length is not recorded.
    demasiadoLarga = e.linea.size() > kLargoMaximoLinea;
    if (!demasiadoLarga) e.largoLinea = static_cast<int16_t>(e.linea.size());
    e.comando = e.linea.substr(0, 2);
    e.comando.resize(2, ' ');
    return true;
  } catch (const Falla& f) {
    m.reloj.apagar();
    res.fin = FinTick::FallaModelo;
    res.falla = f;
    return false;
  }
}

// Everything after the guard up to the move: each failure ends the tick
// silently, with the clock as it stands (off once "SP" or the move has
// switched it off). True when the move is to run next.
bool ejecutarGuardado(Maquina& m, ResultadoTick& res, bool demasiadoLarga) {
  EstadoMaquina& e = m.estado;
  try {
    // "SP" shows the end message and idles the ports, and the tick goes on:
    // only an "SP" on the last line ends the run, at the advance below.
    if (e.comando == "SP") {
      m.reloj.apagar();
      m.avisos.mensajeFinal(kMensajeFinal);
      res.mensajeFinal = true;
      if (!enTramo(res, FinTick::FallaPuerto, [&] {
            m.puerto.PortOut(kPuertoDatos, kReposoDatos);
            m.puerto.PortOut(kPuertoControl, kReposoControl);
          }))
        return false;
    }
    // Past the last line the advance fails: the last line never moves.
    if (!enTramo(res, FinTick::FueraDeLineas,
                 [&] { m.lista.fijarIndice(sumar16(m.lista.indice(), 1, "indice")); }))
      return false;
    if (!enTramo(res, FinTick::LineaSaltada,
                 [&] { partirDestino(e, demasiadoLarga, res.motivoSalto); }))
      return false;
    m.reloj.apagar();
    res.llamoMover = true;
    return true;
  } catch (const Falla& f) {
    res.fin = FinTick::FallaModelo;
    res.falla = f;
    return false;
  }
}

}  // namespace

void LeerDestino(EstadoMaquina& e) {
  MotivoSalto motivo = MotivoSalto::Ninguno;
  partirDestino(e, false, motivo);
}

std::optional<std::pair<float, float>> destinoDeLinea(const std::string& linea, int16_t escala) {
  if (linea.size() <= 3 || linea.size() > kLargoMaximoLinea) return std::nullopt;
  EstadoMaquina t;
  t.escala = escala;
  t.linea = linea;
  t.largoLinea = static_cast<int16_t>(linea.size());
  try {
    LeerDestino(t);
  } catch (const Falla&) {
    return std::nullopt;
  }
  return std::make_pair(t.destinoX, t.destinoY);
}

bool EjecutarLineaHastaMover(Maquina& m, ResultadoTick& res) {
  res = ResultadoTick{};
  try {
    bool demasiadoLarga = false;
    return leerTick(m, res, demasiadoLarga) && ejecutarGuardado(m, res, demasiadoLarga);
  } catch (const std::bad_alloc&) {
    // No memory for a copy of the line: stop rather than let the window die.
    m.reloj.apagar();
    res.fin = FinTick::FallaModelo;
    res.falla = Falla(TipoFalla::Modelo, "sin memoria para la línea");
  }
  return false;
}

void MoverDeLinea(Maquina& m, ResultadoTick& res) {
  try {
    if (enTramo(res, FinTick::FallaMovimiento, [&] { Mover(m); })) res.fin = FinTick::Movio;
  } catch (const std::bad_alloc&) {
    res.fin = FinTick::FallaMovimiento;
    res.falla = Falla(TipoFalla::Modelo, "sin memoria para el movimiento");
  }
}

ResultadoTick EjecutarLinea(Maquina& m) {
  ResultadoTick res;
  if (EjecutarLineaHastaMover(m, res)) MoverDeLinea(m, res);
  return res;
}

bool Trazar(Maquina& m) {
  EstadoMaquina& e = m.estado;
  e.posZ = 0;
  e.posX = 0;
  e.posY = 0;
  const std::string textoProfundidad = m.ajustes.textoProfundidad();
  try {
    e.profundidad = redondear16(numeroInicial(textoProfundidad));
  } catch (const Falla&) {
    m.reloj.apagar();
    m.avisos.advertencia("La profundidad " + textoCitado(textoProfundidad) +
                         " queda fuera del rango de -32768 a 32767; "
                         "la marcha no empieza.");
    return false;
  }
  m.reloj.encender();
  return true;
}

void Detener(Maquina& m) { m.reloj.apagar(); }

void Continuar(Maquina& m) { m.reloj.encender(); }

}  // namespace velmora
