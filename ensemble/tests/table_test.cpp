// Scenario tables that must be refused at planning time, each with the
// file, line and column of the fault; and what a good table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ensemble/error.h"
#include "ensemble/plan/plan.h"
#include "ensemble/plan/table.h"

namespace ensemble {
namespace {

namespace fs = std::filesystem;

const std::string header = "name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake\n";
const std::string good = "a,35,41,139,146,8.0,38.3,143.3,20,193,14,90\n";

// Writes the text under the temporary folder and returns its path. The process id in the folder
// name keeps test programs that run at the same time apart. Within one process a second call with
// the same name replaces the file, so a table has to be read before the next one is written.
fs::path write_table(const std::string& text, const std::string& name = "t.csv") {
  const fs::path dir = fs::temp_directory_path() / ("ensemble-table-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the path is returned.
  std::ofstream(dir / name) << text;
  return dir / name;
}

// Takes a table through both planning steps, either of which may throw. Another exception type
// than error is not caught here and fails the calling test. The text "(accepted)" contains none of
// the expected messages, so a table that wrongly passes fails the comparison and shows why.
std::string planning_error(const std::string& text) {
  const fs::path t = write_table(text);
  try {
    resolve(read_table(t));
  } catch (const error& e) {
    return e.what();
  }
  return "(accepted)";
}

struct bad_table {
  const char* what;
  std::string text;
  const char* message;  // expected in the error, after the file name
};

TEST(Table, RefusedWithLineAndColumn) {
  const bad_table cases[] = {
      {"unknown column", "name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake,slip\n" + good,
       "t.csv:1:64: unknown column 'slip'"},
      {"non-number", header + "a,35,41,139,146,8.0,38.3,143.3,20,193,fourteen,90\n",
       "t.csv:2:39: dip: 'fourteen' is not a number"},
      {"dip out of range", header + "a,35,41,139,146,8.0,38.3,143.3,20,193,95,90\n",
       "t.csv:2:39: dip: 95 is outside 0 to 90"},
      {"Mw too small", header + "a,35,41,139,146,4.9,38.3,143.3,20,193,14,90\n",
       "t.csv:2:17: mw: 4.9 is outside 5 to 9.8"},
      {"Mw too large", header + "# a comment line\n" + "a,35,41,139,146,9.9,38.3,143.3,20,193,14,90\n",
       "t.csv:3:17: mw: 9.9 is outside 5 to 9.8"},
      {"fault outside the domain", header + "a,35,41,139,146,9.0,21.0,143.3,30,0,14,90\n",
       "t.csv:2:21: lat/lon: the fault (614 x 189 km) reaches outside the domain"},
      {"fault above the sea floor", header + "a,35,41,139,146,8.5,38.3,143.3,5,193,30,90\n",
       "t.csv:2:32: depth_km: the fault"},
      {"duplicate names", header + good + good, "t.csv:3:1: name: 'a' is already used on line 2"},
      {"window differs", header + good + "b,35,41,139,147,8.0,38.3,143.3,20,193,14,90\n",
       "t.csv:3:3: the window differs from line 2's"},
      {"window outside the domain", header + "a,35,61,139,146,8.0,38.3,143.3,20,193,14,90\n",
       "t.csv:2:6: north: 61 is outside 21 to 60"},
      {"bad name", header + "a/b,35,41,139,146,8.0,38.3,143.3,20,193,14,90\n", "t.csv:2:1: name: 'a/b'"},
      {"missing source", "name,south,north,west,east,source\na,35,41,139,146,nowhere.txt\n",
       "t.csv:2:17: source: "},
      {"empty value", header + "a,35,41,139,146,8.0,,143.3,20,193,14,90\n", "t.csv:2:1: lat: missing value"},
      {"extra field", header + "a,35,41,139,146,8.0,38.3,143.3,20,193,14,90,7\n",
       "t.csv:2:45: more fields than the header's 12 columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string msg = planning_error(c.text);
    // Compared as a substring, because the folder stands before the file name and some expected
    // messages give just the start of the text.
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
}

TEST(Table, EveryErrorOfATableAtOnce) {
  const std::string msg = planning_error(header + "a,35,41,139,146,4,38.3,143.3,20,193,14,90\n" +
                                         "b,35,41,139,146,8.0,38.3,143.3,20,193,99,90\n");
  EXPECT_NE(msg.find("2 errors"), std::string::npos) << msg;
  EXPECT_NE(msg.find("t.csv:2:17: mw"), std::string::npos) << msg;
  EXPECT_NE(msg.find("t.csv:3:39: dip"), std::string::npos) << msg;
}

TEST(Table, ColumnsInAnyOrderQuotedFieldsAndDefaults) {
  const fs::path t = write_table(
      "# scenarios\n"
      "dip,rake,strike,depth_km,lon,lat,mw,east,west,north,south,name,weight,vr_kms,type\n"
      "14,90,193,20,143.3,38.3,8.0,146,139,41,35,\"jt-80\",2.5,,\n"
      "\n"
      "60,-90,10,15,142,37,7.0,146,139,41,35,normal.7,,3.0,normal\n");
  const scenario_table tab = read_table(t);
  ASSERT_EQ(tab.rows.size(), 2u);
  EXPECT_EQ(tab.window, (table_window{35, 41, 139, 146}));
  EXPECT_EQ(tab.rows[0].name, "jt-80");
  EXPECT_EQ(tab.rows[0].weight, 2.5);
  // The field is empty in this row, so 2.5 is the default of vr_kms; the equal weight above was
  // read from the row.
  EXPECT_EQ(tab.rows[0].r.vr_kms, 2.5);
  EXPECT_EQ(tab.rows[0].r.type, fault_type::interface);
  EXPECT_EQ(tab.rows[1].weight, 1.0);
  EXPECT_EQ(tab.rows[1].r.vr_kms, 3.0);
  EXPECT_EQ(tab.rows[1].r.type, fault_type::normal);
  const auto planned = resolve(tab);
  EXPECT_EQ(planned[0].subfaults.size(), 40u);
  // The two rows differ in fault type, and the control text must name the scaling relation chosen
  // for each.
  EXPECT_NE(planned[0].cntl.find("Strasser et al. (2010)"), std::string::npos);
  EXPECT_NE(planned[1].cntl.find("Blaser et al. (2010), normal faulting"), std::string::npos);
}

// A finite-fault model as a source gives the subfaults the converter gives
// it: a centre 0.4 m too shallow for its width is put on the sea floor (the
// model's depths are rounded), one 500 m too shallow is refused with the
// converter's message, naming the model's file and line.
TEST(Table, FspSourceReadAsTheConverterReadsIt) {
  // With a width of 10 km and a dip of 30 degrees the upper edge lies 5 km x sin 30 = 2.5 km above
  // the centre. A centre at 2.4996 km therefore puts it 0.4 m above the sea floor, one at 2.0 km
  // 500 m above.
  const std::string model =
      "% Mech : STRK = 0 DIP = 30 RAKE = 90\n% Coordinates are given for center of each subfault\n"
      "% Invs : Dx = 20 km Dz = 10 km\n% LAT LON Z SLIP\n";
  // Written for its folder alone: the tables below name the models without a path, so these must
  // lie beside the table.
  const fs::path dir = write_table("").parent_path();
  std::ofstream(dir / "edge.fsp") << model << " 38.3 143.3 2.4996 1\n";
  std::ofstream(dir / "high.fsp") << model << " 38.3 143.3 2.0 1\n";
  const std::string table = "name,south,north,west,east,source\n";

  const auto planned = resolve(read_table(write_table(table + "edge,35,41,139,146,edge.fsp\n")));
  ASSERT_EQ(planned.size(), 1u);
  ASSERT_EQ(planned[0].subfaults.size(), 1u);
  EXPECT_EQ(planned[0].subfaults[0].depth, 0.0);
  EXPECT_EQ(planned[0].subfaults[0].length, 20000.0);

  const std::string msg = planning_error(table + "high,35,41,139,146,high.fsp\n");
  EXPECT_NE(msg.find("t.csv:2:20: source: " + (dir / "high.fsp").string() + ":5: subfault 1 (centre depth Z = 2 km"),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("its upper edge 500 m above the sea floor"), std::string::npos) << msg;
}

}  // namespace
}  // namespace ensemble
