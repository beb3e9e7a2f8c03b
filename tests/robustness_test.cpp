// Hostile inputs at the readers: files that are not regular files, control
// files far too large or with values no run can use, and bathymetry records
// read through memory streams, including the 4,000,000-byte paths that the
// short fuzz inputs cannot reach.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "tests/test_support.h"

namespace {

using testing_support::scratch_dir;
using testing_support::write_text;

// What the readers gave last.
runfolder::control_record& last_control() {
  static runfolder::control_record c;
  return c;
}
std::vector<float>& last_depths() {
  static std::vector<float> d;
  return d;
}

enum class kind { directory, fifo, dev_zero, dev_urandom };

struct special_case {
  const char* name;
  const char* file;  // cntl.txt or seafloor.topo
  kind what;
  const char* needle;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const special_case& c, std::ostream* os) { *os << c.name; }

class SpecialInput : public ::testing::TestWithParam<special_case> {};

// A directory would read as an empty file, a pipe without a writer would block
// the open for ever, /dev/zero would fill the memory as a control file and
// /dev/urandom would give random depths: each is refused at once by name.
TEST_P(SpecialInput, IsRefusedAtOnce) {
  const auto& c = GetParam();
  scratch_dir dir;
  const auto p = dir / c.file;
  switch (c.what) {
    case kind::directory: std::filesystem::create_directory(p); break;
    case kind::fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    case kind::dev_zero: std::filesystem::create_symlink("/dev/zero", p); break;
    case kind::dev_urandom: std::filesystem::create_symlink("/dev/urandom", p); break;
  }
  try {
    if (std::string(c.file) == "cntl.txt")
      runfolder::read_control(p);
    else
      runfolder::open_seafloor(p);
    FAIL() << "accepted";
  } catch (const base::file_error& e) {
    EXPECT_EQ(e.file, c.file);
    EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SpecialInput,
    ::testing::Values(special_case{"control_directory", "cntl.txt", kind::directory, "is a directory"},
                      special_case{"control_fifo", "cntl.txt", kind::fifo, "not a regular file"},
                      special_case{"control_dev_zero", "cntl.txt", kind::dev_zero, "not a regular file"},
                      special_case{"topo_directory", "seafloor.topo", kind::directory, "is a directory"},
                      special_case{"topo_fifo", "seafloor.topo", kind::fifo, "not a regular file"},
                      special_case{"topo_dev_urandom", "seafloor.topo", kind::dev_urandom,
                                   "not a regular file"}),
    testing_support::case_name());

TEST(SpecialInputRun, DirectoryAsControlFileEndsWithStatusTwo) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  std::filesystem::create_directory(dir / "cntl.txt");
  const auto o = testing_support::run_in(dir.path(), 10);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "tsunami: cntl.txt: is a directory, not a file\n");
}

TEST(ControlSize, RunawayFileIsRefusedAndLongCommentsAreNot) {
  scratch_dir dir;
  const std::string valid = testing_support::control({"38.5 143.5 8000 190 14 90 60000 50000 4 0"});
  // A valid table followed by 7 MiB of comment lines is still read.
  const std::string comments(1023, '#');
  std::string text = valid;
  for (int k = 0; k < 7 * 1024; ++k) text += comments + "\n";
  write_text(dir / "cntl.txt", text);
  EXPECT_EQ(runfolder::read_control(dir / "cntl.txt").subfaults.size(), 1u);
  // 9 MiB is refused before it is parsed.
  for (int k = 0; k < 2 * 1024; ++k) text += comments + "\n";
  write_text(dir / "cntl.txt", text);
  try {
    runfolder::read_control(dir / "cntl.txt");
    FAIL();
  } catch (const base::file_error& e) {
    EXPECT_STREQ(e.what(), "cntl.txt: larger than 8 MiB: not a control file");
  }
}

// Subfault values are read as doubles; values that are not finite never pass,
// the six columns the source holds in single precision must fit it, and the
// reference point must lie on the globe.
TEST(SubfaultValues, NonFiniteOutOfRangeAndOffTheGlobeAreRefused) {
  const std::string base[10] = {"38.5", "143.5", "8000", "190", "14", "90", "60000", "50000", "4", "0"};
  auto message = [&](int column, const std::string& value) -> std::string {
    std::string line;
    for (int c = 0; c < 10; ++c) line += (c == column ? value : base[c]) + " ";
    try {
      last_control() = runfolder::parse_control(testing_support::control({line}), "cntl.txt");
    } catch (const base::file_error& e) {
      return e.what();
    }
    return "accepted";
  };
  const char* const big[10] = {"off the globe", "off the globe", "too large for a single-precision value",
                               "too large for a single-precision value", "too large for a single-precision value",
                               nullptr, "too large for a single-precision value",
                               "too large for a single-precision value", "too large for a single-precision value",
                               nullptr};
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE("column " + std::to_string(c + 1));
    for (const char* v : {"nan", "NaN", "inf", "-Infinity", "1e309", "-1d400"})
      EXPECT_NE(message(c, v).find("line 11: '"), std::string::npos) << v << ": " << message(c, v);
    const std::string m = message(c, "-1e39");
    if (big[c])
      EXPECT_NE(m.find(big[c]), std::string::npos) << m;
    else
      EXPECT_EQ(m, "accepted");
  }
  EXPECT_EQ(message(2, "1e39"), "cntl.txt: line 11: '1e39' is too large for a single-precision value (reading subfault 1)");
  EXPECT_EQ(message(0, "1e200"), "cntl.txt: line 11: subfault 1 has its reference point off the globe "
                                 "(latitude 1e+200, longitude 143.5; at most 90 and 360 in magnitude)");
  // The limits themselves pass; a start time of 1e300 is a valid time at
  // which nothing ever happens in a run.
  for (const auto& [c, v] : {std::pair{8, "3.4028234e38"}, std::pair{0, "-90"}, std::pair{0, "90"},
                             std::pair{1, "-360"}, std::pair{1, "360"}, std::pair{9, "1e300"}})
    EXPECT_EQ(message(c, v), "accepted") << c << " " << v;
  EXPECT_EQ(last_control().subfaults[0].start, 1e300);
  for (const auto& [c, v] : {std::pair{0, "90.000001"}, std::pair{1, "-360.5"}})
    EXPECT_NE(message(c, v).find("off the globe"), std::string::npos) << c << " " << v;
}

// The record through a memory stream: the length field decides, the payload
// must hold 4,000,000 bytes, and the values arrive bit for bit.
std::vector<unsigned char>& record_buffer() {
  static std::vector<unsigned char> b(4000016);
  return b;
}

bool read_record(std::uint32_t length, std::size_t payload, std::string* error = nullptr) {
  auto& b = record_buffer();
  for (int k = 0; k < 4; ++k) b[std::size_t(k)] = (unsigned char)(length >> (8 * k));
  FILE* f = ::fmemopen(b.data(), 4 + payload, "rb");
  bool ok = true;
  try {
    last_depths() = runfolder::read_seafloor(f, "seafloor.topo");
  } catch (const base::file_error& e) {
    ok = false;
    if (error) *error = e.what();
  }
  std::fclose(f);
  return ok;
}

TEST(RecordStream, LengthFieldAndPayloadSize) {
  struct row {
    std::uint32_t length;
    std::size_t payload;
    bool accepted;
  };
  for (const row r : {row{4000000, 4000000, true}, row{4000000, 4000016, true},
                      row{0x7fffffff, 4000000, true},  // the rest of the record is never read
                      row{3999999, 4000000, false}, row{0xffffffff, 4000000, false},
                      row{0x80000000u, 4000000, false}, row{0, 4000000, false},
                      row{4000000, 3999999, false}, row{4000000, 0, false}}) {
    std::string error;
    EXPECT_EQ(read_record(r.length, r.payload, &error), r.accepted)
        << r.length << " " << r.payload << ": " << error;
    if (!r.accepted) {
      EXPECT_EQ(error.rfind("seafloor.topo: ", 0), 0u) << error;
    }
  }
}

TEST(RecordStream, SpecialValuesArriveBitForBit) {
  auto& b = record_buffer();
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
  for (std::size_t k = 0; k < 1000000; ++k) {
    const auto u = std::bit_cast<std::uint32_t>(specials[k % 6]);
    for (int q = 0; q < 4; ++q) b[4 + 4 * k + std::size_t(q)] = (unsigned char)(u >> (8 * q));
  }
  ASSERT_TRUE(read_record(4000000, 4000000));
  ASSERT_EQ(last_depths().size(), runfolder::seafloor_depths);
  for (std::size_t k = 0; k < runfolder::seafloor_depths; ++k) {
    std::uint32_t u = 0;
    for (int q = 0; q < 4; ++q) u |= std::uint32_t(b[4 + 4 * k + std::size_t(q)]) << (8 * q);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(last_depths()[k]), u) << k;
  }
}

// A stream whose reads fail after `good` bytes, as a disk error would.
struct failing_source {
  std::size_t good;
  std::size_t pos = 0;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size) {
  auto* c = static_cast<failing_source*>(cookie);
  if (c->pos >= c->good) {
    errno = EIO;
    return -1;
  }
  const std::size_t n = std::min(size, c->good - c->pos);
  std::memset(buf, 0, n);
  if (c->pos == 0 && n >= 4) std::memcpy(buf, "\x00\x09\x3d\x00", 4);  // length 4,000,000
  c->pos += n;
  return ssize_t(n);
}

TEST(RecordStream, ReadErrorsAreNotMistakenForShortFiles) {
  for (const auto& [good, needle] : {std::pair{std::size_t(0), "read error in the record length"},
                                     std::pair{std::size_t(4096), "read error in the depth values"}}) {
    failing_source src{good};
    FILE* f = ::fopencookie(&src, "rb", cookie_io_functions_t{failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(f, nullptr);
    try {
      runfolder::read_seafloor(f, "seafloor.topo");
      ADD_FAILURE() << "accepted";
    } catch (const base::file_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("seafloor.topo: ") + needle);
    }
    std::fclose(f);
  }
}

}  // namespace
