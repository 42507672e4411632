// Unpacking SVGZ: gzip through zlib, with a bound on the unpacked size so that
// a small file cannot unpack into gigabytes.
#include <zlib.h>

#include <algorithm>

#include "import/lectores.h"

namespace velmora {

std::string descomprimirGzip(std::string_view datos, size_t limite, const Presupuesto* trabajo) {
  z_stream z{};
  // 16 + MAX_WBITS: gzip wrapper only.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw ErrorImportacion("zlib no se inicia");
  std::string salida;
  // The trailer's size (modulo 4 GiB) spares the copies of a growing buffer;
  // it is only a hint, never trusted beyond the limit.
  if (datos.size() >= 18) {
    const auto* u = reinterpret_cast<const unsigned char*>(datos.data() + datos.size() - 4);
    const size_t tamano = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<size_t>(u[3]) << 24);
    salida.reserve(std::min(tamano, limite) + 1);
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(datos.size(), UINT32_MAX));
  char bloque[64 * 1024];
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    if (trabajo ? trabajo->detenido() : interrupcionPedida()) {
      inflateEnd(&z);
      throw ErrorImportacion("conversión interrumpida", ErrorImportacion::Tipo::Interrumpida);
    }
    z.next_out = reinterpret_cast<Bytef*>(bloque);
    z.avail_out = sizeof bloque;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) {
      const size_t donde = z.total_in;
      inflateEnd(&z);
      throw ErrorImportacion("byte " + std::to_string(donde) + ": datos gzip dañados o cortados");
    }
    salida.append(bloque, sizeof bloque - z.avail_out);
    if (salida.size() > limite) {
      inflateEnd(&z);
      throw ErrorImportacion("el SVGZ se descomprime en más de " + std::to_string(limite / (1024 * 1024)) +
                             " MB");
    }
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw ErrorImportacion("byte " + std::to_string(z.total_in) + ": datos gzip cortados");
    }
  }
  inflateEnd(&z);
  return salida;
}

}  // namespace velmora
