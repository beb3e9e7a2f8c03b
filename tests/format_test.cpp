// The progress line.
#include <gtest/gtest.h>

#include <string>

#include "driver/timeloop.h"

namespace {

TEST(Progress, LineLayout) {
  char line[36];
  driver::progress_line(line, 0, 0.0);
  EXPECT_EQ(std::string(line, 36), "T(s):    0.0 max height:     0.000\r\n");
  driver::progress_line(line, 6000, 1.1244);
  EXPECT_EQ(std::string(line, 36), "T(s): 6000.0 max height:     1.124\r\n");
  driver::progress_line(line, 17, 999999.9995);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:**********\r\n");
  driver::progress_line(line, 17, 999999.999);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:999999.999\r\n");
}

}  // namespace
