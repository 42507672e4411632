// Shared pieces of the importer's tests: drawn segments as a multiset (a
// stroke drawn twice counts twice), random drawings, a refusal's text, the
// readers' fixtures, runs rounded for comparison, a drawing's warnings and
// notes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "import/colocacion.h"

namespace velmora::prueba {

// The text of the refusal that `f` ends in; "" when it ends without one.
inline std::string textoDeRechazo(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorImportacion& e) {
    return e.what();
  }
  return "";
}

#ifdef VELMORA_PRUEBAS_IMPORTAR
// The bytes of one of the readers' fixture files (import/pruebas/).
inline std::string archivoDePrueba(const char* nombre) {
  std::string ruta = VELMORA_PRUEBAS_IMPORTAR;
  ruta += '/';
  ruta += nombre;
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
#endif

// A run's points rounded to the micrometre, so that runs compare exactly.
using Puntos = std::vector<std::pair<double, double>>;
inline Puntos puntos(const TrazoMm& t) {
  Puntos r;
  for (const PuntoMm& p : t) r.emplace_back(std::round(p.x * 1000) / 1000, std::round(p.y * 1000) / 1000);
  return r;
}
// Every run of a drawing, group after group, rounded alike.
inline std::vector<Puntos> puntosDeCadaTrazo(const DibujoMm& d) {
  std::vector<Puntos> r;
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos) r.push_back(puntos(t));
  return r;
}

// Whether one of the drawing's warnings, or one of its notes, holds `texto`.
inline bool avisa(const DibujoMm& d, const std::string& texto) {
  return std::any_of(d.avisos.begin(), d.avisos.end(),
                     [&](const std::string& a) { return a.find(texto) != std::string::npos; });
}
inline bool anota(const DibujoMm& d, const std::string& texto) {
  return std::any_of(d.notas.begin(), d.notas.end(),
                     [&](const std::string& a) { return a.find(texto) != std::string::npos; });
}

// A drawn segment with its ends in a fixed order; a plunge is a segment from
// a point to itself.
using Segmento = std::tuple<int64_t, int64_t, int64_t, int64_t>;

inline Segmento segmento(PuntoU a, PuntoU b) {
  if (std::tie(b.x, b.y) < std::tie(a.x, a.y)) std::swap(a, b);
  return {a.x, a.y, b.x, b.y};
}

// A run whose points are all one place draws a dot there, as a plunge does.
inline std::multiset<Segmento> segmentos(const DibujoU& d) {
  std::multiset<Segmento> r;
  for (const auto& g : d.grupos)
    for (const auto& t : g.trazos) {
      if (!t.empty() && std::all_of(t.begin(), t.end(), [&](PuntoU p) { return p == t[0]; }))
        r.insert(segmento(t[0], t[0]));
      for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i - 1] == t[i])) r.insert(segmento(t[i - 1], t[i]));
    }
  return r;
}

// What a program's lines draw, followed as the machine follows them:
// "PD" from where the machine stands, "PU" a pen-up move; a "PD" to where it
// stands is a plunge.
inline std::multiset<Segmento> segmentosPrograma(const std::string& texto) {
  std::multiset<Segmento> r;
  std::istringstream in(texto);
  std::string l;
  PuntoU aqui{0, 0};
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() < 4) continue;
    long long x = 0, y = 0;
    if (std::sscanf(l.c_str() + 2, "%lld,%lld", &x, &y) != 2) continue;
    const PuntoU p{x, y};
    if (l.compare(0, 2, "PD") == 0) r.insert(segmento(aqui, p));
    aqui = p;
  }
  return r;
}

// 200,000 short strokes of HPGL spread over 40,000 units a side, always the
// same: a drawing whose best ordering takes long, for the stops asked
// during a conversion.
inline std::string hpglLargo() {
  std::string hpgl = "IN;";
  uint32_t x = 2463534242u;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const uint32_t px = x % 40000, py = (x >> 16) % 40000;
    hpgl += "PU" + std::to_string(px) + "," + std::to_string(py) + ";PD" + std::to_string(px + 30) + "," +
            std::to_string(py + 17) + ";";
  }
  return hpgl;
}

// SVG files whose regions, font lists or markers once cost the square of
// their size or more: 10,000 circles in one clip path, a mask of 10,000
// rectangles, one text with 200,000 font families, a class of 40,000
// families used by 200 texts, markers nested eight deep (10^8 copies), and
// a clip of 10,000 page-wide slivers that cuts 10,000 lines into 10^8
// pieces.
struct SvgAmplificador {
  const char* nombre;
  std::string archivo;
  std::string bytes;
};
inline std::vector<SvgAmplificador> svgAmplificadores() {
  std::string circulos, rectangulos, lineas, familias, clase, textos, marcadores, astillas, verticales;
  for (int i = 0; i < 10000; ++i) {
    const std::string x = std::to_string(i % 100), y = std::to_string(i / 100);
    circulos += "<circle cx=\"" + x + ".5\" cy=\"" + y + ".5\" r=\"0.45\"/>";
    rectangulos += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"0.7\" height=\"0.7\" fill=\"white\"/>";
  }
  for (int i = 0; i < 10000; ++i) {
    const std::string y = std::to_string(i / 100.0);
    astillas += "<path d=\"M0," + y + " L100," + y + "5 L100," + y + "7 Z\"/>";
    verticales += "<path d=\"M" + std::to_string(i / 100.0) + ",0 V100\"/>";
  }
  for (int y = 0; y < 100; y += 3) lineas += "<path d=\"M0," + std::to_string(y) + ".2 H100\"/>";
  for (int i = 0; i < 200000; ++i) familias += "F" + std::to_string(i) + ",";
  for (int i = 0; i < 40000; ++i) clase += "G" + std::to_string(i) + ",";
  for (int i = 0; i < 200; ++i) textos += "<text class=\"t\" x=\"5\" y=\"" + std::to_string(i % 95 + 3) + "\">T</text>";
  for (int k = 0; k < 8; ++k) {
    const std::string siguiente = "url(#m" + std::to_string(k + 1) + ")";
    marcadores += "<marker id=\"m" + std::to_string(k) +
                  "\"><polyline points=\"0,0 1,1 2,0 3,1 4,0 5,1 6,0 7,1 8,0 9,1\"" +
                  (k < 7 ? " marker-mid=\"" + siguiente + "\"" : std::string()) + "/></marker>";
  }
  auto svg = [](const std::string& cuerpo) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">" +
           cuerpo + "</svg>";
  };
  return {
      {"10,000 circles in one clip path", "c.svg",
       svg("<clipPath id=\"c\">" + circulos + "</clipPath><g clip-path=\"url(#c)\">" + lineas + "</g>")},
      {"a mask of 10,000 rectangles", "m.svg", svg("<mask id=\"m\">" + rectangulos + "</mask><g mask=\"url(#m)\">" + lineas + "</g>")},
      {"one text with 200,000 font families", "f.svg",
       svg("<text x=\"5\" y=\"50\" font-family=\"" + familias + "sans-serif\">Hola</text>")},
      {"a class of 40,000 families used by 200 texts", "t.svg",
       svg("<style>.t{font-family:" + clase + "serif}</style>" + textos)},
      {"10,000 page-wide slivers clipping 10,000 lines", "a.svg",
       svg("<clipPath id=\"a\">" + astillas + "</clipPath><g clip-path=\"url(#a)\">" + verticales + "</g>")},
      {"markers nested eight deep", "k.svg",
       svg("<defs>" + marcadores + "</defs><polyline points=\"10,10 20,20 30,10\" marker-mid=\"url(#m0)\"/>")},
  };
}

// Random strokes: short polylines, some sharing ends, some closed, a few
// with repeated points and some plunges.
inline DibujoU trazosAzar(unsigned semilla, int cuantos, int64_t lado, int largo) {
  std::mt19937 g(semilla);
  std::uniform_int_distribution<int64_t> pos(0, lado), paso(-largo, largo);
  DibujoU d;
  d.grupos.push_back({"", false, {}});
  auto& ts = d.grupos[0].trazos;
  for (int i = 0; i < cuantos; ++i) {
    TrazoU t;
    if (i > 0 && g() % 5 == 0) t.push_back(ts[g() % ts.size()].back());  // continues another
    else t.push_back({pos(g), pos(g)});
    const int n = static_cast<int>(g() % 4);
    for (int k = 0; k < n; ++k) {
      PuntoU p{std::clamp<int64_t>(t.back().x + paso(g), 0, lado),
               std::clamp<int64_t>(t.back().y + paso(g), 0, lado)};
      t.push_back(p);
      if (g() % 7 == 0) t.push_back(p);  // a zero-length segment
    }
    if (t.size() > 2 && g() % 6 == 0) t.push_back(t.front());
    ts.push_back(std::move(t));
  }
  return d;
}

}  // namespace velmora::prueba
