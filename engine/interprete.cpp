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
constexpr size_t kLargoMaximoLinea = 32767;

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

ResultadoTick EjecutarLinea(Maquina& m) {
  EstadoMaquina& e = m.estado;
  ResultadoTick res;
  bool guardado = false;  // past step 4: failures end the tick silently
  try {
    const std::string textoEscala = m.ajustes.textoEscala();
    try {
      e.escala = redondear16(numeroInicial(textoEscala));
    } catch (const Falla& f) {
      m.reloj.apagar();
      m.avisos.advertencia("La escala " + textoCitado(textoEscala) +
                           " queda fuera del rango de -32768 a 32767; "
                           "la marcha se detiene.");
      res.fin = FinTick::AjusteInvalido;
      res.falla = f;
      return res;
    }
    res.indiceLeido = m.lista.indice();
    e.linea = m.lista.lineaActual();
    // A line longer than 16 bits can count is skipped like a line whose
    // parse fails; its length is not recorded.
    const bool demasiadoLarga = e.linea.size() > kLargoMaximoLinea;
    if (!demasiadoLarga) e.largoLinea = static_cast<int16_t>(e.linea.size());
    e.comando = e.linea.substr(0, 2);
    e.comando.resize(2, ' ');

    guardado = true;
    if (e.comando == "SP") {
      m.reloj.apagar();
      m.avisos.mensajeFinal(kMensajeFinal);
      res.mensajeFinal = true;
      try {
        m.puerto.PortOut(kPuertoDatos, kReposoDatos);
        m.puerto.PortOut(kPuertoControl, kReposoControl);
      } catch (const Falla& f) {
        res.fin = FinTick::FallaPuerto;
        res.falla = f;
        return res;
      }
    }

    try {
      m.lista.fijarIndice(sumar16(m.lista.indice(), 1, "indice"));
    } catch (const Falla& f) {
      res.fin = FinTick::FueraDeLineas;
      res.falla = f;
      return res;
    }

    try {
      if (demasiadoLarga)
        throw Falla(TipoFalla::Desbordamiento, "línea de más de 32767 caracteres");
      if (e.largoLinea > 3) {
        const size_t coma = e.linea.find(',');
        e.posComa = coma == std::string::npos ? 0 : static_cast<int16_t>(coma + 1);
        const int cuentaX = e.posComa - 3;
        if (cuentaX < 0) throw Falla(TipoFalla::Modelo, "línea sin coma tras el código");
        e.textoX = e.linea.substr(2, static_cast<size_t>(cuentaX));
        e.destinoX = escalarDestino(numeroInicial(e.textoX), e.escala, "destino X");
        e.textoY = e.linea.substr(static_cast<size_t>(e.posComa));
        e.destinoY = escalarDestino(numeroInicial(e.textoY), e.escala, "destino Y");
      }
    } catch (const Falla& f) {
      res.fin = FinTick::LineaSaltada;
      res.falla = f;
      return res;
    }

    m.reloj.apagar();
    res.llamoMover = true;
    try {
      Mover(m);
    } catch (const Falla& f) {
      res.fin = FinTick::FallaMovimiento;
      res.falla = f;
      return res;
    }
    res.fin = FinTick::Movio;
    return res;
  } catch (const Falla& f) {
    // A model call before the guard (the settings, the list) refused: stop the
    // run rather than leave the machine ticking on a broken model.
    if (!guardado) m.reloj.apagar();
    res.fin = FinTick::FallaModelo;
    res.falla = f;
    return res;
  } catch (const std::bad_alloc&) {
    // No memory for a copy of the line: stop rather than let the window die.
    m.reloj.apagar();
    res.fin = FinTick::FallaModelo;
    res.falla = Falla(TipoFalla::Modelo, "sin memoria para la línea");
    return res;
  }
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
