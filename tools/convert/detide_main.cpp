// Turns a raw deep-ocean pressure record (NDBC DART format) into the
// tsunami's sea surface: the tide, missing values, the ground-shaking spikes
// of the first minutes and isolated bad samples removed.
//
//   detide RAW OUT --origin "YYYY-MM-DD hh:mm:ss" [--label TEXT]
//          [--event FROM TO] [--fit FROM TO] [--seismic SECONDS]
//
// OUT holds '#' comment lines (what was done) and "seconds metres" lines,
// seconds after the origin time.  See tools/convert/detide.h for the rules.
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "runfolder/number.h"
#include "tools/convert/common.h"
#include "tools/convert/detide.h"
#include "tools/convert/run_export.h"

namespace {

struct arguments {
  std::string raw, out, origin, label;
  convert::detide_options opt;
};

// A number of seconds (the project's number rule).
std::optional<double> seconds(std::string_view text) { return runfolder::parse_finite(text); }

// An interval FROM TO of seconds after origin, FROM before TO, into from, to.
void add_interval(CLI::App& app, const std::string& option, double& from, double& to, const std::string& meaning) {
  app.add_option_function<std::vector<std::string>>(
         option,
         [option, &from, &to](const std::vector<std::string>& t) {
           const auto a = seconds(t[0]), b = seconds(t[1]);
           if (!a) throw base::refused(option, t[0], "a number of seconds");
           if (!b) throw base::refused(option, t[1], "a number of seconds");
           if (!(*a < *b)) throw CLI::ValidationError(option, "FROM must come before TO");
           from = *a;
           to = *b;
         },
         meaning)
      ->expected(2)
      ->option_text("FROM TO");
}

// The command line; nothing when the program goes on, else its exit status.
std::optional<int> parse_command_line(int argc, char** argv, arguments& a) {
  CLI::App app("Turns a raw deep-ocean pressure record into the tsunami's sea surface: the tide, missing\n"
               "values, the ground-shaking spikes of the first minutes and isolated bad samples removed.",
               "detide");
  base::use_help_layout(app);
  app.add_option("RAW", a.raw, "an NDBC DART record (YY MM DD hh mm ss T HEIGHT)")->required();
  app.add_option("OUT", a.out, "the record to write: seconds after origin vs metres")->required();
  app.add_option_function<std::string>(
         "--origin", [&a](const std::string& t) { a.origin = convert::parse_time_origin(t, "--origin"); },
         "the earthquake's origin time (UTC unless a zone such as +09:00 follows)")
      ->option_text("\"YYYY-MM-DD hh:mm:ss\"")
      ->required();
  app.add_option("--label", a.label, "a first comment line for OUT")->option_text("TEXT");
  add_interval(app, "--event", a.opt.event_from, a.opt.event_to,
               "seconds after origin left out of the tide fit (default 0 21600)");
  add_interval(app, "--fit", a.opt.fit_from, a.opt.fit_to,
               "seconds after origin the tide is fitted over and the output spans\n(default -43200 86400)");
  base::add_value(app, "--seismic", "SECONDS", a.opt.seismic_s, seconds, "a number of seconds",
                  "seconds after origin dropped as ground shaking (default 900)");
  return base::parse(app, argc, argv);
}

// UTC seconds of an origin as parse_time_origin gives it,
// "YYYY-MM-DD hh:mm:ss[.fff]".
double origin_utc(const std::string& origin) {
  auto field = [&](std::size_t at, std::size_t size) {
    return runfolder::parse_finite(std::string_view(origin).substr(at, size)).value_or(0.0);
  };
  return convert::utc_seconds(int(field(0, 4)), int(field(5, 2)), int(field(8, 2)), int(field(11, 2)),
                              int(field(14, 2)), field(17, std::string::npos));
}

// OUT's comment lines: what was done to the record.
void write_comments(std::ostream& f, const arguments& a, const convert::detide_result& r) {
  const convert::detide_options& opt = a.opt;
  std::string names;
  for (const auto& c : r.constituents) names += (names.empty() ? "" : " ") + c;
  if (!a.label.empty()) f << "# " << a.label << "\n";
  f << "# sea surface (m) vs seconds after the origin " << a.origin << " UTC, from "
    << std::filesystem::path(a.raw).filename().string() << " by detide\n"
    << "# tide: quadratic + " << (names.empty() ? "no constituents" : names) << ", fitted on " << r.fitted
    << " samples from " << convert::show(opt.fit_from) << " to " << convert::show(opt.fit_to) << " s outside "
    << convert::show(opt.event_from) << " to " << convert::show(opt.event_to) << " s; residual rms "
    << convert::show(std::round(r.residual_rms * 1e4) / 1e4) << " m\n"
    << "# dropped: " << r.missing << " missing (9999), " << r.duplicates << " repeated times, " << r.seismic
    << " in the first " << convert::show(opt.seismic_s) << " s (ground shaking), " << r.spikes
    << " isolated spikes\n";
}

// Writes OUT beside its final name and renames it into place.
void write_record(const arguments& a, const convert::detide_result& r) {
  const std::string part = a.out + ".part";
  {
    std::ofstream f(part, std::ios::trunc);
    if (!f) convert::fail(part, "cannot create: " + std::string(std::strerror(errno)));
    write_comments(f, a, r);
    char buf[64];
    for (std::size_t k = 0; k < r.t.size(); ++k) {
      std::snprintf(buf, sizeof buf, "%.0f %.4f\n", r.t[k], r.eta[k]);
      f << buf;
    }
    f.flush();
    if (!f) convert::fail(part, "write failed: " + std::string(std::strerror(errno)));
  }
  std::error_code ec;
  std::filesystem::rename(part, a.out, ec);
  if (ec) convert::fail(a.out, "cannot rename " + part + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
  arguments a;
  if (const auto status = parse_command_line(argc, argv, a)) return *status;
  try {
    a.opt.origin_utc = origin_utc(a.origin);
    const auto r = convert::detide(convert::read_dart_raw(a.raw), a.opt, a.raw);
    write_record(a, r);
    std::printf("detide: %s -> %s: %zu samples from %.0f to %.0f s, tide residual rms %.4f m, dropped %zu missing, "
                "%zu seismic, %zu spikes\n",
                a.raw.c_str(), a.out.c_str(), r.t.size(), r.t.empty() ? 0.0 : r.t.front(),
                r.t.empty() ? 0.0 : r.t.back(), r.residual_rms, r.missing, r.seismic, r.spikes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "detide: %s\n", e.what());
    return 2;
  }
}
