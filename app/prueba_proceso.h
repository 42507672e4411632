// A program run as a real child process for the tests: its output kept, its
// peak memory and time measured, a file-size limit or a signal on demand,
// and killed when it does not end in time (a hang is a failure of its own,
// not a stalled test). Beside it, a command line run through the shell, and
// the folder of a test's own files (engine/carpeta_prueba.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/carpeta_prueba.h"

namespace velmora::prueba {

// Runs a command line through the shell with its error output joined to its
// output; the exit status (-1 when a signal ended it), `salida` all it wrote.
inline int ejecutarOrden(const std::string& orden, std::string& salida) {
  salida.clear();
  std::FILE* p = popen((orden + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) salida.append(b, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs a command line through the shell from folder `carpeta`, its output
// and its error output kept apart (in salida.txt and errores.txt there); the
// exit status (-1 when a signal ended it).
inline int ejecutarEn(const std::string& carpeta, const std::string& orden, std::string& salida,
                      std::string& errores) {
  const std::string enSalida = carpeta + "/salida.txt", enErrores = carpeta + "/errores.txt";
  const std::string linea = "cd '" + carpeta + "' && " + orden + " >'" + enSalida + "' 2>'" + enErrores + "'";
  const int r = std::system(linea.c_str());
  salida = leer(enSalida);
  errores = leer(enErrores);
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

struct Lanzamiento {
  std::vector<std::string> argv;  // the program first
  std::string carpeta;            // working folder; "" keeps the test's
  long long limiteArchivo = -1;   // RLIMIT_FSIZE in bytes; -1 none
  int senal = 0;                  // sent once `msAntesDeSenal` have passed
  int msAntesDeSenal = 0;
  int segundosMaximos = 120;
};

struct Hijo {
  int estado = -1;     // exit status; -1 when killed by a signal
  int senal = 0;       // the signal that ended it
  bool colgado = false;
  std::string salida;  // standard output and error together
  long picoKb = 0;     // peak resident memory
  double segundos = 0;
  double trasSenalS = -1;  // from the signal to the end
};

// Whether process `pid` catches signal `senal` (its SigCgt mask in /proc).
inline bool capturaSenal(pid_t pid, int senal) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return false;
  char linea[256];
  unsigned long long mascara = 0;
  bool leida = false;
  while (std::fgets(linea, sizeof linea, f))
    if (std::sscanf(linea, "SigCgt: %llx", &mascara) == 1) {
      leida = true;
      break;
    }
  std::fclose(f);
  return leida && (mascara >> (senal - 1) & 1u);
}

inline Hijo lanzar(const Lanzamiento& l) {
  Hijo r;
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return r;
  using Reloj = std::chrono::steady_clock;
  const auto inicio = Reloj::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], STDOUT_FILENO);
    dup2(tubo[1], STDERR_FILENO);
    if (!l.carpeta.empty() && chdir(l.carpeta.c_str()) != 0) _exit(126);
    if (l.limiteArchivo >= 0) {
      const rlimit lim{static_cast<rlim_t>(l.limiteArchivo), static_cast<rlim_t>(l.limiteArchivo)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> argv;
    for (const std::string& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    unsetenv("VELMORA_PORT");
    unsetenv("VELMORA_PACING_US");
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(tubo[1]);
  const auto limite = inicio + std::chrono::seconds(l.segundosMaximos);
  auto senalEn = inicio + std::chrono::milliseconds(l.msAntesDeSenal);
  bool senalEnviada = l.senal == 0;
  bool capturada = false;
  Reloj::time_point enviada{};
  char buf[4096];
  for (;;) {
    const auto ahora = Reloj::now();
    if (ahora >= limite) {
      r.colgado = true;
      kill(pid, SIGKILL);
      break;
    }
    // The delay counts from when the program has set its handler: before
    // that the signal would simply kill it, and on a loaded machine a
    // program may take longer than any fixed delay to get there.
    if (!senalEnviada && !capturada && capturaSenal(pid, l.senal)) {
      capturada = true;
      senalEn = Reloj::now() + std::chrono::milliseconds(l.msAntesDeSenal);
    }
    if (!senalEnviada && capturada && ahora >= senalEn) {
      kill(pid, l.senal);
      senalEnviada = true;
      enviada = Reloj::now();
    }
    const auto hasta = senalEnviada ? limite
                       : capturada  ? std::min(limite, senalEn)
                                    : std::min(limite, ahora + std::chrono::milliseconds(5));
    const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - ahora).count() + 1;
    pollfd p{tubo[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(espera)) <= 0) continue;
    const ssize_t n = read(tubo[0], buf, sizeof buf);
    if (n <= 0) break;
    r.salida.append(buf, static_cast<size_t>(n));
  }
  close(tubo[0]);
  int st = 0;
  rusage uso{};
  wait4(pid, &st, 0, &uso);
  const auto fin = Reloj::now();
  r.segundos = std::chrono::duration<double>(fin - inicio).count();
  if (l.senal != 0 && senalEnviada) r.trasSenalS = std::chrono::duration<double>(fin - enviada).count();
  r.picoKb = uso.ru_maxrss;
  if (!r.colgado && WIFEXITED(st)) r.estado = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.senal = WTERMSIG(st);
  return r;
}

// Whether time and memory limits count in this build: only in the release
// build, not under the sanitizers, which slow every step and hold memory.
inline constexpr bool kLimitesDeRecursos =
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(VELMORA_SANITIZADO)
    true;
#else
    false;
#endif

}  // namespace velmora::prueba
