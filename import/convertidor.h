// The window's converter: drawings named in Cargar's dialog, on the command
// line or dropped, turned into program lines with the import options.
#pragma once

#include <string>

#include "import/conversion.h"
#include "program/programa.h"

namespace velmora {

class ConvertidorImportacion final : public ConvertidorDibujos {
 public:
  OpcionesImportacion opciones;

  std::string entradaDialogo() const override;
  bool esDibujo(const std::string& ruta) const override;
  // A drawing of more than one load's lines is refused: velmora-convert
  // writes it as parts.
  bool convertirRuta(const std::string& ruta, std::string& texto, std::string& error) override;
  // What the last conversion made, in one line for the operator.
  const std::string& resumen() const { return resumen_; }

 private:
  std::string resumen_;
};

}  // namespace velmora
