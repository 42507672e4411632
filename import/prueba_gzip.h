// Compressed drawings for the tests and the benchmarks: gzip made a block at
// a time, so that a file of a few hundred kilobytes can unpack into far more
// than any bound allows.
#pragma once

#include <zlib.h>

#include <string>

namespace velmora::prueba {

// gzip of `veces` copies of `bloque`, made a block at a time: a small file
// that unpacks to far more than it holds.
inline std::string gzip(const std::string& inicio, const std::string& bloque, int veces, const std::string& fin) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string salida;
  char buf[1 << 16];
  auto meter = [&](const std::string& s, int modo) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, modo);
      salida.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  meter(inicio, Z_NO_FLUSH);
  for (int i = 0; i < veces; ++i) meter(bloque, Z_NO_FLUSH);
  meter(fin, Z_FINISH);
  deflateEnd(&z);
  return salida;
}

// An SVGZ of 300 MB of spaces in 300 KB: unpacked, it passes the 256 MB
// bound only after most of a second.
inline std::string svgzMasDe256Mb() {
  return gzip("<svg xmlns=\"http://www.w3.org/2000/svg\">", std::string(1 << 20, ' '), 300, "</svg>");
}

}  // namespace velmora::prueba
