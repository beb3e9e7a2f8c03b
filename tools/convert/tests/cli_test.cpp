// The three command-line tools: exit status, the summary line, and errors on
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

result run(const scratch_dir& tmp, const std::string& command) {
  const auto o = tmp / "stdout.txt", e = tmp / "stderr.txt";
  const int rc = std::system((command + " >" + o.string() + " 2>" + e.string()).c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testing_support::read_file(o), testing_support::read_file(e)};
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
  write_text(tmp / "m.fsp",
             "% Size : LEN = 20 km WID = 10 km Mw = 7.0\n% Mech : STRK = 0 DIP = 30 RAKE = 90\n"
             "% Invs : Dx = 20 km Dz = 10 km\n% LAT LON Z SLIP\n 38 142 10 1\n");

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
       dir + "/nofolder/x.topo: cannot create"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 130 150", 0, "30 45 130 150    window: S N W E\n"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45 100 150", 2, "must satisfy 121 <= W <= E <= 160"},
      {std::string(FSP_TO_CNTL) + " " + dir + "/m.fsp 30 45", 2, "usage: fsp_to_cntl"},
      {std::string(RUN_TO_NETCDF) + " " + dir + "/norun " + dir + "/o.nc", 2,
       "run_to_netcdf: " + dir + "/norun: not a folder"},
      {std::string(RUN_TO_NETCDF) + " " + dir + " " + dir + "/o.nc --time-origin 11.3.2011", 2,
       "--time-origin: '11.3.2011' is not a UTC date and time YYYY-MM-DD hh:mm:ss"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const result res = run(tmp, r.command);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_NE((r.status == 0 ? res.out : res.err).find(r.expect), std::string::npos) << res.out << res.err;
  }
  EXPECT_EQ(std::filesystem::file_size(tmp / "seafloor.topo"), 4000008u);
}

}  // namespace
