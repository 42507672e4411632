#include "engine/ensayo.h"

#include <algorithm>

#include "engine/bobinas.h"
#include "engine/maquina.h"
#include "engine/modelos_memoria.h"
#include "engine/retardo.h"
#include "engine/mover.h"

namespace velmora {
namespace {

// The lines as the dry run's program list: read-only, only the index moves.
class ListaFija final : public ListaPrograma {
 public:
  // Keeps a reference, not a copy: the lines must outlive the list.
  explicit ListaFija(const std::vector<std::string>& lineas) : lineas_(lineas) {}
  int32_t numeroLineas() const override { return static_cast<int32_t>(lineas_.size()); }
  int16_t indice() const override { return indice_; }
  void fijarIndice(int16_t i) override {
    // -1 is allowed and means that no line is selected; lineaActual then gives an empty text.
    if (i < -1 || i >= numeroLineas())
      throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    indice_ = i;
  }
  std::string lineaActual() const override {
    return indice_ < 0 ? std::string() : lineas_[static_cast<size_t>(indice_)];
  }
  std::string textoLinea(int32_t i) const override { return lineas_.at(static_cast<size_t>(i)); }
  void insertarLinea(const std::string&, int32_t) override {
    throw Falla(TipoFalla::Modelo, "la lista del ensayo no cambia");
  }
  void quitarLinea(int32_t) override {
    throw Falla(TipoFalla::Modelo, "la lista del ensayo no cambia");
  }
  void refrescar() override {}

 private:
  const std::vector<std::string>& lineas_;
  int16_t indice_ = -1;
};

// Counts the machine's steps as the session counts them: an XY pass always
// writes a data byte other than the idle 0, a Z half-step a control byte other
// than the idle 11.
class PuertoCuenta final : public PuertoSalida {
 public:
  explicit PuertoCuenta(CuentasEnsayo& c) : c_(c) {}
  void PortOut(uint16_t puerto, uint8_t byte) override {
    if (puerto == kPuertoDatos && byte != kReposoDatos) ++c_.pasadasXY;
    if (puerto == kPuertoControl && byte != kReposoControl) ++c_.mediosPasosZ;
  }

 private:
  CuentasEnsayo& c_;
};

// Virtual time with a budget: every step waits once, so the waits count the
// steps; past the budget the move stops as an operator's stop would.
class RetardoPresupuesto final : public Retardo {
 public:
  explicit RetardoPresupuesto(int64_t maximo) : restantes_(maximo) {}
  void esperar(int16_t unidades) override {
    if (--restantes_ < 0) throw Falla(TipoFalla::Interrupcion, "el ensayo pasó de su presupuesto");
    if (unidades > 0) total += unidades;
  }
  int64_t total = 0;  // the pacing units waited

 private:
  int64_t restantes_;
};

// The tool-down positions bound the drawing.
class LienzoExtension final : public Lienzo {
 public:
  explicit LienzoExtension(ResultadoEnsayo& r) : r_(r) {}
  void marcarPunto(float x, float y, Color) override {
    // The canvas gets Y with its sign turned; turning it back gives bounds in the program's own
    // direction.
    const float py = -y;
    // The first point sets all four bounds. Starting from 0 would stretch the box to the origin
    // even when nothing is drawn there.
    if (!r_.hayTrazo) {
      r_.hayTrazo = true;
      r_.minX = r_.maxX = x;
      r_.minY = r_.maxY = py;
      return;
    }
    r_.minX = std::min(r_.minX, x);
    r_.maxX = std::max(r_.maxX, x);
    r_.minY = std::min(r_.minY, py);
    r_.maxY = std::max(r_.maxY, py);
  }
  // A new background leaves the bounds as they are.
  void fijarFondo(Color) override {}

 private:
  ResultadoEnsayo& r_;
};

// The dry run's settings: the caller's texts and speeds, read once.
struct AjustesCopia final : public AjustesOperador {
  std::string escala, profundidad;
  int16_t perforacion = 1, desplazamiento = 1;
  std::optional<Rampa> conRampa;
  double arranque = 0;
  const Rampa* rampa() const override { return conRampa ? &*conRampa : nullptr; }
  double arranqueMotores() const override { return arranque; }
  std::string textoEscala() const override { return escala; }
  std::string textoProfundidad() const override { return profundidad; }
  int16_t velocidadPerforacion() const override { return perforacion; }
  int16_t velocidadDesplazamiento() const override { return desplazamiento; }
};

}  // namespace

ViajeInicio DestinoViajeInicio(const ListaPrograma& lista, int16_t indice, const AjustesOperador& ajustes,
                               bool desdeOrigen) {
  ViajeInicio v;
  if (indice < 0 || indice >= lista.numeroLineas()) return v;
  if (desdeOrigen && indice == 0) return v;
  int16_t escala = 0;
  try {
    escala = redondear16(numeroInicial(ajustes.textoEscala()));
  } catch (const Falla&) {
    return v;  // the first tick stops on the scale
  }
  const std::string linea = lista.textoLinea(indice);
  if (linea.substr(0, 2) == "SP" || !destinoDeLinea(linea, escala)) return v;
  v.conDestino = true;
  for (int32_t i = indice - 1; i >= 0; --i)
    if (auto d = destinoDeLinea(lista.textoLinea(i), escala)) {
      v.x = d->first;
      v.y = d->second;
      break;
    }
  v.bajoCero = v.x < 0 || v.y < 0;
  return v;
}

ResultadoEnsayo Ensayar(const std::vector<std::string>& lineas, int16_t indiceInicio,
                        const EstadoMaquina& estadoInicial, const AjustesOperador& ajustesVivos,
                        int64_t pasosMaximos, ModoEnsayo modo) {
  ResultadoEnsayo res;
  res.lineas = static_cast<int32_t>(lineas.size());

  ListaFija lista(lineas);
  AjustesCopia ajustes;
  ajustes.escala = ajustesVivos.textoEscala();
  ajustes.profundidad = ajustesVivos.textoProfundidad();
  ajustes.perforacion = ajustesVivos.velocidadPerforacion();
  ajustes.desplazamiento = ajustesVivos.velocidadDesplazamiento();
  if (const Rampa* r = ajustesVivos.rampa()) ajustes.conRampa = *r;
  ajustes.arranque = ajustesVivos.arranqueMotores();
  RelojMemoria reloj;
  RelojMemoria relojViaje;  // the travel's move must not switch the run clock on
  LienzoExtension lienzo(res);
  CuentasEnsayo c;
  PuertoCuenta puerto(c);
  RetardoPresupuesto retardo(pasosMaximos);
  AvisosMemoria avisos;
  EstadoMaquina estado = estadoInicial;
  // What the ramp added, with the speeds fixed for the whole dry run.
  auto cuentas = [&] {
    CuentasEnsayo r = c;
    if (ajustes.conRampa)
      r.unidadesRampa = retardo.total - c.pasadasXY * cuentaRetardo(ajustes.desplazamiento) -
                        c.mediosPasosZ * cuentaRetardo(ajustes.perforacion);
    return r;
  };
  // The engine's own tick, start and move routine, as the session runs
  // them, on this machine of copies.
  Maquina m{estado, lista, ajustes, reloj, lienzo, puerto, retardo, avisos};
  Maquina mViaje{estado, lista, ajustes, relojViaje, lienzo, puerto, retardo, avisos};

  res.alEmpezarLinea.reserve(lineas.size());
  // The counts at the start of the tick that first reads each line; the
  // ticks read the lines in order, so every line before it is filled too.
  auto anotarLinea = [&](int16_t indice) {
    if (indice < 0) return;
    const size_t i = static_cast<size_t>(indice);
    while (res.alEmpezarLinea.size() <= i) res.alEmpezarLinea.push_back(cuentas());
  };
  auto terminarConFalla = [&](FinEnsayo fin, int32_t linea, const std::optional<Falla>& falla) {
    res.fin = fin;
    res.lineaFalla = linea;
    res.falla = falla;
    res.total = cuentas();
    res.alEmpezarLinea.resize(lineas.size(), res.total);
  };
  auto profundidadInvalida = [&] {
    res.fin = FinEnsayo::ProfundidadInvalida;
    res.textoAjuste = ajustes.profundidad;
    res.alEmpezarLinea.resize(lineas.size(), cuentas());
    return res;
  };

  if (indiceInicio >= -1 && indiceInicio < res.lineas) lista.fijarIndice(indiceInicio);
  const float x0 = estado.posX, y0 = estado.posY;
  const bool esTrazar = modo == ModoEnsayo::Trazar;
  if (esTrazar) {
    // As Trazar starts a run: from a selected line with a target of its own,
    // the origin taken without the clock, the travel there, then the clock.
    const ViajeInicio viaje = DestinoViajeInicio(lista, lista.indice(), ajustes, true);
    if (!viaje.conDestino) {
      if (!Trazar(m)) return profundidadInvalida();
    } else {
      if (!Trazar(mViaje)) return profundidadInvalida();
      if (!viaje.bajoCero) {
        const std::string comando = estado.comando;
        estado.comando = "PU";
        estado.destinoX = viaje.x;
        estado.destinoY = viaje.y;
        try {
          Mover(mViaje);
        } catch (const Falla& f) {
          const bool presupuesto = f.tipo() == TipoFalla::Interrupcion;
          terminarConFalla(presupuesto ? FinEnsayo::Incompleto : FinEnsayo::FallaMovimiento,
                           indiceInicio + 1, f);
          return res;
        }
        estado.comando = comando;
      }
      reloj.encender();
    }
  } else {
    Continuar(m);
  }
  // Trazar takes the origin here; a resume starts where the record stands.
  res.vertices.push_back({esTrazar ? 0.0f : x0, esTrazar ? 0.0f : y0, VerticeEnsayo::Tipo::Inicio});
  // A start from a selected line travels to where that line begins.
  if (esTrazar && (estado.posX != 0 || estado.posY != 0))
    res.vertices.push_back({estado.posX, estado.posY, VerticeEnsayo::Tipo::Viaje});

  while (reloj.encendido) {
    const int16_t antes = lista.indice();
    anotarLinea(antes);
    const float xa = estado.posX, ya = estado.posY;
    const int64_t bajadasAntes = c.mediosPasosZ;
    const int16_t zAntes = estado.posZ;
    const ResultadoTick r = EjecutarLinea(m);
    ++c.ticks;

    if (r.llamoMover) {
      const bool movio = estado.posX != xa || estado.posY != ya;
      const bool bajo = estado.posZ > zAntes && c.mediosPasosZ > bajadasAntes;
      VerticeEnsayo::Tipo tipo = estado.plumaAbajo == -1 ? VerticeEnsayo::Tipo::Trazo
                                                         : VerticeEnsayo::Tipo::Viaje;
      if (bajo && !movio) tipo = VerticeEnsayo::Tipo::Taladro;
      // A failing move keeps the position its last written pass reached.
      if (movio || tipo == VerticeEnsayo::Tipo::Taladro)
        res.vertices.push_back({estado.posX, estado.posY, tipo, r.indiceLeido});
    }

    if (!reloj.encendido) {
      switch (r.fin) {
        case FinTick::FallaMovimiento:
        case FinTick::FallaModelo:
        case FinTick::FallaPuerto:
          if (r.falla && r.falla->tipo() == TipoFalla::Interrupcion) {
            res.fin = FinEnsayo::Incompleto;
          } else {
            res.fin = FinEnsayo::FallaMovimiento;
            if (r.falla && r.falla->tipo() == TipoFalla::Subindice)
              res.ejeBajoCero = estado.faseX < 0 ? 'X' : 'Y';
          }
          break;
        case FinTick::AjusteInvalido:
          res.fin = FinEnsayo::EscalaInvalida;
          res.textoAjuste = ajustes.escala;
          break;
        default:
          res.fin = r.mensajeFinal ? FinEnsayo::Finalizado : FinEnsayo::SinLineas;
          break;
      }
      if (res.fin != FinEnsayo::Finalizado && res.fin != FinEnsayo::SinLineas) {
        res.lineaFalla = r.indiceLeido + 1;
        res.falla = r.falla;
      }
      break;
    }
    // Out of lines: every further tick would read the same line again.
    if (!r.llamoMover && lista.indice() == antes) break;
  }
  res.total = cuentas();
  res.alEmpezarLinea.resize(lineas.size(), res.total);
  return res;
}

double tiempoCuentasS(const CuentasEnsayo& c, int16_t velocidadPerforacion,
                      int16_t velocidadDesplazamiento, double unidadUs) {
  const int64_t unidades = c.mediosPasosZ * cuentaRetardo(velocidadPerforacion) +
                           c.pasadasXY * cuentaRetardo(velocidadDesplazamiento) + c.unidadesRampa;
  return tiempoMaquinaS(c.ticks, unidades, unidadUs);
}

}  // namespace velmora
