/*
 * Moves the whole process to SCHED_FIFO and locks its memory for as long as one object lives. The
 * constructor records the current policy and priority, then makes the two requests independently;
 * a refusal adds a text to the caller's list and throws nothing. Two flags remember what was
 * granted, and the destructor undoes just that.
 */
#include "app/prioridad.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "engine/textos_sistema.h"

namespace velmora {

std::string textoSinFifo(int e) {
  std::string t = std::string("no se concede la prioridad de tiempo real (SCHED_FIFO): ") + textoErrno(e);
  if (e == EPERM)
    t += ". Hace falta ser root, la capacidad CAP_SYS_NICE (sudo setcap cap_sys_nice+ep "
         "PROGRAMA) o un límite rtprio de al menos " +
         std::to_string(kPrioridadFifo) + " (ulimit -r, /etc/security/limits.conf)";
  return t + "; sigue con la prioridad normal";
}

PrioridadTiempoReal::PrioridadTiempoReal(std::vector<std::string>& avisos) {
  politicaAnterior_ = sched_getscheduler(0);
  sched_param anterior{};
  sched_getparam(0, &anterior);
  prioridadAnterior_ = anterior.sched_priority;

  sched_param fifo{};
  fifo.sched_priority = kPrioridadFifo;
  if (sched_setscheduler(0, SCHED_FIFO, &fifo) == 0) {
    fifo_ = true;
  } else {
    // errno is read straight after the failed call, before anything else can overwrite it.
    avisos.push_back(textoSinFifo(errno));
  }

  // Memory mapped later is locked too only where no limit can make that
  // mapping fail: under a finite limit an allocation past it would fail in
  // mid-run.
  rlimit limiteFijada{};
  const bool sinLimite = geteuid() == 0 || (getrlimit(RLIMIT_MEMLOCK, &limiteFijada) == 0 &&
                                            limiteFijada.rlim_cur == RLIM_INFINITY);
  if (mlockall(MCL_CURRENT | (sinLimite ? MCL_FUTURE : 0)) == 0) {
    memoria_ = true;
  } else {
    // Kept at once: building the text and calling getrlimit may both change errno.
    const int e = errno;
    std::string t = std::string("no se puede fijar la memoria en RAM (mlockall): ") + textoErrno(e);
    rlimit limite{};
    // The limit is named only when it is finite and can explain the refusal; it comes in bytes, so
    // 8388608 is shown as 8192 KiB.
    if ((e == ENOMEM || e == EPERM) && getrlimit(RLIMIT_MEMLOCK, &limite) == 0 &&
        limite.rlim_cur != RLIM_INFINITY)
      t += ". El límite de memoria fijada es de " + std::to_string(limite.rlim_cur / 1024) +
           " KiB (ulimit -l, /etc/security/limits.conf)";
    avisos.push_back(t + "; sigue sin fijarla");
  }
}

PrioridadTiempoReal::~PrioridadTiempoReal() {
  if (memoria_) munlockall();
  if (fifo_) {
    sched_param p{};
    p.sched_priority = prioridadAnterior_;
    // A negative saved policy means the query failed; SCHED_OTHER stands in for it.
    sched_setscheduler(0, politicaAnterior_ < 0 ? SCHED_OTHER : politicaAnterior_, &p);
  }
}

}  // namespace velmora
