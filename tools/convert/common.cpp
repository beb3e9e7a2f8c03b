#include "tools/convert/common.h"

#include <cmath>

namespace convert {

window parse_window(const std::vector<std::string_view>& texts, const std::string& where) {
  if (texts.size() < 4) fail(where, "the window needs four numbers S N W E (whole degrees)");
  static const char* names[4] = {"south", "north", "west", "east"};
  int v[4];
  for (int k = 0; k < 4; ++k) {
    const auto d = parse_number(texts[std::size_t(k)]);
    if (!d || !std::isfinite(*d) || *d != std::trunc(*d) || std::fabs(*d) > 1000)
      fail(where, std::string("the ") + names[k] + " bound of the window '" + printable(texts[std::size_t(k)]) +
                      "' is not a whole number of degrees");
    v[k] = int(*d);
  }
  return runfolder::window_of(v[0], v[1], v[2], v[3], where, 0);
}

}  // namespace convert
