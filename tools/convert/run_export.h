// Export of a run folder's text grids into one CF-1.8 NetCDF file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/convert/common.h"

namespace convert {

struct export_options {
  std::optional<window> given_window;  // --window S N W E
  bool dry_by_field = true;            // false (--dry land): only cells with topo.dat > 0 count as dry
  std::string time_origin;             // --time-origin: the rupture start as "YYYY-MM-DD hh:mm:ss" (UTC), or empty
  bool allow_gaps = false;             // --allow-gaps: a missing snapshot becomes a NaN slice (with a warning)
  std::string command;                 // the command line, for the history attribute
};

struct export_summary {
  window w;
  std::string window_from;     // "cntl.txt" or "--window"
  std::vector<int> times;      // seconds, one per snapshot (missing ones included)
  std::vector<std::string> missing;  // snapshot files missing from the series (with allow_gaps)
  std::size_t dry = 0;         // snapshot values written as the fill value
  std::size_t dry_sea = 0;     // of these, on cells that topo.dat shows as sea (value <= 0)
  std::size_t unreadable = 0;  // fields of asterisks (values too large for the field), written as NaN
  bool has_max = false;
};

// Checks a --time-origin value: a date YYYY-MM-DD, optionally a time
// hh:mm[:ss[.fff]] after a blank or 'T', optionally a zone (Z, UTC, +hh:mm,
// -hhmm, ...).  Returns it as "YYYY-MM-DD hh:mm:ss[.fff]" in UTC; an
// impossible date or time is an error, naming `option`, that shows the
// accepted form.
std::string parse_time_origin(const std::string& text, const std::string& option = "--time-origin");

// Writes OUT from RUN_DIR: elevation(lat, lon) from topo.dat, eta(time, lat, lon)
// from height.t-NNNN.dat (t = 0 converted from km), max_height(lat, lon) from
// height-max.dat, all in m, float32, deflate level 4.  A snapshot value is the
// fill value (NaN) where the cell is dry by the run folder's one dry-cell rule
// (runfolder/dry.h; with dry_by_field false, land only).  max_height is NaN where the cell is dry in every
// snapshot.  The snapshots must form the simulator's series t = 0, 10, 20, ..
// without a gap; a missing file is an error naming it (or, with allow_gaps,
// a slice of NaN).  The file is written beside OUT and renamed.
export_summary export_run(const std::string& run_dir, const std::string& out, const export_options& opt);

}  // namespace convert
