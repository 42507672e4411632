// The real system calls behind the hardware backends: the only place in the
// program that touches the parallel port's device or its I/O addresses.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VELMORA_CON_IO 1
#else
#define VELMORA_CON_IO 0
#endif

#include "port/puerto.h"

namespace velmora {
namespace {

class PpdevSistema final : public LlamadasPpdev {
 public:
  int abrir(const std::string& ruta) override {
    return ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
  }
  int ioctl(int fd, unsigned long pedido, void* arg) override {
    return ::ioctl(fd, pedido, arg);
  }
  // Linux frees the descriptor even when close reports EINTR: never retried.
  int cerrar(int fd) override { return ::close(fd); }
};

class IoSistema final : public LlamadasIo {
 public:
  bool disponible() const override { return VELMORA_CON_IO != 0; }
  int ioperm(unsigned long desde, unsigned long cuantos, int activar) override {
#if VELMORA_CON_IO
    return ::ioperm(desde, cuantos, activar);
#else
    (void)desde, (void)cuantos, (void)activar;
    errno = ENOSYS;
    return -1;
#endif
  }
  void outb(uint8_t byte, uint16_t puerto) override {
#if VELMORA_CON_IO
    ::outb(byte, puerto);
#else
    (void)byte, (void)puerto;
#endif
  }
};

}  // namespace

LlamadasPpdev& llamadasPpdevSistema() {
  static PpdevSistema sistema;
  return sistema;
}

LlamadasIo& llamadasIoSistema() {
  static IoSistema sistema;
  return sistema;
}

}  // namespace velmora
