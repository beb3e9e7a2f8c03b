// The sea-floor record (runfolder/seafloor.h), the preparation of the grid from it and the initial state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "driver/model.h"
#include "runfolder/seafloor.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using base::at;
using base::model_config;
using base::model_state;

std::vector<float> read_depths(const std::filesystem::path& p) {
  auto f = runfolder::open_seafloor(p);
  return runfolder::read_seafloor(f.get(), "seafloor.topo");
}

std::vector<unsigned char> record_with_length(std::uint32_t n, std::size_t payload) {
  std::vector<unsigned char> r(4 + payload, 0);
  for (int b = 0; b < 4; ++b) r[std::size_t(b)] = (unsigned char)(n >> (8 * b));
  return r;
}

struct bad_record {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* needle;
};

class BadRecord : public ::testing::TestWithParam<bad_record> {};

TEST_P(BadRecord, FailsNamingTheFile) {
  testing_support::scratch_dir dir;
  const auto& c = GetParam();
  testing_support::write_bytes(dir / "seafloor.topo", c.bytes);
  try {
    read_depths(dir / "seafloor.topo");
    FAIL();
  } catch (const base::file_error& e) {
    EXPECT_EQ(e.file, "seafloor.topo");
    EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecord,
    ::testing::Values(bad_record{"empty", {}, "empty"},
                      bad_record{"three_bytes", {0, 9, 61}, "inside the 4-byte"},
                      bad_record{"short_length", record_with_length(3999996, 3999996), "shorter than"},
                      bad_record{"negative_length", record_with_length(0x80000000u, 16), "shorter than"},
                      bad_record{"truncated_payload", record_with_length(4000000, 1000), "ends after 1000"}),
    testing_support::case_name());

TEST(Record, MissingFileIsNotCreated) {
  testing_support::scratch_dir dir;
  EXPECT_THROW(runfolder::open_seafloor(dir / "seafloor.topo"), base::file_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "seafloor.topo"));
}

TEST(Record, LongerPayloadAndTrailingBytesAreIgnored) {
  testing_support::scratch_dir dir;
  std::vector<float> g(640000);
  for (std::size_t k = 0; k < g.size(); ++k) g[k] = float(k % 977) - 300.5f;
  auto rec = runfolder::seafloor_record(g);
  testing_support::write_bytes(dir / "a", rec);
  const auto a = read_depths(dir / "a");

  // Length 4,000,004 with four extra payload bytes, no trailer.
  auto longer = rec;
  longer[0] = 0x04;
  longer[1] = 0x09;
  longer[2] = 0x3d;
  longer.insert(longer.begin() + 4000004, {1, 2, 3, 4});
  longer.resize(4000008);
  testing_support::write_bytes(dir / "b", longer);
  const auto b = read_depths(dir / "b");
  ASSERT_EQ(a.size(), runfolder::seafloor_depths);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
  EXPECT_EQ(a, g);
  EXPECT_EQ(a[1], -299.5f);
}

TEST(Preparation, CoordinatesAndRecordOrder) {
  auto cfg = std::make_unique<model_config>();
  std::vector<float> depths(runfolder::seafloor_depths);
  for (std::size_t k = 0; k < depths.size(); ++k) depths[k] = float(k);
  driver::prepare(*cfg, depths);
  EXPECT_EQ(double(cfg->lon[1]), 120.05000305175781);
  EXPECT_EQ(double(cfg->lat[1]), 20.049999237060547);
  EXPECT_EQ(cfg->lon[100], 125.0f);
  EXPECT_EQ(cfg->lat[800], 60.0f);
  for (int n = 1; n <= 40; ++n) {
    EXPECT_EQ(cfg->lon[20 * n], float(120 + n));
    EXPECT_EQ(cfg->lat[20 * n], float(20 + n));
  }
  // Column by column, latitude fastest.
  EXPECT_EQ(cfg->depth[at(1, 1)], 0.0f);
  EXPECT_EQ(cfg->depth[at(1, 2)], 1.0f);
  EXPECT_EQ(cfg->depth[at(2, 1)], 800.0f);
  EXPECT_EQ(cfg->depth[at(800, 800)], 639999.0f);
}

TEST(Initialisation, LandSeaAndSignedZeros) {
  auto cfg = std::make_unique<model_config>();
  auto s = std::make_unique<model_state>();
  const float cases[] = {0.0f, -0.0f, 0.05f, -250.0f, 3000.0f, std::nanf("")};
  std::vector<float> depths(runfolder::seafloor_depths);
  for (int k = 0; k < 6; ++k) depths[std::size_t(k)] = cases[k];  // cells (1, 1..6)
  driver::prepare(*cfg, depths);
  driver::initialise(*cfg, *s);
  auto cell = [&](int j) { return at(1, j); };
  EXPECT_EQ(s->wet[cell(1)], 0.0f);
  EXPECT_TRUE(std::signbit(s->zp[cell(1)]) && s->zp[cell(1)] == 0.0);  // +0 depth: surface -0
  EXPECT_EQ(s->wet[cell(2)], 0.0f);
  EXPECT_FALSE(std::signbit(s->zb[cell(2)]));  // -0 depth: surface +0
  EXPECT_EQ(s->wet[cell(3)], 1.0f);
  EXPECT_EQ(s->zp[cell(3)], 0.0);
  EXPECT_EQ(s->zp[cell(4)], 250.0);
  EXPECT_EQ(s->zb[cell(4)], 250.0);
  EXPECT_EQ(s->wet[cell(5)], 1.0f);
  EXPECT_EQ(s->wet[cell(6)], 1.0f);  // not a number counts as sea
  EXPECT_EQ(s->zp[cell(6)], 0.0);
  // Beyond the domain: dry, surface 0.
  EXPECT_EQ(s->wet[at(801, 5)], 0.0f);
  EXPECT_EQ(s->zp[at(5, 801)], 0.0);
}

}  // namespace
