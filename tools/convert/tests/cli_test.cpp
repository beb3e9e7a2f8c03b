// The converters' command lines: exit status, the summary line, and errors on
// standard error that name the file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/test_support.h"

namespace {

using testing_support::scratch_dir;
using testing_support::write_text;

struct result {
  int status;
  std::string out, err;
};

// Runs a command with standard output into `out` (by default a file read
// back into the result).
result run(const scratch_dir& tmp, const std::string& command, const std::string& out = "") {
  const auto o = tmp / "stdout.txt", e = tmp / "stderr.txt";
  const int rc = std::system((command + " >" + (out.empty() ? o.string() : out) + " 2>" + e.string()).c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out.empty() ? testing_support::read_file(o) : "",
          testing_support::read_file(e)};
}

TEST(Cli, ToolsReportResultsAndErrors) {
  scratch_dir tmp;
  const std::string dir = tmp.path().string();
  // A 1-degree grid around the domain: depth 4000 m everywhere.
  std::string asc = "ncols 43\nnrows 43\nxllcenter 119\nyllcenter 19\ncellsize 1\n";
  for (int r = 0; r < 43; ++r) {
    for (int c = 0; c < 43; ++c) asc += " -4000";
    asc += "\n";
  }
  write_text(tmp / "deep.asc", asc);
  const std::string fsp_head =
      "% Size : LEN = 20 km WID = 10 km Mw = 7.0\n% Mech : STRK = 0 DIP = 30 RAKE = 90\n"
      "% Invs : Dx = 20 km Dz = 10 km\n% Coordinates are given for center of each subfault\n% LAT LON Z SLIP\n";
  write_text(tmp / "m.fsp", fsp_head + " 38 142 10 1\n");
  write_text(tmp / "chile.fsp", fsp_head + " -33 -72 10 1\n");
  // A run folder of the one-cell window 30 N, 140 E.
  std::filesystem::create_directory(tmp / "run");
  write_text(tmp / "run" / "cntl.txt", "a\nb\nc\nd\ne\nf\n30 30 140 140\nx\ny\n0\n");
  for (const char* name : {"topo.dat", "height.t-0000.dat"}) write_text(tmp / "run" / name, "   -1.000\r\n");

  struct row {
    std::string command;
    int status;
    std::string expect;  // in standard output when the status is 0, else in standard error
  };
  const std::vector<row> rows = {
      {std::string(TOPO_IMPORT) + " " + dir + "/deep.asc " + dir + "/seafloor.topo", 0,
       "depth 4000.0 to 4000.0 m, 0 cells filled"},
      {std::string(TOPO_IMPORT) + " " + dir + "/none.asc " + dir + "/x.topo", 2,
       "topo_import: " + dir + "/none.asc: cannot open for reading"},
      {std::string(TOPO_IMPORT) + " " + dir + "/deep.asc " + dir + "/x.topo --fill-depth deep", 2,
       "--fill-depth: 'deep' is not a depth in metres"},
      {std::string(TOPO_IMPORT) + " " + dir + "/deep.asc " + dir + "/nofolder/x.topo", 2,
       dir + "/nofolder/x.topo: cannot create: No such file or directory"},
      {std::string(RUN_TO_NETCDF) + " " + dir + "/run " + dir + "/nofolder/x.nc", 2,
       dir + "/nofolder/x.nc: cannot create " + dir + "/nofolder/x.nc.part: No such file or directory"},
      {std::string(RUN_TO_NETCDF) + " " + dir + "/run " + dir + "/x.nc --time-origin '2011-13-45 99:00:00'", 2,
       "--time-origin: '2011-13-45 99:00:00' is not a date and time of the form YYYY-MM-DD hh:mm:ss"},
      {std::string(RUN_TO_NETCDF) + " " + dir + "/run " + dir + "/x.nc", 0, "1 time steps (0 to 0 s)"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/chile.fsp 30 45 130 150", 2,
       "no subfault lies inside the simulation domain"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 130 150", 0, "30 45 130 150    window: S N W E\n"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 100 150", 2, "must satisfy 121 <= W <= E <= 160"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45", 2, "usage: fsp_to_cntl"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 130 150 151", 2, "fsp_to_cntl: unexpected argument 151"},
      // Negative numbers are values, not options.
      {std::string(DETIDE) + " " + PROJECT_ROOT + "/data/dart-2011/21418.txt " + dir +
           "/21418.txt --origin '2011-03-11 05:46:24' --fit -43200 86400 --event=-600 21600 --seismic 900",
       0, "seismic"},
      {std::string(DETIDE) + " " + dir + "/raw.txt " + dir + "/out.txt --origin 2011-02-30", 2,
       "detide: --origin: '2011-02-30' is not a date and time"},
      {std::string(TOPO_IMPORT) + " " + dir + "/deep.asc " + dir + "/x.topo --taper=0.5", 2,
       "topo_import: --taper: '0.5' is not a whole number of cells from 1 to 200"},
      {std::string(RUN_TO_NETCDF) + " " + dir + "/norun " + dir + "/o.nc", 2,
       "run_to_netcdf: " + dir + "/norun: not a folder"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const result res = run(tmp, r.command);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_NE((r.status == 0 ? res.out : res.err).find(r.expect), std::string::npos) << res.out << res.err;
  }
  EXPECT_EQ(std::filesystem::file_size(tmp / "seafloor.topo"), 4000008u);
  // A failed write names its cause.
  const result full = run(tmp, std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 130 150", "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("standard output: write failed: No space left on device"), std::string::npos) << full.err;
}

}  // namespace
