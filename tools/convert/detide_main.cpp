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
#include <string>

#include "tools/convert/common.h"
#include "tools/convert/detide.h"
#include "tools/convert/run_export.h"

namespace {

// The return value is the exit status, so callers can write "return usage(...)": 0 when help was
// asked for on stdout, 2 when a wrong command line prints to stderr.
int usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: detide RAW OUT --origin \"YYYY-MM-DD hh:mm:ss\" [--label TEXT]\n"
               "              [--event FROM TO] [--fit FROM TO] [--seismic SECONDS]\n"
               "  RAW: an NDBC DART record (YY MM DD hh mm ss T HEIGHT); OUT: seconds after origin vs metres\n"
               "  --origin: the earthquake's origin time (UTC unless a zone such as +09:00 follows)\n"
               "  --event: seconds after origin left out of the tide fit (default 0 21600)\n"
               "  --fit: seconds after origin the tide is fitted over and the output spans (default -43200 86400)\n"
               "  --seismic: seconds after origin dropped as ground shaking (default 900)\n");
  return to == stderr ? 2 : 0;
}

// The option's name stands where a file name would in the error, so a bad value prints as
// "--seismic: 'abc' is not a number of seconds". Infinities and NaN are refused too, since the fit
// limits are compared with every sample time.
double number(const char* text, const std::string& option) {
  const auto v = convert::parse_number(text);
  if (!v || !std::isfinite(*v)) convert::fail(option, std::string("'") + text + "' is not a number of seconds");
  return *v;
}

}  // namespace

int main(int argc, char** argv) {
  std::string raw, out, origin, label;
  convert::detide_options opt;
  try {
    for (int k = 1; k < argc; ++k) {
      const std::string a = argv[k];
      // Must run before argv is read past k. With argc = 4 and k = 3, one more value would be
      // argv[4], and 3 + 1 >= 4 stops it.
      auto need = [&](int n) {
        if (k + n >= argc) convert::fail(a, "needs " + std::to_string(n) + (n == 1 ? " value" : " values"));
      };
      if (a == "-h" || a == "--help") return usage(stdout);
      if (a == "--origin") {
        need(1);
        origin = convert::parse_time_origin(argv[++k]);
      } else if (a == "--label") {
        need(1);
        label = argv[++k];
      } else if (a == "--event" || a == "--fit") {
        need(2);
        // Both values are taken by position before the loop sees them, so negative ones such as
        // "--fit -43200 86400" are not mistaken for options. k moves on by two only after both
        // have been parsed.
        const double from = number(argv[k + 1], a), to = number(argv[k + 2], a);
        if (!(from < to)) convert::fail(a, "FROM must come before TO");
        (a == "--event" ? opt.event_from : opt.fit_from) = from;
        (a == "--event" ? opt.event_to : opt.fit_to) = to;
        k += 2;
      } else if (a == "--seismic") {
        need(1);
        // Zero is accepted and drops nothing, because the interval of dropped samples is half
        // open.
        opt.seismic_s = number(argv[++k], a);
      } else if (a.size() > 1 && a[0] == '-') {
        std::fprintf(stderr, "detide: unknown option %s\n", a.c_str());
        return usage();
      } else if (raw.empty()) {
        raw = a;
      } else if (out.empty()) {
        out = a;
      } else {
        return usage();
      }
    }
    if (raw.empty() || out.empty()) return usage();
    if (origin.empty()) convert::fail("--origin", "the earthquake's origin time is needed");
    int y, mo, d, h, mi;
    double s;
    // The fields are read from the text parse_time_origin returned, not from the user's argument.
    // The same text goes into the output heading, so the heading and the time axis share one
    // origin.
    std::sscanf(origin.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
    opt.origin_utc = convert::utc_seconds(y, mo, d, h, mi, s);

    // The raw file's name is passed on because detide reports too few samples for the fit as an
    // error of that file.
    const auto r = convert::detide(convert::read_dart_raw(raw), opt, raw);
    std::string names;
    for (const auto& c : r.constituents) names += (names.empty() ? "" : " ") + c;
    // The output is built under a second name and renamed at the end, so a failure on the way
    // leaves an earlier OUT as it was.
    const std::string part = out + ".part";
    {
      // The stream lives in its own block so that it is closed before the rename.
      std::ofstream f(part, std::ios::trunc);
      if (!f) convert::fail(part, "cannot create: " + std::string(std::strerror(errno)));
      if (!label.empty()) f << "# " << label << "\n";
      // The residual is rounded to 0.1 mm for the heading: 0.012345 becomes 123.45, then 123, and
      // prints as 0.0123.
      f << "# sea surface (m) vs seconds after the origin " << origin << " UTC, from "
        << std::filesystem::path(raw).filename().string() << " by detide\n"
        << "# tide: quadratic + " << (names.empty() ? "no constituents" : names) << ", fitted on " << r.fitted
        << " samples from " << convert::show(opt.fit_from) << " to " << convert::show(opt.fit_to) << " s outside "
        << convert::show(opt.event_from) << " to " << convert::show(opt.event_to) << " s; residual rms "
        << convert::show(std::round(r.residual_rms * 1e4) / 1e4) << " m\n"
        << "# dropped: " << r.missing << " missing (9999), " << r.duplicates << " repeated times, " << r.seismic
        << " in the first " << convert::show(opt.seismic_s) << " s (ground shaking), " << r.spikes
        << " isolated spikes\n";
      char buf[64];
      for (std::size_t k = 0; k < r.t.size(); ++k) {
        // Times are written to the whole second and heights to 0.1 mm.
        std::snprintf(buf, sizeof buf, "%.0f %.4f\n", r.t[k], r.eta[k]);
        f << buf;
      }
      // Text may still sit in the stream's buffer; flushing first lets the check below see a full
      // disk as well.
      f.flush();
      if (!f) convert::fail(part, "write failed: " + std::string(std::strerror(errno)));
    }
    std::error_code ec;
    std::filesystem::rename(part, out, ec);
    if (ec) convert::fail(out, "cannot rename " + part + ": " + ec.message());
    // The record can be empty only in principle, but front() and back() need at least one sample,
    // hence the zeros.
    std::printf("detide: %s -> %s: %zu samples from %.0f to %.0f s, tide residual rms %.4f m, dropped %zu missing, "
                "%zu seismic, %zu spikes\n",
                raw.c_str(), out.c_str(), r.t.size(), r.t.empty() ? 0.0 : r.t.front(),
                r.t.empty() ? 0.0 : r.t.back(), r.residual_rms, r.missing, r.seismic, r.spikes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "detide: %s\n", e.what());
    return 2;
  }
}
