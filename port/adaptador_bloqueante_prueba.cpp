// A stand-in for an adapter's driver library that hangs: its routine opens
// the FIFO named by VELMORA_PRUEBA_FIFO for writing, which blocks until a
// reader opens the other end, as a driver waiting on a device would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void PortOut(unsigned short, unsigned char) {
  const char* fifo = std::getenv("VELMORA_PRUEBA_FIFO");
  if (!fifo) return;
  const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}
