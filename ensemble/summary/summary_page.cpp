#include "ensemble/summary/summary_page.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "ensemble/error.h"
#include "ensemble/summary/output_file.h"
#include "ensemble/summary/page_template.h"
#include "viz/html.h"
#include "viz/render.h"

namespace ensemble {

namespace fs = std::filesystem;

using viz::html_escape;

namespace {

// A table cell holding a number: shown as text, sorted by data-v.
std::string number_cell(const std::string& text) {
  return "<td class=\"n\" data-v=\"" + text + "\">" + text + "</td>";
}

std::string name_cell(const std::string& name, const std::string& link) {
  if (link.empty()) return "<td>" + html_escape(name) + "</td>";
  return "<td data-v=\"" + html_escape(name) + "\"><a href=\"" + html_escape(link) + "\">" + html_escape(name) +
         "</a></td>";
}

}  // namespace

std::string url_path(const fs::path& relative) {
  static const char hexdigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : relative.generic_string()) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                       ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
    if (plain) out += char(ch);
    else out += {'%', hexdigits[ch >> 4], hexdigits[ch & 15]};
  }
  return out;
}

std::string scenario_link(const fs::path& out_dir, const fs::path& run_dir) {
  const fs::path page = run_dir / "index.html";
  std::error_code ec;
  if (!fs::is_regular_file(page, ec)) return "";
  const fs::path from = fs::absolute(out_dir).lexically_normal();
  const fs::path rel = fs::absolute(page).lexically_normal().lexically_relative(from);
  return rel.empty() ? "" : url_path(rel);
}

std::string scenario_row(int number, const std::string& name, const std::string& link, double weight,
                         double peak_m, long long max_cells) {
  return "<tr>" + number_cell(std::to_string(number)) + name_cell(name, link) + number_cell(short_text(weight)) +
         number_cell(metres_text(peak_m)) + number_cell(std::to_string(max_cells)) + "</tr>\n";
}

std::string gauge_row(const std::string& scenario, const std::string& link, const std::string& gauge,
                      const gauge_stats& g) {
  return "<tr>" + name_cell(scenario, link) + "<td>" + html_escape(gauge) + "</td>" + number_cell(metres_text(g.max_m)) +
         number_cell(short_text(g.max_time_s)) + number_cell(short_text(g.arrival_s)) + "</tr>\n";
}

void write_page(const fs::path& file, const page_parts& parts, const fs::path& gauge_rows) {
  std::string html = page_template;
  viz::fill(html, "__TITLE__", html_escape(parts.title));
  viz::fill(html, "__HEADER__", parts.header);
  viz::fill(html, "__MAPS__", parts.maps);
  viz::fill(html, "__ARRIVAL__", short_text(parts.arrival_threshold));
  viz::fill(html, "__SCENARIO_ROWS__\n", parts.scenario_rows);
  const std::string mark = "__GAUGE_ROWS__\n";
  const std::size_t at = html.find(mark);

  std::ofstream out(part_of(file), std::ios::binary);
  if (!out) throw error(file.string() + ": cannot create");
  out << html.substr(0, at);
  std::ifstream rows(gauge_rows, std::ios::binary);
  if (!rows) throw error(gauge_rows.string() + ": cannot open");
  if (rows.peek() != std::ifstream::traits_type::eof()) out << rows.rdbuf();
  out << html.substr(at + mark.size());
  commit_stream(out, file);
}

}  // namespace ensemble
