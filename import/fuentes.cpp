// Outline fonts: fontconfig chooses, HarfBuzz shapes, FreeType gives the
// outlines, unscaled and unhinted, in font units.
#include "import/fuentes.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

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
    metricas_ = medir();
  }
  ~FuenteContorno() {
    hb_font_destroy(hb_);
    FT_Done_Face(cara_);
  }
  FuenteContorno(const FuenteContorno&) = delete;
  FuenteContorno& operator=(const FuenteContorno&) = delete;

  const std::string& familia() const { return familia_; }
  bool tiene(char32_t c) const {
    std::lock_guard<std::mutex> l(usar_);
    return FT_Get_Char_Index(cara_, c) != 0;
  }
  // The glyphs of texto[desde, desde + largo), shaped with the rest of the
  // line as context, appended to `r` from `x` em on; `x` moves past them.
  void trazarTexto(std::string_view texto, size_t desde, size_t largo, double tolEm, ContadorPuntos& contador,
                   LineaContorno& r, double& x) const;
  const MetricasFuente& metricas() const { return metricas_; }

 private:
  MetricasFuente medir() const;
  static FT_Library biblioteca() {
    static FT_Library b = [] {
      FT_Library l = nullptr;
      if (FT_Init_FreeType(&l) != 0) throw ErrorImportacion("FreeType no se inicia");
      return l;
    }();
    return b;
  }
  double em() const { return cara_->units_per_EM > 0 ? cara_->units_per_EM : 1000; }

  std::string familia_;
  FT_Face cara_ = nullptr;
  hb_font_t* hb_ = nullptr;
  MetricasFuente metricas_;
  mutable std::mutex usar_;  // FreeType faces and HarfBuzz fonts are used by one thread at a time
};

namespace {

// Flattening an outline in font units.
struct Contornos {
  std::vector<std::vector<PuntoMm>> anillos;
  double tol;  // font units
  ContadorPuntos* contador;
  PuntoMm actual;
  // An error of the callbacks, kept to be thrown once FreeType has returned:
  // no exception crosses its C frames.
  std::exception_ptr error;

  void anotarPunto(PuntoMm p) {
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
    // Bounded before it becomes an int: a huge font size leaves a tolerance
    // of almost nothing in font units, and a zero one 0 / 0.
    const double pasos = std::ceil(std::sqrt(dd / (8 * tol)));
    const int n = pasos >= 1000 ? 1000 : pasos > 1 ? static_cast<int>(pasos) : 1;
    for (int k = 1; k <= n; ++k) {
      const double u = static_cast<double>(k) / n, v = 1 - u;
      if (grado == 2)
        anotarPunto({v * v * p[0].x + 2 * v * u * p[1].x + u * u * p[2].x,
                     v * v * p[0].y + 2 * v * u * p[1].y + u * u * p[2].y});
      else
        anotarPunto({v * v * v * p[0].x + 3 * v * v * u * p[1].x + 3 * v * u * u * p[2].x + u * u * u * p[3].x,
                     v * v * v * p[0].y + 3 * v * v * u * p[1].y + 3 * v * u * u * p[2].y + u * u * u * p[3].y});
    }
  }
};

// All of a contour's points on one line (or one point): it encloses nothing.
bool sinArea(const std::vector<PuntoMm>& anillo) {
  if (anillo.empty()) return true;
  const PuntoMm& a = anillo.front();
  const PuntoMm* b = nullptr;
  for (const PuntoMm& q : anillo) {
    if (!b) {
      if (q.x != a.x || q.y != a.y) b = &q;
      continue;
    }
    if ((b->x - a.x) * (q.y - a.y) != (b->y - a.y) * (q.x - a.x)) return false;
  }
  return true;
}

PuntoMm pt(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }
Contornos& de(void* u) { return *static_cast<Contornos*>(u); }

// Runs a callback's work; an exception stops the walk with an error code.
template <class F>
int seguro(void* u, F f) {
  try {
    f();
    return 0;
  } catch (...) {
    de(u).error = std::current_exception();
    return 1;
  }
}

int irA(const FT_Vector* a, void* u) {
  return seguro(u, [&] {
    de(u).anillos.emplace_back();
    de(u).anotarPunto(pt(a));
  });
}
int linea(const FT_Vector* a, void* u) {
  return seguro(u, [&] { de(u).anotarPunto(pt(a)); });
}
int conica(const FT_Vector* c, const FT_Vector* a, void* u) {
  return seguro(u, [&] {
    const PuntoMm p[3] = {de(u).actual, pt(c), pt(a)};
    de(u).curva(p, 2);
  });
}
int cubica(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* a, void* u) {
  return seguro(u, [&] {
    const PuntoMm p[4] = {de(u).actual, pt(c1), pt(c2), pt(a)};
    de(u).curva(p, 3);
  });
}

}  // namespace

void FuenteContorno::trazarTexto(std::string_view texto, size_t desde, size_t largo, double tolEm,
                                 ContadorPuntos& contador, LineaContorno& r, double& xEm) const {
  std::lock_guard<std::mutex> l(usar_);
  // Freed however the outlines end: the point count may throw mid-line.
  const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), hb_buffer_destroy);
  hb_buffer_t* b = buffer.get();
  hb_buffer_add_utf8(b, texto.data(), static_cast<int>(texto.size()), static_cast<unsigned>(desde),
                     static_cast<int>(largo));
  hb_buffer_guess_segment_properties(b);
  hb_shape(hb_, b, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
  const double em = this->em();
  FT_Outline_Funcs funcs{irA, linea, conica, cubica, 0, 0};
  // Font units from the run's start.
  double x = 0, y = 0;
  for (unsigned i = 0; i < n; ++i) {
    GlifoContorno g;
    g.x = xEm + x / em;
    g.avance = pos[i].x_advance / em;
    g.espacio = info[i].cluster < texto.size() && texto[info[i].cluster] == ' ';
    if (info[i].codepoint == 0) ++r.sinGlifo;
    if (info[i].codepoint != 0 && FT_Load_Glyph(cara_, info[i].codepoint, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        cara_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      Contornos c{{}, tolEm * em, &contador, {}, nullptr};
      FT_Outline_Decompose(&cara_->glyph->outline, &funcs, &c);
      if (c.error) std::rethrow_exception(c.error);
      const double ox = x + pos[i].x_offset, oy = y + pos[i].y_offset;
      for (auto& anillo : c.anillos) {
        // A contour that encloses nothing shows nothing: some fonts keep a
        // lone point in a glyph as an anchor.
        if (sinArea(anillo)) continue;
        if (anillo.front().x != anillo.back().x || anillo.front().y != anillo.back().y) anillo.push_back(anillo.front());
        for (PuntoMm& p : anillo) p = {(p.x + ox) / em + xEm - g.x, -(p.y + oy) / em};
        g.contornos.push_back(std::move(anillo));
      }
    }
    x += pos[i].x_advance;
    y += pos[i].y_advance;
    r.glifos.push_back(std::move(g));
  }
  xEm += x / em;
}

MetricasFuente FuenteContorno::medir() const {
  const double em = this->em();
  MetricasFuente m;
  if (cara_->ascender > 0) m.ascenso = cara_->ascender / em;
  if (cara_->descender < 0) m.descenso = cara_->descender / em;
  // The x-height the font states, else the top of its "x".
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(cara_, FT_SFNT_OS2));
  if (os2 && os2->ySuperscriptYOffset > 0) m.superindice = os2->ySuperscriptYOffset / em;
  if (os2 && os2->ySubscriptYOffset > 0) m.subindice = os2->ySubscriptYOffset / em;
  if (os2 && os2->version >= 2 && os2->sxHeight > 0) {
    m.alturaX = os2->sxHeight / em;
  } else if (const FT_UInt x = FT_Get_Char_Index(cara_, 'x');
             x != 0 && FT_Load_Glyph(cara_, x, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
             cara_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox caja;
    FT_Outline_Get_CBox(&cara_->glyph->outline, &caja);
    if (caja.yMax > 0) m.alturaX = static_cast<double>(caja.yMax) / em;
  }
  return m;
}

std::vector<size_t> fuentePorCaracter(const std::u32string& texto, size_t n,
                                      const std::function<bool(size_t, char32_t)>& tiene) {
  std::vector<size_t> r;
  r.reserve(texto.size());
  hb_unicode_funcs_t* u = hb_unicode_funcs_get_default();
  std::unordered_map<char32_t, size_t> vistos;
  for (const char32_t c : texto) {
    const hb_unicode_general_category_t g = hb_unicode_general_category(u, c);
    const bool pegado = g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                        g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
                        g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == 0x200C || c == 0x200D ||
                        (c >= 0xFE00 && c <= 0xFE0F);
    if (pegado && !r.empty() && tiene(r.back(), c)) {
      r.push_back(r.back());
      continue;
    }
    // Each character is looked up once, however often the text holds it.
    const auto [it, nuevo] = vistos.try_emplace(c, 0);
    if (nuevo) {
      size_t k = 0;
      while (k < n && !tiene(k, c)) ++k;
      it->second = k < n ? k : 0;
    }
    r.push_back(it->second);
  }
  return r;
}

namespace {

FcConfig* configuracion() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) throw ErrorImportacion("fontconfig no se inicia: no hay fuentes para el texto");
  return config;
}

// "DejaVu Sans Bold": the family, and the style unless it is the plain one.
std::string nombreDe(FcPattern* p) {
  FcChar8* familia = nullptr;
  FcPatternGetString(p, FC_FAMILY, 0, &familia);
  std::string nombre = familia ? reinterpret_cast<const char*>(familia) : "?";
  if (FcChar8* estilo = nullptr; FcPatternGetString(p, FC_STYLE, 0, &estilo) == FcResultMatch && estilo &&
                                 std::string_view(reinterpret_cast<const char*>(estilo)) != "Book" &&
                                 std::string_view(reinterpret_cast<const char*>(estilo)) != "Regular")
    nombre += std::string(" ") + reinterpret_cast<const char*>(estilo);
  return nombre;
}

// Every font file is opened once for the process, whichever requests use it.
std::shared_ptr<const FuenteContorno> abrir(FcPattern* p) {
  static std::mutex m;
  static std::map<std::pair<std::string, int>, std::shared_ptr<const FuenteContorno>> abiertas;
  FcChar8* archivo = nullptr;
  int indice = 0;
  if (FcPatternGetString(p, FC_FILE, 0, &archivo) != FcResultMatch || !archivo) return nullptr;
  FcPatternGetInteger(p, FC_INDEX, 0, &indice);
  std::lock_guard<std::mutex> l(m);
  const auto clave = std::make_pair(std::string(reinterpret_cast<const char*>(archivo)), indice);
  if (const auto it = abiertas.find(clave); it != abiertas.end()) return it->second;
  auto f = std::make_shared<const FuenteContorno>(clave.first, indice, nombreDe(p));
  abiertas.emplace(clave, f);
  return f;
}

// UTF-8 to code points with where each starts; a byte that begins no valid
// sequence is one replacement character, as the shaper reads it.
void decodificar(std::string_view s, std::u32string& cp, std::vector<size_t>& inicio) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int largo = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = largo == 1 ? b : largo == 2 ? b & 0x1F : largo == 3 ? b & 0x0F : b & 0x07;
    bool bien = largo > 0 && i + static_cast<size_t>(largo) <= s.size();
    for (int k = 1; bien && k < largo; ++k) {
      const auto t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      bien = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    inicio.push_back(i);
    cp.push_back(bien ? c : 0xFFFD);
    i += bien ? static_cast<size_t>(largo) : 1;
  }
}

}  // namespace

// A request's fonts: the one matched, and the sorted list for the
// characters it lacks, looked up only when one is missing.
class FuentesPedido {
 public:
  FuentesPedido(std::shared_ptr<const FuenteContorno> primera, FcPattern* pedido)
      : primera_(std::move(primera)), pedido_(pedido) {}
  ~FuentesPedido() {
    if (orden_) FcFontSetDestroy(orden_);
    FcPatternDestroy(pedido_);
  }
  FuentesPedido(const FuentesPedido&) = delete;
  FuentesPedido& operator=(const FuentesPedido&) = delete;

  const FuenteContorno& primera() const { return *primera_; }

  LineaContorno trazarTexto(std::string_view texto, double tolEm, ContadorPuntos& contador) const {
    std::u32string cp;
    std::vector<size_t> inicio;
    decodificar(texto, cp, inicio);
    std::vector<size_t> cual(cp.size(), 0);
    std::vector<const FuenteContorno*> fuentes{primera_.get()};
    if (!std::all_of(cp.begin(), cp.end(), [&](char32_t c) { return c < 0x20 || primera_->tiene(c); })) {
      std::lock_guard<std::mutex> l(m_);
      ordenar();
      cual = fuentePorCaracter(cp, 1 + otras_.size(), [&](size_t k, char32_t c) {
        if (k == 0) return primera_->tiene(c);
        Otra& o = otras_[k - 1];
        if (o.fallida || !FcCharSetHasChar(o.caracteres, c)) return false;
        // A font that will not open is passed over, as if it lacked the character.
        if (!o.fuente) {
          try {
            o.fuente = abrir(o.patron);
          } catch (const ErrorImportacion&) {
          }
          o.fallida = !o.fuente;
        }
        return o.fuente && o.fuente->tiene(c);
      });
      for (const Otra& o : otras_) fuentes.push_back(o.fuente.get());
    }
    LineaContorno r;
    double x = 0;
    size_t i = 0;
    while (i < cp.size()) {
      size_t j = i + 1;
      while (j < cp.size() && cual[j] == cual[i]) ++j;
      const FuenteContorno& f = *fuentes[cual[i]];
      const size_t desde = inicio[i], hasta = j < cp.size() ? inicio[j] : texto.size();
      f.trazarTexto(texto, desde, hasta - desde, tolEm, contador, r, x);
      if (std::find(r.familias.begin(), r.familias.end(), f.familia()) == r.familias.end())
        r.familias.push_back(f.familia());
      i = j;
    }
    if (r.familias.empty()) r.familias.push_back(primera_->familia());
    return r;
  }

 private:
  struct Otra {
    FcPattern* patron;       // held by orden_
    FcCharSet* caracteres;   // held by patron
    std::shared_ptr<const FuenteContorno> fuente;  // opened when first needed
    bool fallida = false;                          // it would not open
  };

  // fontconfig's list for the request, fonts that add no character trimmed,
  // outline fonts with a character set only.
  void ordenar() const {
    if (orden_) return;
    FcResult res = FcResultNoMatch;
    orden_ = FcFontSort(configuracion(), pedido_, FcTrue, nullptr, &res);
    if (!orden_) orden_ = FcFontSetCreate();
    for (int k = 0; k < orden_->nfont; ++k) {
      FcPattern* p = orden_->fonts[k];
      FcBool contorno = FcTrue;
      FcCharSet* cs = nullptr;
      if (FcPatternGetBool(p, FC_OUTLINE, 0, &contorno) == FcResultMatch && !contorno) continue;
      if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs) continue;
      otras_.push_back({p, cs, nullptr, false});
    }
  }

  std::shared_ptr<const FuenteContorno> primera_;
  FcPattern* pedido_;  // the request as fontconfig completed it
  mutable std::mutex m_;
  mutable FcFontSet* orden_ = nullptr;
  mutable std::vector<Otra> otras_;
};

LineaContorno trazarContorno(const FuentesPedido& fuentes, std::string_view texto, double toleranciaEm,
                             ContadorPuntos& contador) {
  return fuentes.trazarTexto(texto, toleranciaEm, contador);
}

MetricasFuente metricasFuente(const FuentesPedido& fuentes) { return fuentes.primera().metricas(); }

namespace {

std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The installed families, in lower case, listed once for the process.
const std::set<std::string>& familiasInstaladas() {
  static std::mutex m;
  static std::set<std::string> nombres;
  static bool listadas = false;
  std::lock_guard<std::mutex> l(m);
  if (listadas) return nombres;
  listadas = true;
  FcPattern* p = FcPatternCreate();
  FcObjectSet* o = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* lista = FcFontList(configuracion(), p, o)) {
    for (int k = 0; k < lista->nfont; ++k)
      for (int i = 0;; ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(lista->fonts[k], FC_FAMILY, i, &f) != FcResultMatch || !f) break;
        nombres.insert(minusculas(reinterpret_cast<const char*>(f)));
      }
    FcFontSetDestroy(lista);
  }
  FcObjectSetDestroy(o);
  FcPatternDestroy(p);
  return nombres;
}

}  // namespace

std::vector<std::string> familiasUtiles(std::vector<std::string> familias) {
  // Names as written at the head of the list, aliases included.
  constexpr size_t kComoEscritas = 8;
  static const std::set<std::string> genericas{"serif",   "sans-serif", "monospace", "cursive", "fantasy",
                                               "system-ui", "emoji",    "math",      "fangsong", "sans",
                                               "mono",    "ui-serif",   "ui-sans-serif", "ui-monospace"};
  std::vector<std::string> r;
  std::set<std::string> vistas;
  const std::set<std::string>* instaladas = nullptr;
  for (std::string& f : familias) {
    if (r.size() >= kMaximoFamilias) break;
    std::string clave = minusculas(f);
    if (vistas.count(clave)) continue;
    if (vistas.size() >= kComoEscritas && !genericas.count(clave)) {
      if (!instaladas) {
        try {
          instaladas = &familiasInstaladas();
        } catch (const ErrorImportacion&) {
          break;  // no fonts at all: the lookup itself says so
        }
      }
      if (!instaladas->count(clave)) continue;
    }
    vistas.insert(std::move(clave));
    r.push_back(std::move(f));
  }
  return r;
}

std::shared_ptr<const FuentesPedido> buscarFuentes(const PedidoFuente& pedido) {
  static std::mutex m;
  static std::map<std::tuple<std::vector<std::string>, int, bool>, std::shared_ptr<const FuentesPedido>> vistas;
  std::lock_guard<std::mutex> l(m);
  const auto clave = std::make_tuple(pedido.familias, pedido.peso, pedido.cursiva);
  if (const auto it = vistas.find(clave); it != vistas.end()) return it->second;
  FcConfig* config = configuracion();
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
  std::shared_ptr<const FuenteContorno> primera;
  try {
    if (elegida) primera = abrir(elegida);
  } catch (...) {
    FcPatternDestroy(elegida);
    FcPatternDestroy(p);
    throw;
  }
  if (elegida) FcPatternDestroy(elegida);
  if (!primera) {
    FcPatternDestroy(p);
    throw ErrorImportacion("no hay ninguna fuente instalada para el texto (instale fonts-dejavu-core)");
  }
  auto f = std::make_shared<const FuentesPedido>(std::move(primera), p);
  vistas.emplace(clave, f);
  return f;
}

}  // namespace velmora
