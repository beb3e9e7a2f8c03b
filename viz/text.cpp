#include "viz/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "viz/grid.h"

namespace viz {

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t k = 0; k < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[k]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || k + std::size_t(extra) >= s.size()) {
      out += U'?';
      ++k;
      continue;
    }
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int e = 1; e <= extra; ++e) {
      const unsigned char n = static_cast<unsigned char>(s[k + std::size_t(e)]);
      if ((n >> 6) != 2) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    out += ok ? c : U'?';
    k += ok ? std::size_t(extra) + 1 : 1;
  }
  return out;
}

font::font(const std::filesystem::path& ttf, int pixels) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) throw input_error(ttf.string() + ": cannot start FreeType");
  std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> lib_guard(lib, &FT_Done_FreeType);
  FT_Face face = nullptr;
  if (FT_New_Face(lib, ttf.c_str(), 0, &face) != 0)
    throw input_error(ttf.string() + ": cannot load the font (install fonts-dejavu-core)");
  std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face_guard(face, &FT_Done_Face);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
  std::u32string chars;
  for (char32_t c = 32; c < 127; ++c) chars += c;
  chars += U"\u00B0\u2212\u2026\u2013\u25B6";
  for (char32_t c : chars) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot s = face->glyph;
    glyph g;
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.w = int(s->bitmap.width);
    g.h = int(s->bitmap.rows);
    g.advance = int((s->advance.x + 32) >> 6);
    g.alpha.resize(std::size_t(g.w) * std::size_t(g.h));
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        g.alpha[std::size_t(y) * std::size_t(g.w) + std::size_t(x)] = s->bitmap.buffer[y * s->bitmap.pitch + x];
    glyphs_.emplace(c, std::move(g));
  }
  if (const glyph* cap = find(U'H')) ascent_ = cap->top;
  if (const glyph* g = find(U'g')) descent_ = g->h - g->top;
}

const font::glyph* font::find(char32_t c) const {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) it = glyphs_.find(U'?');
  return it == glyphs_.end() ? nullptr : &it->second;
}

int font::width(std::string_view utf8) const {
  int w = 0;
  for (char32_t c : decode_utf8(utf8))
    if (const glyph* g = find(c)) w += g->advance;
  return w;
}

int font::draw(image& img, int x, int y, std::string_view utf8, rgb colour, align a) const {
  const int w = width(utf8);
  if (a == align::centre) x -= w / 2;
  else if (a == align::right) x -= w;
  for (char32_t c : decode_utf8(utf8)) {
    const glyph* g = find(c);
    if (!g) continue;
    for (int gy = 0; gy < g->h; ++gy)
      for (int gx = 0; gx < g->w; ++gx) {
        const unsigned char v = g->alpha[std::size_t(gy) * std::size_t(g->w) + std::size_t(gx)];
        if (v) img.blend(x + g->left + gx, y - g->top + gy, colour, v / 255.0);
      }
    x += g->advance;
  }
  return w;
}

}  // namespace viz
