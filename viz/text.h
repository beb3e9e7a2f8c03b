// Anti-aliased text through FreeType.  A font loads the glyphs of a fixed
// set of characters once; drawing only reads them, so one font can be used
// by several threads at once.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "viz/image.h"

namespace viz {

inline constexpr const char* default_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class font {
 public:
  // Pixel height of the em square; loads printable ASCII and the few
  // symbols the labels use (degree sign, minus sign, ellipsis).
  font(const std::filesystem::path& ttf, int pixels);

  enum class align { left, centre, right };
  // Draws UTF-8 text with its baseline at y; x is the left edge, centre or
  // right edge as asked.  Returns the width in pixels.
  int draw(image& img, int x, int y, std::string_view utf8, rgb colour, align a = align::left) const;
  int width(std::string_view utf8) const;
  int ascent() const { return ascent_; }   // pixels above the baseline of a capital
  int descent() const { return descent_; } // pixels below the baseline of 'g'

 private:
  struct glyph {
    int left = 0, top = 0, w = 0, h = 0, advance = 0;
    std::vector<unsigned char> alpha;
  };
  const glyph* find(char32_t c) const;
  std::map<char32_t, glyph> glyphs_;
  int ascent_ = 0, descent_ = 0;
};

// Decodes UTF-8 (invalid bytes come out as '?').
std::u32string decode_utf8(std::string_view s);

}  // namespace viz
