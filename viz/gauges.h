// Virtual tide gauges: the surface height of a run at chosen points, as
// time series, with an observed record beside the model where one is given.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "runfolder/points.h"
#include "viz/grid.h"
#include "viz/run_folder.h"

namespace viz {

struct gauge {
  std::string name;  // letters, digits, '.', '_', '-' (it names the output files)
  double lat = 0, lon = 0;
  std::filesystem::path observed;  // empty if none; relative paths are taken from the list's folder
  int line = 0;                    // in the list file
};

// A list: one gauge a line, "name lat lon [observed-file]" (blanks, tabs or
// commas between), '#' starts a comment.  Throws input_error naming the
// line at fault, base::file_error when the list cannot be read
// (runfolder::read_list).
std::vector<gauge> read_gauge_list(const std::filesystem::path& file);

// The cell a gauge reads: the nearest sea cell by the run-folder rule
// (runfolder/points.h).
using gauge_cell = runfolder::sea_cell;
inline constexpr int gauge_search_radius = runfolder::sea_cell_radius;
// The gauge's longitude is taken by whichever whole turn lies nearest the
// window (-170 or 190 on a grid across the date line).  Throws input_error
// (naming list_name and the gauge's line) when the point is outside the
// window or no sea cell is near it.
gauge_cell find_gauge_cell(const gauge& g, const window& w, const grid& topo, const std::string& list_name,
                           int radius = gauge_search_radius);

struct time_series {
  std::vector<double> t, h;  // seconds, metres (NaN where the cell is dry or the value invalid)
};

// A two-column text record "seconds metres"; '#' starts a comment.
time_series read_record(const std::filesystem::path& file);

// The model's series at the given cells from every snapshot of the run
// (t = 0 from the initial surface, in km, converted to metres).
std::vector<time_series> model_series(const std::vector<snapshot>& snaps, const window& w, const grid& topo,
                                      const std::vector<gauge_cell>& cells);
// The same from the frames of either kind of run.
std::vector<time_series> model_series(const run_frames& frames, const window& w, const grid& topo,
                                      const std::vector<gauge_cell>& cells);

// The series of the gauges in a run: from its points.csv (every step, full
// precision) when the run recorded one with every gauge's name, otherwise
// from the snapshots.
std::vector<time_series> run_series(const std::filesystem::path& run_dir, const std::vector<gauge>& gauges,
                                    const window& w, const grid& topo, const std::vector<gauge_cell>& cells);
// The same for either kind of run.  On a run file's grid each gauge on its
// own: from points.csv (every step) where it is one of its points, by name
// and place (the longitude by any whole turn), otherwise from the frames
// (snapshots.nc); an error when the run holds neither.
std::vector<time_series> run_series(const run_folder& run, const std::vector<gauge>& gauges,
                                    const std::vector<gauge_cell>& cells);

// "time_s,height_m" then one line per sample; NaN for dry or invalid values.
void write_series_csv(const std::filesystem::path& file, const time_series& s);
// Reads such a file back (times increasing); errors name the file and line.
time_series read_series_csv(const std::filesystem::path& file);

// The largest finite height (and its time) at or after t_from; NaN if none.
struct peak {
  double t = 0, h = 0;
};
peak find_peak(const time_series& s, double t_from = -1e300);

// A number through a printf format, and a position as "38.711°N 148.694°E"
// (the longitude by its turn in -180..180: "170.000°W" for 190).
std::string fmt(const char* format, double v);
std::string latlon(double lat, double lon, const char* format);

// Writes RUN_DIR/gauges/NAME.csv and NAME.png for every gauge of the list,
// and one summary line per gauge to `log`.
void write_gauges(const std::filesystem::path& run_dir, const std::filesystem::path& list, std::ostream& log,
                  const std::filesystem::path& ttf);

}  // namespace viz
