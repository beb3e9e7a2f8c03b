// The text of the project's pages: escaping for HTML and filling a page
// template (viz/page/, ensemble/summary/page/: placeholders such as __TITLE__ in a
// page compiled into the program).
#pragma once

#include <string>
#include <string_view>

namespace viz {

// Text made safe for HTML, in element content and in double-quoted attributes.
std::string html_escape(const std::string& s);

// Replaces every `placeholder` in `page` by `text` (text is not searched
// again).
void fill(std::string& page, std::string_view placeholder, std::string_view text);

}  // namespace viz
