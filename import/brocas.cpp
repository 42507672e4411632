// Mapping a drill file's tools onto drills.
#include "import/brocas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "import/lectores.h"

namespace velmora {
namespace {

// Comparisons of sizes written with three decimals: a micrometre of slack so
// that 0.85 against 0.8 + 0.05 is not decided by the last bit.
constexpr double kHolgura = 1e-6;

std::string mm(double v) { return numeroCorto(v) + " mm"; }

// The tool's own name without its size ("T1" of "T1 0.800 mm").
std::string nombreCorto(const std::string& nombre) { return nombre.substr(0, nombre.find(' ')); }

struct GrupoEnOrden {
  GrupoMm g;
  size_t orden;  // in the file
};

}  // namespace

// Moves the groups out of d into three lists, picks a drill for each tool of known size, then
// refills d. Rows and drill groups are appended in pairs, so row i describes group i of the
// result. A refusal is thrown while d.grupos is empty.
std::vector<FilaBroca> asignarBrocas(DibujoMm& d, const std::optional<std::vector<double>>& propias,
                                     std::vector<std::string>& avisos) {
  std::vector<GrupoEnOrden> conTamano, sinTamano;
  std::vector<GrupoMm> otros;
  for (size_t i = 0; i < d.grupos.size(); ++i) {
    GrupoMm& g = d.grupos[i];
    // A diameter of zero or less counts as unknown size.
    if (!g.taladro) otros.push_back(std::move(g));
    else if (g.diametroMm > 0) conTamano.push_back({std::move(g), i});
    else sinTamano.push_back({std::move(g), i});
  }
  d.grupos.clear();
  // Both the runs of similar tools and the later merging look only at neighbours, so they need
  // this order. Being stable, it keeps tools of equal size in file order.
  std::stable_sort(conTamano.begin(), conTamano.end(),
                   [](const GrupoEnOrden& a, const GrupoEnOrden& b) { return a.g.diametroMm < b.g.diametroMm; });

  // Each tool's drill.
  std::vector<double> broca(conTamano.size());
  if (propias) {
    std::string faltan, medidas;
    int64_t cuantas = 0;
    for (size_t k = 0; k < conTamano.size(); ++k) {
      const double hueco = conTamano[k].g.diametroMm;
      // Minus one means no drill is thick enough yet. For a 0.85 hole and drills of 0.7, 0.8 and
      // 1.0, the first is too thin, 0.8 just passes thanks to the slack, and 1.0 is farther off,
      // so 0.8 wins. An exact tie goes to the drill later in the list.
      double mejor = -1;
      for (double b : *propias)
        if (b >= hueco - kDefectoAdmitido - kHolgura && (mejor < 0 || std::fabs(b - hueco) <= std::fabs(mejor - hueco)))
          mejor = b;
      if (mejor < 0 || mejor - hueco > kSobremedidaMaxima + kHolgura) {
        // Failures are gathered rather than thrown at once, so that one message names every tool
        // without a drill.
        ++cuantas;
        faltan += (faltan.empty() ? "" : ", ") + conTamano[k].g.nombre + " (" +
                  std::to_string(conTamano[k].g.trazos.size()) +
                  (conTamano[k].g.trazos.size() == 1 ? " agujero; " : " agujeros; ") +
                  (mejor < 0 ? std::string("ninguna es tan gruesa")
                             : "la más cercana, de " + mm(mejor) + ", lo agranda " + mm(mejor - hueco)) +
                  ")";
        medidas += (medidas.empty() ? "" : " ") + numeroCorto(hueco);
        continue;
      }
      broca[k] = mejor;
      // If the nearest drill for a 0.8 hole is 0.9, it is used silently; 0.95 is used with a
      // warning, and 1.05 has already been refused above.
      if (mejor - hueco > kSobremedidaAviso + kHolgura)
        avisos.push_back("Brocas: " + conTamano[k].g.nombre + " se taladra con la broca de " + mm(mejor) +
                         ", " + mm(mejor - hueco) + " más gruesa que el agujero");
    }
    if (cuantas > 0) {
      std::string brocas;
      for (double b : *propias) brocas += (brocas.empty() ? "" : " ") + numeroCorto(b);
      throw ErrorImportacion("no hay broca para " +
                             (cuantas == 1 ? std::string("1 herramienta") : std::to_string(cuantas) + " herramientas") +
                             ": " + faltan + "; hacen falta brocas de " + medidas + " mm (las de [brocas]: " +
                             brocas + " mm)");
    }
  } else {
    // Runs of tools within kMismaBroca of the run's finest: the largest of
    // them drills all.
    for (size_t k = 0; k < conTamano.size();) {
      // The gap is measured from the finest tool of the run, not from the previous one, so a chain
      // of small steps cannot grow without limit. Sizes 0.80, 0.82 and 0.84 give one run drilled
      // at 0.82 and another at 0.84.
      size_t j = k;
      while (j < conTamano.size() && conTamano[j].g.diametroMm - conTamano[k].g.diametroMm < kMismaBroca - kHolgura) ++j;
      for (size_t m = k; m < j; ++m) broca[m] = conTamano[j - 1].g.diametroMm;
      k = j;
    }
  }

  // Tools of one drill merged, in the order of their sizes.
  std::vector<FilaBroca> filas;
  // Exact equality is enough here, because tools that share a drill hold copies of the same value.
  for (size_t k = 0; k < conTamano.size();) {
    size_t j = k;
    while (j < conTamano.size() && broca[j] == broca[k]) ++j;
    FilaBroca f;
    f.brocaMm = broca[k];
    f.propia = propias.has_value();
    GrupoMm g;
    g.taladro = true;
    g.diametroMm = broca[k];
    std::string nombres;
    for (size_t m = k; m < j; ++m) {
      GrupoMm& h = conTamano[m].g;
      f.herramientas.push_back(h.nombre);
      nombres += (nombres.empty() ? "" : " ") + nombreCorto(h.nombre);
      for (TrazoMm& t : h.trazos) {
        // A path of a single point is a hole; any other counts as a slot or route. The size is
        // read before the path is moved away.
        ++(t.size() == 1 ? f.agujeros : f.ranuras);
        g.trazos.push_back(std::move(t));
      }
    }
    if (propias) g.nombre = "Broca " + mm(broca[k]) + " (" + nombres + ")";
    else if (j - k == 1) g.nombre = conTamano[k].g.nombre;
    else {
      for (size_t m = k; m < j; ++m) g.nombre += (m > k ? " + " : "") + conTamano[m].g.nombre;
    }
    d.grupos.push_back(std::move(g));
    filas.push_back(std::move(f));
    k = j;
  }
  // Tools of unknown size are never merged: each keeps its own group and gets a row whose brocaMm
  // stays 0, which the table prints as the operator's choice.
  for (GrupoEnOrden& s : sinTamano) {
    if (propias)
      avisos.push_back("Brocas: " + s.g.nombre + " no dice su diámetro; se taladra con la broca que ponga el operador");
    FilaBroca f;
    f.herramientas.push_back(s.g.nombre);
    for (const TrazoMm& t : s.g.trazos) ++(t.size() == 1 ? f.agujeros : f.ranuras);
    filas.push_back(std::move(f));
    d.grupos.push_back(std::move(s.g));
  }
  // Groups that are not drilled go last and get no row, so they do not disturb the match between
  // rows and groups.
  for (GrupoMm& g : otros) d.grupos.push_back(std::move(g));
  return filas;
}

std::string textoTablaBrocas(const std::vector<FilaBroca>& filas, const std::string& origen) {
  if (filas.empty()) return {};
  std::string s = "Brocas, de la más fina a la más gruesa (" + origen + "):\n";
  for (const FilaBroca& f : filas) {
    std::string herramientas;
    for (const std::string& h : f.herramientas) herramientas += (herramientas.empty() ? "" : ", ") + h;
    s += "  " + herramientas + " -> " + (f.brocaMm > 0 ? "broca de " + mm(f.brocaMm) : std::string("la que ponga el operador")) +
         ": " + std::to_string(f.agujeros) + (f.agujeros == 1 ? " agujero" : " agujeros");
    // Slots are mentioned only when there are some, while the hole count is printed even when it
    // is zero.
    if (f.ranuras > 0) s += ", " + std::to_string(f.ranuras) + (f.ranuras == 1 ? " ranura o ruta" : " ranuras o rutas");
    s += "\n";
  }
  return s;
}

}  // namespace velmora
