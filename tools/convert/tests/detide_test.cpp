// Detiding raw deep-ocean records: a synthetic record with a known tide,
// ground-shaking spikes, bad samples and a known wave; the 2011 record of
// DART 21418; and the shipped example records against the tool.
#include "tools/convert/detide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/test_support.h"

namespace {

using testing_support::scratch_dir;

const double origin = convert::utc_seconds(2011, 3, 11, 5, 46, 24);
const double pi = 3.14159265358979323846;

double wave(double t) {
  return 1.5 * std::exp(-std::pow((t - 2000) / 300, 2)) - 0.5 * std::exp(-std::pow((t - 2700) / 400, 2));
}
// M2 and K1, with S2 and O1 that a day and a half cannot tell from them, and a drift.
double tide(double t) {
  auto c = [&](double amp, double period_h, double phase) { return amp * std::cos(2 * pi * t / (period_h * 3600) + phase); };
  return c(0.5, 12.4206012, 0.3) + c(0.3, 23.9344697, 1.1) + c(0.1, 12.0, 2.0) + c(0.05, 25.8193417, -0.4) +
         0.02 * t / 86400;
}

TEST(Detide, SyntheticRecordGivesTheWaveBack) {
  std::vector<convert::dart_sample> s;
  auto add = [&](double t, int type, double extra = 0) {
    s.push_back({origin + t, type, 5000 + tide(t) + wave(t) + extra, 0});
  };
  for (double t = -30 * 3600; t <= 60 * 3600; t += 900) add(t, 1);     // 15-minute samples throughout
  for (double t = -3600; t <= 8 * 3600; t += 60) add(t, 2);            // 1-minute samples around the event
  for (double t = 60; t < 600; t += 15) add(t, 3, (int(t / 15) % 2 ? 0.8 : -0.8));  // shaking
  s.push_back({origin + 3 * 3600 + 420, 2, 9999.0, 0});                // a missing value beside a good one
  // Isolated bad samples (replacing the good ones at their times).
  for (auto& x : s)
    if ((x.utc == origin + 3 * 3600 + 420 && x.height < 9999) || x.utc == origin + 10 * 3600) x.height += 0.4;
  std::reverse(s.begin(), s.end());  // records may come newest first

  const auto r = convert::detide(s, convert::detide_options{origin}, "synthetic");
  EXPECT_EQ(r.missing, 1u);
  EXPECT_EQ(r.spikes, 2u);
  ASSERT_FALSE(r.t.empty());
  EXPECT_EQ(r.constituents, (std::vector<std::string>{"M2", "K1", "M4"}));
  double worst = 0, peak = 0, t_peak = 0;
  for (std::size_t k = 0; k < r.t.size(); ++k) {
    EXPECT_FALSE(r.t[k] >= 0 && r.t[k] < 900) << r.t[k];
    if (std::fabs(r.t[k]) < 6 * 3600) worst = std::max(worst, std::fabs(r.eta[k] - wave(r.t[k])));
    if (r.eta[k] > peak) peak = r.eta[k], t_peak = r.t[k];
  }
  EXPECT_LT(worst, 0.03);  // the unresolved S2 and O1 leave centimetres at most
  EXPECT_NEAR(peak, wave(1980), 0.03);
  EXPECT_EQ(t_peak, 1980.0);  // the minute sample nearest 2000 s
}

std::string file_text(const std::filesystem::path& p) { return testing_support::read_file(p); }

// The leading wave of the 2011 tsunami at DART 21418: 1.87 m at about 1956 s.
TEST(Detide, Dart21418LeadingPeak) {
  const std::string raw = std::string(PROJECT_ROOT) + "/data/dart-2011/21418.txt";
  const auto r = convert::detide(convert::read_dart_raw(raw), convert::detide_options{origin}, raw);
  double peak = -1, t_peak = 0;
  for (std::size_t k = 0; k < r.t.size(); ++k)
    if (r.t[k] > 1500 && r.t[k] < 2500 && r.eta[k] > peak) peak = r.eta[k], t_peak = r.t[k];
  EXPECT_NEAR(peak, 1.87, 0.05);
  EXPECT_NEAR(t_peak, 1956, 30);
  EXPECT_LT(r.residual_rms, 0.03);  // what remains of the tide and the sea's own noise
}

// The example's records are what the tool makes of the raw files today.
TEST(Detide, ShippedRecordsAreReproduced) {
  scratch_dir tmp;
  const std::string root = PROJECT_ROOT;
  ASSERT_EQ(std::system(("DETIDE=" DETIDE " bash " + root + "/tools/dart2011.sh " + tmp.path().string() + " > /dev/null")
                            .c_str()),
            0);
  for (const char* station : {"21401", "21413", "21418", "21419"}) {
    SCOPED_TRACE(station);
    EXPECT_EQ(file_text(tmp / (std::string(station) + ".txt")),
              file_text(root + "/examples/tohoku2011/dart/" + station + ".txt"));
  }
}

TEST(Detide, BadRawFilesNameTheLine) {
  scratch_dir tmp;
  struct row {
    const char* text;
    const char* expect;
  };
  for (const row& c : std::vector<row>{{"#h\n2011 03 11 00 00 00 1\n", ":2: expected 8 columns"},
                                       {"2011 03 11 00 00 00 1 x\n", ":1: 'x' is not a number"},
                                       {"2011 13 11 00 00 00 1 5000\n", ":1: not a date and time"},
                                       {"2011 03 11 00 00 00 7 5000\n", ":1: sample type 7"},
                                       {"# nothing\n", "holds no samples"}}) {
    testing_support::write_text(tmp / "raw.txt", c.text);
    const std::string msg = testing_support::message_of([&] { convert::read_dart_raw((tmp / "raw.txt").string()); });
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
  }
}

}  // namespace
