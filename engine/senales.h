// The signals that end a process unless it catches them: a closed terminal
// (SIGHUP), Ctrl+C, Ctrl+\, SIGTERM, a broken pipe, a timer, a CPU or file
// size limit, the user signals, a power failure, the real-time signals.
// Whatever ends the program this way must first leave the machine at rest,
// so every program that drives it catches all of them. The faults a broken
// program raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) are not among them: after one, nothing the program holds can be
// trusted, and the default action stays.
#pragma once

#include <signal.h>

#include <vector>

namespace velmora {

const std::vector<int>& senalesDeFin();

// The same signals as a set, for sigprocmask.
sigset_t conjuntoSenalesDeFin();

// Installs `manejador` for every one of them (SA_RESTART when `reiniciar`),
// with all of them blocked while it runs. False when one cannot be set.
bool instalarSenalesDeFin(void (*manejador)(int), bool reiniciar);

// The first signal of senalesDeFin() the process received, remembered by
// anotarSenal() (safe in a handler); 0 for none.
void anotarSenal(int senal) noexcept;
int senalRecibida() noexcept;

}  // namespace velmora
