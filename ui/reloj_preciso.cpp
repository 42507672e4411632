/*
 * Turns expiries of a kernel timer into Qt signals: the notifier sees the descriptor readable,
 * then alExpirar reads the count and emits tick. Switching on or off only rewrites the timer's
 * setting and the flag; the descriptor lives as long as the object.
 */
#include "ui/reloj_preciso.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/falla.h"
#include "engine/textos_sistema.h"

namespace velmora {

RelojPreciso::RelojPreciso(QObject* padre) : QObject(padre) {
  // Non-blocking, so a read with nothing pending fails at once instead of stalling the event loop.
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0)
    throw Falla(TipoFalla::Modelo,
                "no se puede crear el reloj de marcha: " + textoErrno(errno));
  notificador_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notificador_, &QSocketNotifier::activated, this, &RelojPreciso::alExpirar);
}

RelojPreciso::~RelojPreciso() {
  // Goes before the close, so it never watches a closed descriptor; QObject would delete it only
  // afterwards.
  delete notificador_;
  if (fd_ >= 0) ::close(fd_);
}

// Setting the timer also resets its expiry count, so after apagar a read finds
// nothing even when an expiry was pending in the descriptor.
void RelojPreciso::programar(long ns) {
  itimerspec t{};
  // Zero here disarms the timer, which is how apagar stops it.
  t.it_value.tv_nsec = ns;
  t.it_interval.tv_nsec = ns;
  if (timerfd_settime(fd_, 0, &t, nullptr) != 0)
    throw Falla(TipoFalla::Modelo,
                "no se puede programar el reloj de marcha: " + textoErrno(errno));
}

void RelojPreciso::encender() {
  programar(kPeriodoNs);
  encendido_ = true;
}

void RelojPreciso::encenderDesde(const timespec& momento) {
  itimerspec t{};
  t.it_value = momento;
  t.it_value.tv_nsec += kPeriodoNs;
  // The kernel rejects nanoseconds of a full second or more: 999,500,000 plus the period becomes
  // 500,000 and one second carried.
  if (t.it_value.tv_nsec >= 1'000'000'000) {
    t.it_value.tv_nsec -= 1'000'000'000;
    ++t.it_value.tv_sec;
  }
  t.it_interval.tv_nsec = kPeriodoNs;
  if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &t, nullptr) != 0)
    throw Falla(TipoFalla::Modelo,
                "no se puede programar el reloj de marcha: " + textoErrno(errno));
  encendido_ = true;
}

void RelojPreciso::apagar() {
  programar(0);
  encendido_ = false;
}

void RelojPreciso::alExpirar() {
  uint64_t expiraciones = 0;
  const ssize_t n = ::read(fd_, &expiraciones, sizeof expiraciones);
  // A wake-up already queued when the timer was set again finds no count and ends here.
  if (n != static_cast<ssize_t>(sizeof expiraciones) || expiraciones == 0) return;
  if (encendido_) emit tick();
}

}  // namespace velmora
