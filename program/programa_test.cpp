#include "program/programa.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/banco_prueba.h"
#include "engine/carpeta_prueba.h"
#include "program/fuente_memoria_prueba.h"
#include "program/lector_lineas.h"

namespace velmora {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using Lineas = std::vector<std::string>;

using prueba::Carpeta;

// The dialog double: hands out the prepared answers in turn, records the asks.
struct DialogoGrabador final : DialogoAbrir {
  std::vector<std::optional<std::string>> respuestas;
  std::vector<std::string> filtros;
  std::vector<int> entradas;
  std::optional<std::string> pedirArchivo(const std::string& filtro, int entrada) override {
    filtros.push_back(filtro);
    entradas.push_back(entrada);
    return respuestas.at(filtros.size() - 1);
  }
};

// Open descriptors of this process: a load must leave as many as it found.
long descriptoresAbiertos() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

std::string lineasCrLf(std::initializer_list<const char*> lineas) {
  std::string r;
  for (const char* l : lineas) r += l + "\r\n"s;
  return r;
}

struct CasoArchivo {
  const char* nombre;
  std::string bytes;
  Lineas esperadas;
};

TEST(CargaArchivo, FinesDeLineaYRecorte) {
  const std::string largo(200000, 'x');
  const std::string hastaBorde(LectorLineas::kBloque - 1, 'y');  // CR last in the block, LF first in the next
  const std::vector<CasoArchivo> casos = {
      {"CR LF after every line", "PU100,50;\r\nPD300,50;\r\nSP\r\n", {"PU100,50;", "PD300,50;", "SP"}},
      {"no line end after the last", "PU100,50;\r\nPD300,50;\r\nSP", {"PU100,50;", "PD300,50;", "SP"}},
      {"empty file", "", {}},
      {"two spaces either side", "  PD300,50;  \r\n", {"PD300,50;"}},
      {"blank and empty lines keep their place", "PU1,1;\r\n    \r\n\r\nSP", {"PU1,1;", "", "", "SP"}},
      {"tabs are not spaces", "\tPU1,2; \t \r\n", {"\tPU1,2; \t"}},
      {"LF alone ends nothing", "PU1,2;\nPD3,4;\nSP\n", {"PU1,2;\nPD3,4;\nSP\n"}},
      {"CR alone ends a line, CR CR an empty one", "A\r\rB\r", {"A", "", "B"}},
      {"CR LF CR LF at the end: one empty last line", "SP\r\n\r\n", {"SP", ""}},
      {"LF behind a CR LF starts the next line", "A\r\n\nB\r\n", {"A", "\nB"}},
      {"LF ahead of a CR stays", "A\n\r\nB", {"A\n", "B"}},
      {"NUL byte kept", "PU1\0,2;\r\nSP"s, {"PU1\0,2;"s, "SP"}},
      {"line longer than a read block", largo + "\r\nSP", {largo, "SP"}},
      {"CR LF split over two blocks", hastaBorde + "\r\nSP", {hastaBorde, "SP"}},
  };
  Carpeta dir;
  for (const CasoArchivo& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto n = static_cast<int32_t>(c.esperadas.size());

    BancoPrueba b;
    b.reloj.encendido = true;
    const ResultadoCarga r = CargarArchivo(b.m, dir.escribir("programa.cnc", c.bytes));
    EXPECT_EQ(r.fin, FinCarga::Completa);
    EXPECT_EQ(r.lineas, n);
    EXPECT_EQ(b.lista.lineas(), c.esperadas);
    EXPECT_EQ(b.lista.refrescos(), n);
    EXPECT_EQ(b.lista.indice(), -1);
    EXPECT_EQ(b.estado.contador, 0);
    EXPECT_FALSE(b.reloj.encendido);

    // One byte per read: every line end falls across a read.
    BancoPrueba g;
    FuenteMemoria goteo(c.bytes, 1);
    EXPECT_EQ(CargarDesde(g.m, goteo).fin, FinCarga::Completa);
    EXPECT_EQ(g.lista.lineas(), c.esperadas);
  }
}

TEST(CargaArchivo, LasLineasNuevasVanDelanteDeLasViejas) {
  Carpeta dir;
  const std::string a = dir.escribir("a.cnc", lineasCrLf({"A1", "A2", "A3"}));
  const std::string b = dir.escribir("b.cnc", lineasCrLf({"B1", "B2"}));

  BancoPrueba banco;
  CargarArchivo(banco.m, a);
  EXPECT_EQ(CargarArchivo(banco.m, b).lineas, 2);
  EXPECT_EQ(banco.lista.lineas(), (Lineas{"B1", "B2", "A1", "A2", "A3"}));

  BancoPrueba dos;
  CargarArchivo(dos.m, a);
  CargarArchivo(dos.m, a);
  EXPECT_EQ(dos.lista.lineas(), (Lineas{"A1", "A2", "A3", "A1", "A2", "A3"}));
}

TEST(Cargar, DialogoYCancelar) {
  Carpeta dir;
  const std::string a = dir.escribir("a.cnc", lineasCrLf({"A1", "A2"}));
  BancoPrueba b;
  b.ponerLineas({"X"});
  DialogoGrabador d;
  d.respuestas = {std::nullopt, a, std::nullopt, ""s};

  // Cancelled before any file was chosen: only the clock changes.
  b.reloj.encendido = true;
  EXPECT_EQ(Cargar(b.m, d).fin, FinCarga::Cancelada);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(b.lista.lineas(), Lineas{"X"});
  EXPECT_EQ(b.lista.refrescos(), 0);

  const ResultadoCarga r = Cargar(b.m, d);
  EXPECT_EQ(r.fin, FinCarga::Completa);
  EXPECT_EQ(r.lineas, 2);
  const Lineas tras = {"A1", "A2", "X"};
  EXPECT_EQ(b.lista.lineas(), tras);

  // A cancel after a choice does not load that file again; nor does an empty name.
  b.reloj.encendido = true;
  EXPECT_EQ(Cargar(b.m, d).fin, FinCarga::Cancelada);
  EXPECT_FALSE(b.reloj.encendido);
  EXPECT_EQ(Cargar(b.m, d).fin, FinCarga::Cancelada);
  EXPECT_EQ(b.lista.lineas(), tras);

  EXPECT_EQ(d.filtros, std::vector<std::string>(4, "All Files (*.*)|*.*|Ploter (*.cnc)|*.cnc"));
  EXPECT_EQ(d.entradas, std::vector<int>(4, 2));
  EXPECT_TRUE(b.avisos.advertencias.empty());
}

TEST(CargaArchivo, LasFallasGuardanLoInsertadoYCierranElArchivo) {
  Carpeta dir;
  const long abiertos = descriptoresAbiertos();

  {  // No such file.
    BancoPrueba b;
    b.ponerLineas({"X"});
    b.reloj.encendido = true;
    const ResultadoCarga r = CargarArchivo(b.m, dir.ruta() + "/no-existe.cnc");
    EXPECT_EQ(r.fin, FinCarga::NoSeAbre);
    EXPECT_EQ(r.detalle, "el archivo no existe");
    EXPECT_EQ(b.lista.lineas(), Lineas{"X"});
    EXPECT_FALSE(b.reloj.encendido);
  }
  {  // A folder opens for reading, but its first read fails.
    BancoPrueba b;
    b.ponerLineas({"X"});
    const ResultadoCarga r = CargarArchivo(b.m, dir.ruta());
    EXPECT_EQ(r.fin, FinCarga::ErrorLectura);
    EXPECT_EQ(r.detalle, causaError(EISDIR));
    EXPECT_EQ(b.lista.lineas(), Lineas{"X"});
    EXPECT_EQ(descriptoresAbiertos(), abiertos);
  }
  {  // A read that fails in the middle of a line: that line is lost.
    BancoPrueba b;
    FuenteMemoria fuente("A\r\nB\r\nC", 2, /*fallarAlFinal=*/true);
    const ResultadoCarga r = CargarDesde(b.m, fuente);
    EXPECT_EQ(r.fin, FinCarga::ErrorLectura);
    EXPECT_EQ(r.lineas, 2);
    EXPECT_EQ(b.lista.lineas(), (Lineas{"A", "B"}));
    EXPECT_EQ(b.estado.contador, 2);  // only a complete load resets it
  }
  {  // The list refuses the third line of the file.
    BancoPrueba b;
    for (int32_t i = 0; i < ListaMemoria::kCapacidad - 2; ++i) b.lista.insertarLinea("V", i);
    const ResultadoCarga r =
        CargarArchivo(b.m, dir.escribir("tres.cnc", lineasCrLf({"N1", "N2", "N3"})));
    EXPECT_EQ(r.fin, FinCarga::ListaLlena);
    EXPECT_EQ(r.lineas, 2);
    EXPECT_EQ(b.lista.lineas()[0], "N1");
    EXPECT_EQ(b.lista.lineas()[1], "N2");
    EXPECT_EQ(b.lista.lineas()[2], "V");
    EXPECT_EQ(b.lista.numeroLineas(), ListaMemoria::kCapacidad);
    EXPECT_EQ(descriptoresAbiertos(), abiertos);
  }
  EXPECT_EQ(descriptoresAbiertos(), abiertos);
}

TEST(CargaArchivo, LosArchivosQueNoSonNormalesSeRechazanSinBloquear) {
  Carpeta dir;
  const std::string fifo = dir.ruta() + "/tuberia.cnc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string socket = dir.ruta() + "/socket.cnc";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un direccion{};
  direccion.sun_family = AF_UNIX;
  std::strncpy(direccion.sun_path, socket.c_str(), sizeof direccion.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion), 0);
  const long abiertos = descriptoresAbiertos();

  // A FIFO without a writer would block the open, /dev/zero would fill the
  // memory with one endless line: a hang kills the test instead of stalling it.
  alarm(20);
  for (const std::string& ruta : {fifo, "/dev/zero"s, socket}) {
    SCOPED_TRACE(ruta);
    BancoPrueba b;
    b.ponerLineas({"X"});
    b.reloj.encendido = true;
    const ResultadoCarga r = CargarArchivo(b.m, ruta);
    EXPECT_EQ(r.fin, FinCarga::NoSeAbre);
    EXPECT_EQ(r.detalle, causaError(kErrorNoEsArchivoNormal));
    EXPECT_NE(describirCarga(r).find("no es un archivo normal"), std::string::npos);
    EXPECT_EQ(b.lista.lineas(), Lineas{"X"});
    EXPECT_FALSE(b.reloj.encendido);
    EXPECT_EQ(descriptoresAbiertos(), abiertos);
  }
  alarm(0);
  ::close(s);
}

TEST(CargaArchivo, SeDetieneTras32768LineasYAvisaAlOperador) {
  Carpeta dir;
  std::string bytes;
  for (int i = 1; i <= 32770; ++i) bytes += "PU" + std::to_string(i) + ",1;\r\n";
  const long abiertos = descriptoresAbiertos();

  BancoPrueba b;
  const ResultadoCarga r = CargarArchivo(b.m, dir.escribir("largo.cnc", bytes));
  EXPECT_EQ(r.fin, FinCarga::LimiteLineas);
  EXPECT_EQ(r.lineas, 32768);
  ASSERT_EQ(b.lista.numeroLineas(), 32768);
  EXPECT_EQ(b.lista.lineas().front(), "PU1,1;");
  EXPECT_EQ(b.lista.lineas().back(), "PU32768,1;");
  EXPECT_EQ(b.estado.contador, 32767);
  ASSERT_EQ(b.avisos.advertencias.size(), 1u);
  EXPECT_NE(b.avisos.advertencias[0].find("32768 líneas"), std::string::npos);
  EXPECT_EQ(describirCarga(r), b.avisos.advertencias[0]);
  EXPECT_EQ(descriptoresAbiertos(), abiertos);

  // Exactly 32,768 lines: the counter stops all the same, but nothing was
  // left out, so the operator is not warned. One empty line more is a line.
  const std::string justo = bytes.substr(0, bytes.find("PU32769"));
  BancoPrueba c;
  EXPECT_EQ(CargarArchivo(c.m, dir.escribir("justo.cnc", justo)).fin, FinCarga::Completa);
  EXPECT_EQ(c.lista.numeroLineas(), 32768);
  EXPECT_EQ(c.estado.contador, 32767);
  EXPECT_TRUE(c.avisos.advertencias.empty());
  BancoPrueba d;
  EXPECT_EQ(CargarArchivo(d.m, dir.escribir("vacia.cnc", justo + "\r\n")).fin, FinCarga::LimiteLineas);

  // A list longer than 16-bit counts still clears to the last line.
  Limpiar(b.m);
  EXPECT_EQ(b.lista.numeroLineas(), 0);
  EXPECT_EQ(b.estado.cantidad, 32767);
}

TEST(Limpiar, VaciaLaListaYPoneElLienzoEnNegro) {
  BancoPrueba b;
  b.ponerLineas({"PU0,0;", "PD1,0;", "PD1,1;", "PU0,0;", "SP"});
  b.lista.fijarIndice(2);
  b.lienzo.marcarPunto(1, 1, kRojo);
  b.reloj.encendido = true;

  Limpiar(b.m);
  EXPECT_TRUE(b.lista.lineas().empty());
  EXPECT_EQ(b.lista.indice(), -1);
  EXPECT_EQ(b.estado.cantidad, 5);
  EXPECT_EQ(b.lista.refrescos(), 1);
  EXPECT_EQ(b.lienzo.fondos, std::vector<Color>{kNegro});
  EXPECT_TRUE(b.lienzo.puntos.empty());
  EXPECT_TRUE(b.reloj.encendido);  // a run goes on and finds no lines

  // An empty list: nothing to remove, but the repaint and the black canvas.
  BancoPrueba vacio;
  EXPECT_NO_THROW(Limpiar(vacio.m));
  EXPECT_EQ(vacio.lista.indice(), -1);
  EXPECT_EQ(vacio.estado.cantidad, 0);
  EXPECT_EQ(vacio.lista.refrescos(), 1);
  EXPECT_EQ(vacio.lienzo.fondos, std::vector<Color>{kNegro});
}

}  // namespace
}  // namespace velmora
