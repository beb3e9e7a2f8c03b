// Reading rules of the control file and the window arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "runfolder/control.h"
#include "runfolder/window.h"
#include "tests/test_support.h"

namespace {

const std::string head = "1\n2\n3\n4\n5\n6\n";

// Parses a control file whose first six lines are ignored headings.
runfolder::control_record parse(const std::string& body) { return runfolder::parse_control(head + body, "cntl.txt"); }

// The bounds stand in the order south, north, west, east. The expected indices are 20 cells per
// degree from 120 E and 20 N: for 30 45 130 150, js = 20 * (30 - 20) = 200, jn = 500, iw = 20 *
// (130 - 120) = 200 and ie = 600.
struct window_case {
  const char* name;
  std::string body;  // from the window line on
  int iw, ie, js, jn;
  std::size_t subfaults;
};

class WindowRead : public ::testing::TestWithParam<window_case> {};

TEST_P(WindowRead, GivesTheWindowAndCount) {
  const auto& c = GetParam();
  const auto cntl = parse(c.body);
  EXPECT_EQ(cntl.window.iw, c.iw);
  EXPECT_EQ(cntl.window.ie, c.ie);
  EXPECT_EQ(cntl.window.js, c.js);
  EXPECT_EQ(cntl.window.jn, c.jn);
  // Both edge rows belong to the window: 200 to 500 is 301 rows.
  EXPECT_EQ(cntl.window.nrow, c.jn - c.js + 1);
  EXPECT_EQ(cntl.subfaults.size(), c.subfaults);
}

// Bounds are cut to whole degrees, but only after rounding to single precision: 130.99 gives 130,
// while 130.99999999 is already 131 as a single and gives iw = 220. The repeat 2*40 fills south
// and north, so both rows are 400. A read that lacks values goes on to the next line, and once it
// has them the rest of its line is dropped. A negative count means no subfaults.
INSTANTIATE_TEST_SUITE_P(
    Rules, WindowRead,
    ::testing::Values(
        window_case{"plain", "30 45 130 150\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"truncated", "30.9 45.2 130.99 150.5\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"comment_after", "30.0 45.0 130.0 150.0 window: S N W E\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"rounds_to_131", "30 45 130.99999999 150\nx\ny\n0\n", 220, 600, 200, 500, 0},
        window_case{"commas_tabs", "30,\t45 , 130,150\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"exponents", "3.0D1 4.5e1 1.3Q2 +1.5E+2\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"lowercase_q_d", "3q1 45d0 130 150\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"repeat", "2*40 130 150\nx\ny\n0\n", 200, 600, 400, 400, 0},
        window_case{"continued_line", "30 45 130\n150 rest\nx\ny\n0\n", 200, 600, 200, 500, 0},
        window_case{"crlf", "30 45 130 150\r\nx\r\ny\r\n0\r\n", 200, 600, 200, 500, 0},
        window_case{"count_signed", "30 45 130 150\nx\ny\n+0 subfaults\n", 200, 600, 200, 500, 0},
        window_case{"count_negative", "30 45 130 150\nx\ny\n-3\n", 200, 600, 200, 500, 0},
        window_case{"count_continues", "30 45 130 150\nx\ny\n\n\n0\n", 200, 600, 200, 500, 0},
        window_case{"corner", "60 60 160 160\nx\ny\n0\n", 800, 800, 800, 800, 0},
        window_case{"last_line_no_lf", "30 45 130 150\nx\ny\n0", 200, 600, 200, 500, 0}),
    testing_support::case_name());

// nbe and nbn are the distances from the window's last column and row to cell 800: 800 - 600 = 200
// and 800 - 500 = 300. At the corner both fall to 0 and a single column is left.
TEST(Window, RecordOfTheCornerAndTheUsualWindow) {
  const auto w = runfolder::make_window(30, 45, 130, 150, "cntl.txt", 7);
  EXPECT_EQ(w.nbw, 200);
  EXPECT_EQ(w.nbs, 200);
  EXPECT_EQ(w.nbe, 200);
  EXPECT_EQ(w.nbn, 300);
  EXPECT_EQ(w.ncol, 401);
  const auto c = runfolder::make_window(60, 60, 160, 160, "cntl.txt", 7);
  EXPECT_EQ(c.ncol, 1);
  EXPECT_EQ(c.nbe, 0);
  EXPECT_EQ(c.nbn, 0);
  // Every whole-degree window of the domain gives 20 cells per degree.
  for (int wd = 121; wd <= 160; ++wd) {
    // The west bound moves while the east stays at 160: 121 gives iw = 20 and 781 columns, 160
    // gives iw = 800 and one column.
    const auto r = runfolder::make_window(21, 60, float(wd), 160, "cntl.txt", 7);
    EXPECT_EQ(r.iw, 20 * (wd - 120));
    EXPECT_EQ(r.ncol, 20 * (160 - wd) + 1);
  }
}

// Each subfault takes ten values and starts on a new line, so words after the tenth value are
// dropped. Unlike the window and the count, a subfault may leave values out, and they stay 0.
TEST(Subfaults, RecordsSplitRepeatedEmptyAndCut) {
  const auto cntl = parse("30 45 130 150\nx\ny\n4\n"
        "38.1 142.2 10000 200 15 90\n 50000 40000 5 0 trailing words\n"  // split over two lines
        "38 142 2*1000.5 15 90 50000 40000 5 1.5D1\n"                     // repeat count
        "38,,8000 200 15 90 50000 40000 5 30\n"                           // empty value stays 0
        "38 142 9000 200 15 /  rest is unread\n"                          // slash ends the read
        "this line is never read\n");
  // Stops the test here if the count is wrong, since the lines below index up to element 3.
  ASSERT_EQ(cntl.subfaults.size(), 4u);
  EXPECT_EQ(cntl.subfaults[0].lat, 38.1);
  EXPECT_EQ(cntl.subfaults[0].length, 50000.0);
  EXPECT_EQ(cntl.subfaults[0].start, 0.0);
  EXPECT_EQ(cntl.subfaults[1].depth, 1000.5);
  // The repeat fills depth and strike, and the next value, 15, must then land in dip.
  EXPECT_EQ(cntl.subfaults[1].strike, 1000.5);
  EXPECT_EQ(cntl.subfaults[1].start, 15.0);
  EXPECT_EQ(cntl.subfaults[2].lon, 0.0);
  // The empty longitude still uses up its place; otherwise 8000 would be read as the longitude.
  EXPECT_EQ(cntl.subfaults[2].depth, 8000.0);
  EXPECT_EQ(cntl.subfaults[3].dip, 15.0);
  // The slash comes after dip, so rake and all later values keep their 0.
  EXPECT_EQ(cntl.subfaults[3].rake, 0.0);
  EXPECT_EQ(cntl.subfaults[3].start, 0.0);
}

// Window bounds go through single precision, but subfault values must not. A negative start is
// accepted.
TEST(Subfaults, ValuesAreReadAsDoubles) {
  const auto cntl = parse("30 45 130 150\nx\ny\n1\n0.1 142 1e4 200 15 90 5E4 4d4 5 -0.5\n");
  EXPECT_EQ(cntl.subfaults[0].lat, 0.1);  // the double nearest 0.1, not a widened single
  EXPECT_EQ(cntl.subfaults[0].width, 40000.0);
  EXPECT_EQ(cntl.subfaults[0].start, -0.5);
}

// Holds the whole file and not only the part after the headings, because some cases break the
// headings themselves.
struct error_case {
  const char* name;
  std::string text;    // the whole file
  std::string needle;  // part of the message
};

class ControlErrors : public ::testing::TestWithParam<error_case> {};

TEST_P(ControlErrors, NameTheFileAndTheProblem) {
  const auto& c = GetParam();
  try {
    runfolder::parse_control(c.text, "cntl.txt");
    // Prints the text that was wrongly accepted, as the case name alone does not show it.
    FAIL() << "accepted: " << c.text;
  } catch (const base::file_error& e) {
    EXPECT_EQ(e.file, "cntl.txt");
    EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
  }
}

const std::string ok_window = "30 45 130 150\nx\ny\n";

// Some cases sit just past a limit: 5781 is the first count refused, and 1e39 is above the largest
// single. 1e30 does fit a single, so it must be caught by the range check instead. In the last
// case the upper edge is 1000 m deep, but a dip of -15 over a width of 40000 m lifts the other
// edge by about 10353 m, above the sea floor.
INSTANTIATE_TEST_SUITE_P(
    Rules, ControlErrors,
    ::testing::Values(
        error_case{"empty", "", "file ends after line 0"},
        error_case{"short_heading", "1\n2\n3\n", "heading line 4"},
        error_case{"no_window", head, "window bounds (0 of 4"},
        error_case{"window_three_numbers_then_eof", head + "30 45 130\n", "(3 of 4"},
        error_case{"no_count", head + ok_window, "number of subfaults"},
        error_case{"count_decimal", head + ok_window + "3.0\n", "line 10: '3.0' is not a whole number"},
        error_case{"count_exponent", head + ok_window + "1e2\n", "'1e2' is not a whole number"},
        error_case{"count_too_big", head + ok_window + "99999999999\n", "32-bit range"},
        error_case{"count_above_table", head + ok_window + "5781\n", "at most 5780"},
        error_case{"count_empty", head + ok_window + ",\n", "no value given"},
        error_case{"count_slash", head + ok_window + "/\n", "no value given"},
        error_case{"window_word", head + "30 45 west 150\n", "line 7: 'west' is not a number"},
        error_case{"window_semicolon", head + "30;45 130 150 155\n", "'30;45' is not a number"},
        error_case{"window_inf", head + "30 45 inf 150\n", "'inf' is not a number"},
        error_case{"window_nan", head + "30 45 nan 150\n", "'nan' is not a number"},
        error_case{"window_hex", head + "30 45 0x82 150\n", "'0x82' is not a number"},
        error_case{"exponent_without_letter", head + "30 45 1.3+2 150\n", "'1.3+2' is not a number"},
        error_case{"exponent_without_digits", head + "30 45 130e 150\n", "'130e' is not a number"},
        error_case{"lone_point", head + "30 45 . 150\n", "'.' is not a number"},
        error_case{"single_overflow", head + "30 45 1e39 150\n", "too large"},
        error_case{"bad_repeat", head + "0*30 45 130 150\n", "bad repeat count"},
        error_case{"window_empty_value", head + "30,,130 150\n", "no value given for the north bound"},
        error_case{"window_slash", head + "30 45 130 /\n", "no value given for the east bound"},
        error_case{"window_west_of_domain", head + "30 45 120 150\nx\ny\n0\n", "121 <= W"},
        error_case{"window_east_of_domain", head + "30 45 130 161\nx\ny\n0\n", "121 <= W"},
        error_case{"window_south_of_domain", head + "20.5 45 130 150\nx\ny\n0\n", "21 <= S"},
        error_case{"window_reversed", head + "45 30 130 150\nx\ny\n0\n", "window 45 30 130 150"},
        error_case{"window_huge", head + "30 45 130 1e30\nx\ny\n0\n", "far outside"},
        error_case{"subfault_short", head + ok_window + "2\n38 142 10000 200 15 90 50000 40000 5 0\n38 142\n",
                   "subfault 2 (2 of 10"},
        error_case{"subfault_word", head + ok_window + "1\n38 142 10km 200 15 90 50000 40000 5 0\n",
                   "line 11: '10km' is not a number (reading subfault 1)"},
        error_case{"subfault_above_floor", head + ok_window + "1\n38 142 -100 200 15 90 50000 40000 5 0\n",
                   "line 11: subfault 1 reaches above the sea floor"},
        error_case{"subfault_lower_edge_up", head + ok_window + "1\n38 142 1000 200 -15 90 50000 40000 5 0\n",
                   "subfault 1 reaches above the sea floor"}),
    testing_support::case_name());

TEST(ControlFile, MissingFileIsReportedAndNotCreated) {
  testing_support::scratch_dir dir;
  try {
    runfolder::read_control(dir / "cntl.txt");
    FAIL();
  } catch (const base::file_error& e) {
    // The error carries the bare file name, although the full path was passed in.
    EXPECT_EQ(e.file, "cntl.txt");
  }
  // A failed read must leave no empty control file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "cntl.txt"));
}

}  // namespace
