// The machine profile: what one machine is (its units per mm, its work area,
// its port and pacing, the sliders' start values), kept in one INI file that
// every program reads at start. Every key is optional; the command line and
// the environment override what it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rampa.h"

namespace velmora {

// The default X and Y half-steps per mm, when the profile names none.
inline constexpr double kUnidadesPorMmPorDefecto = 40;

// The bounds of unidades_por_mm and unidades_por_mm_y.
inline constexpr double kUnidadesPorMmMinimas = 1;
inline constexpr double kUnidadesPorMmMaximas = 1000;

// The side of the calibration square, when the area leaves room for it (mm).
inline constexpr double kLadoCalibracionMm = 100;

struct PerfilMaquina {
  std::string ruta;  // the file read; "" when no profile was used
  std::optional<double> unidadesPorMm;       // X half-steps per mm (Y too unless unidadesPorMmY)
  std::optional<double> unidadesPorMmY;      // Y half-steps per mm, when Y differs
  std::optional<double> mediosPasosZPorMm;   // Z half-steps per mm, to show the depth in mm
  std::optional<double> anchoMm, altoMm;     // area_mm: the work area from the origin (mm)
  std::optional<std::string> puerto;         // the port backend's name
  std::optional<double> unidadUs;            // pacing_us: microseconds per pacing unit
  std::optional<int16_t> velocidadPerforacion;     // tool speed slider's start value, 1..15
  std::optional<int16_t> velocidadDesplazamiento;  // travel speed slider's start value, 1..15
  std::optional<bool> prioridadTiempoReal;  // the window's motion thread at SCHED_FIFO
  std::optional<double> arranqueMediosPasosS;      // half-steps/s the motors start and stop at from rest
  std::optional<double> aceleracionMediosPasosS2;  // half-steps/s^2 of the ramp
  std::optional<double> arranqueZMediosPasosS;     // the same for the tool (Z) motor
  std::optional<double> aceleracionZMediosPasosS2;
  bool rampa = false;  // rampa = si: every XY move ramps, and with the Z figures and
                       // medios_pasos_z_por_mm every stroke
  // [brocas] diametros_mm: the drills the operator owns (mm, ascending,
  // without repeats); none without the section.
  std::optional<std::vector<double>> brocasMm;

  bool usado() const { return !ruta.empty(); }
  double unidadesPorMmX() const { return unidadesPorMm.value_or(kUnidadesPorMmPorDefecto); }
  double unidadesPorMmEnY() const { return unidadesPorMmY.value_or(unidadesPorMmX()); }
  bool tieneArea() const { return anchoMm.has_value(); }
  // The ramp the moves follow at the given pacing unit, when rampa = si.
  std::optional<Rampa> rampaMovimiento(double unidad) const;
  // The work area in machine units (whole half-steps, rounded down); 0 x 0
  // without an area. Never beyond 2^24 units: the reader refuses that.
  int64_t anchoUnidades() const;
  int64_t altoUnidades() const;
};

// Where the profile is looked for: VELMORA_MAQUINA when set, else
// $XDG_CONFIG_HOME/velmora/maquina.ini (an absolute XDG_CONFIG_HOME only),
// else ~/.config/velmora/maquina.ini; "" when none of them can be formed.
// `nombrado` tells whether VELMORA_MAQUINA named it.
std::string rutaPerfil(bool* nombrado = nullptr);

// Reads a profile's text: lines ended by LF, CR LF or CR, a UTF-8 BOM
// before the first, at most 64 KB. False with `error` naming the file, the
// line and what is wrong ("maquina.ini, línea 3: ...", control bytes
// escaped); `p` is then left untouched, so a bad profile is never
// half-applied.
bool leerPerfilTexto(std::string_view texto, const std::string& ruta, PerfilMaquina& p,
                     std::string& error);

// Reads the profile from rutaPerfil(). A default file that does not exist
// means no profile (true, `p.ruta` empty); a file named by VELMORA_MAQUINA
// must exist. False with `error` on a file that cannot be read or is bad.
bool cargarPerfil(PerfilMaquina& p, std::string& error);

// "Perfil de máquina: RUTA" or "Perfil de máquina: ninguno", for summaries.
std::string textoPerfil(const PerfilMaquina& p);

// The calibration square's side (mm): kLadoCalibracionMm, or the largest
// whole mm that fits the profile's area when that is smaller; 0 when the
// area leaves no whole mm.
double ladoCalibracionMm(const PerfilMaquina& p);

// The program of the calibration square: from the origin, the tool down
// along X, then Y, back along X and down Y to the origin, at the profile's
// units per mm; CR LF ended, as a program file.
std::string programaCalibracion(const PerfilMaquina& p);

// The new units per mm from the square's sides as measured on the machine
// (mm along X and along Y), written into the profile's file (created when
// there is none) in place of the old keys, every other line and comment kept;
// the file is replaced whole or not at all. `informe` receives the operator's
// lines on what changed. Returns the exit status: 0, 2 for a measure that
// cannot be the square's (more than twice or half the side), 6 when the file cannot be
// written; `error` says why.
int calibrarPerfil(const PerfilMaquina& p, double medidoX, double medidoY, std::string& informe,
                   std::string& error);

}  // namespace velmora
