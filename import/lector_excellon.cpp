// Excellon drill files as PCB tools write them: the M48 header with units,
// zero suppression and tool table, holes, G85 slots and G00/G01 routes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "import/lectores.h"

namespace velmora {
namespace {

enum class Fuente { Ninguna, Defecto, Comentario, Cabecera };

struct Palabra {
  char letra;
  std::string valor;
};

class LectorExcellon {
 public:
  LectorExcellon(std::string_view datos, const OpcionesLectura&) : s_(datos) {
    d_.formato = "Excellon";
  }

  DibujoMm leer() {
    comprobarTexto();
    size_t i = 0;
    while (i < s_.size()) {
      size_t fin = s_.find_first_of("\r\n", i);
      if (fin == std::string_view::npos) fin = s_.size();
      inicioLinea_ = i;
      std::string linea(s_.substr(i, fin - i));
      i = fin + 1;
      while (!linea.empty() && (linea.back() == ' ' || linea.back() == '\t')) linea.pop_back();
      size_t k = 0;
      while (k < linea.size() && (linea[k] == ' ' || linea[k] == '\t')) ++k;
      linea.erase(0, k);
      if (linea.empty()) continue;
      procesar(linea);
      if (fin_) break;
    }
    if (!vistoM48_ && agujeros_ == 0 && tramos_ == 0)
      throw ErrorImportacion("no es un archivo de taladros Excellon (no hay cabecera M48 ni agujeros)");
    // Groups in the order the tools were first used.
    for (int t : ordenHerramientas_) {
      GrupoMm& g = grupos_[t];
      if (!g.trazos.empty()) d_.grupos.push_back(std::move(g));
    }
    d_.notas.push_back(std::string("unidades: ") + (pulgadas_ ? "pulgadas" : "milímetros") +
                       (unidadesVistas_ ? "" : " (por defecto)"));
    if (usoImplicito_) {
      char f[160];
      std::snprintf(f, sizeof f, "formato de números: %d.%d con ceros %s, %s", enteros_,
                    decimales_, ceros_ == 'L' ? "a la izquierda (LZ)" : "a la derecha (TZ)",
                    fuente_ == Fuente::Cabecera     ? "de la cabecera"
                    : fuente_ == Fuente::Comentario ? "de un comentario de la cabecera"
                                                    : "POR DEFECTO");
      d_.notas.push_back(f);
      if (fuente_ == Fuente::Defecto)
        d_.avisos.push_back(
            "¡ATENCIÓN! el archivo no dice su formato de números y se supone el habitual; "
            "si se supone mal, la placa sale diez veces más grande o más pequeña: compruebe el tamaño");
    } else {
      d_.notas.push_back("formato de números: punto decimal");
    }
    for (const std::string& a : ignorados_) d_.avisos.push_back("Excellon: " + a + " se ignora");
    return std::move(d_);
  }

 private:
  [[noreturn]] void error(const std::string& causa) const {
    throw ErrorImportacion(lineaDe(s_, inicioLinea_) + ": " + causa);
  }

  void comprobarTexto() {
    for (size_t k = 0; k < s_.size() && k < 65536; ++k) {
      const unsigned char c = static_cast<unsigned char>(s_[k]);
      if (c < 9 || (c > 13 && c < 32 && c != 26))
        throw ErrorImportacion("byte " + std::to_string(k) +
                               ": datos binarios; no es un archivo de taladros Excellon");
    }
    const std::string_view inicio = s_.substr(0, 4096);
    for (const char* g : {"%FS", "%MO", "%ADD", "G04 ", "%TF."})
      if (inicio.find(g) != std::string_view::npos)
        throw ErrorImportacion(std::string("parece un archivo Gerber (") + g +
                               "), no un archivo de taladros Excellon");
  }

  void ponerFormato(int e, int dd, Fuente f) {
    if (f < fuente_) return;
    enteros_ = e;
    decimales_ = dd;
    fuente_ = f;
  }

  void unidades(bool pulgadas) {
    pulgadas_ = pulgadas;
    unidadesVistas_ = true;
    if (fuente_ <= Fuente::Defecto) ponerFormato(pulgadas ? 2 : 3, pulgadas ? 4 : 3, Fuente::Defecto);
  }

  void comentario(const std::string& c) {
    // KiCad: "FORMAT={3:3/ absolute / metric / suppress trailing zeros}";
    // Altium: "FILE_FORMAT=2:5".
    int e = 0, dd = 0;
    size_t p = c.find("FORMAT=");
    if (p == std::string::npos) return;
    std::string resto = c.substr(p + 7);
    if (!resto.empty() && resto[0] == '{') resto.erase(0, 1);
    if (std::sscanf(resto.c_str(), "%d:%d", &e, &dd) == 2 && e >= 0 && e <= 8 && dd >= 0 && dd <= 8)
      ponerFormato(e, dd, Fuente::Comentario);
    if (resto.find("metric") != std::string::npos) unidades(false);
    if (resto.find("inch") != std::string::npos) unidades(true);
    if (resto.find("suppress trailing") != std::string::npos) ceros_ = 'L';
    if (resto.find("suppress leading") != std::string::npos) ceros_ = 'T';
  }

  double numero(const std::string& t) {
    if (t.empty()) error("coordenada sin número");
    double v = 0;
    if (t.find('.') != std::string::npos) {
      const char* ini = t.c_str() + (t[0] == '+' ? 1 : 0);
      const auto r = std::from_chars(ini, t.c_str() + t.size(), v, std::chars_format::fixed);
      if (r.ec != std::errc() || r.ptr != t.c_str() + t.size()) error("número ilegible \"" + t + "\"");
    } else {
      usoImplicito_ = true;
      if (fuente_ == Fuente::Ninguna) ponerFormato(pulgadas_ ? 2 : 3, pulgadas_ ? 4 : 3, Fuente::Defecto);
      bool negativo = false;
      size_t k = 0;
      if (t[0] == '+' || t[0] == '-') {
        negativo = t[0] == '-';
        k = 1;
      }
      std::string cifras = t.substr(k);
      if (cifras.empty() || cifras.size() > 18 ||
          cifras.find_first_not_of("0123456789") != std::string::npos)
        error("número ilegible \"" + t + "\"");
      // Leading zeros kept (LZ): the first digits are the whole part.
      const int largo = static_cast<int>(cifras.size());
      const int exponente = ceros_ == 'L' ? largo - enteros_ : decimales_;
      v = static_cast<double>(std::stoll(cifras)) / std::pow(10.0, exponente);
      if (negativo) v = -v;
    }
    if (!std::isfinite(v)) error("número fuera de rango \"" + t + "\"");
    return pulgadas_ ? v * 25.4 : v;
  }

  // A G or M code's number; anything unreadable is -1, which matches no code.
  static int entero(const std::string& t) {
    int v = -1;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() ? v : -1;
  }

  static std::vector<Palabra> palabras(const std::string& linea) {
    std::vector<Palabra> r;
    for (size_t k = 0; k < linea.size();) {
      const char c = linea[k];
      if (c >= 'A' && c <= 'Z') {
        Palabra p{c, ""};
        ++k;
        while (k < linea.size() && !(linea[k] >= 'A' && linea[k] <= 'Z')) p.valor += linea[k++];
        r.push_back(std::move(p));
      } else {
        ++k;
      }
    }
    return r;
  }

  GrupoMm& grupo() {
    if (!grupos_.count(herramienta_)) {
      char nombre[64];
      const auto d = diametros_.find(herramienta_);
      if (d != diametros_.end())
        std::snprintf(nombre, sizeof nombre, "T%d %.3f mm", herramienta_, d->second);
      else
        std::snprintf(nombre, sizeof nombre, "T%d", herramienta_);
      grupos_[herramienta_] = {nombre, true, {}};
      ordenHerramientas_.push_back(herramienta_);
    }
    return grupos_[herramienta_];
  }

  void agujero(PuntoMm p) {
    contador_.sumar(1);
    grupo().trazos.push_back({p});
    ++agujeros_;
  }

  void procesar(const std::string& linea) {
    if (linea[0] == ';') {
      if (cabecera_ || !vistoM48_) comentario(linea);
      return;
    }
    if (linea == "M48") {
      vistoM48_ = cabecera_ = true;
      return;
    }
    if (linea == "%" || linea == "M95") {
      cabecera_ = false;
      return;
    }
    if (linea.rfind("METRIC", 0) == 0 || linea.rfind("INCH", 0) == 0) {
      unidades(linea[0] == 'I');
      if (linea.find("LZ") != std::string::npos) ceros_ = 'L';
      if (linea.find("TZ") != std::string::npos) ceros_ = 'T';
      // An explicit digit pattern: "METRIC,LZ,000.000".
      const size_t p = linea.find_first_of("0#");
      if (p != std::string::npos) {
        const std::string patron = linea.substr(p);
        const size_t punto = patron.find('.');
        if (punto != std::string::npos)
          ponerFormato(static_cast<int>(punto), static_cast<int>(patron.size() - punto - 1), Fuente::Cabecera);
      }
      return;
    }
    if (linea.rfind("FMAT", 0) == 0 || linea.rfind("VER", 0) == 0 || linea.rfind("ICI", 0) == 0 ||
        linea.rfind("DETECT", 0) == 0 || linea.rfind("ATC", 0) == 0 || linea.rfind("BLKD", 0) == 0 ||
        linea.rfind("SBK", 0) == 0 || linea.rfind("TCST", 0) == 0 || linea.rfind("AFS", 0) == 0) {
      return;
    }
    const std::vector<Palabra> ps = palabras(linea);
    if (ps.empty()) return;
    // The coordinates this line names (file units made mm); hayX/hayY say which.
    double x = 0, y = 0;
    bool hayX = false, hayY = false;
    int herramientaLinea = -1;  // the tool a "C" diameter on this line belongs to
    bool g85 = false;
    PuntoMm antesG85 = pos_;
    for (const Palabra& p : ps) {
      switch (p.letra) {
        case 'X': x = numero(p.valor); hayX = true; break;
        case 'Y': y = numero(p.valor); hayY = true; break;
        case 'T': {
          int t = 0;
          const auto r = std::from_chars(p.valor.data(), p.valor.data() + p.valor.size(), t);
          if (r.ec != std::errc() || t < 0 || t > 9999) error("herramienta ilegible \"T" + p.valor + "\"");
          herramientaLinea = t;
          if (!cabecera_) herramienta_ = t;
          break;
        }
        case 'C': {
          if (herramientaLinea < 0) break;
          double v = 0;
          const auto r = std::from_chars(p.valor.data(), p.valor.data() + p.valor.size(), v,
                                         std::chars_format::fixed);
          if (r.ec != std::errc()) error("diámetro ilegible \"C" + p.valor + "\"");
          diametros_[herramientaLinea] = pulgadas_ ? v * 25.4 : v;
          break;
        }
        case 'G': {
          const int g = entero(p.valor);
          if (g == 85) {
            g85 = true;
            antesG85 = {hayX ? x : pos_.x, hayY ? y : pos_.y};
            hayX = hayY = false;
          } else if (g == 0) {
            ruta_ = true;
            lineal_ = false;
          } else if (g == 1) {
            ruta_ = true;
            lineal_ = true;
          } else if (g == 5 || g == 81) {
            ruta_ = false;
            terminarRuta();
          } else if (g == 90) {
            incremental_ = false;
          } else if (g == 91) {
            incremental_ = true;
          } else if (g == 2 || g == 3) {
            ignorados_.insert("el arco G0" + std::to_string(g) + " de una ruta (se traza recto)");
            lineal_ = true;
          }
          break;
        }
        case 'M': {
          const int m = entero(p.valor);
          if (m == 30 || m == 0) {
            fin_ = m == 30;
          } else if (m == 48) {
            vistoM48_ = cabecera_ = true;
          } else if (m == 95) {
            cabecera_ = false;
          } else if (m == 71) {
            unidades(false);
          } else if (m == 72) {
            unidades(true);
          } else if (m == 15) {
            terminarRuta();
            ruta_ = true;
            abajo_ = true;
            rutaActual_ = {pos_};
          } else if (m == 16 || m == 17) {
            terminarRuta();
          }
          break;
        }
        case 'F': case 'S': case 'H': case 'Z': case 'B': break;
        default: ignorados_.insert(std::string("la palabra ") + p.letra); break;
      }
    }
    if (!hayX && !hayY) {
      if (g85) error("G85 sin punto final");
      return;
    }
    if (cabecera_) return;
    PuntoMm p = pos_;
    if (incremental_) {
      if (hayX) p.x += x;
      if (hayY) p.y += y;
    } else {
      if (hayX) p.x = x;
      if (hayY) p.y = y;
    }
    if (g85) {
      if (incremental_) p = {antesG85.x + (hayX ? x : 0), antesG85.y + (hayY ? y : 0)};
      contador_.sumar(2);
      grupo().trazos.push_back({antesG85, p});
      ++tramos_;
    } else if (ruta_) {
      if (abajo_ && lineal_) {
        rutaActual_.push_back(p);
        contador_.sumar(1);
      } else if (abajo_) {
        terminarRuta();
        abajo_ = false;
      }
    } else {
      agujero(p);
    }
    pos_ = p;
  }

  void terminarRuta() {
    if (abajo_ && !rutaActual_.empty()) {
      contador_.sumar(static_cast<int64_t>(rutaActual_.size()));
      grupo().trazos.push_back(std::move(rutaActual_));
      ++tramos_;
    }
    rutaActual_.clear();
    abajo_ = false;
  }

  std::string_view s_;
  DibujoMm d_;
  ContadorPuntos contador_;
  size_t inicioLinea_ = 0;
  bool cabecera_ = false, vistoM48_ = false, fin_ = false;
  bool pulgadas_ = false, unidadesVistas_ = false;
  char ceros_ = 'L';
  int enteros_ = 3, decimales_ = 3;
  Fuente fuente_ = Fuente::Ninguna;
  bool usoImplicito_ = false;
  int herramienta_ = 0;
  std::map<int, double> diametros_;
  std::map<int, GrupoMm> grupos_;
  std::vector<int> ordenHerramientas_;
  PuntoMm pos_{0, 0};
  bool incremental_ = false, ruta_ = false, lineal_ = false, abajo_ = false;
  TrazoMm rutaActual_;
  int64_t agujeros_ = 0, tramos_ = 0;
  std::set<std::string> ignorados_;
};

}  // namespace

DibujoMm leerExcellon(std::string_view datos, const OpcionesLectura& op) {
  return LectorExcellon(datos, op).leer();
}

}  // namespace velmora
