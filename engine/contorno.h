// The frame trace: before a job cuts, the tool goes round the rectangle of
// the program's tool-down points with the tool up, so the sheet or board can
// be placed under it.
#pragma once

#include <optional>
#include <string>

#include "engine/maquina.h"

namespace velmora {

// The rectangle of what a program draws, in plotter units from the origin.
struct Contorno {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The rectangle of every tool-down position a start would reach with the
// list as it stands (a dry run at the settings' scale and depth), from the
// list's current line; none when nothing is drawn or the run cannot be
// known.
std::optional<Contorno> contornoDelPrograma(const ListaPrograma& lista, const AjustesOperador& ajustes);

// Why the rectangle (where it will be traced) leaves the area of `ancho` x
// `alto` units from 0, 0, or goes below 0; "" when it can be traced.
std::string contornoFueraDelArea(const Contorno& c, const std::optional<std::pair<double, double>>& area);

// The trace on `m`, from where the tool stands, which a start from here
// takes as the origin: the tool raised, then at travel speed to the
// rectangle's four corners (from there) in turn and back to the start. Nothing is drawn. The move routine's record is put back as it was
// (the tool now up), so the run that follows writes the bytes it would have
// written without the trace; also when a move fails or is stopped, whose
// failure then goes on up.
void RecorrerContorno(Maquina& m, const Contorno& c);

}  // namespace velmora
