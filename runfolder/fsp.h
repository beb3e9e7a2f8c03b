// Finite-fault models in the SRCMOD .fsp text format, and their subfaults as
// the simulator's subfault records: the one reader of the format, for a run
// file's [source] subfaults and for the converter fsp_to_cntl.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/state.h"
#include "runfolder/control.h"

namespace runfolder {

// Where the LAT, LON and Z of a subfault row sit on the subfault: at its
// centre, or at the middle of its upper edge ("top-center").
enum class fsp_position { unknown, centre, top_centre };

// "centre"/"center" and "top-centre"/"top-center" (any case, blank or '-'
// between the words); nothing for any other text.
std::optional<fsp_position> parse_position(const std::string& text);
const char* position_name(fsp_position p);  // "centre", "top-centre", "unknown"

// One subfault as the model gives it: its point and the geometry in force
// for its segment.
struct fsp_subfault {
  int line = 0;                 // line of the model file
  double lat = 0, lon = 0;      // the given point, degrees
  double z_km = 0;              // depth of the given point, km
  fsp_position position = fsp_position::centre;  // which point of the subfault that is
  double strike = 0, dip = 0;   // degrees
  double rake = 0;              // degrees (the RAKE column, else the header's)
  double dx_km = 0, dz_km = 0;  // size along strike and down dip, km
  double slip_m = 0;            // m
  double start_s = 0;           // rupture time (TRUP), else 0
};

struct fsp_model {
  std::string file;
  std::string mw;           // as written in the header, empty if absent
  bool slip_in_cm = false;  // the header gave SLIP in cm
  bool has_trup = false, has_rake = false;
  int segments = 0;  // '% SEGMENT' blocks (0: a single-segment file)
  // How the subfault points were placed: the header line that said so, or
  // the user's choice (`fsp_options::chosen_by`).
  std::string position_from;
  std::vector<fsp_subfault> subfaults;
  std::vector<std::string> warnings;  // for standard error, each naming the file
};

struct fsp_options {
  // Where LAT/LON/Z sit, given by the user; it overrides the header (a header
  // that says otherwise gets a warning).
  std::optional<fsp_position> position;
  // How messages name that choice and tell how to make it: the converter's
  // option, or a run file's key.
  std::string chosen_by = "--position";
  std::string how_to_choose = "give --position centre or --position top-centre";
};

// True for a path whose extension is .fsp.
bool is_fsp(const std::filesystem::path& file);

// Reads a model.  The header must say where the subfault coordinates sit
// ("Coordinates are given for center of each subfault", or top-center), unless
// the options say it.  Every malformed or missing piece is a base::file_error
// naming the file and line ("model.fsp:12: ...").
fsp_model read_fsp(const std::string& path, const fsp_options& opt = {});

// The centre of a subfault, whichever point the file gives.
struct geo_point {
  double lat = 0, lon = 0;  // degrees
};
geo_point centre_of(const fsp_subfault& s);

// The reference point of a subfault: the end of the upper edge from which it
// extends along strike (the subfault dips to the right of the strike
// direction).  From the centre: up dip by half the width (horizontally (Dz/2)
// cos(dip) to the left of the strike direction and up by (Dz/2) sin(dip)),
// then back along strike by half the length.  From the top-centre: back along
// strike by half the length only.  Horizontal moves are turned into degrees
// on a sphere of radius 6371 km, the longitude scaled by the cosine of the
// given point's latitude.
struct reference_point {
  double lat = 0, lon = 0;  // degrees
  double depth_m = 0;       // below the sea floor; negative: above it
};
reference_point reference_of(const fsp_subfault& s);

// Subfault k of the model as the simulator's record: the reference point,
// sizes in m, slip in m, the rupture time as the start.  The model's numbers
// are rounded, so a reference point less than 1 m above the sea floor is put
// on it; one higher is an error naming the file and line.
base::subfault fsp_record(const fsp_model& m, std::size_t k);

// The decimals of each column (lat lon depth strike dip rake length width
// slip start) with which a model's records are kept in a control file: those
// of the simulator's example files.
inline constexpr control_decimals fsp_decimals = {5, 5, 1, 2, 2, 2, 1, 1, 4, 2};

// Every subfault of the model as a run takes it: fsp_record rounded to
// fsp_decimals, so that a run of the model has the bits of a run of the
// control file fsp_to_cntl writes of it; a record the control-file reader
// would refuse (a reference point off the globe, a size beyond single
// precision) is an error naming the model's file and line.
std::vector<base::subfault> fsp_subfaults(const fsp_model& m);

}  // namespace runfolder
