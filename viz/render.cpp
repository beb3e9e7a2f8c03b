#include "viz/render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "base/threads.h"
#include "runfolder/names.h"
#include "viz/colour.h"
#include "viz/grid.h"
#include "viz/html.h"
#include "viz/map.h"
#include "viz/page_template.h"
#include "viz/run_folder.h"
#include "viz/validate.h"

namespace viz {

namespace fs = std::filesystem;

namespace {

std::string frame_name(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "frame-%04d.png", seconds);
  return buf;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\', out += char(ch);
    else if (ch == '<') out += "\\u003c";  // keeps "</script>" out of the page's script
    else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else out += char(ch);
  }
  return out + "\"";
}

}  // namespace

void default_limits(const std::vector<double>& sea_maxima, double& limit, double& max_limit) {
  std::vector<double> v;
  for (double x : sea_maxima)
    if (std::isfinite(x)) v.push_back(std::fabs(x));
  limit = nice_ceil(std::max(quantile(v, 0.95), 0.01));
  max_limit = nice_ceil(std::max(quantile(v, 0.99), 0.01));
}

std::string page_html(const std::string& title, const std::vector<page_frame>& frames, const std::string& max_src,
                      const std::vector<page_gauge>& gauges, const std::vector<page_station>& stations) {
  std::string data = "{\"title\":" + json_string(title) + ",\"max\":" + json_string(max_src) + ",\"frames\":[";
  for (std::size_t k = 0; k < frames.size(); ++k)
    data += (k ? ",\n[" : "\n[") + std::to_string(frames[k].seconds) + "," + json_string(frames[k].src) + "]";
  data += "],\"gauges\":[";
  for (std::size_t k = 0; k < gauges.size(); ++k)
    data += std::string(k ? "," : "") + "\n{\"name\":" + json_string(gauges[k].name) +
            ",\"png\":" + json_string(gauges[k].png) + ",\"csv\":" + json_string(gauges[k].csv) + "}";
  data += "],\"stations\":[";
  for (std::size_t k = 0; k < stations.size(); ++k) {
    data += std::string(k ? "," : "") + "\n{\"png\":" + json_string(stations[k].png) + ",\"fields\":[";
    for (std::size_t j = 0; j < stations[k].fields.size(); ++j) {
      if (j) data += ",";
      data += json_string(stations[k].fields[j]);
    }
    data += "]}";
  }
  data += "]}";
  std::string html = page_template;
  fill(html, "__TITLE__", html_escape(title));
  fill(html, "__DATA__", data);
  return html;
}

namespace {

// What a rendering reads of the run folder, and the highest sea maximum.
struct run_inputs {
  run_folder run;
  grid hmax;
  run_frames frames;
  std::vector<double> sea_max;  // the maxima of the sea cells
  double top = -HUGE_VAL;       // their largest finite value
  explicit run_inputs(const fs::path& run_dir) : run(run_dir), hmax(run.maximum()), frames(run) {
    for (std::size_t k = 0; k < run.topo().milli.size(); ++k)
      if (is_sea(run.topo().milli[k])) {
        const double v = to_value(hmax.milli[k]);
        sea_max.push_back(v);
        if (std::isfinite(v)) top = std::max(top, v);
      }
  }
};

// maps/ of the run folder, without the frames of an earlier rendering (they
// would be mistaken for this run's).
fs::path prepare_maps(const fs::path& run_dir) {
  const fs::path maps = run_dir / "maps";
  std::error_code ec;
  fs::create_directories(maps, ec);
  if (ec) throw input_error(maps.string() + ": cannot create: " + ec.message());
  for (const auto& e : fs::directory_iterator(maps, ec)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("frame-") && n.ends_with(".png")) fs::remove(e.path(), ec);
  }
  return maps;
}

// One frame per snapshot on a pool of threads; the first failure stops the
// pool and is thrown.  Returns the number of threads used.
int render_frames(const map_painter& painter, const run_inputs& in, const image& base, const colour_scale& div,
                  const fs::path& maps, int jobs) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string error;
  std::mutex error_mutex;
  auto worker = [&] {
    image frame;
    while (!failed) {
      const std::size_t k = next++;
      if (k >= in.frames.size()) break;
      try {
        const grid g = in.frames.read(k);
        frame = base;
        painter.paint_sea(frame, g, in.frames.unit(k), div, true);
        painter.title(frame, "Sea surface height, " + model_time(in.frames.seconds(k)));
        write_png(maps / frame_name(in.frames.seconds(k)), frame, 2);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!failed.exchange(true)) error = e.what();
      }
    }
  };
  const int nthreads = std::max(1, std::min<int>(base::thread_count(jobs), int(in.frames.size())));
  std::vector<std::thread> pool;
  for (int t = 1; t < nthreads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  if (failed) throw input_error(error);
  return nthreads;
}

// index.html: the frames, max.png and the gauge pictures present.
void write_page(const fs::path& run_dir, const run_frames& snaps) {
  std::vector<page_frame> frames;
  for (std::size_t k = 0; k < snaps.size(); ++k)
    frames.push_back({snaps.seconds(k), "maps/" + frame_name(snaps.seconds(k))});
  std::vector<page_gauge> gauges;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(run_dir / "gauges", ec)) {
    const fs::path p = e.path();
    if (p.extension() != ".png") continue;
    const std::string name = p.stem().string();
    gauges.push_back({name, "gauges/" + name + ".png", fs::exists(run_dir / "gauges" / (name + ".csv")) ? "gauges/" + name + ".csv" : ""});
  }
  std::sort(gauges.begin(), gauges.end(), [](const page_gauge& a, const page_gauge& b) { return a.name < b.name; });
  // The comparison with observations, when the run has been validated.
  std::vector<page_station> stations;
  if (fs::exists(run_dir / "validation.csv")) {
    for (const station_fit& f : read_validation_csv(run_dir / "validation.csv")) {
      page_station p;
      std::stringstream row(validation_csv_row(f));
      for (std::string c; std::getline(row, c, ',');) p.fields.push_back(c);
      if (fs::exists(run_dir / "validation" / (f.station + ".png"))) p.png = "validation/" + f.station + ".png";
      stations.push_back(p);
    }
  }
  fs::path norm = fs::absolute(run_dir).lexically_normal();
  if (norm.filename().empty()) norm = norm.parent_path();
  const std::string title = "Tsunami simulation: " + norm.filename().string();
  const fs::path page = run_dir / "index.html";
  std::ofstream out(page, std::ios::binary);
  if (!out) throw input_error(page.string() + ": cannot create");
  out << page_html(title, frames, "maps/max.png", gauges, stations);
  out.close();
  if (!out) throw input_error(page.string() + ": write failed");
}

// "Maximum sea surface height, t = 00:00:00 – 01:40:00": from the first
// snapshot of a fixed-grid run (the initial surface), from the start of a
// run file's run (whose first snapshot comes after its first interval).
std::string maximum_title(const run_inputs& in) {
  std::string title = "Maximum sea surface height";
  if (in.frames.empty()) return title;
  const int from = in.run.any_grid() ? 0 : in.frames.seconds(0);
  return title + ", t = " + model_time(from).substr(4, 8) + " \u2013 " +
         model_time(in.frames.seconds(in.frames.size() - 1)).substr(4, 8);
}

}  // namespace

render_summary render_run(const fs::path& run_dir, const render_options& opt, std::ostream& log) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path ttf = opt.font.empty() ? fs::path(default_font) : opt.font;
  const run_inputs in(run_dir);
  render_summary sum;
  default_limits(in.sea_max, sum.limit, sum.max_limit);
  if (opt.limit > 0) sum.limit = opt.limit;
  if (opt.max_limit > 0) sum.max_limit = opt.max_limit;
  const fs::path maps = prepare_maps(run_dir);

  // A run file's grid may span tens of degrees of latitude: its maps keep
  // the east-west scale of their middle latitude.
  const window& w = in.run.w();
  const int scale = opt.scale > 0 ? opt.scale : auto_scale(w);
  const map_painter painter(w, in.run.topo(), scale, ttf, in.run.any_grid() ? map_aspect(w) : 1.0);
  sum.width = painter.width();
  sum.height = painter.height();

  const colour_scale seq = sequential_scale(sum.max_limit);
  image img = painter.base({&seq, "max height (m)", false, in.top > sum.max_limit});
  painter.paint_sea(img, in.hmax, 1.0, seq, false);
  painter.title(img, maximum_title(in));
  write_png(maps / "max.png", img, 6);

  // Troughs are not kept in height-max.dat; a run whose crests pass the
  // scale most likely has troughs past it too, so both ends get arrows.
  const colour_scale div = diverging_scale(sum.limit);
  const bool clipped = in.top > sum.limit;
  const image base = painter.base({&div, "height (m)", clipped, clipped});
  const int nthreads = render_frames(painter, in, base, div, maps, opt.jobs);
  sum.frames = int(in.frames.size());
  write_page(run_dir, in.frames);

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%d frames (%d x %d pixels, %d per cell) and max.png in %.1f s on %d threads; colour scales "
                "+-%g m (snapshots), 0-%g m (maximum)\n",
                sum.frames, sum.width, sum.height, scale, secs, nthreads, sum.limit, sum.max_limit);
  log << buf;
  return sum;
}

}  // namespace viz
