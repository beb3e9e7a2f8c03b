#include "runfolder/run_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>

#include <toml++/toml.h>

#include "base/errors.h"
#include "runfolder/input_file.h"

namespace runfolder {

using base::file_error;

namespace {

inline constexpr std::size_t max_run_file_bytes = std::size_t(1) << 20;

// What reading one run file shares: its name, its folder and its tables.
struct reader {
  std::string name;
  std::filesystem::path folder;

  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    throw file_error(name, key + ": " + what);
  }

  // Every key of `t` must be one of `known`: a misspelt key is an error,
  // not a silent default.
  void only(const toml::table& t, const std::string& where, std::initializer_list<std::string_view> known) const {
    for (const auto& [k, v] : t) {
      bool ok = false;
      for (auto n : known) ok = ok || k.str() == n;
      if (!ok) fail(where.empty() ? std::string(k.str()) : where + "." + std::string(k.str()), "unknown key");
    }
  }

  const toml::table* table(const toml::table& root, const char* key, bool required) const {
    const toml::node* n = root.get(key);
    if (!n) {
      if (required) fail(std::string("[") + key + "]", "missing table");
      return nullptr;
    }
    if (!n->is_table()) fail(key, "must be a table ([" + std::string(key) + "])");
    return n->as_table();
  }

  std::optional<double> number(const toml::table& t, const std::string& where, const char* key) const {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    double v = 0;
    if (auto i = n->as_integer())
      v = double(i->get());
    else if (auto f = n->as_floating_point())
      v = f->get();
    else
      fail(where + "." + key, "must be a number");
    if (!std::isfinite(v)) fail(where + "." + key, "must be a finite number");
    return v;
  }

  std::optional<std::string> text(const toml::table& t, const std::string& where, const char* key) const {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (auto s = n->as_string()) return s->get();
    fail(where + "." + key, "must be a string");
  }

  std::optional<bool> flag(const toml::table& t, const std::string& where, const char* key) const {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (auto b = n->as_boolean()) return b->get();
    fail(where + "." + key, "must be true or false");
  }

  // A path relative to the run file's folder (an absolute one as it is).
  std::filesystem::path path(const toml::table& t, const std::string& where, const char* key, bool required) const {
    const auto s = text(t, where, key);
    if (!s) {
      if (required) fail(where + "." + key, "missing");
      return {};
    }
    if (s->empty()) fail(where + "." + key, "must not be empty");
    const std::filesystem::path p(*s);
    return p.is_absolute() ? p : folder / p;
  }
};

std::string shown(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

void read_grid(const reader& r, const toml::table& t, run_file& f) {
  r.only(t, "grid", {"relief", "relief_variable", "west", "east", "south", "north", "spacing_arcmin"});
  f.grid.relief = r.path(t, "grid", "relief", true);
  f.grid.relief_variable = r.text(t, "grid", "relief_variable").value_or("");
  f.grid.west = r.number(t, "grid", "west");
  f.grid.east = r.number(t, "grid", "east");
  f.grid.south = r.number(t, "grid", "south");
  f.grid.north = r.number(t, "grid", "north");
  f.grid.spacing_arcmin = r.number(t, "grid", "spacing_arcmin");
  if (f.grid.spacing_arcmin && !(*f.grid.spacing_arcmin > 0.0))
    r.fail("grid.spacing_arcmin", shown(*f.grid.spacing_arcmin) + " must be positive");
  if (f.grid.south && f.grid.north && !(*f.grid.south < *f.grid.north))
    r.fail("grid.south", "south " + shown(*f.grid.south) + " must lie below north " + shown(*f.grid.north));
  if (f.grid.west && f.grid.east && !(*f.grid.west < *f.grid.east))
    r.fail("grid.west", "west " + shown(*f.grid.west) + " must lie west of east " + shown(*f.grid.east) +
                            " (a grid across 180 E gives east above 180)");
  for (const auto& [v, k] : {std::pair{f.grid.south, "south"}, std::pair{f.grid.north, "north"}})
    if (v && std::fabs(*v) > 90.0) r.fail(std::string("grid.") + k, shown(*v) + " lies off the globe");
  for (const auto& [v, k] : {std::pair{f.grid.west, "west"}, std::pair{f.grid.east, "east"}})
    if (v && (*v < -180.0 || *v > 540.0)) r.fail(std::string("grid.") + k, shown(*v) + " must lie in -180..540");
  if (f.grid.fixed() && (f.grid.west || f.grid.east || f.grid.south || f.grid.north || f.grid.spacing_arcmin))
    r.fail("grid.relief", "a seafloor.topo is the fixed grid: it takes no crop and no spacing_arcmin");
}

void read_time(const reader& r, const toml::table& t, run_file& f) {
  r.only(t, "time", {"step_s", "duration_s", "cfl_safety"});
  f.time.step_s = r.number(t, "time", "step_s");
  if (f.time.step_s && !(*f.time.step_s > 0.0)) r.fail("time.step_s", shown(*f.time.step_s) + " must be positive");
  const auto d = r.number(t, "time", "duration_s");
  if (!d) r.fail("time.duration_s", "missing");
  if (!(*d > 0.0) || *d > 1e8) r.fail("time.duration_s", shown(*d) + " must be positive (and at most 1e8 s)");
  f.time.duration_s = *d;
  f.time.cfl_safety = r.number(t, "time", "cfl_safety").value_or(0.8);
  if (!(f.time.cfl_safety > 0.0 && f.time.cfl_safety <= 1.0))
    r.fail("time.cfl_safety", shown(f.time.cfl_safety) + " must lie in (0, 1]");
}

void read_source(const reader& r, const toml::table& t, run_file& f) {
  r.only(t, "source", {"subfaults", "fsp_position", "initial_surface", "reach", "horizontal", "kajiura"});
  f.source.subfaults = r.path(t, "source", "subfaults", false);
  if (const auto p = r.text(t, "source", "fsp_position")) {
    f.source.fsp_position_of = parse_position(*p);
    if (!f.source.fsp_position_of)
      r.fail("source.fsp_position", "\"" + *p + "\": expected \"centre\" or \"top-centre\"");
    if (!is_fsp(f.source.subfaults))
      r.fail("source.fsp_position", "applies to an .fsp model, and source.subfaults names none");
  }
  // Everywhere on the fixed grid, as its plain run has it.
  f.source.reach = r.number(t, "source", "reach").value_or(f.grid.fixed() ? 0.0 : 10.0);
  if (!(f.source.reach >= 0.0)) r.fail("source.reach", shown(f.source.reach) + " must be 0 (everywhere) or positive");
  f.source.initial_surface = r.path(t, "source", "initial_surface", false);
  f.source.horizontal = r.flag(t, "source", "horizontal").value_or(false);
  f.source.kajiura = r.flag(t, "source", "kajiura").value_or(false);
  if (f.source.subfaults.empty() && f.source.initial_surface.empty())
    r.fail("[source]", "needs subfaults, initial_surface or both");
}

void read_window(const reader& r, const toml::table& t, run_file& f) {
  const toml::node* n = t.get("window");
  if (!n) return;
  const toml::array* a = n->as_array();
  if (!a || a->size() != 4) r.fail("output.window", "must be [south, north, west, east]");
  std::array<double, 4> w{};
  for (std::size_t k = 0; k < 4; ++k) {
    const toml::node& e = *a->get(k);
    if (auto i = e.as_integer())
      w[k] = double(i->get());
    else if (auto d = e.as_floating_point())
      w[k] = d->get();
    else
      r.fail("output.window", "must hold four numbers [south, north, west, east]");
  }
  if (!(w[0] <= w[1]) || !(w[2] <= w[3]))
    r.fail("output.window", std::string("[") + shown(w[0]) + ", " + shown(w[1]) + ", " + shown(w[2]) + ", " +
                                shown(w[3]) + "] needs south <= north and west <= east");
  f.output.window = w;
}

void read_output(const reader& r, const toml::table* t, run_file& f) {
  f.output.dir = r.folder;
  if (!t) return;
  r.only(*t, "output", {"dir", "window", "snapshot_interval_s", "points", "text_grids", "netcdf",
                        "arrival_threshold_m"});
  if (t->get("dir")) f.output.dir = r.path(*t, "output", "dir", true);
  read_window(r, *t, f);
  f.output.points = r.path(*t, "output", "points", false);
  f.output.text_grids = r.flag(*t, "output", "text_grids").value_or(false);
  // The text grids' snapshots come every 10 s unless the file says otherwise.
  f.output.snapshot_interval_s =
      r.number(*t, "output", "snapshot_interval_s").value_or(f.output.text_grids ? 10.0 : 0.0);
  if (f.output.snapshot_interval_s < 0.0)
    r.fail("output.snapshot_interval_s", shown(f.output.snapshot_interval_s) + " must be 0 (none) or positive");
  // The text grids are the fixed grid's outputs; NetCDF the others'.
  f.output.netcdf = r.flag(*t, "output", "netcdf").value_or(!f.output.text_grids);
  f.output.arrival_threshold_m = r.number(*t, "output", "arrival_threshold_m").value_or(0.01);
  if (!(f.output.arrival_threshold_m > 0.0))
    r.fail("output.arrival_threshold_m", shown(f.output.arrival_threshold_m) + " must be positive");
}

void read_physics(const reader& r, const toml::table* t, run_file& f) {
  if (!t) return;
  r.only(*t, "physics", {"scheme", "coriolis", "boundary", "sponge", "precision"});
  if (const auto s = r.text(*t, "physics", "scheme")) {
    if (*s == "classic")
      f.physics.scheme = base::scheme::classic;
    else if (*s == "spherical")
      f.physics.scheme = base::scheme::spherical;
    else
      r.fail("physics.scheme", "\"" + *s + "\": expected \"spherical\" or \"classic\"");
  }
  if (const auto p = r.text(*t, "physics", "precision")) {
    if (*p == "single")
      f.physics.single = true;
    else if (*p != "double")
      r.fail("physics.precision", "\"" + *p + "\": expected \"double\" or \"single\"");
    if (f.physics.single && f.output.text_grids)
      r.fail("physics.precision", "\"single\" with output.text_grids: the text grids are the fixed grid's outputs "
                                  "of a run in double (single writes max.nc, snapshots.nc and points.csv)");
  }
  f.physics.coriolis = r.flag(*t, "physics", "coriolis").value_or(false);
  if (const auto b = r.text(*t, "physics", "boundary")) {
    if (*b == "sponge")
      f.physics.boundary = boundary_kind::sponge;
    else if (*b == "open")
      f.physics.boundary = boundary_kind::open;
    else
      r.fail("physics.boundary", "\"" + *b + "\": expected \"sponge\" or \"open\"");
  }
  // The open boundary lets the waves out through the grid's edge, where a
  // sponge would hold the surface at 0: no sponge with it.
  if (f.physics.boundary == boundary_kind::open) f.physics.sponge_cells = 0;
  if (const toml::node* n = t->get("sponge")) {
    if (auto s = n->as_string()) {
      if (s->get() != "window") r.fail("physics.sponge", "\"" + s->get() + "\": expected \"window\" or a cell count");
      f.physics.sponge_window = true;
    } else if (auto i = n->as_integer()) {
      if (i->get() < 0 || i->get() > 100000) r.fail("physics.sponge", std::to_string(i->get()) + " cells: must be 0 or more");
      f.physics.sponge_cells = int(i->get());
    } else {
      r.fail("physics.sponge", "must be \"window\" or a whole number of cells");
    }
    if (f.physics.boundary == boundary_kind::open && (f.physics.sponge_window || f.physics.sponge_cells > 0))
      r.fail("physics.sponge", "a sponge with boundary = \"open\": the waves leave through the open edge, "
                               "where the sponge would hold them (sponge = 0 or none)");
  }
}

// A run file is read as ASCII: toml++ 3.3's test of a character beyond
// ASCII for a blank reaches code it marks unreachable for most of them
// (Latin-1, Greek, Cyrillic among them), in strings and comments as well as
// outside them once a line has an error, which is undefined behaviour on
// input the user writes.  So every such byte is refused first, naming the
// line; paths and comments in run files are ASCII.
void refuse_beyond_ascii(std::string_view text, const std::string& name) {
  int line = 1;
  for (const char c : text) {
    if (c == '\n') ++line;
    if (static_cast<unsigned char>(c) >= 0x80)
      throw file_error(name, "line " + std::to_string(line) +
                                 ": a character beyond ASCII (a run file, its paths and comments are ASCII)");
  }
}

}  // namespace

run_file parse_run_file(std::string_view text, const std::filesystem::path& file) {
  reader r{file.string(), file.parent_path()};
  if (r.folder.empty()) r.folder = ".";
  refuse_beyond_ascii(text, r.name);
  toml::table root;
  try {
    root = toml::parse(text, r.name);
  } catch (const toml::parse_error& e) {
    std::ostringstream m;
    m << "line " << e.source().begin.line << ": " << e.description();
    throw file_error(r.name, m.str());
  }
  r.only(root, "", {"grid", "time", "source", "output", "physics"});
  run_file f;
  f.file = file;
  read_grid(r, *r.table(root, "grid", true), f);
  read_time(r, *r.table(root, "time", true), f);
  read_source(r, *r.table(root, "source", true), f);
  read_output(r, r.table(root, "output", false), f);
  read_physics(r, r.table(root, "physics", false), f);
  return f;
}

run_file read_run_file(const std::filesystem::path& file) {
  return parse_run_file(read_text(file, file.string(), max_run_file_bytes, "a run file"), file);
}

namespace {

// A TOML basic string: quotes and backslashes escaped, control characters
// as \uXXXX.
std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(u));
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

std::string quoted(const std::filesystem::path& p) {
  return quoted(std::filesystem::absolute(p).lexically_normal().generic_string());
}

// The shortest text that reads back as the same double; a float's point
// where the digits alone would be too large for a TOML integer.
std::string number_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, r.ptr);
  if (t.find_first_of(".e") == std::string::npos && std::fabs(v) >= 1e15) t += ".0";
  return t;
}

void key(std::ostringstream& o, const char* name, const std::string& value) { o << name << " = " << value << "\n"; }

void key(std::ostringstream& o, const char* name, const std::optional<double>& v) {
  if (v) key(o, name, number_text(*v));
}

void key(std::ostringstream& o, const char* name, const std::filesystem::path& p) {
  if (!p.empty()) key(o, name, quoted(p));
}

std::string flag_text(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string run_file_text(const run_file& f) {
  std::ostringstream o;
  o << "[grid]\n";
  key(o, "relief", f.grid.relief);
  if (!f.grid.relief_variable.empty()) key(o, "relief_variable", quoted(f.grid.relief_variable));
  key(o, "west", f.grid.west);
  key(o, "east", f.grid.east);
  key(o, "south", f.grid.south);
  key(o, "north", f.grid.north);
  key(o, "spacing_arcmin", f.grid.spacing_arcmin);
  o << "\n[time]\n";
  key(o, "step_s", f.time.step_s);
  key(o, "duration_s", number_text(f.time.duration_s));
  key(o, "cfl_safety", number_text(f.time.cfl_safety));
  o << "\n[source]\n";
  key(o, "subfaults", f.source.subfaults);
  if (const auto& p = f.source.fsp_position_of) key(o, "fsp_position", quoted(std::string(position_name(*p))));
  key(o, "initial_surface", f.source.initial_surface);
  key(o, "reach", number_text(f.source.reach));
  key(o, "horizontal", flag_text(f.source.horizontal));
  key(o, "kajiura", flag_text(f.source.kajiura));
  o << "\n[output]\n";
  key(o, "dir", f.output.dir);
  if (const auto& w = f.output.window) {
    std::string bounds;
    for (const double v : *w) bounds += (bounds.empty() ? "[" : ", ") + number_text(v);
    key(o, "window", bounds + "]");
  }
  key(o, "snapshot_interval_s", number_text(f.output.snapshot_interval_s));
  key(o, "points", f.output.points);
  key(o, "text_grids", flag_text(f.output.text_grids));
  key(o, "netcdf", flag_text(f.output.netcdf));
  key(o, "arrival_threshold_m", number_text(f.output.arrival_threshold_m));
  o << "\n[physics]\n";
  key(o, "scheme", quoted(std::string(f.physics.scheme == base::scheme::classic ? "classic" : "spherical")));
  key(o, "coriolis", flag_text(f.physics.coriolis));
  key(o, "precision", quoted(std::string(f.physics.single ? "single" : "double")));
  key(o, "boundary", quoted(std::string(f.physics.boundary == boundary_kind::open ? "open" : "sponge")));
  key(o, "sponge", f.physics.sponge_window ? quoted(std::string("window")) : std::to_string(f.physics.sponge_cells));
  return o.str();
}

}  // namespace runfolder
