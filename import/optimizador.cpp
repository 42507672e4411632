// Ordering and joining the tool-down runs of a placed drawing, group by group.
#include "import/optimizador.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "import/arbol_extremos.h"
#include "import/optimizador_interno.h"

namespace velmora {

using ordenacion::ArbolExtremos;
using ordenacion::buscarRecorrido;
using ordenacion::Busqueda;
using ordenacion::menorPunto;
using ordenacion::PresupuestoPasos;

namespace {

void quitarRepetidos(TrazoU& t) {
  t.erase(std::unique(t.begin(), t.end()), t.end());
}

// Joins runs whose ends meet, reversing one where that makes them meet; at a
// place where several runs end, the lowest-numbered free one is taken. A
// plunge (one point) is never joined: it marks a place of its own. Sorting
// the ends keeps this linear after the sort however many meet at one place.
std::vector<TrazoU> unir(std::vector<TrazoU>& trazos) {
  const size_t n = trazos.size();
  struct Extremo {
    PuntoU p;
    size_t trazo;
  };
  std::vector<Extremo> extremos;
  extremos.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    if (trazos[i].size() < 2) continue;
    extremos.push_back({trazos[i].front(), i});
    extremos.push_back({trazos[i].back(), i});
  }
  std::sort(extremos.begin(), extremos.end(), [](const Extremo& a, const Extremo& b) {
    return a.p == b.p ? a.trazo < b.trazo : menorPunto(a.p, b.p);
  });
  // The first entry of each place that may still be free.
  std::vector<size_t> cursor(extremos.size());
  for (size_t k = 0; k < extremos.size(); ++k)
    cursor[k] = k > 0 && extremos[k - 1].p == extremos[k].p ? cursor[k - 1] : k;
  std::vector<bool> usado(n, false);
  auto tomar = [&](PuntoU p) -> std::ptrdiff_t {
    auto it = std::lower_bound(extremos.begin(), extremos.end(), p,
                               [](const Extremo& e, PuntoU q) { return menorPunto(e.p, q); });
    if (it == extremos.end() || !(it->p == p)) return -1;
    const size_t primero = static_cast<size_t>(it - extremos.begin());
    size_t& k = cursor[primero];
    while (k < extremos.size() && extremos[k].p == p && usado[extremos[k].trazo]) ++k;
    if (k == extremos.size() || !(extremos[k].p == p)) return -1;
    return static_cast<std::ptrdiff_t>(extremos[k].trazo);
  };
  std::vector<TrazoU> unidos;
  unidos.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (usado[i]) continue;
    usado[i] = true;
    TrazoU t = std::move(trazos[i]);
    if (t.size() >= 2) {
      for (int lado = 0; lado < 2; ++lado) {
        for (;;) {
          const std::ptrdiff_t j = tomar(t.back());
          if (j < 0) break;
          usado[static_cast<size_t>(j)] = true;
          TrazoU& o = trazos[static_cast<size_t>(j)];
          if (!(o.front() == t.back())) std::reverse(o.begin(), o.end());
          t.insert(t.end(), o.begin() + 1, o.end());
          TrazoU().swap(o);
        }
        std::reverse(t.begin(), t.end());
      }
    }
    unidos.push_back(std::move(t));
  }
  return unidos;
}

// Order (indices into trazos) and reversal flags of the nearest-next walk.
// End 2i is run i's start, 2i + 1 its end.
void vecinoMasCercano(const std::vector<TrazoU>& trazos, PuntoU inicio, std::vector<size_t>& orden,
                      std::vector<bool>& invertido, PresupuestoPasos& pasos) {
  const size_t n = trazos.size();
  orden.clear();
  orden.reserve(n);
  invertido.assign(n, false);
  if (pasos.detenido()) {
    for (size_t t = 0; t < n; ++t) orden.push_back(t);
    return;
  }
  std::vector<PuntoU> extremos(2 * n);
  for (size_t i = 0; i < n; ++i) {
    extremos[2 * i] = trazos[i].front();
    extremos[2 * i + 1] = trazos[i].back();
  }
  ArbolExtremos arbol(extremos);
  PuntoU aqui = inicio;
  for (size_t k = 0; k < n; ++k) {
    if ((k & 1023) == 0 && pasos.detenido()) {
      // Asked to stop: the runs not yet taken follow as they are.
      std::vector<bool> tomado(n, false);
      for (size_t t : orden) tomado[t] = true;
      for (size_t t = 0; t < n; ++t)
        if (!tomado[t]) orden.push_back(t);
      return;
    }
    const uint32_t e = arbol.masCercano(aqui, pasos);
    const size_t t = e / 2;
    arbol.quitar(static_cast<uint32_t>(2 * t));
    arbol.quitar(static_cast<uint32_t>(2 * t + 1));
    invertido[t] = (e % 2) == 1;
    orden.push_back(t);
    aqui = invertido[t] ? trazos[t].front() : trazos[t].back();
  }
}

void aplicarOrden(std::vector<TrazoU>& trazos, const std::vector<size_t>& orden,
                  const std::vector<bool>& invertido) {
  std::vector<TrazoU> nuevos;
  nuevos.reserve(trazos.size());
  for (size_t i : orden) {
    TrazoU t = std::move(trazos[i]);
    if (invertido[i]) std::reverse(t.begin(), t.end());
    nuevos.push_back(std::move(t));
  }
  trazos = std::move(nuevos);
}

// A run that starts where the one before it ended continues it: one Z stroke
// pair less. Plunges stay apart.
void encadenar(std::vector<TrazoU>& trazos) {
  std::vector<TrazoU> r;
  r.reserve(trazos.size());
  for (TrazoU& t : trazos) {
    if (!r.empty() && r.back().size() >= 2 && t.size() >= 2 && r.back().back() == t.front())
      r.back().insert(r.back().end(), t.begin() + 1, t.end());
    else
      r.push_back(std::move(t));
  }
  trazos = std::move(r);
}

}  // namespace

int64_t recorridoEnVacio(const DibujoU& d) {
  int64_t total = 0;
  PuntoU aqui{0, 0};
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos) {
      if (t.empty()) continue;
      total += distanciaMaquina(aqui, t.front());
      aqui = t.back();
    }
  return total + distanciaMaquina(aqui, {0, 0});
}

void ordenarVecinoMasCercano(std::vector<TrazoU>& trazos, PuntoU inicio) {
  std::vector<size_t> orden;
  std::vector<bool> invertido;
  PresupuestoPasos pasos(std::numeric_limits<int64_t>::max());
  vecinoMasCercano(trazos, inicio, orden, invertido, pasos);
  aplicarOrden(trazos, orden, invertido);
}

int64_t recorridoVecinoMasCercano(const DibujoU& d) {
  DibujoU copia = d;
  PuntoU aqui{0, 0};
  for (auto& g : copia.grupos) {
    if (g.trazos.empty()) continue;
    ordenarVecinoMasCercano(g.trazos, aqui);
    aqui = g.trazos.back().back();
  }
  return recorridoEnVacio(copia);
}

namespace {

// The end of `siguiente`'s runs nearest to any end of `grupo`'s: where the
// walk through `grupo` should end before `siguiente` is ordered.
PuntoU puntoDeEnlace(const std::vector<TrazoU>& grupo, const std::vector<TrazoU>& siguiente, PresupuestoPasos& pasos) {
  std::vector<PuntoU> extremos;
  extremos.reserve(2 * grupo.size());
  for (const auto& t : grupo) {
    extremos.push_back(t.front());
    extremos.push_back(t.back());
  }
  ArbolExtremos arbol(extremos);
  PuntoU mejor = siguiente.front().front();
  int64_t dMejor = std::numeric_limits<int64_t>::max();
  for (const auto& t : siguiente)
    for (PuntoU p : {t.front(), t.back()}) {
      const uint32_t e = arbol.masCercano(p, pasos);
      const int64_t d = distanciaMaquina(p, extremos[e]);
      if (d < dMejor) dMejor = d, mejor = p;
    }
  return mejor;
}

// How the search went for one group, to know when looking again is useless.
struct EstadoGrupo {
  PuntoU inicio, fin;
  bool hecho = false;  // ordered with these ends, the search finished
};

// Orders one group's runs as a walk from `inicio` to near `fin`. The first
// time from the nearest-next walk, later from the order it has. Returns
// whether the order changed.
bool ordenarGrupo(std::vector<TrazoU>& trazos, PuntoU inicio, PuntoU fin, bool primeraVez, Busqueda busqueda,
                  PresupuestoPasos& pasos, int64_t cuota = std::numeric_limits<int64_t>::max()) {
  std::vector<size_t> orden;
  std::vector<bool> invertido;
  if (primeraVez) {
    vecinoMasCercano(trazos, inicio, orden, invertido, pasos);
    if (pasos.detenido()) return false;  // the conversion is being dropped
    if (!pasos.quedan()) {
      aplicarOrden(trazos, orden, invertido);
      return true;
    }
  } else {
    orden.resize(trazos.size());
    for (size_t i = 0; i < orden.size(); ++i) orden[i] = i;
    invertido.assign(trazos.size(), false);
  }
  if (!pasos.quedan()) return false;
  buscarRecorrido(trazos, inicio, fin, busqueda, pasos, cuota, orden, invertido);
  bool cambio = false;
  for (size_t k = 0; k < orden.size() && !cambio; ++k) cambio = orden[k] != k || invertido[orden[k]];
  if (cambio || primeraVez) aplicarOrden(trazos, orden, invertido);
  return cambio;
}

// Joins, simplifies and orders every group. Each group's walk starts where
// the one before it ended and ends near where the next one starts; then the
// groups are looked at again with the ends their neighbours now have, until
// none changes. Every change shortens the whole travel.
int64_t ordenarGrupos(DibujoU& d, double tolerancia, bool mejor, int64_t maximo, const Presupuesto* conversion,
                      bool& agotado) {
  PresupuestoPasos pasos(maximo, conversion);
  std::vector<std::vector<TrazoU>*> grupos;
  for (auto& g : d.grupos) {
    if (!g.taladro) {
      g.trazos = unir(g.trazos);
      if (tolerancia >= 0)
        for (auto& t : g.trazos) t = simplificar(t, tolerancia);
    }
    if (!g.trazos.empty()) grupos.push_back(&g.trazos);
  }
  const size_t n = grupos.size();
  std::vector<EstadoGrupo> estado(n);
  auto inicioDe = [&](size_t k) { return k == 0 ? PuntoU{0, 0} : grupos[k - 1]->back().back(); };
  auto finDe = [&](size_t k) { return k + 1 == n ? PuntoU{0, 0} : grupos[k + 1]->front().front(); };
  std::vector<int64_t> runsDesde(n + 1, 0);  // runs of group k and all after it
  for (size_t k = n; k-- > 0;) runsDesde[k] = runsDesde[k + 1] + static_cast<int64_t>(grupos[k]->size());
  for (size_t k = 0; k < n; ++k) {
    const PuntoU inicio = inicioDe(k);
    const PuntoU fin = k + 1 == n ? PuntoU{0, 0} : puntoDeEnlace(*grupos[k], *grupos[k + 1], pasos);
    // The short search of a group may take its share of half the steps
    // left, so that the groups after it are searched too.
    const int64_t runsQuedan = runsDesde[k];
    const double parte = static_cast<double>(grupos[k]->size()) / static_cast<double>(runsQuedan);
    const int64_t cuota = static_cast<int64_t>(0.5 * parte * static_cast<double>(pasos.restantes()));
    ordenarGrupo(*grupos[k], inicio, fin, true, Busqueda::Breve, pasos, cuota);
    estado[k] = {inicio, fin, pasos.quedan()};
  }
  auto repasar = [&] {
    for (bool otraVez = true; otraVez && pasos.quedan();) {
      otraVez = false;
      for (size_t k = 0; k < n && pasos.quedan(); ++k) {
        const PuntoU inicio = inicioDe(k), fin = finDe(k);
        if (estado[k].hecho && estado[k].inicio == inicio && estado[k].fin == fin) continue;
        if (ordenarGrupo(*grupos[k], inicio, fin, false, Busqueda::Local, pasos)) otraVez = true;
        estado[k] = {inicio, fin, pasos.quedan()};
      }
    }
  };
  repasar();
  if (mejor && pasos.quedan()) {
    // What `fast` gives is kept unless the longer search ends shorter: a
    // group's gain may cost its neighbours more.
    std::vector<std::vector<TrazoU>> rapido;
    for (auto* g : grupos) rapido.push_back(*g);
    const int64_t largoRapido = recorridoEnVacio(d);
    for (size_t k = 0; k < n && pasos.quedan(); ++k) {
      ordenarGrupo(*grupos[k], inicioDe(k), finDe(k), false, Busqueda::Extensa, pasos);
      estado[k] = {inicioDe(k), finDe(k), pasos.quedan()};
    }
    repasar();
    if (recorridoEnVacio(d) > largoRapido)
      for (size_t k = 0; k < n; ++k) *grupos[k] = std::move(rapido[k]);
  }
  agotado = !pasos.quedan();
  if (pasos.detenido()) return pasos.gastados();
  for (auto& g : d.grupos)
    if (!g.taladro) encadenar(g.trazos);
  return pasos.gastados();
}

}  // namespace

ResultadoOptimizacion Optimizar(DibujoU& d, const OpcionesOptimizacion& op) {
  ResultadoOptimizacion r;
  for (auto& g : d.grupos) {
    for (auto& t : g.trazos) quitarRepetidos(t);
    std::erase_if(g.trazos, [](const TrazoU& t) { return t.empty(); });
    r.trazosAntes += static_cast<int64_t>(g.trazos.size());
  }
  r.recorridoAntes = recorridoEnVacio(d);
  if (op.modo != Optimizacion::Ninguna) {
    const bool mejor = op.modo == Optimizacion::Mejor;
    const int64_t maximo = op.pasos > 0 ? op.pasos : (mejor ? kPasosMejor : kPasosRapida);
    r.pasos = ordenarGrupos(d, op.tolerancia, mejor, maximo, op.conversion, r.agotado);
  }
  for (const auto& g : d.grupos) r.trazosDespues += static_cast<int64_t>(g.trazos.size());
  r.recorridoDespues = recorridoEnVacio(d);
  return r;
}

}  // namespace velmora
