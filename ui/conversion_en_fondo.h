// The window's drawing conversions off its one thread: the converter runs on
// a thread of its own while a progress box (shown once the conversion takes
// more than a moment) offers "Cancelar". The load waits for it as it waited
// for the conversion before, so everything the load does afterwards happens
// on the window's thread in the same order; the box is modal, so no click
// reaches the window meanwhile. Cancelar, Ctrl+C and SIGTERM stop the
// conversion at its next step.
#pragma once

#include <QWidget>
#include <string>

#include "import/convertidor.h"
#include "program/programa.h"

namespace velmora {

class ConvertidorEnFondo final : public ConvertidorDibujos {
 public:
  ConvertidorEnFondo(ConvertidorImportacion& interno, QWidget* padre) : interno_(interno), padre_(padre) {}

  std::string entradaDialogo() const override { return interno_.entradaDialogo(); }
  bool esDibujo(const std::string& ruta) const override { return interno_.esDibujo(ruta); }
  bool convertirRuta(const std::string& ruta, std::string& texto, std::string& error) override;

  // How long a conversion runs before the box shows (milliseconds).
  static constexpr int kEsperaCaja = 400;

 private:
  ConvertidorImportacion& interno_;
  QWidget* padre_;
};

}  // namespace velmora
