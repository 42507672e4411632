#include "engine/archivo_mensajes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "engine/carpeta_prueba.h"

namespace velmora {
namespace {

MensajeSesion entradaLog(const std::string& texto, std::time_t hora = 1000) {
  return {hora, NivelMensaje::Aviso, texto};
}

size_t vecesEn(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// Each entry is appended once, however often the log is looked at; a log
// begun afresh is appended from its start, after what the file holds.
TEST(ArchivoMensajes, AnadeCadaEntradaUnaVezYGuardaLoQueHabia) {
  prueba::Carpeta c;
  ArchivoMensajes a(c.ruta("estado/velmora"));
  std::vector<MensajeSesion> log{entradaLog("uno"), entradaLog("dos")};
  ASSERT_TRUE(a.seguir(log));
  ASSERT_TRUE(a.seguir(log));
  log.push_back(entradaLog("tres"));
  ASSERT_TRUE(a.seguir(log));
  std::string t = prueba::leer(a.ruta());
  EXPECT_EQ(vecesEn(t, " aviso uno\n"), 1u);
  EXPECT_EQ(vecesEn(t, " aviso dos\n"), 1u);
  EXPECT_EQ(vecesEn(t, " aviso tres\n"), 1u);
  ASSERT_TRUE(a.seguir({entradaLog("otra", 2000)}));  // cleared, then a new entry
  t = prueba::leer(a.ruta());
  EXPECT_EQ(vecesEn(t, "\n"), 4u);
  EXPECT_NE(t.find(" aviso otra\n"), std::string::npos);
}

// Past 1 MB the file becomes the one older copy and a new one begins; a
// link in its place is not followed.
TEST(ArchivoMensajes, UnaCopiaAnteriorPasadoElLimiteYNingunEnlaceSeSigue) {
  prueba::Carpeta c;
  ArchivoMensajes a(c.ruta());
  c.escribir("mensajes.txt", std::string(ArchivoMensajes::kLimiteBytes + 1, 'x'));
  c.escribir("mensajes.1.txt", "vieja");
  ASSERT_TRUE(a.seguir({entradaLog("nueva")}));
  EXPECT_EQ(std::filesystem::file_size(c.ruta("mensajes.1.txt")), uint64_t(ArchivoMensajes::kLimiteBytes + 1));
  EXPECT_NE(prueba::leer(a.ruta()).find(" aviso nueva\n"), std::string::npos);
  EXPECT_LT(prueba::leer(a.ruta()).size(), 100u);

  prueba::Carpeta d;
  const std::string destino = d.escribir("otro.txt", "");
  std::filesystem::create_symlink(destino, d.ruta("mensajes.txt"));
  ArchivoMensajes b(d.ruta());
  EXPECT_FALSE(b.seguir({entradaLog("no")}));
  EXPECT_EQ(prueba::leer(destino), "");
}

TEST(ArchivoMensajes, CarpetaDeEstadoSegunElEntorno) {
  const char* antes = std::getenv("XDG_STATE_HOME");
  const std::string guardado = antes ? antes : "";
  const std::string casa = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_STATE_HOME", "/var/estado", 1);
  EXPECT_EQ(carpetaEstado(), "/var/estado/velmora");
  setenv("XDG_STATE_HOME", "relativa", 1);  // not absolute: the default
  setenv("HOME", "/home/operador", 1);
  EXPECT_EQ(carpetaEstado(), "/home/operador/.local/state/velmora");
  setenv("HOME", casa.c_str(), 1);
  if (antes) setenv("XDG_STATE_HOME", guardado.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace velmora

#include "engine/estado_herramienta.h"

namespace velmora {
namespace {

// The tool's state survives a write and a read; a file that does not read
// as one gives none, and so does a missing one.
TEST(EstadoHerramienta, SeGuardaYSeReleeONoHayNinguno) {
  prueba::Carpeta c;
  EXPECT_FALSE(leerHerramienta(c.ruta()));
  ASSERT_TRUE(guardarHerramienta(c.ruta("velmora"), {100, 120}));
  const auto h = leerHerramienta(c.ruta("velmora"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->z, 100);
  EXPECT_EQ(h->profundidad, 120);
  for (const char* malo : {"z = -3\n", "z = 1e9\n", "z=4\n", "profundidad = 3\n", "z = 4x\n"}) {
    c.escribir("herramienta.txt", malo);
    EXPECT_FALSE(leerHerramienta(c.ruta())) << malo;
  }
}

}  // namespace
}  // namespace velmora
