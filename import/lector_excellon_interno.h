// The Excellon reader's pieces, shared by its files: the words of a line,
// what the file's digits say, and the reader itself.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/lectores.h"

namespace velmora::excellon {

enum class OrigenFormato { Ninguna, Defecto, Comentario, Cabecera };

struct Palabra {
  char letra;
  std::string valor;
};

// What the digits of the implicit coordinates say, read before the file.
struct Cifras {
  int64_t numeros = 0;               // X/Y words without a decimal point
  int64_t empiezanCero = 0;          // of more than one digit, starting with 0
  int64_t acabanCero = 0;            // of more than one digit, ending with 0
  int minimo = 99, maximo = 0;       // their digit counts
};

Cifras contarCifras(std::string_view s);

class LectorExcellon {
 public:
  LectorExcellon(std::string_view datos, const OpcionesLectura& op)
      : s_(datos), trabajo_(op), confiarFormato_(op.confiarFormato) {
    d_.formato = "Excellon";
  }

  DibujoMm leer();

 private:
  // Header statements by their first letters; G and M codes by number.
  struct Sentencia {
    const char* prefijo;
    void (LectorExcellon::*manejar)(const std::string& linea);
  };
  struct Codigo {
    int numero;
    void (LectorExcellon::*manejar)();
  };
  static const Sentencia kSentencias[];
  static const Codigo kCodigosG[], kCodigosM[];

  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioLinea_) + ": " + causa);
  }

  void comprobarTexto();
  void procesar(const std::string& linea);
  void aplicarPalabra(const Palabra& p);
  void coordenadas();
  void ponerFormato(int e, int dd, OrigenFormato f) {
    if (f < fuente_) return;
    enteros_ = e, decimales_ = dd, fuente_ = f;
  }
  void unidades(bool pulgadas) {
    pulgadas_ = pulgadas;
    unidadesVistas_ = true;
    if (fuente_ <= OrigenFormato::Defecto) ponerFormatoHabitual(OrigenFormato::Defecto);
  }
  void ponerFormatoHabitual(OrigenFormato f) { ponerFormato(pulgadas_ ? 2 : 3, pulgadas_ ? 4 : 3, f); }
  void comentario(const std::string& c);
  double numero(const std::string& t);
  void deducirUnidades();
  static int entero(const std::string& t) {
    int v = -1;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() ? v : -1;
  }
  static std::vector<Palabra> palabras(const std::string& linea);
  GrupoMm& grupo();
  void terminarRuta();
  void deducirFormato();
  double cercaniaAgujeros();
  void comprobarPlausible();
  double ladoPlaca() const;
  std::string razonCeros() const;
  std::string nombreFormato() const;

  // --- header statements ---
  void sM48(const std::string&) { vistoM48_ = cabecera_ = true; }
  void sFinCabecera(const std::string&) { cabecera_ = false; }
  void sUnidades(const std::string& l);
  void sIci(const std::string& l) { incremental_ = l.find("OFF") == std::string::npos; }
  void sNada(const std::string&) {}

  // --- G codes ---
  void gRuta() { ruta_ = true, lineal_ = false; }
  void gLineal() { ruta_ = true, lineal_ = true; }
  void gTaladro() { ruta_ = false, terminarRuta(); }
  void gAbsoluto() { incremental_ = false; }
  void gIncremental() { incremental_ = true; }
  void gArco() {
    ignorados_.insert("el arco G02/G03 de una ruta (se traza recto)");
    lineal_ = true;
  }
  void gRanura();

  // --- M codes ---
  void mFin() { fin_ = true; }
  void mCabecera() { vistoM48_ = cabecera_ = true; }
  void mFinCabecera() { cabecera_ = false; }
  void mMetrico() { unidades(false); }
  void mPulgadas() { unidades(true); }
  void mBajar() {
    terminarRuta();
    ruta_ = abajo_ = true;
    rutaActual_ = {pos_};
  }
  void mSubir() { terminarRuta(); }

  std::string_view s_;
  TrabajoLectura trabajo_;
  bool confiarFormato_;
  DibujoMm d_;
  ContadorPuntos contador_;
  Cifras cifras_;
  size_t inicioLinea_ = 0;
  bool cabecera_ = false, vistoM48_ = false, fin_ = false;
  bool pulgadas_ = false, unidadesVistas_ = false, pulgadasDeducidas_ = false, unidadesDeducidas_ = false;
  char ceros_ = 'L';
  bool cerosVistos_ = false;
  int enteros_ = 3, decimales_ = 3;
  OrigenFormato fuente_ = OrigenFormato::Ninguna;
  bool usoImplicito_ = false, usoDecimal_ = false;
  std::string deduccion_;  // how the format was inferred, for the notes
  int herramienta_ = 0;
  std::map<int, double> diametros_;     // file units as written
  std::map<int, bool> diametroPulgadas_;  // the units each was written in
  std::map<int, GrupoMm> grupos_;
  std::vector<int> ordenHerramientas_;
  PuntoMm pos_{0, 0};
  bool incremental_ = false, ruta_ = false, lineal_ = false, abajo_ = false;
  TrazoMm rutaActual_;
  int64_t agujeros_ = 0, tramos_ = 0, rutasAbiertas_ = 0;
  std::set<std::string> ignorados_;

  // The line being read: its coordinates (mm, as written: relative in
  // incremental mode) and what else it asked.
  double x_ = 0, y_ = 0;
  bool hayX_ = false, hayY_ = false, ranura_ = false;
  PuntoMm inicioRanura_{0, 0};
  int herramientaLinea_ = -1;
};

}  // namespace velmora::excellon
