// System error texts, escaped bytes and bounded numbers.
#include "engine/textos_sistema.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace velmora {

// `op` changes the text for the permission errors and, when reading, for lack of memory; elsewhere
// it is ignored. Numbers outside the table, 0 and negatives included, fall to the default and keep
// their value in the text, so the caller needs no check beforehand.
std::string textoErrno(int numero, Operacion op) {
  switch (numero) {
    case EACCES:
    case EPERM:
      return op == Operacion::Leer       ? "no hay permiso para leerlo"
             : op == Operacion::Escribir ? "no hay permiso para escribirlo"
                                         : "no hay permiso";
    case ENOENT: return "el archivo no existe";
    case EISDIR: return "es una carpeta, no un archivo";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case ENXIO:
    case ENODEV: return "no es un archivo normal (es un dispositivo, una tubería o un socket)";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case EINVAL: return "el nombre no es válido";
    case EIO: return "error de entrada/salida del disco";
    case ENOMEM: return op == Operacion::Leer ? "no hay memoria para leerlo" : "no hay memoria";
    case ENOSPC: return "no queda sitio en el disco";
    case EDQUOT: return "se ha superado la cuota de disco";
    case EFBIG: return "el archivo pasa del tamaño máximo permitido";
    case EROFS: return "el sistema de archivos es de solo lectura";
    case EEXIST: return "ya existe";
    case EBUSY: return "está ocupado por otro programa";
    case ETXTBSY: return "es un programa en marcha";
    case EMFILE:
    case ENFILE: return "hay demasiados archivos abiertos";
    case ELOOP: return "hay demasiados enlaces simbólicos en la ruta";
    case EXDEV: return "está en otro sistema de archivos";
    case EAGAIN: return "no está disponible ahora; vuelva a intentarlo";
    case EINTR: return "se interrumpió";
    case ENOTEMPTY: return "la carpeta no está vacía";
    case EPIPE: return "el otro extremo de la tubería se cerró";
    case ENOSYS:
    case EOPNOTSUPP: return "el sistema no admite esta operación";
    case ETIMEDOUT: return "se agotó el tiempo de espera";
    case ESTALE: return "el archivo remoto ya no existe";
    case EBADF: return "el archivo no está abierto";
    case EOVERFLOW: return "el archivo es demasiado grande";
    default: return "error del sistema " + std::to_string(numero);
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t largoUtf8(std::string_view s, size_t i) {
  // Goes through `unsigned char` because plain `char` may be signed, and a byte such as 0xC3 would
  // then compare as negative.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  unsigned int minimo = 0, v = 0;
  // 0xC0 and 0xC1 are left out because they could begin nothing but overlong forms, and bytes
  // above 0xF4 would pass the end of Unicode.
  if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, minimo = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, minimo = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, minimo = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // `minimo` rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes
  // require. Surrogates are refused as well.
  if (v < minimo || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  // C1 controls and the line and paragraph separators would move the text.
  if (v < 0xA0 || v == 0x2028 || v == 0x2029) return 0;
  return n;
}

}  // namespace

std::string bytesEscapados(std::string_view bytes, size_t maximo, bool doblarBarras) {
  std::string r;
  size_t i = 0;
  // The limit is tested before each character, not inside it, so a sequence is never split: with a
  // maximum of 1, "ñ" still comes out with both its bytes.
  while (i < bytes.size() && i < maximo) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // With `doblarBarras` false a backslash falls to the next branch as plain ASCII, which is why
    // escaping a text twice changes nothing more.
    if (c == '\\' && doblarBarras) {
      r += "\\\\";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
      ++i;
    } else if (const size_t n = largoUtf8(bytes, i); n > 0) {
      r.append(bytes.substr(i, n));
      i += n;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
      // Advances by a single byte, so the rest of a broken sequence is judged afresh: C3 followed
      // by "(" gives \xC3 and then a plain "(".
      ++i;
    }
  }
  if (i < bytes.size()) r += "…";
  return r;
}

std::string numeroAcotado(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "infinito" : "menos infinito";
  char b[32];
  // The longest result has 13 characters, as in -1.79769e+308: sign, six digits with their point,
  // and a five-character exponent.
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

}  // namespace velmora
