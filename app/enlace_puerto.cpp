#include "app/enlace_puerto.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "engine/falla.h"

namespace velmora {

// Shared by the window's thread and the binding thread, which may outlive
// the port object's owner when it never returns.
struct PuertoEnlaceAcotado::EsperaEnlace {
  std::atomic<bool> hecho{false};
  std::exception_ptr error;  // written before `hecho` rises
  int aviso = -1;            // an eventfd the binding thread signals when done
  ~EsperaEnlace() {
    if (aviso >= 0) ::close(aviso);
  }
};

PuertoEnlaceAcotado::PuertoEnlaceAcotado(PuertoSalida& real, const std::atomic<bool>& parar,
                                         int avisoParada, std::function<void()> enEsteHilo,
                                         std::chrono::milliseconds plazo)
    : real_(real),
      parar_(parar),
      avisoParada_(avisoParada),
      enEsteHilo_(std::move(enEsteHilo)),
      plazo_(plazo) {}

PuertoEnlaceAcotado::~PuertoEnlaceAcotado() = default;

bool PuertoEnlaceAcotado::colgado() const {
  return espera_ && !espera_->hecho.load(std::memory_order_acquire);
}

void PuertoEnlaceAcotado::PortOut(uint16_t puerto, uint8_t byte) {
  if (fase_ == FaseEnlace::Enlazado) return real_.PortOut(puerto, byte);
  if (fase_ == FaseEnlace::Roto)
    throw Falla(TipoFalla::Puerto, "el puerto no quedó enlazado: no se escribe nada");

  fase_ = FaseEnlace::Roto;  // until the first write has been seen to end
  espera_ = std::make_shared<EsperaEnlace>();
  espera_->aviso = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (espera_->aviso < 0)
    throw Falla(TipoFalla::Puerto, "no se puede esperar al puerto (error del sistema " +
                                       std::to_string(errno) + ")");

  // The signals stay with the window's thread, whose wait below they end;
  // the binding thread inherits the mask with them blocked.
  sigset_t senales, antes;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, &antes);
  try {
    std::thread([espera = espera_, &real = real_, puerto, byte] {
      try {
        real.PortOut(puerto, byte);
      } catch (...) {
        espera->error = std::current_exception();
      }
      espera->hecho.store(true, std::memory_order_release);
      const uint64_t uno = 1;
      [[maybe_unused]] const ssize_t n = ::write(espera->aviso, &uno, sizeof uno);
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    throw Falla(TipoFalla::Puerto, "no se puede esperar al puerto: no hay otro hilo");
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);

  // A stop gives a bind that is on its way a short grace, so that a signal
  // that came during start-up finds the port bound as it used to, and the
  // window ends as after any stop: both registers idle.
  using Reloj = std::chrono::steady_clock;
  const Reloj::time_point limite = Reloj::now() + plazo_;
  std::optional<Reloj::time_point> finGracia;
  while (!espera_->hecho.load(std::memory_order_acquire)) {
    const Reloj::time_point ahora = Reloj::now();
    if (!finGracia && parar_.load(std::memory_order_relaxed)) finGracia = ahora + kGraciaParada;
    if (finGracia && ahora >= *finGracia)
      throw Falla(TipoFalla::Interrupcion, "detenido por una señal mientras se enlazaba el puerto");
    if (ahora >= limite)
      throw Falla(TipoFalla::Puerto,
                  "el puerto no respondió en " + std::to_string(plazo_.count() / 1000) +
                      " s al enlazarlo");
    const Reloj::time_point hasta = finGracia ? std::min(*finGracia, limite) : limite;
    const auto resta =
        std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(hasta - ahora).count());
    // The stop's descriptor only while it can still tell something: once the
    // flag is up it stays readable. Without one, the flag is looked at every
    // 20 ms.
    pollfd fds[2] = {{espera_->aviso, POLLIN, 0}, {avisoParada_, POLLIN, 0}};
    const bool conAviso = avisoParada_ >= 0 && !finGracia;
    const int espera = static_cast<int>(conAviso || finGracia ? resta : std::min<long long>(resta, 20));
    ::poll(fds, conAviso ? 2 : 1, espera);  // EINTR: a signal came; the loop looks at the flag
  }
  if (espera_->error) std::rethrow_exception(espera_->error);
  if (enEsteHilo_) enEsteHilo_();
  fase_ = FaseEnlace::Enlazado;
}

}  // namespace velmora
