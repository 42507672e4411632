// The operator's words for what the system reports, shared by every program:
// system errors in Spanish from their number (our own table: the C library's
// texts are English in the C locale), a file's bytes shown escaped, and
// numbers of bounded length.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// What was being done when the error came: the permission error names it.
enum class Operacion { Leer, Escribir, Otra };

// "no queda sitio en el disco", "no hay permiso para escribirlo", ...; an
// unknown number as "error del sistema N". Never the C library's text.
std::string textoErrno(int numero, Operacion op = Operacion::Otra);

// Bytes of a file for a message: printable ASCII and well-formed UTF-8 as
// they are, every other byte (NUL, controls, a broken sequence) as \xNN,
// and a backslash doubled; cut to about `maximo` bytes of the input with
// "…" after it.
std::string bytesEscapados(std::string_view bytes, size_t maximo = 60, bool doblarBarras = true);

// A whole message line whose parts may come from a file (its name, its
// bytes): the same escaping, backslashes left as they are so that a message
// escaped twice reads the same, cut only far beyond any message of ours.
inline std::string mensajeSeguro(std::string_view texto) { return bytesEscapados(texto, 4096, false); }

// A number for a message in at most 13 characters: six significant
// digits, "NaN" and "infinito" for what is not a finite number.
std::string numeroAcotado(double v);

}  // namespace velmora
