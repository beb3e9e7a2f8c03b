/*
 * Escapes text in a single pass over its characters, so the ampersands it adds are not escaped
 * again, and fills page templates in place.
 */
#include "viz/html.h"

namespace viz {

std::string html_escape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else out += ch;
  }
  return out;
}

void fill(std::string& page, std::string_view placeholder, std::string_view text) {
  // Resuming after the inserted text keeps the loop finite when text itself contains the
  // placeholder.
  for (std::size_t k = page.find(placeholder); k != std::string::npos; k = page.find(placeholder, k + text.size()))
    page.replace(k, placeholder.size(), text);
}

}  // namespace viz
