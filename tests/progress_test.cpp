// The progress line, written by the simulator and read back by the ensemble.
#include <gtest/gtest.h>

#include <string>

#include "runfolder/progress.h"

namespace {

TEST(Progress, LineLayout) {
  char line[runfolder::progress_line_bytes];
  runfolder::progress_line(line, 0, 0.0);
  EXPECT_EQ(std::string(line, 36), "T(s):    0.0 max height:     0.000\r\n");
  runfolder::progress_line(line, 6000, 1.1244);
  EXPECT_EQ(std::string(line, 36), "T(s): 6000.0 max height:     1.124\r\n");
  runfolder::progress_line(line, 17, 999999.9995);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:**********\r\n");
  runfolder::progress_line(line, 17, 999999.999);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:999999.999\r\n");
}

TEST(Progress, WrittenLinesReadBack) {
  for (const auto& [it, h] : {std::pair{0, 0.0}, std::pair{6000, 1.124}, std::pair{17, 999999.999}}) {
    char line[runfolder::progress_line_bytes];
    runfolder::progress_line(line, it, h);
    const auto p = runfolder::parse_progress_line(std::string_view(line, sizeof line - 1));  // up to the LF
    ASSERT_TRUE(p) << std::string(line, sizeof line);
    EXPECT_EQ(p->time_s, double(it));
    EXPECT_EQ(p->max_height_m, h);
  }
}

TEST(Progress, OtherLinesAreNoProgressLines) {
  EXPECT_TRUE(runfolder::parse_progress_line("T(s): 10.0 max height:     0.500"));  // other blanks
  EXPECT_TRUE(runfolder::parse_progress_line("  T(s):10.0 max height:0.5\r"));
  for (const char* text : {"", " Now Start Simulation...\r", "T(s):   17.0 max height:**********\r",
                           "T(s): 10.0 max height: 0.5 m", "T(s): 10.0 max height: 0.5 \r", "T(s): 10.0",
                           "T(s): ten max height: 0.5", "t(s): 10.0 max height: 0.5"})
    EXPECT_FALSE(runfolder::parse_progress_line(text)) << text;
}

}  // namespace
