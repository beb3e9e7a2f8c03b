#include "ensemble/plan/table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "ensemble/error.h"
#include "runfolder/number.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

const std::set<std::string> known_columns = {
    "name", "south", "north",   "west",     "east",        "source",   "mw",   "lat",      "lon",
    "depth_km", "strike", "dip", "rake", "vr_kms", "hypo_strike", "hypo_dip", "type", "rigidity", "weight"};
const char* const parametric_columns[] = {"mw", "lat", "lon", "depth_km", "strike", "dip", "rake"};
const char* const window_columns[] = {"south", "north", "west", "east"};

// The ranges of positions: the fixed domain's, or the globe's on a run
// file's grid (east of 180 for a grid across the date line).
struct ranges {
  int south, north, west, east;  // whole degrees of the window
  double lat0, lat1, lon0, lon1;  // centroids
};
ranges ranges_of(table_rules rules) {
  if (rules.any_grid) return {-90, 90, -180, 540, -90.0, 90.0, -180.0, 540.0};
  return {21, 60, 121, 160, 20.0, 60.0, 120.0, 160.0};
}
constexpr std::size_t max_reported = 50;

// Collects the problems of a whole table, so that one reading shows them all.
class problems {
 public:
  explicit problems(std::string file) : file_(std::move(file)) {}
  void add(int line, int column, const std::string& msg) {
    list_.push_back(file_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + msg);
    lines_.insert(line);
  }
  void throw_if_any() const { throw_table_errors(list_); }
  bool has_line(int line) const { return lines_.count(line) > 0; }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::string file_;
  std::vector<std::string> list_;
  std::set<int> lines_;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ignored(const std::string& line) {
  const std::string t = trim(line);
  return t.empty() || t[0] == '#';
}

// One row with its fields by column name.
struct row_view {
  int line = 0;
  std::map<std::string, csv_field> fields;
  const csv_field* get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() || it->second.text.empty() ? nullptr : &it->second;
  }
};

// A number in [lo, hi]; nothing (and a problem) when absent, not a number or
// out of range.
std::optional<double> number(const row_view& row, const std::string& col, double lo, double hi, problems& err,
                             bool required = true) {
  const csv_field* f = row.get(col);
  if (!f) {
    if (required) err.add(row.line, 1, col + ": missing value");
    return std::nullopt;
  }
  const auto v = runfolder::parse_finite(f->text);
  if (!v) {
    err.add(row.line, f->column, col + ": '" + f->text + "' is not a number");
    return std::nullopt;
  }
  if (*v < lo || *v > hi) {
    std::ostringstream m;
    m << col << ": " << f->text << " is outside " << lo << " to " << hi;
    err.add(row.line, f->column, m.str());
    return std::nullopt;
  }
  return v;
}

std::optional<int> whole_degrees(const row_view& row, const std::string& col, int lo, int hi, problems& err) {
  const auto v = number(row, col, lo, hi, err);
  if (!v) return std::nullopt;
  if (*v != std::floor(*v)) {
    err.add(row.line, row.get(col)->column, col + ": " + row.get(col)->text + " is not a whole number of degrees");
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

std::map<std::string, int> read_header(const std::vector<csv_field>& fields, int line, table_rules rules,
                                       problems& err) {
  std::map<std::string, int> index;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string name = trim(fields[k].text);
    if (!known_columns.count(name))
      err.add(line, fields[k].column, "unknown column '" + name + "'");
    else if (!index.emplace(name, static_cast<int>(k)).second)
      err.add(line, fields[k].column, "column '" + name + "' appears twice");
  }
  if (!index.count("name")) err.add(line, 1, "the header lacks the column 'name'");
  std::size_t windows = 0;
  for (const char* c : window_columns) windows += index.count(c);
  // A run file's grid takes its window from the run file when the table
  // gives none.
  for (const char* need : window_columns)
    if (!index.count(need) && (!rules.any_grid || windows > 0))
      err.add(line, 1, std::string("the header lacks the column '") + need + "'" +
                           (rules.any_grid ? " (give all four window columns or none)" : ""));
  bool all_parametric = true;
  for (const char* c : parametric_columns) all_parametric = all_parametric && index.count(c);
  if (!index.count("source") && !all_parametric)
    err.add(line, 1, "the header needs either 'source' or all of mw,lat,lon,depth_km,strike,dip,rake");
  return index;
}

std::optional<table_window> read_window(const row_view& row, const ranges& r, problems& err) {
  const auto s = whole_degrees(row, "south", r.south, r.north, err), n = whole_degrees(row, "north", r.south, r.north, err);
  const auto w = whole_degrees(row, "west", r.west, r.east, err), e = whole_degrees(row, "east", r.west, r.east, err);
  if (!s || !n || !w || !e) return std::nullopt;
  if (*s > *n) err.add(row.line, row.get("south")->column, "south is north of north");
  if (*w > *e) err.add(row.line, row.get("west")->column, "west is east of east");
  return table_window{*s, *n, *w, *e};
}

void read_rupture(const row_view& row, const ranges& g, table_row& sc, problems& err) {
  rupture& r = sc.r;
  const auto mw = number(row, "mw", 5.0, 9.8, err);
  const auto lat = number(row, "lat", g.lat0, g.lat1, err), lon = number(row, "lon", g.lon0, g.lon1, err);
  const auto depth = number(row, "depth_km", 0.0, 700.0, err);
  const auto strike = number(row, "strike", -360.0, 360.0, err), dip = number(row, "dip", 0.0, 90.0, err);
  const auto rake = number(row, "rake", -180.0, 180.0, err);
  const auto vr = number(row, "vr_kms", 0.1, 10.0, err, false);
  const auto hs = number(row, "hypo_strike", 0.0, 1.0, err, false);
  const auto hd = number(row, "hypo_dip", 0.0, 1.0, err, false);
  const auto mu = number(row, "rigidity", 1e9, 1e12, err, false);
  if (mw) r.mw = *mw;
  if (lat) r.lat = *lat;
  if (lon) r.lon = *lon;
  if (depth) r.depth_km = *depth;
  if (strike) r.strike = *strike;
  if (dip) r.dip = *dip;
  if (rake) r.rake = *rake;
  if (vr) r.vr_kms = *vr;
  if (hs) r.hypo_strike = *hs;
  if (hd) r.hypo_dip = *hd;
  if (mu) r.rigidity = *mu;
  r.type = default_type(r.rake, r.dip);
  if (const csv_field* t = row.get("type")) {
    if (parse_fault_type(t->text, r.type))
      sc.type_given = true;
    else
      err.add(row.line, t->column, "type: '" + t->text + "' is none of interface, reverse, normal, strike-slip");
  }
  sc.lat_column = row.get("lat") ? row.get("lat")->column : 1;
  sc.depth_column = row.get("depth_km") ? row.get("depth_km")->column : 1;
}

void read_source_or_rupture(const row_view& row, const fs::path& table_dir, const ranges& g, table_row& sc,
                            problems& err) {
  bool any_parametric = false;
  for (const char* c : parametric_columns) any_parametric = any_parametric || row.get(c);
  const csv_field* src = row.get("source");
  if (src && any_parametric) {
    err.add(row.line, src->column, "source: give either a source file or mw,lat,lon,... on one row, not both");
  } else if (src) {
    sc.source = table_dir / src->text;
    sc.source_column = src->column;
  } else {
    sc.parametric = true;
    read_rupture(row, g, sc, err);
  }
}

table_row read_row(const row_view& row, const fs::path& table_dir, const ranges& g, problems& err) {
  table_row sc;
  sc.line = row.line;
  if (const csv_field* n = row.get("name")) {
    sc.name = n->text;
    if (!valid_name(sc.name))
      err.add(row.line, n->column,
              "name: '" + sc.name + "' is not a folder name (letters, digits, '.', '_', '-'; not starting with '.')");
  } else {
    err.add(row.line, 1, "name: missing value");
  }
  if (const auto w = number(row, "weight", 0.0, 1e300, err, false)) {
    if (*w <= 0)
      err.add(row.line, row.get("weight")->column, "weight: must be positive");
    else
      sc.weight = *w;
  }
  read_source_or_rupture(row, table_dir, g, sc, err);
  return sc;
}

}  // namespace

bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

std::vector<csv_field> split_csv(const std::string& line, const std::string& where) {
  std::vector<csv_field> out;
  std::size_t k = 0;
  while (true) {
    csv_field f;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    f.column = static_cast<int>(k) + 1;
    if (k < line.size() && line[k] == '"') {
      ++k;
      while (true) {
        if (k >= line.size()) throw error(where + ":" + std::to_string(f.column) + ": unterminated quoted field");
        if (line[k] == '"' && k + 1 < line.size() && line[k + 1] == '"') {
          f.text += '"';
          k += 2;
        } else if (line[k] == '"') {
          ++k;
          break;
        } else {
          f.text += line[k++];
        }
      }
      while (k < line.size() && line[k] != ',') ++k;
    } else {
      const std::size_t end = std::min(line.find(',', k), line.size());
      f.text = trim(line.substr(k, end - k));
      k = end;
    }
    out.push_back(f);
    if (k >= line.size()) break;
    ++k;  // the comma
  }
  return out;
}

scenario_table read_table(const fs::path& file, std::vector<std::string>* errors, table_rules rules) {
  std::ifstream in(file);
  if (!in || fs::is_directory(file)) throw error(file.string() + ": cannot open the scenario table");
  scenario_table t;
  t.file = file;
  problems err(file.string());
  const ranges range = ranges_of(rules);
  std::map<std::string, int> columns;
  std::map<std::string, int> seen;  // name -> line
  std::optional<table_window> first_window;
  int first_window_line = 0;
  bool have_header = false;
  std::size_t header_size = 0;
  std::string line;
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    if (ignored(line)) continue;
    std::vector<csv_field> fields;
    try {
      fields = split_csv(line, file.string() + ":" + std::to_string(lineno));
    } catch (const error& e) {
      err.add(lineno, 1, e.what());
      continue;
    }
    if (!have_header) {
      columns = read_header(fields, lineno, rules, err);
      header_size = fields.size();
      have_header = true;
      continue;
    }
    row_view row;
    row.line = lineno;
    for (const auto& [name, k] : columns)
      if (static_cast<std::size_t>(k) < fields.size()) row.fields[name] = fields[k];
    if (fields.size() > header_size)
      err.add(lineno, fields[header_size].column,
              "more fields than the header's " + std::to_string(header_size) + " columns");
    table_row sc = read_row(row, file.parent_path(), range, err);
    if (!columns.count("south")) {
      // No window columns (a run file's grid): the run file gives it.
    } else if (const auto w = read_window(row, range, err)) {
      if (!first_window) {
        first_window = w;
        first_window_line = lineno;
      } else if (!(*w == *first_window)) {
        err.add(lineno, row.get("south")->column,
                "the window differs from line " + std::to_string(first_window_line) +
                    "'s: every scenario of a table has the same window");
      }
    }
    if (!sc.name.empty()) {
      const auto [it, fresh] = seen.emplace(sc.name, lineno);
      if (!fresh)
        err.add(lineno, row.get("name")->column,
                "name: '" + sc.name + "' is already used on line " + std::to_string(it->second));
    }
    t.rows.push_back(sc);
  }
  if (!have_header) err.add(1, 1, "no header line: the table is empty");
  else if (t.rows.empty()) err.add(1, 1, "no scenario rows");
  if (errors && have_header && !t.rows.empty()) {
    // The rows without a problem of their own go on to be checked further.
    errors->insert(errors->end(), err.list().begin(), err.list().end());
    std::erase_if(t.rows, [&](const table_row& sc) { return err.has_line(sc.line); });
    if (first_window) t.window = *first_window;
    t.has_window = columns.count("south") > 0;
    return t;
  }
  err.throw_if_any();
  t.has_window = columns.count("south") > 0;
  if (first_window) t.window = *first_window;
  return t;
}

void throw_table_errors(const std::vector<std::string>& list) {
  if (list.empty()) return;
  std::string text = list.size() == 1 ? "the scenario table has an error:\n"
                                      : "the scenario table has " + std::to_string(list.size()) + " errors:\n";
  for (std::size_t k = 0; k < list.size() && k < max_reported; ++k) text += "  " + list[k] + "\n";
  if (list.size() > max_reported) text += "  ...\n";
  text.pop_back();
  throw error(text);
}

}  // namespace ensemble
