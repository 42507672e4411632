// The models the session reads while a move runs on the motion thread. The
// window's thread captures them before it hands a job over and lets them go
// once the job is done; in between, the job reads the values of the moment
// of capture and its changes (the current line, the clock, the points) are
// kept aside, then applied in order on the window's thread. So a move sees
// the form as the held window thread would have: nothing the operator does
// reaches it before its end.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/falla.h"
#include "engine/hilo_movimiento.h"
#include "engine/puerto_salida.h"
#include "engine/modelos.h"
#include "ui/imagen_lienzo.h"
#include "ui/reloj_preciso.h"

namespace velmora {

// The program list, with a copy of its lines kept beside it (every load and
// clear passes through here), so a job reads the lines without the widget.
class ListaHilo final : public ListaPrograma {
 public:
  explicit ListaHilo(ListaPrograma& real) : real_(real) {}

  void capturar() {
    // Lines put into the widget some other way are taken in first.
    if (static_cast<int32_t>(lineas_.size()) != real_.numeroLineas()) {
      lineas_.clear();
      for (int32_t i = 0; i < real_.numeroLineas(); ++i) lineas_.push_back(real_.textoLinea(i));
    }
    indice_ = real_.indice();
    cambio_ = false;
    capturada_ = true;
  }
  void liberar() {
    capturada_ = false;
    if (cambio_) real_.fijarIndice(indice_);
  }

  int32_t numeroLineas() const override {
    return capturada_ ? static_cast<int32_t>(lineas_.size()) : real_.numeroLineas();
  }
  int16_t indice() const override { return capturada_ ? indice_ : real_.indice(); }
  void fijarIndice(int16_t i) override {
    if (!capturada_) return real_.fijarIndice(i);
    if (i < -1 || i >= numeroLineas()) throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    indice_ = i;
    cambio_ = true;
  }
  std::string lineaActual() const override {
    if (!capturada_) return real_.lineaActual();
    return indice_ < 0 ? std::string() : lineas_[static_cast<size_t>(indice_)];
  }
  std::string textoLinea(int32_t i) const override {
    if (!capturada_) return real_.textoLinea(i);
    if (i < 0 || i >= numeroLineas()) throw Falla(TipoFalla::Modelo, "no hay línea " + std::to_string(i));
    return lineas_[static_cast<size_t>(i)];
  }
  // Loads and clears run on the window's thread between jobs.
  void insertarLinea(const std::string& texto, int32_t i) override {
    real_.insertarLinea(texto, i);
    if (static_cast<int32_t>(lineas_.size()) + 1 == real_.numeroLineas())
      lineas_.insert(lineas_.begin() + i, texto);
  }
  void quitarLinea(int32_t i) override {
    real_.quitarLinea(i);
    if (static_cast<int32_t>(lineas_.size()) == real_.numeroLineas() + 1) lineas_.erase(lineas_.begin() + i);
  }
  void refrescar() override { real_.refrescar(); }

 private:
  ListaPrograma& real_;
  std::vector<std::string> lineas_;
  int16_t indice_ = -1;
  bool cambio_ = false;
  bool capturada_ = false;
};

// The settings as they stood when the job began.
class AjustesHilo final : public AjustesOperador {
 public:
  explicit AjustesHilo(const AjustesOperador& real) : real_(real) {}
  void capturar() {
    escala_ = real_.textoEscala();
    profundidad_ = real_.textoProfundidad();
    perforacion_ = real_.velocidadPerforacion();
    desplazamiento_ = real_.velocidadDesplazamiento();
    capturados_ = true;
  }
  void liberar() { capturados_ = false; }
  std::string textoEscala() const override { return capturados_ ? escala_ : real_.textoEscala(); }
  std::string textoProfundidad() const override {
    return capturados_ ? profundidad_ : real_.textoProfundidad();
  }
  int16_t velocidadPerforacion() const override {
    return capturados_ ? perforacion_ : real_.velocidadPerforacion();
  }
  int16_t velocidadDesplazamiento() const override {
    return capturados_ ? desplazamiento_ : real_.velocidadDesplazamiento();
  }
  // The profile's, set before the window shows and never during a job.
  const Rampa* rampa() const override { return real_.rampa(); }
  double arranqueMotores() const override { return real_.arranqueMotores(); }

 private:
  const AjustesOperador& real_;
  std::string escala_, profundidad_;
  int16_t perforacion_ = 0, desplazamiento_ = 0;
  bool capturados_ = false;
};

// The run clock: a job's switchings are replayed on the real clock at its
// end, so the tick after a move comes one period after the move's end.
// The period after a move counts from the moment the move switched the
// clock on, not from when the window's thread heard of it.
class RelojHilo final : public RelojMarcha {
 public:
  explicit RelojHilo(RelojPreciso& real) : real_(real) {}
  // Capturing again while captured keeps what was kept so far.
  void capturar() {
    if (!capturado_) cambios_.clear();
    capturado_ = true;
  }
  void liberar() {
    capturado_ = false;
    for (const Cambio& c : cambios_) c.encender ? real_.encenderDesde(c.momento) : real_.apagar();
    cambios_.clear();
  }
  void encender() override {
    if (!capturado_) return real_.encender();
    Cambio c{true, {}};
    clock_gettime(CLOCK_MONOTONIC, &c.momento);
    cambios_.push_back(c);
  }
  void apagar() override { capturado_ ? cambios_.push_back({false, {}}) : real_.apagar(); }

 private:
  struct Cambio {
    bool encender;
    timespec momento;
  };
  RelojPreciso& real_;
  std::vector<Cambio> cambios_;
  bool capturado_ = false;
};

// The plot sink: a job's points wait in a queue, under its lock, and reach
// the backing image on the window's thread when the job is done, so the
// canvas shows a move's points when the move has ended. A point on the same
// pixel and in the same colour as the one queued before it is left out: it
// would set that pixel again.
class LienzoHilo final : public Lienzo {
 public:
  LienzoHilo(Lienzo& real, const ImagenLienzo& imagen) : real_(real), imagen_(imagen) {}
  void capturar() {
    std::lock_guard<std::mutex> l(m_);
    tpp_ = imagen_.twipsPorPixel();
    arriba_ = imagen_.escalaSuperior();
    capturado_ = true;
  }
  void liberar() {
    std::vector<Punto> puntos;
    {
      std::lock_guard<std::mutex> l(m_);
      capturado_ = false;
      puntos.swap(cola_);
      hayUltimo_ = false;
    }
    for (const Punto& p : puntos) real_.marcarPunto(p.x, p.y, p.color);
  }
  void marcarPunto(float x, float y, Color color) override {
    std::lock_guard<std::mutex> l(m_);
    if (!capturado_) return real_.marcarPunto(x, y, color);
    const double columna = x / tpp_, fila = (y - arriba_) / tpp_;
    const bool dentro = columna >= 0 && fila >= 0 && columna < 2147483647.0 && fila < 2147483647.0;
    const int64_t c = dentro ? static_cast<int64_t>(columna) : -1;
    const int64_t f = dentro ? static_cast<int64_t>(fila) : -1;
    if (!dentro) return;  // the image drops it too
    if (hayUltimo_ && c == ultimaC_ && f == ultimaF_ && color == ultimoColor_) return;
    cola_.push_back({x, y, color});
    hayUltimo_ = true;
    ultimaC_ = c;
    ultimaF_ = f;
    ultimoColor_ = color;
  }
  void fijarFondo(Color color) override { real_.fijarFondo(color); }

 private:
  struct Punto {
    float x, y;
    Color color;
  };
  Lienzo& real_;
  const ImagenLienzo& imagen_;
  std::mutex m_;
  std::vector<Punto> cola_;
  double tpp_ = 15, arriba_ = 0;
  bool capturado_ = false;
  bool hayUltimo_ = false;
  int64_t ultimaC_ = 0, ultimaF_ = 0;
  Color ultimoColor_;
};

// The port: only the motion thread writes to it. A write the window's own
// thread makes between jobs (an "SP" line's idle bytes, which follow its
// message box) is handed over and waited for.
class PuertoHilo final : public PuertoSalida {
 public:
  PuertoHilo(PuertoSalida& real, HiloMovimiento& hilo) : real_(real), hilo_(hilo) {}
  void PortOut(uint16_t puerto, uint8_t byte) override {
    if (hilo_.enEsteHilo()) return real_.PortOut(puerto, byte);
    hilo_.ejecutarYEsperar([&] { real_.PortOut(puerto, byte); });
  }

 private:
  PuertoSalida& real_;
  HiloMovimiento& hilo_;
};

// The message boxes: a job on the motion thread shows them on the window's
// thread and waits there for the operator, as the held thread did.
class AvisosHilo final : public Avisos {
 public:
  AvisosHilo(Avisos& real, QObject& ventana) : real_(real), ventana_(ventana) {}
  void mensajeFinal(const std::string& texto) override {
    enVentana([&] { real_.mensajeFinal(texto); });
  }
  void advertencia(const std::string& texto) override {
    enVentana([&] { real_.advertencia(texto); });
  }
  bool confirmar(const std::string& pregunta) override {
    bool si = true;
    enVentana([&] { si = real_.confirmar(pregunta); });
    return si;
  }

 private:
  template <typename F>
  void enVentana(F&& f) {
    if (QThread::currentThread() == ventana_.thread()) return f();
    std::optional<Falla> falla;
    QMetaObject::invokeMethod(
        &ventana_,
        [&] {
          try {
            f();
          } catch (const Falla& e) {
            falla = e;
          }
        },
        Qt::BlockingQueuedConnection);
    if (falla) throw *falla;
  }
  Avisos& real_;
  QObject& ventana_;
};

}  // namespace velmora
