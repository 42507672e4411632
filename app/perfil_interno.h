// The machine profile's reader, as its calibration writer uses it too: the
// file's lines, libinih fed one line at a time, and where each key stood.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/perfil.h"

namespace velmora {
// A namespace of their own, inline: the files that share these name them as
// before, and the linker keeps them apart from like-named helpers elsewhere.
inline namespace perfil {

inline constexpr size_t kMaximoPerfil = 64 * 1024;  // bytes: a profile is a few lines

std::string numeroTexto(double v);
bool leerNumero(std::string_view t, double& v);

// A profile's lines as the reader takes them: each ends at LF, CR LF or a
// lone CR (an old Mac's file), the last one maybe at the end of the text.
struct LineaPerfil {
  std::string_view texto;  // without its end
  std::string_view fin;    // "\n", "\r\n", "\r" or "" for the last
};

std::vector<LineaPerfil> partirLineas(std::string_view t);

// Feeds libinih one line at a time, each with a plain LF whatever its own
// end, and counts them, so the handler knows which line it is given. A line
// longer than libinih's buffer would be cut in two and both halves parsed,
// and one with a NUL byte would be read only up to it: both are refused.
struct Lectura {
  std::vector<LineaPerfil> lineas;
  int linea = 0;
  bool detenida = false;
  PerfilMaquina nuevo;
  std::map<std::string, int> vistas;  // key of [maquina] -> its line
  int lineaError = 0;
  std::string causa;
};

char* leerLinea(char* destino, int capacidad, void* datos);
int alLeerPar(void* datos, const char* seccion, const char* nombre, const char* valor);
bool leerConLectura(std::string_view texto, const std::string& ruta, Lectura& l, std::string& error);
bool leerArchivo(const std::string& ruta, std::string& texto, int& numeroError);
std::string causaApertura(int numero);

}  // namespace perfil
}  // namespace velmora
