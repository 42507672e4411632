// The tick's rules over the lines, with the move's passes counted instead of
// made: a move between whole places whose passes are known is counted at
// once, any other steps through the move routine's own pass arithmetic,
// unchecked where no result can fail and several moves at a time.
#include "engine/tiempo_maquina.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/ajustes_iniciales.h"
#include "engine/bobinas.h"
#include "engine/falla.h"
#include "engine/interprete.h"
#include "engine/mover.h"

namespace velmora {
namespace {

bool entero(float v) { return std::floor(v) == v; }

bool acotada(float v) { return v >= 0 && v <= pasada::kLimite; }

// Whether no pass of the move can fail, so that its arithmetic may run
// unchecked (see pasada::avanzar).
bool movimientoAcotado(const EstadoMaquina& e) {
  return acotada(e.posX) && acotada(e.posY) && acotada(e.destinoX) && acotada(e.destinoY) &&
         std::isfinite(e.distX) && std::isfinite(e.distY) && e.distX >= 0 && e.distY >= 0;
}

// The move routine's passes with the pass arithmetic unchecked, in registers.
// The same operations in the same order, so the same passes and the same
// record at the end. Empty past `maximo`, the record then as it was.
std::optional<int64_t> pasadasAcotadas(EstadoMaquina& e, int64_t maximo) {
  pasada::Numeros p{e.posX, e.posY, e.destinoX, e.destinoY, e.distX, e.distY, e.pasoX, e.pasoY};
  int64_t n = 0;
  do {
    if (n >= maximo) [[unlikely]]
      return std::nullopt;
    pasada::avanzar<false>(p);
    ++n;
  } while (p.posY != p.destinoY || p.posX != p.destinoX);
  e.posX = p.posX;
  e.posY = p.posY;
  e.distX = p.distX;
  e.distY = p.distY;
  e.pasoX = p.pasoX;
  e.pasoY = p.pasoY;
  return n;
}

}  // namespace

// The moves made apart interleave their passes, so the processor works on one
// while another waits for its division. Each lane runs the same pass arithmetic as the move
// routine.
void HacerMovimientosAparteSinVectores(std::vector<MovimientoXY>& movs, int64_t maximo) {
  constexpr int kCarriles = 8;
  pasada::Numeros c[kCarriles];
  int64_t n[kCarriles];
  int64_t cual[kCarriles];
  size_t siguiente = 0;
  int activos = 0;
  // A lane without a move stands on its target: its passes change nothing.
  auto llenarCarril = [&](int l) {
    while (siguiente < movs.size() && !movs[siguiente].aparte) ++siguiente;
    n[l] = 0;
    if (siguiente == movs.size()) {
      c[l] = pasada::Numeros{0, 0, 0, 0, 0, 0, 0, 0};
      cual[l] = -1;
      return;
    }
    const MovimientoXY& m = movs[siguiente];
    // Both distances are refreshed before they are read.
    c[l] = pasada::Numeros{m.x0, m.y0, m.x1, m.y1, 0, 0, 0, 0};
    cual[l] = static_cast<int64_t>(siguiente++);
    ++activos;
  };
  for (int l = 0; l < kCarriles; ++l) llenarCarril(l);
  int64_t hechas = 0;
  while (activos > 0 && hechas < maximo) {
    for (int l = 0; l < kCarriles; ++l) {
      pasada::avanzar<false>(c[l]);
      ++n[l];
    }
    hechas += activos;
    for (int l = 0; l < kCarriles; ++l) {
      if (c[l].posY != c[l].destinoY || c[l].posX != c[l].destinoX || cual[l] < 0) continue;
      MovimientoXY& m = movs[static_cast<size_t>(cual[l])];
      m.hecho = true;
      m.pasadas = n[l];
      m.distX = c[l].distX;
      m.distY = c[l].distY;
      --activos;
      llenarCarril(l);
    }
  }
}

#if !defined(__SSE2__)
void HacerMovimientosAparte(std::vector<MovimientoXY>& movs, int64_t maximo) {
  HacerMovimientosAparteSinVectores(movs, maximo);
}
#else
// Four lanes to a vector, two vectors: each operation is the one the pass
// arithmetic makes, on four lanes at once (the same rounding as one at a
// time; divisions whose result a lane does not take divide by 1). A lane
// that steps across a whole number after next, or whose pass moves nothing,
// has its pass made again alone by pasada::avanzar, from where it began.
void HacerMovimientosAparte(std::vector<MovimientoXY>& movs, int64_t maximo) {
  constexpr int kGrupos = 2, kCarriles = 4 * kGrupos;
  alignas(16) float posX[kCarriles], posY[kCarriles], destX[kCarriles], destY[kCarriles], distX[kCarriles],
      distY[kCarriles];
  alignas(16) float antesX[kCarriles], antesY[kCarriles], antesDistX[kCarriles], antesDistY[kCarriles];
  int64_t n[kCarriles];
  int64_t cual[kCarriles];
  size_t siguiente = 0;
  unsigned activos = 0;  // one bit a lane
  // A lane without a move stands on its target: its passes change nothing.
  auto llenarCarril = [&](int l) {
    while (siguiente < movs.size() && !movs[siguiente].aparte) ++siguiente;
    n[l] = 0;
    if (siguiente == movs.size()) {
      posX[l] = posY[l] = destX[l] = destY[l] = distX[l] = distY[l] = 0;
      cual[l] = -1;
      activos &= ~(1u << l);
      return;
    }
    const MovimientoXY& m = movs[siguiente];
    posX[l] = m.x0;
    posY[l] = m.y0;
    destX[l] = m.x1;
    destY[l] = m.y1;
    distX[l] = distY[l] = 0;  // both refreshed before they are read
    cual[l] = static_cast<int64_t>(siguiente++);
    activos |= 1u << l;
  };
  for (int l = 0; l < kCarriles; ++l) llenarCarril(l);

  __m128 px[kGrupos], py[kGrupos], dx[kGrupos], dy[kGrupos], sx[kGrupos], sy[kGrupos];
  auto leer = [&] {
    for (int g = 0; g < kGrupos; ++g) {
      px[g] = _mm_load_ps(posX + 4 * g);
      py[g] = _mm_load_ps(posY + 4 * g);
      dx[g] = _mm_load_ps(destX + 4 * g);
      dy[g] = _mm_load_ps(destY + 4 * g);
      sx[g] = _mm_load_ps(distX + 4 * g);
      sy[g] = _mm_load_ps(distY + 4 * g);
    }
  };
  auto escribir = [&] {
    for (int g = 0; g < kGrupos; ++g) {
      _mm_store_ps(posX + 4 * g, px[g]);
      _mm_store_ps(posY + 4 * g, py[g]);
      _mm_store_ps(distX + 4 * g, sx[g]);
      _mm_store_ps(distY + 4 * g, sy[g]);
    }
  };
  auto elegir = [](__m128 mascara, __m128 si, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mascara, si), _mm_andnot_ps(mascara, no));
  };
  leer();
  const __m128 sinSigno = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 uno = _mm_set1_ps(1.0f), dos = _mm_set1_ps(2.0f);
  int64_t hechas = 0;
  while (activos != 0 && hechas < maximo) {
    __m128 px0[kGrupos], py0[kGrupos], sx0[kGrupos], sy0[kGrupos];
    unsigned raros = 0, llegados = 0;
    for (int g = 0; g < kGrupos; ++g) {
      px0[g] = px[g];
      py0[g] = py[g];
      sx0[g] = sx[g];
      sy0[g] = sy[g];
      // The distances refreshed where the axis is off target.
      sx[g] = elegir(_mm_cmpneq_ps(dx[g], px[g]), _mm_and_ps(_mm_sub_ps(dx[g], px[g]), sinSigno), sx[g]);
      sy[g] = elegir(_mm_cmpneq_ps(dy[g], py[g]), _mm_and_ps(_mm_sub_ps(py[g], dy[g]), sinSigno), sy[g]);
      // The increments: the larger distance steps a unit, the other its share.
      const __m128 mayorX = _mm_cmpgt_ps(sx[g], sy[g]), mayorY = _mm_cmplt_ps(sx[g], sy[g]);
      const __m128 pasoY = elegir(mayorX, _mm_div_ps(sy[g], elegir(mayorX, sx[g], uno)), uno);
      const __m128 pasoX = elegir(mayorY, _mm_div_ps(sx[g], elegir(mayorY, sy[g], uno)), uno);
      // Each axis towards its target, never past it.
      __m128 raro = _mm_setzero_ps();
      auto acercar = [&](__m128 pos, __m128 destino, __m128 paso) {
        const __m128 debajo = _mm_cmplt_ps(pos, destino), encima = _mm_cmpgt_ps(pos, destino);
        const __m128 sube = _mm_add_ps(pos, paso);
        const __m128 tope = _mm_add_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(pos)), dos);
        raro = _mm_or_ps(raro, _mm_and_ps(debajo, _mm_cmpge_ps(sube, tope)));
        const __m128 baja = _mm_sub_ps(pos, paso);
        return elegir(debajo, _mm_min_ps(destino, sube), elegir(encima, _mm_max_ps(destino, baja), pos));
      };
      px[g] = acercar(px[g], dx[g], pasoX);
      py[g] = acercar(py[g], dy[g], pasoY);
      raro = _mm_or_ps(raro, _mm_and_ps(_mm_cmpeq_ps(px[g], px0[g]), _mm_cmpeq_ps(py[g], py0[g])));
      raros |= static_cast<unsigned>(_mm_movemask_ps(raro)) << (4 * g);
      const __m128 llegado = _mm_and_ps(_mm_cmpeq_ps(py[g], dy[g]), _mm_cmpeq_ps(px[g], dx[g]));
      llegados |= static_cast<unsigned>(_mm_movemask_ps(llegado)) << (4 * g);
    }
    for (int l = 0; l < kCarriles; ++l) ++n[l];
    hechas += __builtin_popcount(activos);
    raros &= activos;
    llegados &= activos;
    if (raros == 0 && llegados == 0) [[likely]]
      continue;
    escribir();
    if (raros != 0) {
      for (int g = 0; g < kGrupos; ++g) {
        _mm_store_ps(antesX + 4 * g, px0[g]);
        _mm_store_ps(antesY + 4 * g, py0[g]);
        _mm_store_ps(antesDistX + 4 * g, sx0[g]);
        _mm_store_ps(antesDistY + 4 * g, sy0[g]);
      }
      for (int l = 0; l < kCarriles; ++l) {
        if (!(raros & (1u << l))) continue;
        posX[l] = antesX[l];
        posY[l] = antesY[l];
        distX[l] = antesDistX[l];
        distY[l] = antesDistY[l];
        pasada::Numeros p{posX[l], posY[l], destX[l], destY[l], distX[l], distY[l], 0, 0};
        pasada::avanzar<false>(p);
        posX[l] = p.posX;
        posY[l] = p.posY;
        distX[l] = p.distX;
        distY[l] = p.distY;
        if (posX[l] == destX[l] && posY[l] == destY[l]) llegados |= 1u << l;
        else llegados &= ~(1u << l);
      }
    }
    for (int l = 0; l < kCarriles; ++l) {
      if (!(llegados & (1u << l))) continue;
      MovimientoXY& m = movs[static_cast<size_t>(cual[l])];
      m.hecho = true;
      m.pasadas = n[l];
      m.distX = distX[l];
      m.distY = distY[l];
      llenarCarril(l);
    }
    leer();
  }
}
#endif

namespace {

// A move's passes where the count no longer makes them: the larger distance
// rounded up, one pass at least; the positions at the target and the moved
// axes' distances as a last pass of at most a unit leaves them. Whole places
// whose passes are known at once stay exact.
int64_t pasadasEstimadas(EstadoMaquina& e) {
  if (const int64_t n = PasadasCerradas(e)) return n;
  const double dx = std::fabs(static_cast<double>(e.destinoX) - e.posX);
  const double dy = std::fabs(static_cast<double>(e.posY) - e.destinoY);
  if (e.destinoX != e.posX) e.distX = static_cast<float>(std::min(dx, 1.0));
  if (e.destinoY != e.posY) e.distY = static_cast<float>(std::min(dy, 1.0));
  e.posX = e.destinoX;
  e.posY = e.destinoY;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::max(dx, dy))));
}

struct Conteo {
  CuentasEnsayo cuentas;
  bool exacto = true;
  int64_t pasadasHechas = 0;  // passes made one by one
};

// The counts of ContarLineas, with at most `pasadasExactas` passes made one
// by one: past them, with `estimarResto`, the moves left are counted by
// pasadasEstimadas and the count is not exact; without it there is no count.
std::optional<Conteo> contar(const std::vector<std::string>& lineas, int16_t indiceInicio,
                             const EstadoMaquina& estadoInicial, const AjustesOperador& ajustes,
                             int64_t pasadasExactas, bool estimarResto) {
  if (lineas.size() > static_cast<size_t>(kLineasMaximas)) return std::nullopt;
  const int32_t n = static_cast<int32_t>(lineas.size());
  // A start from a chosen line first travels to where it begins: the
  // session's rule, left to the dry run.
  if (indiceInicio >= 0 && indiceInicio < n) return std::nullopt;
  EstadoMaquina e = estadoInicial;
  Conteo r;
  CuentasEnsayo& c = r.cuentas;
  int16_t escala = 0;
  try {
    escala = redondear16(numeroInicial(ajustes.textoEscala()));
    e.profundidad = redondear16(numeroInicial(ajustes.textoProfundidad()));
  } catch (const Falla&) {
    return std::nullopt;
  }
  // The strokes' half-steps, and what the ramp of Z adds to their waits.
  std::optional<EsperasRampa> rampaZ;
  if (const Rampa* perfil = ajustes.rampa(); perfil && perfil->conZ())
    rampaZ.emplace(perfil->deZ(), cuentaRetardo(ajustes.velocidadPerforacion()));
  auto sumarZ = [&](int64_t mediosPasos) {
    c.mediosPasosZ += mediosPasos;
    if (rampaZ) c.unidadesRampa += rampaZ->extra(mediosPasos);
  };
  // Trazar: the origin with the tool raised.
  float x = 0, y = 0;
  e.posZ = 0;
  // First the ticks and the tool strokes, line by line; each move ends on
  // its target, so where every move starts is known before its passes are
  // made.
  std::vector<MovimientoXY> movs;
  movs.reserve(lineas.size());
  int32_t indice = -1;
  for (;;) {
    ++c.ticks;
    static const std::string kVacia;
    const std::string& linea = indice < 0 ? kVacia : lineas[static_cast<size_t>(indice)];
    if (linea.size() > kLargoMaximoLinea) return std::nullopt;
    const bool fin = linea.size() >= 2 && linea[0] == 'S' && linea[1] == 'P';
    // The advance past the last line ends the run (after an "SP": Finalizado).
    if (indice + 1 >= n) break;
    ++indice;
    e.linea = linea;
    e.largoLinea = static_cast<int16_t>(linea.size());
    e.escala = escala;
    e.comando.assign(linea, 0, 2);
    e.comando.resize(2, ' ');
    try {
      LeerDestino(e);
    } catch (const Falla&) {
      // A skipped line: the run goes on, unless an "SP" switched the clock off.
      if (fin) break;
      continue;
    }
    if (e.comando == "PU") {
      if (e.posZ > 0) sumarZ(e.posZ);
      e.posZ = 0;
      e.plumaAbajo = 0;
    } else if (e.comando == "PD") {
      if (e.posZ < e.profundidad) {
        sumarZ(e.profundidad - e.posZ);
        e.posZ = e.profundidad;
      }
      e.plumaAbajo = -1;
    }
    // A target below 0 takes an axis below 0: the move fails.
    if (!(e.destinoX >= 0 && e.destinoY >= 0)) return std::nullopt;
    MovimientoXY m{x, y, e.destinoX, e.destinoY};
    // Between whole places the passes are known at once (pasadasEnteras).
    const bool entera = entero(m.x0) && entero(m.y0) && entero(m.x1) && entero(m.y1);
    m.aparte = m.x1 != m.x0 && m.y1 != m.y0 && acotada(m.x0) && acotada(m.y0) && acotada(m.x1) &&
               acotada(m.y1) && !entera;
    movs.push_back(m);
    x = e.destinoX;
    y = e.destinoY;
  }

  HacerMovimientosAparte(movs, pasadasExactas);

  // Then the passes, move after move, with the distances each leaves, and
  // what the ramp adds to each move's waits.
  std::optional<EsperasRampa> rampa;
  if (const Rampa* perfil = ajustes.rampa())
    rampa.emplace(*perfil, cuentaRetardo(ajustes.velocidadDesplazamiento()));
  auto sumarXY = [&](int64_t pasadas) {
    c.pasadasXY += pasadas;
    if (rampa) c.unidadesRampa += rampa->extra(pasadas);
  };
  bool estimando = false;
  // The last move counted at once whose distances only stepping tells (-1:
  // the record's are exact). The moves after it were counted at once too, and
  // read of its distances no more than their bound.
  int64_t sinDistancias = -1;
  // Makes that move's passes, for the distances it leaves, and the moves
  // after it up to `hasta` again at once; false past the budget.
  auto distanciasExactas = [&](size_t hasta) {
    const MovimientoXY& d = movs[static_cast<size_t>(sinDistancias)];
    EstadoMaquina t = e;
    t.posX = d.x0;
    t.posY = d.y0;
    t.destinoX = d.x1;
    t.destinoY = d.y1;
    const auto hechas = pasadasAcotadas(t, pasadasExactas - r.pasadasHechas);
    if (!hechas) return false;
    r.pasadasHechas += *hechas;
    for (size_t k = static_cast<size_t>(sinDistancias) + 1; k < hasta; ++k) {
      t.posX = movs[k].x0;
      t.posY = movs[k].y0;
      t.destinoX = movs[k].x1;
      t.destinoY = movs[k].y1;
      PasadasCerradas(t);
    }
    e.distX = t.distX;
    e.distY = t.distY;
    sinDistancias = -1;
    return true;
  };
  for (size_t i = 0; i < movs.size(); ++i) {
    const MovimientoXY& m = movs[i];
    e.posX = m.x0;
    e.posY = m.y0;
    e.destinoX = m.x1;
    e.destinoY = m.y1;
    if (!estimando && m.aparte) {
      if (m.hecho && m.pasadas <= pasadasExactas - r.pasadasHechas) {
        r.pasadasHechas += m.pasadas;
        sumarXY(m.pasadas);
        e.distX = m.distX;
        e.distY = m.distY;
        sinDistancias = -1;
        continue;
      }
      estimando = true;
    }
    if (!estimando) {
      bool exactas = true;
      if (const int64_t xy = PasadasCerradas(e, &exactas)) {
        sumarXY(xy);
        if (!exactas) sinDistancias = static_cast<int64_t>(i);
        continue;
      }
      // A move stepped from a place where an axis is on target reads that
      // axis's kept distance.
      if (sinDistancias >= 0 && (m.x0 == m.x1 || m.y0 == m.y1) && !distanciasExactas(i)) estimando = true;
    }
    if (!estimando) {
      const float distX = e.distX, distY = e.distY, pasoX = e.pasoX, pasoY = e.pasoY;
      const int64_t resto = pasadasExactas - r.pasadasHechas;
      std::optional<int64_t> xy;
      try {
        xy = movimientoAcotado(e) ? pasadasAcotadas(e, resto) : ContarPasadasXY(e, resto);
      } catch (const Falla&) {
        return std::nullopt;
      }
      if (xy) {
        r.pasadasHechas += *xy;
        sumarXY(*xy);
        sinDistancias = -1;
        continue;
      }
      e.posX = m.x0;
      e.posY = m.y0;
      e.distX = distX;
      e.distY = distY;
      e.pasoX = pasoX;
      e.pasoY = pasoY;
      estimando = true;
    }
    if (!estimarResto || !movimientoAcotado(e)) return std::nullopt;
    r.exacto = false;
    sumarXY(pasadasEstimadas(e));
  }
  return r;
}

}  // namespace

std::optional<CuentasEnsayo> ContarLineas(const std::vector<std::string>& lineas, int16_t indiceInicio,
                                          const EstadoMaquina& estadoInicial, const AjustesOperador& ajustes,
                                          int64_t pasosMaximos) {
  const auto r = contar(lineas, indiceInicio, estadoInicial, ajustes, pasosMaximos, false);
  if (!r || r->cuentas.pasadasXY > pasosMaximos - r->cuentas.mediosPasosZ) return std::nullopt;
  return r->cuentas;
}

CuentasEnsayo CuentasMaquina(const std::vector<std::string>& lineas, int16_t indiceInicio,
                             const EstadoMaquina& estado, const AjustesOperador& ajustes, bool* completo) {
  if (completo) *completo = true;
  if (const auto c = ContarLineas(lineas, indiceInicio, estado, ajustes)) return *c;
  const ResultadoEnsayo r = Ensayar(lineas, indiceInicio, estado, ajustes);
  if (completo) *completo = r.fin != FinEnsayo::Incompleto;
  return r.total;
}

EstimacionCuentas EstimarCuentas(const std::vector<std::string>& lineas, const EstadoMaquina& estado,
                                 const AjustesOperador& ajustes, int64_t pasadasExactas) {
  EstimacionCuentas r;
  if (const auto c = contar(lineas, -1, estado, ajustes, std::max<int64_t>(0, pasadasExactas), true)) {
    r.cuentas = c->cuentas;
    r.exacta = c->exacto;
    r.pasadasHechas = c->pasadasHechas;
    return r;
  }
  const ResultadoEnsayo e = Ensayar(lineas, -1, estado, ajustes);
  r.cuentas = e.total;
  r.exacta = e.fin != FinEnsayo::Incompleto;
  r.pasadasHechas = e.total.pasadasXY + e.total.mediosPasosZ;
  r.porEnsayo = true;
  return r;
}

}  // namespace velmora
