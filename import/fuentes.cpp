// Outline fonts: fontconfig chooses, HarfBuzz shapes, FreeType gives the
// outlines, unscaled and unhinted, in font units.
#include "import/fuentes.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace velmora {

class FuenteContorno {
 public:
  FuenteContorno(const std::string& archivo, int indice, std::string familia) : familia_(std::move(familia)) {
    if (FT_New_Face(biblioteca(), archivo.c_str(), indice, &cara_) != 0)
      throw ErrorImportacion("la fuente \"" + familia_ + "\" no se puede abrir");
    // HarfBuzz reads the same file with its own OpenType functions; its
    // positions come in font units, as the outlines.
    hb_blob_t* blob = hb_blob_create_from_file(archivo.c_str());
    hb_face_t* cara = hb_face_create(blob, static_cast<unsigned>(indice));
    hb_ = hb_font_create(cara);
    hb_font_set_scale(hb_, static_cast<int>(cara_->units_per_EM), static_cast<int>(cara_->units_per_EM));
    hb_face_destroy(cara);
    hb_blob_destroy(blob);
  }
  ~FuenteContorno() {
    hb_font_destroy(hb_);
    FT_Done_Face(cara_);
  }
  FuenteContorno(const FuenteContorno&) = delete;
  FuenteContorno& operator=(const FuenteContorno&) = delete;

  LineaContorno trazar(std::string_view texto, double tolEm, ContadorPuntos& contador) const;

 private:
  static FT_Library biblioteca() {
    static FT_Library b = [] {
      FT_Library l = nullptr;
      if (FT_Init_FreeType(&l) != 0) throw ErrorImportacion("FreeType no se inicia");
      return l;
    }();
    return b;
  }

  std::string familia_;
  FT_Face cara_ = nullptr;
  hb_font_t* hb_ = nullptr;
  mutable std::mutex usar_;  // FreeType faces and HarfBuzz fonts are used by one thread at a time
};

namespace {

// Flattening an outline in font units.
struct Contornos {
  std::vector<std::vector<PuntoMm>> anillos;
  double tol;  // font units
  ContadorPuntos* contador;
  PuntoMm actual;

  void punto(PuntoMm p) {
    contador->sumar(1);
    anillos.back().push_back(p);
    actual = p;
  }
  // A Bézier of degree 2 or 3: n steps keep the chord error below max|B''| / (8 n²).
  void curva(const PuntoMm* p, int grado) {
    double dd = 0;
    for (int k = 0; k + 2 <= grado; ++k)
      dd = std::max(dd, std::hypot(p[k].x - 2 * p[k + 1].x + p[k + 2].x, p[k].y - 2 * p[k + 1].y + p[k + 2].y));
    dd *= grado * (grado - 1);
    const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(dd / (8 * tol)))), 1, 1000);
    for (int k = 1; k <= n; ++k) {
      const double u = static_cast<double>(k) / n, v = 1 - u;
      if (grado == 2)
        punto({v * v * p[0].x + 2 * v * u * p[1].x + u * u * p[2].x, v * v * p[0].y + 2 * v * u * p[1].y + u * u * p[2].y});
      else
        punto({v * v * v * p[0].x + 3 * v * v * u * p[1].x + 3 * v * u * u * p[2].x + u * u * u * p[3].x,
               v * v * v * p[0].y + 3 * v * v * u * p[1].y + 3 * v * u * u * p[2].y + u * u * u * p[3].y});
    }
  }
};

PuntoMm pt(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }
Contornos& de(void* u) { return *static_cast<Contornos*>(u); }

int mover(const FT_Vector* a, void* u) {
  de(u).anillos.emplace_back();
  de(u).punto(pt(a));
  return 0;
}
int linea(const FT_Vector* a, void* u) {
  de(u).punto(pt(a));
  return 0;
}
int conica(const FT_Vector* c, const FT_Vector* a, void* u) {
  const PuntoMm p[3] = {de(u).actual, pt(c), pt(a)};
  de(u).curva(p, 2);
  return 0;
}
int cubica(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* a, void* u) {
  const PuntoMm p[4] = {de(u).actual, pt(c1), pt(c2), pt(a)};
  de(u).curva(p, 3);
  return 0;
}

}  // namespace

LineaContorno FuenteContorno::trazar(std::string_view texto, double tolEm, ContadorPuntos& contador) const {
  std::lock_guard<std::mutex> l(usar_);
  LineaContorno r;
  r.familia = familia_;
  hb_buffer_t* b = hb_buffer_create();
  hb_buffer_add_utf8(b, texto.data(), static_cast<int>(texto.size()), 0, static_cast<int>(texto.size()));
  hb_buffer_guess_segment_properties(b);
  hb_shape(hb_, b, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
  const double em = cara_->units_per_EM > 0 ? cara_->units_per_EM : 1000;
  FT_Outline_Funcs funcs{mover, linea, conica, cubica, 0, 0};
  double x = 0, y = 0;
  for (unsigned i = 0; i < n; ++i) {
    GlifoContorno g;
    g.x = x / em;
    g.avance = pos[i].x_advance / em;
    g.espacio = info[i].cluster < texto.size() && texto[info[i].cluster] == ' ';
    if (info[i].codepoint == 0) ++r.sinGlifo;
    if (info[i].codepoint != 0 && FT_Load_Glyph(cara_, info[i].codepoint, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        cara_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      Contornos c{{}, tolEm * em, &contador, {}};
      FT_Outline_Decompose(&cara_->glyph->outline, &funcs, &c);
      const double ox = x + pos[i].x_offset, oy = y + pos[i].y_offset;
      for (auto& anillo : c.anillos) {
        if (anillo.size() < 2) continue;
        if (anillo.front().x != anillo.back().x || anillo.front().y != anillo.back().y) anillo.push_back(anillo.front());
        for (PuntoMm& p : anillo) p = {(p.x + ox) / em - g.x, -(p.y + oy) / em};
        g.contornos.push_back(std::move(anillo));
      }
    }
    x += pos[i].x_advance;
    y += pos[i].y_advance;
    r.glifos.push_back(std::move(g));
  }
  hb_buffer_destroy(b);
  return r;
}

LineaContorno trazarContorno(const FuenteContorno& fuente, std::string_view texto, double toleranciaEm,
                             ContadorPuntos& contador) {
  return fuente.trazar(texto, toleranciaEm, contador);
}

std::shared_ptr<const FuenteContorno> buscarFuente(const PedidoFuente& pedido) {
  static std::mutex m;
  static std::map<std::tuple<std::vector<std::string>, int, bool>, std::shared_ptr<const FuenteContorno>> vistas;
  std::lock_guard<std::mutex> l(m);
  const auto clave = std::make_tuple(pedido.familias, pedido.peso, pedido.cursiva);
  if (const auto it = vistas.find(clave); it != vistas.end()) return it->second;
  static FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) throw ErrorImportacion("fontconfig no se inicia: no hay fuentes para el texto");
  FcPattern* p = FcPatternCreate();
  for (const std::string& f : pedido.familias)
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.c_str()));
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(std::clamp(pedido.peso, 1, 1000)));
  FcPatternAddInteger(p, FC_SLANT, pedido.cursiva ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res = FcResultNoMatch;
  FcPattern* elegida = FcFontMatch(config, p, &res);
  FcPatternDestroy(p);
  FcChar8* archivo = nullptr;
  FcChar8* familia = nullptr;
  int indice = 0;
  if (!elegida || FcPatternGetString(elegida, FC_FILE, 0, &archivo) != FcResultMatch) {
    if (elegida) FcPatternDestroy(elegida);
    throw ErrorImportacion("no hay ninguna fuente instalada para el texto (instale fonts-dejavu-core)");
  }
  FcPatternGetInteger(elegida, FC_INDEX, 0, &indice);
  FcPatternGetString(elegida, FC_FAMILY, 0, &familia);
  std::string nombre = familia ? reinterpret_cast<const char*>(familia) : "?";
  if (FcChar8* estilo = nullptr; FcPatternGetString(elegida, FC_STYLE, 0, &estilo) == FcResultMatch && estilo &&
                                 std::string_view(reinterpret_cast<const char*>(estilo)) != "Book" &&
                                 std::string_view(reinterpret_cast<const char*>(estilo)) != "Regular")
    nombre += std::string(" ") + reinterpret_cast<const char*>(estilo);
  auto f = std::make_shared<const FuenteContorno>(reinterpret_cast<const char*>(archivo), indice, nombre);
  FcPatternDestroy(elegida);
  vistas.emplace(clave, f);
  return f;
}

}  // namespace velmora
