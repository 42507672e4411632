/*
 * Keeps on disk, in a file mapped into memory, how far a running job has got, so that a later
 * start can tell where it stopped. A run calls empezar() once for the header, then guardar() for
 * each moment; a running count of port writes in the same file tells how far past that moment the
 * machine went. Opening reads the file back through leerBytes(), which picks the newest whole
 * moment, and repetirMovimiento() replays a move to that write. A thread flushes the mapping to
 * disk while the moves go on.
 */
#include "engine/diario_trabajo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/archivo_mensajes.h"
#include "engine/falla.h"
#include "engine/modelos_memoria.h"
#include "engine/mover.h"
#include "engine/retardo.h"
#include "engine/textos_sistema.h"

namespace velmora {
namespace {

// The file: a header of kCabecera bytes, then the two slots, then the run's
// write count in a line of its own.
//   0   "VLMTRAB1"           8  version (u32)      12 length L (u32)
//   16  L bytes: the header's fields, each closed by a NUL
//   kCabecera - 8: the sum of bytes 0 .. 16 + L
constexpr char kMagia[8] = {'V', 'L', 'M', 'T', 'R', 'A', 'B', '1'};
// The slots are stored as the raw memory of Ranura, so a change to its fields or their order needs
// a new number here: leerBytes() then names the version instead of misreading the bytes.
constexpr uint32_t kVersion = 2;
// Of these 8192 bytes, 16 go before the text and 8 after it for the sum, which leaves the 8168
// that empezar() and leerBytes() both take as the limit.
constexpr size_t kCabecera = 8192;
constexpr size_t kCuenta = kCabecera + 2 * sizeof(DiarioTrabajo::Ranura);
constexpr size_t kTamano = kCuenta + 64;
constexpr auto kPeriodoVaciado = std::chrono::milliseconds(100);
// The count is bumped by one move of a whole word, which needs its own
// alignment.
static_assert(kCuenta % alignof(uint64_t) == 0);

// Stores leave the processor in program order on every machine this runs
// on; the compiler must not reorder them either.
inline void barrera() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Mixes eight bytes at a time, then the tail padded with zeros. The length goes in with the tail,
// so texts that differ only in closing zero bytes do not sum alike by the padding. With n = 20,
// two words are mixed and the last 4 bytes form the tail. `h` lets one sum go on from another.
uint64_t sumaBytes(const unsigned char* p, size_t n, uint64_t h = 0x9E3779B97F4A7C15ull) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  uint64_t resto = 0;
  std::memcpy(&resto, p + i, n - i);
  h = (h ^ resto ^ n) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

// Chains the sums of the three parts. The sequence number is part of it, so an old sum left beside
// a new number, or the reverse, does not match.
uint64_t sumaRanura(uint64_t secuencia, const InstanteTrabajo& i, uint64_t base) {
  uint64_t h = sumaBytes(reinterpret_cast<const unsigned char*>(&secuencia), sizeof secuencia);
  h = sumaBytes(reinterpret_cast<const unsigned char*>(&i), sizeof i, h);
  return sumaBytes(reinterpret_cast<const unsigned char*>(&base), sizeof base, h);
}

// The order of the five fields is the format: deTexto() takes them by position. A field must hold
// no NUL of its own, which would be read as the end of the field.
std::string aTexto(const CabeceraTrabajo& c) {
  std::string t;
  for (const std::string& campo : {c.programa, std::to_string(c.hash), c.opciones, c.arranque,
                                   std::to_string(c.lineas)}) {
    t += campo;
    t.push_back('\0');
  }
  return t;
}

// Undoes aTexto(). `c` may be left partly filled when this returns false.
bool deTexto(const std::string& t, CabeceraTrabajo& c) {
  std::vector<std::string> campos;
  size_t desde = 0;
  for (size_t fin; (fin = t.find('\0', desde)) != std::string::npos; desde = fin + 1)
    campos.push_back(t.substr(desde, fin - desde));
  // Bytes after the last NUL belong to no field, so `desde` must have reached the end exactly.
  if (campos.size() != 5 || desde != t.size()) return false;
  char* fin = nullptr;
  c.programa = campos[0];
  c.hash = std::strtoull(campos[1].c_str(), &fin, 10);
  if (campos[1].empty() || *fin) return false;
  c.opciones = campos[2];
  c.arranque = campos[3];
  const long lineas = std::strtol(campos[4].c_str(), &fin, 10);
  if (campos[4].empty() || *fin || lineas < 0 || lineas > INT32_MAX) return false;
  c.lineas = static_cast<int32_t>(lineas);
  return true;
}

// What the file's bytes hold: no job, a job, or a fault named.
TrabajoLeido leerBytes(const std::vector<unsigned char>& b) {
  // Starts as "no job", and the early returns below that name no defect hand it back in that
  // state.
  TrabajoLeido r;
  const auto malo = [&r](std::string por) {
    r.estado = EstadoDiario::Malo;
    r.defecto = std::move(por);
    return r;
  };
  if (b.empty()) return r;
  const auto cortado = [&] {
    return malo("tiene " + std::to_string(b.size()) + " bytes en vez de " + std::to_string(kTamano) +
                " (está cortado o no es un diario)");
  };
  if (b.size() < 16) return cortado();
  static const char kCeros[8] = {};
  // This goes before the other checks because borrar() clears just these eight bytes: the old
  // header, sum and slots may still be there and must not count.
  if (std::memcmp(b.data(), kCeros, 8) == 0) return r;  // cleared: no job
  if (std::memcmp(b.data(), kMagia, 8) != 0) return malo("no es un diario de trabajo de Velmora");
  uint32_t version = 0, largo = 0;
  std::memcpy(&version, b.data() + 8, 4);
  std::memcpy(&largo, b.data() + 12, 4);
  // An older layout has another size: its version says so first.
  if (version != kVersion) return malo("es de otra versión (" + std::to_string(version) + ")");
  if (b.size() != kTamano) return cortado();
  uint64_t suma = 0;
  std::memcpy(&suma, b.data() + kCabecera - 8, 8);
  // The length is checked first, since it comes from the file: a larger one would make the sum
  // read beyond the header. The sum covers the magic, version and length as well as the text.
  if (largo > kCabecera - 24 || sumaBytes(b.data(), 16 + largo) != suma)
    return malo("su cabecera está dañada");
  if (!deTexto(std::string(reinterpret_cast<const char*>(b.data() + 16), largo), r.cabecera))
    return malo("su cabecera no se entiende");
  DiarioTrabajo::Ranura ranuras[2];
  const DiarioTrabajo::Ranura* elegida = nullptr;
  bool algunaEscrita = false;
  for (int k = 0; k < 2; ++k) {
    DiarioTrabajo::Ranura& s = ranuras[k];
    std::memcpy(&s, b.data() + kCabecera + k * sizeof s, sizeof s);
    if (s.secuencia != 0 || s.suma != 0) algunaEscrita = true;
    // Number 0 marks a slot never used or caught in the middle of guardar(). A slot whose sum
    // fails is passed over too, and the other one, a moment older or newer, can still serve.
    if (s.secuencia == 0 || sumaRanura(s.secuencia, s.instante, s.base) != s.suma) continue;
    if (elegida == nullptr || s.secuencia > elegida->secuencia) elegida = &s;
  }
  if (elegida == nullptr) {
    // With both slots all zero the run had saved nothing; a number or sum in either shows that
    // something was written, so finding no whole slot is then a fault.
    if (algunaEscrita) return malo("sus dos estados están dañados");
    return r;  // the header alone: the run had not begun to move
  }
  const InstanteTrabajo& i = elegida->instante;
  if (i.etapa != static_cast<uint32_t>(EtapaTrabajo::EntreLineas) &&
      i.etapa != static_cast<uint32_t>(EtapaTrabajo::EnMovimiento) &&
      i.etapa != static_cast<uint32_t>(EtapaTrabajo::EnParada))
    return malo("su estado no se entiende");
  // The run's count only grows from the one its moment began with.
  uint64_t cuenta = 0;
  std::memcpy(&cuenta, b.data() + kCuenta, sizeof cuenta);
  // A count below the base would wrap round to a huge number in the subtraction, and a difference
  // above INT64_MAX would not fit `escrituras`.
  if (cuenta < elegida->base || cuenta - elegida->base > uint64_t{INT64_MAX})
    return malo("su cuenta de escrituras está dañada");
  const uint64_t n = cuenta - elegida->base;
  r.estado = EstadoDiario::Valido;
  r.instante = i;
  r.escrituras = static_cast<int64_t>(n);
  r.secuencia = elegida->secuencia;
  // Remembered so that abrir() can send the next moment to the other slot.
  r.ranura = elegida == &ranuras[0] ? 0 : 1;
  return r;
}

std::string textoError(const std::string& que, int e) { return que + ": " + textoErrno(e); }

// The folder, made with mode 0700 from the first missing part on.
bool crearCarpeta(const std::string& carpeta, std::string& error) {
  // Starts at 1 so that a leading '/' is not taken for an empty name. For "/a/b" it makes "/a" and
  // then "/a/b". A part that exists already is accepted, whatever its mode.
  for (size_t i = 1; i <= carpeta.size(); ++i) {
    if (i != carpeta.size() && carpeta[i] != '/') continue;
    const std::string parte = carpeta.substr(0, i);
    if (::mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) {
      error = textoError("no se puede crear la carpeta " + parte, errno);
      return false;
    }
  }
  return true;
}

}  // namespace

// The value-initialised record starts from zeros, and `comando` is padded with spaces to its two
// characters, so a shorter command never reads past its end.
InstanteTrabajo instanteDe(const EstadoMaquina& e, EtapaTrabajo etapa, int32_t indice, int32_t parte) {
  InstanteTrabajo i{};
  i.etapa = static_cast<uint32_t>(etapa);
  i.indice = indice;
  i.parte = parte;
  i.distX = e.distX;
  i.distY = e.distY;
  i.destinoX = e.destinoX;
  i.destinoY = e.destinoY;
  i.pasoX = e.pasoX;
  i.pasoY = e.pasoY;
  i.posX = e.posX;
  i.posY = e.posY;
  i.plumaAbajo = e.plumaAbajo;
  i.faseX = e.faseX;
  i.faseY = e.faseY;
  i.faseZ = e.faseZ;
  i.retardoXY = e.retardoXY;
  i.retardoZ = e.retardoZ;
  i.profundidad = e.profundidad;
  i.escala = e.escala;
  i.posZ = e.posZ;
  for (size_t k = 0; k < 2; ++k) i.comando[k] = k < e.comando.size() ? e.comando[k] : ' ';
  return i;
}

// Puts back what instanteDe() took from the machine. The stage, index and part are not machine
// state and stay with the caller; a field added to one of the two functions must be added to the
// other.
void aplicarInstante(const InstanteTrabajo& i, EstadoMaquina& e) {
  e.distX = i.distX;
  e.distY = i.distY;
  e.destinoX = i.destinoX;
  e.destinoY = i.destinoY;
  e.pasoX = i.pasoX;
  e.pasoY = i.pasoY;
  e.posX = i.posX;
  e.posY = i.posY;
  e.plumaAbajo = i.plumaAbajo;
  e.faseX = i.faseX;
  e.faseY = i.faseY;
  e.faseZ = i.faseZ;
  e.retardoXY = i.retardoXY;
  e.retardoZ = i.retardoZ;
  e.profundidad = i.profundidad;
  e.escala = i.escala;
  e.posZ = i.posZ;
  e.comando.assign(i.comando, 2);
}

namespace {

// Takes the record at the write asked for, and ends the replay at the next.
class PuertoRepeticion final : public PuertoSalida {
 public:
  PuertoRepeticion(const EstadoMaquina& e, int64_t hasta, PuntoDelMovimiento& p)
      : e_(e), hasta_(hasta), p_(p) {}
  void PortOut(uint16_t puerto, uint8_t byte) override {
    // The replay stops one write after the one asked for, not at it. A move whose last write is
    // the one asked for can then run to its end and be told apart from one with writes still to
    // come.
    if (++hechas > hasta_) throw Falla(TipoFalla::Modelo, "fin de la repetición");
    if (hechas == hasta_) {
      // Copies the live record through the reference, as the move has it at the instant of this
      // write.
      p_.estado = e_;
      p_.enCarrera = puerto == kPuertoControl && byte != kReposoControl;
    }
  }
  int64_t hechas = 0;

 private:
  const EstadoMaquina& e_;
  int64_t hasta_;
  PuntoDelMovimiento& p_;
};

}  // namespace

PuntoDelMovimiento repetirMovimiento(const EstadoMaquina& inicio, AjustesOperador& ajustes,
                                     int64_t escrituras) {
  PuntoDelMovimiento p;
  p.estado = inicio;
  EstadoMaquina e = inicio;
  PuertoRepeticion puerto(e, escrituras, p);
  RetardoVirtual retardo;
  RelojMemoria reloj;
  LienzoNulo lienzo;
  AvisosMemoria avisos;
  ListaMemoria lista;
  Maquina m{e, lista, ajustes, reloj, lienzo, puerto, retardo, avisos};
  try {
    Mover(m);
    p.terminado = true;
    // The move ended before the write asked for, so no record was taken on the way: its final one
    // is used.
    if (puerto.hechas < escrituras) p.estado = e;
  } catch (const Falla&) {
    // the replay's end, or the move's own failure at that point
  }
  if (escrituras == 0) p.estado = inicio;
  return p;
}

// Takes no lock and creates nothing. A file that cannot be opened gives no bytes, which
// leerBytes() reads as no job.
TrabajoLeido leerTrabajo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return leerBytes(b);
}

// Between lines, the line at `indice` is done and the next one is named: index 7 gives 8 there,
// but 7 in a move or a stop. The result is at least 1.
int32_t lineaInterrumpida(const InstanteTrabajo& i) {
  const int32_t n = i.etapa == static_cast<uint32_t>(EtapaTrabajo::EntreLineas) ? i.indice + 1 : i.indice;
  return std::max(n, 1);
}

std::string textoTrabajoInterrumpido(const TrabajoLeido& t) {
  const std::string& ruta = t.cabecera.programa;
  const std::string nombre = ruta.substr(ruta.find_last_of('/') == std::string::npos ? 0 : ruta.find_last_of('/') + 1);
  const int32_t n = lineaInterrumpida(t.instante), m = std::max(t.cabecera.lineas, 1);
  return "Trabajo interrumpido: " + nombre + ", línea " + std::to_string(n) + " de " + std::to_string(m) +
         " (" + std::to_string(static_cast<int64_t>(n) * 100 / m) + " %)";
}

std::string textoOpcionesTrabajo(const std::string& escala, const std::string& profundidad,
                                 int16_t perforacion, int16_t desplazamiento, double unidadUs) {
  char unidad[32];
  // Seventeen significant digits tell any two doubles apart, so comparing these texts later is as
  // exact as comparing the numbers.
  std::snprintf(unidad, sizeof unidad, "%.17g", unidadUs);
  return "--scale=" + escala + "\n--depth=" + profundidad + "\n--tool-speed=" + std::to_string(perforacion) +
         "\n--travel-speed=" + std::to_string(desplazamiento) + "\n--pacing-us=" + unidad + "\n";
}

// Each line must end in a newline; text after the last one is dropped. The split is at the first
// '=', so a value may hold others. A line with none becomes a key with an empty value, and a
// repeated key keeps its last value.
std::map<std::string, std::string> leerOpcionesTrabajo(const std::string& t) {
  std::map<std::string, std::string> m;
  size_t desde = 0;
  for (size_t fin; (fin = t.find('\n', desde)) != std::string::npos; desde = fin + 1) {
    const std::string linea = t.substr(desde, fin - desde);
    const size_t igual = linea.find('=');
    m[linea.substr(0, igual)] = igual == std::string::npos ? "" : linea.substr(igual + 1);
  }
  return m;
}

// Goes through the options of `ahora`, in key order; a key that only `antes` has is not listed.
// With "--scale=2" before and "--scale=3" now, the text is: --scale "3" (el trabajo tenía "2").
// Empty means no difference found.
std::string diferenciasOpcionesTrabajo(const std::string& antes, const std::string& ahora) {
  const auto a = leerOpcionesTrabajo(antes), b = leerOpcionesTrabajo(ahora);
  std::string d;
  for (const auto& [clave, valor] : b) {
    const auto v = a.find(clave);
    if (v != a.end() && v->second == valor) continue;
    d += (d.empty() ? "" : ", ") + clave + " \"" + valor + "\" (el trabajo tenía \"" +
         (v == a.end() ? std::string() : v->second) + "\")";
  }
  return d;
}

uint64_t hashLista(const ListaPrograma& lista) {
  uint64_t h = hashTexto("");
  // The newline marks where each line ends: without it, "ab" then "c" would hash like "a" then
  // "bc".
  for (int32_t i = 0; i < lista.numeroLineas(); ++i) h = hashTexto(lista.textoLinea(i) + "\n", h);
  return h;
}

// Linux draws this id anew at each boot, so two equal ids come from the same boot. It is empty
// when the file cannot be read.
std::string idArranque() {
  std::ifstream f("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(f, id);
  return id;
}

uint64_t hashTexto(const std::string& texto, uint64_t h) {
  // Bytes are taken unsigned, so accented letters hash alike whether char is signed or not.
  // Passing one call's result as the next `h` equals hashing the joined text.
  for (unsigned char c : texto) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A variable that is set but empty counts as not set.
std::string carpetaTrabajo() {
  if (const char* v = std::getenv("VELMORA_TRABAJO"); v && *v) return v;
  return carpetaEstado();
}

// On each failure the destructor of `d` closes whatever was opened so far, and with it frees the
// lock. The order matters: the checks are made on the open descriptors, and the content is read
// only once the lock is held.
std::unique_ptr<DiarioTrabajo> DiarioTrabajo::abrir(const std::string& carpeta, const std::string& nombre,
                                                    std::string& error) {
  std::unique_ptr<DiarioTrabajo> d(new DiarioTrabajo);
  d->carpeta_ = carpeta;
  d->nombre_ = nombre;
  const std::string ruta = d->ruta();
  // A '/' would let the name lead out of the folder. A bad name stops here before any folder is
  // made, and `error` is then filled in by the next line.
  if (nombre.empty() || nombre.find('/') != std::string::npos || !crearCarpeta(carpeta, error)) {
    if (error.empty()) error = "nombre de diario no válido: " + nombre;
    return nullptr;
  }
  // The descriptor is kept, and the file is opened and renamed relative to it, so both stay in the
  // folder that was checked even if its path later names another.
  d->carpetaFd_ = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (d->carpetaFd_ < 0 || ::fstat(d->carpetaFd_, &st) != 0) {
    error = textoError("no se puede abrir la carpeta " + carpeta, errno);
    return nullptr;
  }
  if (st.st_uid != ::geteuid()) {
    error = "la carpeta " + carpeta + " no es del usuario";
    return nullptr;
  }
  d->fd_ = ::openat(d->carpetaFd_, nombre.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (d->fd_ < 0) {
    error = errno == ELOOP ? ruta + " es un enlace simbólico; no se sigue"
                           : textoError("no se puede abrir " + ruta, errno);
    return nullptr;
  }
  // A second hard link would let writes here change a file known by another name, so just one name
  // is accepted.
  if (::fstat(d->fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    error = ruta + " no es un archivo normal del usuario con un solo nombre";
    return nullptr;
  }
  if (::flock(d->fd_, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? ruta + " lo usa otro programa"
                                 : textoError("no se puede bloquear " + ruta, errno);
    return nullptr;
  }
  // One byte more than a whole journal is enough for leerBytes() to see that the size is wrong,
  // without loading a large file.
  std::vector<unsigned char> bytes(static_cast<size_t>(std::min<off_t>(st.st_size, kTamano + 1)));
  if (!bytes.empty() && ::pread(d->fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    error = textoError("no se puede leer " + ruta, errno);
    return nullptr;
  }
  d->leido_ = leerBytes(bytes);
  // A job taken up goes on with its numbers: its next moment must count as
  // newer, and never be written over the one it resumes from.
  if (d->leido_.estado == EstadoDiario::Valido) {
    // If slot 1 holds number 7, the next guardar() writes number 8 into slot 0.
    d->secuencia_ = d->leido_.secuencia;
    d->ultima_ = d->leido_.ranura;
  }
  // A bad file is not mapped: it is kept as it is until it goes aside.
  if (d->leido_.estado != EstadoDiario::Malo && !d->mapear(error)) return nullptr;
  return d;
}

// Called once per object, with the file open and locked: a second call would assign over a running
// thread, which ends the program.
bool DiarioTrabajo::mapear(std::string& error) {
  // The blocks are taken now: a full disk refuses the journal here, never
  // with a fault in the middle of a move.
  if (const int e = ::posix_fallocate(fd_, 0, kTamano); e != 0) {
    error = textoError("no se puede escribir " + ruta(), e);
    return false;
  }
  void* m = ::mmap(nullptr, kTamano, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    error = textoError("no se puede proyectar " + ruta() + " en memoria", errno);
    return false;
  }
  mapa_ = static_cast<unsigned char*>(m);
  ranuras_[0] = reinterpret_cast<Ranura*>(mapa_ + kCabecera);
  ranuras_[1] = reinterpret_cast<Ranura*>(mapa_ + kCabecera + sizeof(Ranura));
  cuenta_ = reinterpret_cast<uint64_t*>(mapa_ + kCuenta);
  base_ = *cuenta_;  // no write counted yet
  // Started last, since the thread uses the mapping without a further check.
  vaciado_ = std::thread([this] { hiloVaciado(); });
  return true;
}

DiarioTrabajo::~DiarioTrabajo() {
  // The thread must be joined before the mapping goes, or its next flush would be of memory no
  // longer mapped. `fin_` is set under the mutex so that the waiting thread cannot miss it.
  if (vaciado_.joinable()) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      fin_ = true;
    }
    cv_.notify_all();
    vaciado_.join();
  }
  if (mapa_) {
    ::msync(mapa_, kTamano, MS_SYNC);
    ::munmap(mapa_, kTamano);
  }
  // Closing the file also releases its lock, so that comes after the last flush.
  if (fd_ >= 0) ::close(fd_);
  if (carpetaFd_ >= 0) ::close(carpetaFd_);
}

// Meant for a journal that abrir() found bad and so left unmapped. The bad file is kept under the
// new name, replacing an earlier one of that name, and an empty journal takes its place.
bool DiarioTrabajo::apartar(std::string& error) {
  const std::string malo = nombre_ + ".malo";
  if (::renameat(carpetaFd_, nombre_.c_str(), carpetaFd_, malo.c_str()) != 0) {
    error = textoError("no se puede apartar " + ruta() + " como " + malo, errno);
    return false;
  }
  ::close(fd_);
  // O_EXCL refuses a file that someone else made under the name since the rename. The lock went
  // with the old descriptor, so the new file needs its own.
  fd_ = ::openat(carpetaFd_, nombre_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error = textoError("no se puede crear " + ruta(), errno);
    return false;
  }
  leido_ = TrabajoLeido{};
  return mapear(error);
}

// Needs the mapping. When it returns true the header is on disk, before any moment is saved.
bool DiarioTrabajo::empezar(const CabeceraTrabajo& cabecera, std::string& error) {
  const std::string texto = aTexto(cabecera);
  if (texto.size() > kCabecera - 24) {
    error = "la ruta del programa es demasiado larga para el diario";
    return false;
  }
  // The old slots must go as well: a moment of an earlier job with a higher number would otherwise
  // be chosen over the new ones.
  std::memset(mapa_, 0, kTamano);
  barrera();
  const uint32_t version = kVersion, largo = static_cast<uint32_t>(texto.size());
  std::memcpy(mapa_ + 8, &version, 4);
  std::memcpy(mapa_ + 12, &largo, 4);
  std::memcpy(mapa_ + 16, texto.data(), texto.size());
  std::memcpy(mapa_, kMagia, 8);
  // Summed last because it covers the magic, version and length; a header cut short before this
  // point does not match its sum.
  const uint64_t suma = sumaBytes(mapa_, 16 + texto.size());
  std::memcpy(mapa_ + kCabecera - 8, &suma, 8);
  secuencia_ = 0;
  base_ = 0;  // the count was cleared with the rest
  // Makes the first guardar() write slot 0, with number 1.
  ultima_ = 1;
  if (::msync(mapa_, kTamano, MS_SYNC) != 0) {
    error = textoError("no se puede escribir " + ruta(), errno);
    return false;
  }
  return true;
}

// Writes over the older slot, so the last whole moment stays readable throughout. `escrituras` is
// how many of the writes already counted belong to the new moment.
void DiarioTrabajo::guardar(const InstanteTrabajo& instante, uint64_t escrituras) {
  ultima_ = 1 - ultima_;
  Ranura* r = ranuras_[ultima_];
  const uint64_t secuencia = ++secuencia_;
  r->secuencia = 0;  // not chosen while it is being written
  barrera();
  std::memcpy(&r->instante, &instante, sizeof instante);
  // The count itself is never reset, so a stop in the middle of this leaves the other slot and its
  // own base still in agreement with it. With a count of 120 and escrituras = 20 the base is 100;
  // at a count of 130 a reader gets 30 writes. The minimum keeps the base from wrapping below 0.
  const uint64_t base = *cuenta_ - std::min(escrituras, *cuenta_);
  r->base = base;
  r->suma = sumaRanura(secuencia, r->instante, base);
  barrera();
  // This store makes the slot count: until it, a reader sees number 0 and uses the other slot.
  r->secuencia = secuencia;
  barrera();
  base_ = base;
}

void DiarioTrabajo::borrar() {
  if (!mapa_) return;
  // Clearing the magic alone is enough for leerBytes() to find no job. A new job needs empezar()
  // again, as moments saved under a cleared magic are not read.
  std::memset(mapa_, 0, 8);
  ::msync(mapa_, kTamano, MS_SYNC);
}

// Returns once the flush is done, for a point that must not wait for the thread's next round.
void DiarioTrabajo::vaciar() {
  if (mapa_) ::msync(mapa_, kTamano, MS_SYNC);
}

// wait_for() gives false when the period passes without `fin_`, and each such round flushes.
// guardar() does not take this mutex, so a slow disk here does not hold it up there; the
// destructor may wait for one flush to end.
void DiarioTrabajo::hiloVaciado() {
  std::unique_lock<std::mutex> l(mutex_);
  while (!cv_.wait_for(l, kPeriodoVaciado, [this] { return fin_; })) ::msync(mapa_, kTamano, MS_SYNC);
}

}  // namespace velmora
