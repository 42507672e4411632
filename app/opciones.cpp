#include "app/opciones.h"

#include <cstdlib>

#include "port/puerto.h"

namespace velmora {

bool leerEntorno(OpcionesComunes& op, std::string& error) {
  if (const char* p = std::getenv("VELMORA_PORT"); p && *p) op.puerto = p;
  if (const char* u = std::getenv("VELMORA_PACING_US"); u && *u) {
    if (!leerUnidadRetardo(u, op.unidadUs)) {
      error = std::string("VELMORA_PACING_US no es un número de microsegundos válido: ") + u;
      return false;
    }
  }
  return true;
}

LecturaOpcion leerOpcionComun(int argc, char** argv, int& i, OpcionesComunes& op,
                              std::string& error) {
  const std::string a = argv[i];
  if (a != "--port" && a != "--pacing-us" && a != "--events") return LecturaOpcion::Ajena;
  if (i + 1 >= argc) {
    error = "falta el valor de " + a;
    return LecturaOpcion::Invalida;
  }
  const std::string v = argv[++i];
  if (a == "--port") {
    op.puerto = v;
  } else if (a == "--events") {
    op.eventos = v;
  } else if (!leerUnidadRetardo(v.c_str(), op.unidadUs)) {
    error = "--pacing-us debe ser un número de microsegundos de 0 a 1000000, no \"" + v + "\"";
    return LecturaOpcion::Invalida;
  }
  return LecturaOpcion::Leida;
}

bool comprobarOpcionesComunes(const OpcionesComunes& op, std::string& error) {
  return nombrePuertoValido(op.puerto, error);
}

}  // namespace velmora
