// Machine time for the operator, one rule for the window's every text:
// tenths of a second below a minute, then minutes and seconds, then hours
// and minutes ("12.3 s", "2 min 03 s", "1 h 05 min"). Not a number is 0.
#pragma once

#include <QString>
#include <cmath>

namespace velmora {

inline QString textoTiempo(double s) {
  if (!(s >= 0)) s = 0;
  if (s < 60) return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
  const auto total = static_cast<long long>(std::llround(s));
  if (total < 3600)
    return QStringLiteral("%1 min %2 s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1 h %2 min").arg(total / 3600).arg(total / 60 % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace velmora
