// The summary page of an ensemble (index.html): maps, the scenario table
// and the gauge table, both sortable by a click on a column heading.  Plain
// HTML with relative links and no outside resources, so it works straight
// from the disk.
#pragma once

#include <filesystem>
#include <string>

#include "ensemble/summary/gauge_table.h"

namespace ensemble {

// A relative path as a URL path: each byte outside A-Z a-z 0-9 - . _ ~ /
// percent-encoded.
std::string url_path(const std::filesystem::path& relative);

// The link from the summary folder to a scenario's own page, or "" when the
// scenario has none.
std::string scenario_link(const std::filesystem::path& out_dir, const std::filesystem::path& run_dir);

std::string scenario_row(int number, const std::string& name, const std::string& link, double weight,
                         double peak_m, long long max_cells);
std::string gauge_row(const std::string& scenario, const std::string& link, const std::string& gauge,
                      const gauge_stats& g);

struct page_parts {
  std::string title;
  std::string header;         // HTML: the PARTIAL line, what the summary holds
  std::string maps;           // HTML: <figure> elements
  std::string scenario_rows;  // HTML: <tr> elements
  double arrival_threshold = 0.01;
};

// Writes the page to `file` (through a .part file renamed into place), the
// gauge table's rows copied from `gauge_rows` (a file of <tr> lines written
// while the scenarios were read, so they are never all held in memory).
void write_page(const std::filesystem::path& file, const page_parts& parts, const std::filesystem::path& gauge_rows);

}  // namespace ensemble
