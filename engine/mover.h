// Move execution: one program line's tool stroke and XY interpolation.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "aritmetica.h"
#include "maquina.h"

namespace velmora {

// Carries out estado.comando towards (destinoX, destinoY). Called by the tick
// with the run clock off; switches it on as its last step. Any failure ends
// the move at once with the clock still off and reaches the caller.
void Mover(Maquina& m);

namespace pasada {

// The pass arithmetic below, with or without the checks of its results.
// Unchecked, the very same operations run in the same order; only a caller
// that has made sure no result can fail may use it: positions and targets
// within [0, kLimite] and kept distances finite and not negative. There every
// difference is finite, every ratio divides the smaller distance by the
// larger (a result within [0, 1], never 0 / 0), every position stays within
// [0, kLimite] and every whole part fits 32 bits.
inline constexpr float kLimite = 16777216.0f;  // 2^24
inline constexpr int32_t kUltimaEntera = 16777215;  // 2^24 - 1

template <bool kComprobar>
inline float guardarSi(float valor, const char* donde) {
  if constexpr (kComprobar) return guardar(valor, donde);
  else return valor;
}

template <bool kComprobar>
inline int32_t parteEnteraSi(float x) {
  if constexpr (kComprobar) {
    return parteEntera(x);
  } else {
    const int32_t t = static_cast<int32_t>(x);
    return static_cast<float>(t) > x ? t - 1 : t;
  }
}

// Moves one axis by its increment (at most one unit) towards its target,
// never past it.
template <bool kComprobar>
inline void acercar(float& pos, float destino, float paso, const char* donde) {
  if (pos < destino) {
    float nueva = guardarSi<kComprobar>(pos + paso, donde);
    // A position just below a whole number plus one unit can round up onto
    // the whole number after next: its phase would move two half-steps in one
    // pass and the motor would lose one. The step then stops one float short.
    // (Going down, the sum never rounds below the whole number it is above.)
    // Just below 2^24 the whole number after next has no float of its own:
    // rounded onto 2^24 it would hold a step there back for ever, and no
    // step from there can reach it anyway.
    const int32_t entera = parteEnteraSi<kComprobar>(pos);
    const float tope = static_cast<float>(entera) + 2.0f;
    if (nueva >= tope && entera < kUltimaEntera) [[unlikely]]
      nueva = std::nextafter(tope, pos);
    pos = nueva > destino ? destino : nueva;
  } else if (pos > destino) {
    const float nueva = guardarSi<kComprobar>(pos - paso, donde);
    pos = nueva < destino ? destino : nueva;
  }
}

// The numbers one XY pass reads and writes, as the record names them: a
// copy of them in registers steps as the record would.
struct Numeros {
  float posX, posY, destinoX, destinoY, distX, distY, pasoX, pasoY;
};

// One XY pass over the move's numbers: the record itself, or a Numeros.
template <bool kComprobar, class ConNumeros>
inline void avanzar(ConNumeros& r) {
  if (r.destinoX != r.posX) r.distX = guardarSi<kComprobar>(std::fabs(r.destinoX - r.posX), "distX");
  if (r.destinoY != r.posY) r.distY = guardarSi<kComprobar>(std::fabs(r.posY - r.destinoY), "distY");
  if (r.distX > r.distY) {
    r.pasoX = 1;
    r.pasoY = guardarSi<kComprobar>(r.distY / r.distX, "pasoY");
  } else if (r.distX < r.distY) {
    r.pasoY = 1;
    r.pasoX = guardarSi<kComprobar>(r.distX / r.distY, "pasoX");
  } else {
    r.pasoX = 1;
    r.pasoY = 1;
  }
  const float inicioX = r.posX;
  const float inicioY = r.posY;
  acercar<kComprobar>(r.posX, r.destinoX, r.pasoX, "posX");
  acercar<kComprobar>(r.posY, r.destinoY, r.pasoY, "posY");
  // A step too small to change a single-precision position would repeat
  // for ever: the pass then moves every axis still off target by one
  // whole unit (never past it). A jump straight to the target would hand
  // the motor a pattern several half-steps away, which it cannot follow;
  // below 2^24 a unit always changes the position, so the move still ends.
  if (r.posX == inicioX && r.posY == inicioY) [[unlikely]] {
    acercar<kComprobar>(r.posX, r.destinoX, 1.0f, "posX");
    acercar<kComprobar>(r.posY, r.destinoY, 1.0f, "posY");
  }
}

inline bool acotadaSi(float v) { return v >= 0 && v <= kLimite; }
// Whether a value already within [0, kLimite] is a whole number.
inline bool enteraSi(float v) { return static_cast<float>(static_cast<int32_t>(v)) == v; }

// Whole places where the passes are known at once, without making them. The
// condition: position and target whole numbers within [0, 2^24], and
//  - neither axis off target: one pass;
//  - one axis off target and the still axis's kept distance at most 1: as
//    many passes as the moving axis's distance. The moving axis's distance, a
//    whole number of at least 1 until its last pass, is never below the kept
//    one, so it steps one unit a pass;
//  - both axes off target: as many passes as the larger distance. Both are
//    refreshed in the first pass; the larger (the major axis) steps one unit a
//    pass and stays whole, the other steps its share, and its distance never
//    passes the major's: the share rounds to within half a unit in the last
//    place of the minor position, and a whole-number margin of at least one
//    such unit stays between the two distances (equal distances then step
//    both a unit, together). In the last pass the major's distance is 1, the
//    share is the minor's remaining distance itself, and the minor lands on
//    its target (its difference from a whole target within one unit is
//    exact). The stepped count is this rule's oracle in the tests.
// The last pass leaves the moved axes' distances at most 1: the major's 1,
// the minor's its last share, which only stepping tells exactly; `exactas`
// (when given) says whether the record's distances are the ones the move
// leaves. 0 where the passes must be made; the record is then as it was.
template <class ConNumeros>
inline int64_t cerradas(ConNumeros& e, bool* exactas = nullptr) {
  if (exactas) *exactas = true;
  if (!(acotadaSi(e.posX) && acotadaSi(e.posY) && acotadaSi(e.destinoX) && acotadaSi(e.destinoY))) return 0;
  if (!(enteraSi(e.posX) && enteraSi(e.posY) && enteraSi(e.destinoX) && enteraSi(e.destinoY)))
    return 0;
  const bool xFuera = e.destinoX != e.posX, yFuera = e.destinoY != e.posY;
  const float dx = std::fabs(e.destinoX - e.posX), dy = std::fabs(e.posY - e.destinoY);
  int64_t n = 0;
  if (!xFuera && !yFuera) {
    n = 1;
  } else if (xFuera && !yFuera && e.distY <= 1) {
    n = static_cast<int64_t>(dx);
    e.distX = 1;
  } else if (!xFuera && yFuera && e.distX <= 1) {
    n = static_cast<int64_t>(dy);
    e.distY = 1;
  } else if (xFuera && yFuera) {
    n = static_cast<int64_t>(std::max(dx, dy));
    // Exact for equal distances; else the minor's last share stands for
    // itself by the bound it keeps.
    e.distX = e.distY = 1;
    if (exactas) *exactas = dx == dy;
  }
  if (n > 0) {
    // The increments of the last pass, which nothing reads before the next
    // pass writes them again, as the move leaves them.
    e.pasoX = e.pasoY = 1;
    if (e.distX > e.distY) e.pasoY = e.distY / e.distX;
    else if (e.distX < e.distY) e.pasoX = e.distX / e.distY;
    e.posX = e.destinoX;
    e.posY = e.destinoY;
  }
  return n;
}

}  // namespace pasada

// The arithmetic of one XY pass of a move: the distances refreshed, the
// increments, the positions moved; no byte, point or wait. Mover runs it in
// every pass, and the count of machine time from the lines steps with it, so
// that both take the same passes.
void AvanzarPasadaXY(EstadoMaquina& e);

// The passes of the XY loop from the record's position to its target, made
// with AvanzarPasadaXY alone; empty past `maximo`. The caller makes sure no
// axis goes below 0 (a move would fail there).
std::optional<int64_t> ContarPasadasXY(EstadoMaquina& e, int64_t maximo);

// The passes of the XY loop from the record's position to its target where a
// closed form gives them exactly, the record then as the move leaves it:
// position and target whole numbers within [0, 2^24], and both axes off
// target (the larger distance), or one (its distance) with the still axis's
// kept distance at most 1, or neither (one pass). `exactas`, when given, says
// whether the distances left are exact: after two unequal distances the
// minor axis's is only known to be within (0, 1]. 0 elsewhere, the record
// untouched: those moves are stepped.
int64_t PasadasCerradas(EstadoMaquina& e, bool* exactas = nullptr);

// The passes the XY loop will make from the record as it stands: by the
// closed form, else made on a copy; -1 where the move would fail first.
int64_t PasadasPrevistas(const EstadoMaquina& e);

}  // namespace velmora
