// Program lines from a placed drawing.
#include "import/escritor.h"

#include <algorithm>
#include <charconv>

namespace velmora {
namespace {

class EscritorPartes {
 public:
  EscritorPartes(ProgramaEscrito& p, int64_t maximo) : p_(p), capacidad_(maximo - 2) { reservar(); }

  // A part that starts names its tool first, in a line of its own.
  int64_t sitio() const { return capacidad_ - lineas_ - (lineas_ == 0 && !herramienta_.empty() ? 1 : 0); }
  bool vacia() const { return lineas_ == 0; }
  // The tool or pen the next lines are made with; "" names none.
  void fijarHerramienta(std::string texto) { herramienta_ = std::move(texto); }
  // Lines a pause takes: a raise, the new tool's name, "SP".
  int64_t lineasPausa() const { return herramienta_.empty() ? 2 : 3; }

  void linea(const char* codigo, PuntoU q) {
    if (lineas_ == 0) comentario();
    // A 64-bit number takes at most 20 characters, sign included: the code,
    // both numbers, the comma, ';' and CR LF take at most 46.
    constexpr int kCifras = 20;
    char texto[64];
    char* p = texto;
    *p++ = codigo[0];
    *p++ = codigo[1];
    p = std::to_chars(p, p + kCifras, q.x).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + kCifras, q.y).ptr;
    *p++ = ';';
    *p++ = '\r';
    *p++ = '\n';
    actual_.append(texto, static_cast<size_t>(p - texto));
    ++lineas_;
    aqui_ = q;
  }
  void pausa() {
    linea("PU", aqui_);
    comentario();
    actual_ += "SP\r\n";
    ++lineas_;
  }
  void cerrar() {
    linea("PU", {0, 0});
    actual_ += "SP\r\n";
    ++lineas_;
    p_.lineas += lineas_;
    p_.lineasParte.push_back(lineas_);
    p_.partes.push_back(std::move(actual_));
    actual_ = std::string();
    reservar();
    lineas_ = 0;
  }

 private:
  // Room for a part of typical lines ("PD12345,6789;" CR LF) up front, so a
  // long part is not copied again and again as it grows; at most a few
  // hundred kilobytes for a part of 32,768 lines.
  void reservar() {
    constexpr int64_t kBytesLinea = 16;
    constexpr int64_t kMaximoReserva = int64_t{1} << 20;
    actual_.reserve(static_cast<size_t>(std::min(capacidad_ * kBytesLinea, kMaximoReserva)));
  }

  void comentario() {
    if (herramienta_.empty()) return;
    actual_ += "CO " + herramienta_ + "\r\n";
    ++lineas_;
  }

  ProgramaEscrito& p_;
  std::string herramienta_;
  const int64_t capacidad_;  // lines before the closing "PU0,0;" and "SP"
  std::string actual_;
  int64_t lineas_ = 0;
  PuntoU aqui_{0, 0};
};

int64_t lineasDe(const TrazoU& t) { return t.size() == 1 ? 2 : static_cast<int64_t>(t.size()); }

// The tool comment's text: printable ASCII without commas (a decimal comma
// becomes a point), so that the interpreter skips the line and every reader
// of program files keeps it as one line; at most 60 characters.
std::string textoHerramienta(const std::string& nombre) {
  std::string t;
  for (unsigned char c : nombre) {
    if (t.size() >= 60) break;
    if (c == ',') t += '.';
    else if (c >= 32 && c < 127) t += static_cast<char>(c);
    else if (c >= 0xC0 || c < 32) t += '?';  // one mark for each non-ASCII character
  }
  const size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

}  // namespace

// Every group's comment name in one pass over the groups: a drawing of many
// pens costs in proportion to them.
static std::vector<std::string> comentariosHerramientas(const DibujoU& d) {
  size_t conTrazos = 0;
  bool nombrados = false;
  for (const GrupoU& g : d.grupos) {
    if (g.trazos.empty()) continue;
    ++conTrazos;
    nombrados = nombrados || !textoHerramienta(g.nombre).empty();
  }
  std::vector<std::string> r(d.grupos.size());
  // One pen that the file does not name needs no name.
  if (!nombrados && conTrazos < 2) return r;
  size_t orden = 0;
  for (size_t i = 0; i < d.grupos.size(); ++i) {
    const GrupoU& g = d.grupos[i];
    if (!g.trazos.empty()) ++orden;
    std::string t = textoHerramienta(g.nombre);
    if (t.empty()) t = (g.taladro ? "Herramienta " : "Pluma ") + std::to_string(orden);
    r[i] = std::move(t);
  }
  return r;
}

std::string comentarioHerramienta(const DibujoU& d, size_t grupo) { return comentariosHerramientas(d)[grupo]; }

namespace {

}  // namespace

ProgramaEscrito EscribirPrograma(const DibujoU& d, bool pausas, int64_t maximoLineas) {
  ProgramaEscrito p;
  EscritorPartes partes(p, maximoLineas < 6 ? 6 : maximoLineas);
  const std::vector<std::string> comentarios = comentariosHerramientas(d);
  bool nombrados = false;
  for (const std::string& c : comentarios) nombrados = nombrados || !c.empty();
  // A whole run fits in an empty part, after its tool's name.
  const int64_t enteraCabe = (maximoLineas < 6 ? 6 : maximoLineas) - 2 - (nombrados ? 1 : 0);
  bool algoEscrito = false;
  for (size_t gi = 0; gi < d.grupos.size(); ++gi) {
    const GrupoU& g = d.grupos[gi];
    if (g.trazos.empty()) continue;
    const int64_t primero = std::min(lineasDe(g.trazos.front()), enteraCabe);
    partes.fijarHerramienta(comentarios[gi]);
    const int64_t pausa = partes.lineasPausa();
    if (algoEscrito) {
      // The end of a part is a stop too: a pause there would stop twice.
      if (partes.sitio() >= pausa + primero) {
        if (pausas) {
          partes.pausa();
          p.pausas.push_back(g.nombre);
        }
      } else {
        partes.cerrar();
        if (pausas) p.pausas.push_back(g.nombre);
      }
    }
    for (const TrazoU& t : g.trazos) {
      const int64_t n = lineasDe(t);
      if ((n <= enteraCabe && partes.sitio() < n) || partes.sitio() < 2) partes.cerrar();
      partes.linea("PU", t.front());
      if (t.size() == 1) {
        partes.linea("PD", t.front());
        continue;
      }
      for (size_t i = 1; i < t.size(); ++i) {
        if (partes.sitio() < 1) {
          partes.cerrar();
          partes.linea("PU", t[i - 1]);
        }
        partes.linea("PD", t[i]);
      }
    }
    algoEscrito = true;
  }
  partes.cerrar();
  return p;
}

}  // namespace velmora
