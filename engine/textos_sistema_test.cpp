// The shared message texts: Spanish system errors with the right verb,
// escaped bytes, bounded numbers.
#include "engine/textos_sistema.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

TEST(TextosSistema, ErroresEnCastellanoConElVerbo) {
  EXPECT_EQ(textoErrno(EACCES, Operacion::Escribir), "no hay permiso para escribirlo");
  EXPECT_EQ(textoErrno(EACCES, Operacion::Leer), "no hay permiso para leerlo");
  EXPECT_EQ(textoErrno(ENOSPC), "no queda sitio en el disco");
  EXPECT_EQ(textoErrno(EFBIG), "el archivo pasa del tamaño máximo permitido");
  EXPECT_EQ(textoErrno(4000), "error del sistema 4000");
  // No errno falls through to the C library's English text.
  for (int e = 1; e < 134; ++e) {
    const std::string t = textoErrno(e);
    EXPECT_EQ(t.find(std::strerror(e)), std::string::npos) << e << ": " << t;
  }
}

TEST(TextosSistema, BytesEscapados) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    size_t maximo;
    const char* esperado;
  } casos[] = {
      {"PU1,2;", 60, "PU1,2;"},
      {"a\0b\r\n\x1b[2J"s, 60, "a\\x00b\\x0D\\x0A\\x1B[2J"},
      {"año ñ", 60, "año ñ"},
      {"\xC3(\xFF\xC0\xAF", 60, "\\xC3(\\xFF\\xC0\\xAF"},  // broken and overlong UTF-8
      {"\xC2\x85", 60, "\\xC2\\x85"},                      // a C1 control
      {"ruta\\x", 60, "ruta\\\\x"},
      {std::string(500, 'x'), 10, "xxxxxxxxxx…"},
  };
  for (const auto& c : casos) EXPECT_EQ(bytesEscapados(c.bytes, c.maximo), c.esperado) << c.esperado;
  // A message escaped twice reads as once.
  const std::string mensaje = mensajeSeguro("carácter '\0' en C:\\dibujos\x1b"s);
  EXPECT_EQ(mensaje, "carácter '\\x00' en C:\\dibujos\\x1B");
  EXPECT_EQ(mensajeSeguro(mensaje), mensaje);
}

TEST(TextosSistema, NumerosAcotados) {
  EXPECT_EQ(numeroAcotado(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(numeroAcotado(std::numeric_limits<double>::infinity()), "infinito");
  EXPECT_EQ(numeroAcotado(-std::numeric_limits<double>::infinity()), "menos infinito");
  EXPECT_EQ(numeroAcotado(1.5), "1.5");
  EXPECT_LE(numeroAcotado(std::numeric_limits<double>::max()).size(), 13u);
  EXPECT_LE(numeroAcotado(-std::numeric_limits<double>::denorm_min()).size(), 13u);
}

}  // namespace
}  // namespace velmora
