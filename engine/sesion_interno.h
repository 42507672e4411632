// The operator session's inner pieces, shared by its files: the decorators
// the port, the pacing wait, the run clock and the messages go through on
// their way to the machine, and the session's own record, Sesion::Interno.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/bobinas.h"
#include "engine/sesion.h"

namespace velmora {
namespace sesion_interno {

// Counts what reaches the machine. An XY pass always writes a data byte
// other than the idle 0 and a Z half-step a control byte other than the idle
// 11, so the idle writes of start-up, "SP" and exit are told apart by value.
class PuertoContador final : public PuertoSalida {
 public:
  PuertoContador(PuertoSalida& real, CuentasSesion& c) : real_(real), c_(c) {}
  PuertoContador(const PuertoContador&) = delete;
  PuertoContador& operator=(const PuertoContador&) = delete;
  // The job journal each write is counted in, or none.
  DiarioTrabajo* diario() const { return diario_; }
  void fijarDiario(DiarioTrabajo* d) {
    diario_ = d;
    cuenta_ = d ? d->cuentaEscrituras() : &sinDiario_;
  }
  void PortOut(uint16_t puerto, uint8_t byte) override {
    real_.PortOut(puerto, byte);
    // Into the journal's file, or into a word of no one's: the same one
    // bump either way, with no test on the way.
    ++*cuenta_;
    if (puerto == kPuertoControl) ultimoControl = byte;
    ++c_.escrituras;
    if (puerto == kPuertoDatos && byte != kReposoDatos) ++c_.pasadasXY;
    if (puerto == kPuertoControl && byte != kReposoControl) ++c_.mediosPasosZ;
  }
  uint8_t ultimoControl = kReposoControl;  // the Z motor has current unless 11

 private:
  PuertoSalida& real_;
  CuentasSesion& c_;
  DiarioTrabajo* diario_ = nullptr;
  uint64_t sinDiario_ = 0;
  uint64_t* cuenta_ = &sinDiario_;
};

// Turns every coil pattern on its way to the port by the phase offset:
// a data byte's X and Y halves and a control byte's Z pattern move on by
// their axis's offset; the idle bytes, which hold no pattern, pass as they
// are. With every offset 0 each byte passes unchanged.
class PuertoDesfasado final : public PuertoSalida {
 public:
  PuertoDesfasado(PuertoSalida& real, const DesfaseFases& d) : real_(real), d_(d) {}
  void PortOut(uint16_t puerto, uint8_t byte) override {
    if (puerto == kPuertoDatos && (d_.x || d_.y))
      byte = static_cast<uint8_t>(girar(byte & 0x0f, d_.x) | (girar(byte >> 4, d_.y) << 4));
    else if (puerto == kPuertoControl && d_.z)
      byte = static_cast<uint8_t>(girar(byte ^ kInversionControl, d_.z) ^ kInversionControl);
    real_.PortOut(puerto, byte);
  }

 private:
  static unsigned girar(unsigned patron, int16_t d) {
    for (size_t i = 0; i < kPatronesMedioPaso.size(); ++i)
      if (kPatronesMedioPaso[i] == patron) return kPatronesMedioPaso[(i + static_cast<size_t>(d)) % 8];
    return patron;
  }
  PuertoSalida& real_;
  const DesfaseFases& d_;
};

// For as long as it lives, the counter's writes are counted in `diario`.
struct ContarEnDiario {
  ContarEnDiario(PuertoContador& c, DiarioTrabajo* diario) : c_(c) { c_.fijarDiario(diario); }
  ~ContarEnDiario() { c_.fijarDiario(nullptr); }
  PuertoContador& c_;
};

// Adds up the pacing units on the way to the real wait.
class RetardoContador final : public Retardo {
 public:
  RetardoContador(Retardo& real, CuentasSesion& c) : real_(real), c_(c) {}
  void esperar(int16_t unidades) override {
    if (unidades > 0) c_.unidadesRetardo += unidades;
    real_.esperar(unidades);
  }

 private:
  Retardo& real_;
  CuentasSesion& c_;
};

// Ends the move at its next step when a stop was asked from outside. It sits
// inside the event log, so the wait it refuses is the log's last event. The
// immediate stop is looked at here too, once per pass: its tool strokes come
// after the wait's event and before the wait itself.
class RetardoParable final : public Retardo {
 public:
  RetardoParable(Retardo& real, const std::atomic<bool>* parar, const std::atomic<bool>& ya,
                 const bool& enParada, Sesion& s, void (*alParar)(Sesion&))
      : real_(real), parar_(parar), ya_(ya), enParada_(enParada), s_(s), detener_(alParar) {}
  void esperar(int16_t unidades) override {
    if (parar_ && parar_->load(std::memory_order_relaxed))
      throw Falla(TipoFalla::Interrupcion, "detenido por el operador");
    if (ya_.load(std::memory_order_relaxed) && !enParada_) detener_(s_);
    real_.esperar(unidades);
  }

 private:
  Retardo& real_;
  const std::atomic<bool>* parar_;
  const std::atomic<bool>& ya_;
  const bool& enParada_;
  Sesion& s_;
  void (*detener_)(Sesion&);
};

// The outermost pacing wait: publishes where the tool is after every step.
class RetardoSesion final : public Retardo {
 public:
  RetardoSesion(Retardo& real, Sesion& s, void (*publicar)(Sesion&))
      : real_(real), s_(s), publicar_(publicar) {}
  void esperar(int16_t unidades) override {
    publicar_(s_);
    real_.esperar(unidades);
  }

 private:
  Retardo& real_;
  Sesion& s_;
  void (*publicar_)(Sesion&);
};

// Remembers whether the run clock is on.
class RelojSeguido final : public RelojMarcha {
 public:
  explicit RelojSeguido(RelojMarcha& real) : real_(real) {}
  void encender() override {
    real_.encender();
    encendido = true;
  }
  void apagar() override {
    real_.apagar();
    encendido = false;
  }
  bool encendido = false;

 private:
  RelojMarcha& real_;
};

// The clock of a jog's move: Mover switches the run clock on at its end,
// which a jog must not do.
struct RelojNulo final : public RelojMarcha {
  void encender() override {}
  void apagar() override {}
};

// The end message: while it is up, the session is in the "SP" pause (or, on
// the last line, already finished).
class AvisosSesion final : public Avisos {
 public:
  AvisosSesion(Avisos& real, std::function<void()> antes, Retardo& retardo)
      : real_(real), antes_(std::move(antes)), retardo_(retardo) {}
  void mensajeFinal(const std::string& texto) override {
    antes_();
    real_.mensajeFinal(texto);
    // The operator's time at the message is no step's delay.
    retardo_.seguirRetrasos();
  }
  void advertencia(const std::string& texto) override { real_.advertencia(texto); }
  bool confirmar(const std::string& pregunta) override { return real_.confirmar(pregunta); }

 private:
  Avisos& real_;
  std::function<void()> antes_;
  Retardo& retardo_;
};

// A number as the log writes it: at most six significant digits.
inline std::string numero(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6g", v);
  return t;
}

}  // namespace sesion_interno

// The session's own record: the machine it drives through the decorators
// above, what it publishes to other threads, and the state of its run.
struct Sesion::Interno {
  Interno(const ModelosSesion& mod, Sesion& s);

  ModelosSesion modelos;
  EstadoMaquina estado;
  CuentasSesion cuentas;
  DesfaseFases desfase;
  sesion_interno::PuertoContador contador;
  sesion_interno::PuertoDesfasado desfasado;
  sesion_interno::RetardoContador retardoContador;
  sesion_interno::RetardoParable parable;
  sesion_interno::RelojSeguido seguido;
  sesion_interno::RelojNulo relojNulo;
  sesion_interno::AvisosSesion avisos;
  std::unique_ptr<PuertoRegistrado> puertoReg;
  std::unique_ptr<RetardoRegistrado> retardoReg;
  std::unique_ptr<LienzoRegistrado> lienzoReg;
  std::unique_ptr<RelojRegistrado> relojReg;
  std::unique_ptr<AvisosRegistrados> avisosReg;
  std::unique_ptr<sesion_interno::RetardoSesion> retardoSesion;
  std::unique_ptr<Maquina> m;
  std::unique_ptr<Maquina> mJog;
  std::function<double()> segundos;

  std::atomic<float> posX{0}, posY{0};
  std::atomic<int16_t> posZ{0};
  std::atomic<bool> abajo{false};

  // The run record: everything but the position (above), under its lock.
  mutable std::mutex mSituacion;
  SituacionMarcha situacion;
  double situacionAcumuladoS = 0, situacionDesdeS = 0;
  bool situacionCorriendo = false;

  // The tick whose move runs apart, between empezarTick and acabarTick.
  ResultadoTick tickEnCurso;
  bool moverPendiente = false;
  DiarioTrabajo* diario = nullptr;          // the job journal the moments go to
  InstanteTrabajo ultimoMomento;            // the last one stored
  int32_t parteDiario = 0;
  HerramientasPrograma herramientasDiario;
  bool fueraDelArea = false;  // the tick's target lies outside the area: no move

  // Where the origin Fijar origen set lies in the present coordinates; the
  // area counts from it. Until it is set, from the run's origin.
  float areaX = 0, areaY = 0;
  bool origenFijado = false;
  int32_t lineaEnMarcha = 0;  // the line the move running belongs to, from 1

  // The immediate stop: asked from any thread, taken by the move's thread.
  bool dialogoAbierto = false;  // the open-file dialog is up during a run
  EstadoSesion antesDelDialogo = EstadoSesion::Parado;
  std::atomic<bool> paradaPedida{false};
  std::atomic<bool> parada{false};  // the tool is up, waiting for Continuar
  bool enParada = false;            // the stop's own strokes run (move's thread)
  std::mutex mParada;
  std::condition_variable cvParada;
  bool seguirParada = false, abortarParadaPedido = false;

  // The record as a pause left it, kept from its first jog until Continuar.
  std::optional<EstadoMaquina> antesDelJog;
  std::optional<Falla> fallaViaje;  // why the last start's travel failed
  int16_t inicioMarcha = 0;          // the run's first line (index)
  double acumuladoS = 0;             // run time before the last resume
  double desdeS = 0;                 // when the run last went on
  bool corriendo = false;            // the run's time is counting
  std::string comentarioSP;          // the tool comment of the "SP" pause
};

}  // namespace velmora
