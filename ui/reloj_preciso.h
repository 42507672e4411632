// The run clock of the window: a monotonic timerfd watched by the event loop.
// A QTimer of 1 ms is only as exact as the event dispatcher's timer list; the
// kernel timer expires on time and wakes the loop through its descriptor.
#pragma once

#include <QObject>
#include <ctime>

#include "engine/modelos.h"

class QSocketNotifier;

namespace velmora {

class RelojPreciso final : public QObject, public RelojMarcha {
  Q_OBJECT

 public:
  static constexpr long kPeriodoNs = 1'000'000;  // 1 ms

  // Throws Falla(Modelo) when the system gives no timer.
  explicit RelojPreciso(QObject* padre = nullptr);
  ~RelojPreciso() override;

  // The first tick comes one period after encender, then one every period.
  // Re-arming restarts the period, so the tick after a move comes one
  // period after the move's end however long the move took.
  void encender() override;
  // As encender, but the period counts from `momento` (CLOCK_MONOTONIC),
  // when the clock was switched on elsewhere: the first tick comes one
  // period after it, at once if that is past.
  void encenderDesde(const timespec& momento);
  void apagar() override;
  bool encendido() const { return encendido_; }

 signals:
  // One per expiry read while the clock is on; expiries missed while the
  // loop was busy are folded into one tick, never delivered in a burst.
  void tick();

 private:
  void alExpirar();
  void programar(long ns);

  int fd_ = -1;
  QSocketNotifier* notificador_ = nullptr;
  bool encendido_ = false;
};

}  // namespace velmora
