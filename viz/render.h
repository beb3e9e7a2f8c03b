// Rendering a whole run folder: maps/max.png, maps/frame-NNNN.png (NNNN =
// the model time in seconds of height.t-NNNN.dat) and index.html.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace viz {

struct render_options {
  int scale = 0;          // pixels per cell; 0 = automatic
  double limit = 0;       // half range (m) of the snapshot colour scale; 0 = from the run
  double max_limit = 0;   // top (m) of the maximum-height scale; 0 = from the run
  int jobs = 0;           // threads; 0 = base::thread_count()'s rule
  std::filesystem::path font;  // empty = DejaVu Sans
};

struct render_summary {
  int frames = 0;
  double limit = 0, max_limit = 0;
  int width = 0, height = 0;
};

// Colour ranges chosen from height-max.dat over the sea cells: the snapshot
// scale spans +-(95th percentile rounded up), the maximum scale 0 .. (99th
// percentile rounded up).  Most of a tsunami's area sees a far smaller wave
// than the source region; scales set by the very largest value would leave
// the spreading wave all but white.
void default_limits(const std::vector<double>& sea_maxima, double& limit, double& max_limit);

render_summary render_run(const std::filesystem::path& run_dir, const render_options& opt, std::ostream& log);

// index.html of a run folder, from the frames and gauge pictures present.
struct page_frame {
  int seconds;
  std::string src;
};
struct page_gauge {
  std::string name, png, csv;
};
// One station of validation.csv: its table row (the CSV's fields as text) and plot.
struct page_station {
  std::vector<std::string> fields;
  std::string png;
};
std::string page_html(const std::string& title, const std::vector<page_frame>& frames, const std::string& max_src,
                      const std::vector<page_gauge>& gauges, const std::vector<page_station>& stations = {});

}  // namespace viz
