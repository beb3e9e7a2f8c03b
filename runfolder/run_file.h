// A run file (TOML): the grid, the time, the source, the outputs and the
// physics of one run, for any region, resolution and duration.  Paths in it
// are relative to the folder of the run file.  docs/run-file.md lists every
// key; reading one checks every key and value and throws base::file_error
// naming the file, the key and the value at fault.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/state.h"
#include "runfolder/fsp.h"

namespace runfolder {

// How the waves leave the grid: damped in sponge bands, or radiated.
enum class boundary_kind { sponge, open };

struct run_file {
  std::filesystem::path file;  // the run file itself, as given

  struct grid_keys {
    std::filesystem::path relief;     // NetCDF relief or a seafloor.topo
    std::string relief_variable;      // the 2-D variable, when the file has several
    std::optional<double> west, east, south, north;  // a crop, degrees
    std::optional<double> spacing_arcmin;             // resampled to this spacing
    bool fixed() const { return relief.extension() == ".topo"; }
  } grid;

  struct time_keys {
    std::optional<double> step_s;  // none: the largest stable step times the safety factor
    double duration_s = 0;
    double cfl_safety = 0.8;
  } time;

  struct source_keys {
    std::filesystem::path subfaults;        // a cntl.txt (its window line unused) or an .fsp
    // Where an .fsp's LAT/LON/Z sit on each subfault, when its header does
    // not say it (or says it wrongly); none: as the header says.
    std::optional<fsp_position> fsp_position_of;
    std::filesystem::path initial_surface;  // optional NetCDF grid of the initial surface, m
    // How far each subfault's uplift is evaluated, in multiples of its
    // largest size; 0: on every window cell (the default on the fixed grid).
    double reach = 10;
    // Opt-in terms: the horizontal motion of the floor along its slope
    // (Tanioka and Satake 1996) and the Kajiura filter of the raised surface.
    bool horizontal = false;
    bool kajiura = false;
  } source;

  struct output_keys {
    std::filesystem::path dir;                    // where the outputs go
    std::optional<std::array<double, 4>> window;  // south, north, west, east; none: the whole grid
    double snapshot_interval_s = 0;               // 0: no snapshots (10 with text_grids unless given)
    std::filesystem::path points;                 // a points.txt, or empty
    bool text_grids = false;                      // the text grids and console of the fixed grid
    bool netcdf = true;                           // max.nc (and snapshots.nc)
    double arrival_threshold_m = 0.01;
  } output;

  struct physics_keys {
    base::scheme scheme = base::scheme::spherical;
    bool coriolis = false;
    bool single = false;  // precision = "single": the state and its arithmetic in float
    boundary_kind boundary = boundary_kind::sponge;
    int sponge_cells = 20;       // width of the sponge at the grid's edge (0 with the open boundary)
    bool sponge_window = false;  // "window": the bands between the window and the edge
  } physics;
};

// Parses run-file text; `file` names it in messages and gives the folder
// the paths are relative to.
run_file parse_run_file(std::string_view text, const std::filesystem::path& file);

// Reads and parses a run file (a regular file of at most 1 MiB).
run_file read_run_file(const std::filesystem::path& file);

// The text of a run file that holds every key of `f`, each path made
// absolute, so that parse_run_file of the text, wherever it is kept, gives
// back the same keys (all but `file`).  Numbers are written as the shortest
// text that reads back as the same double.
std::string run_file_text(const run_file& f);

}  // namespace runfolder
