// The model against observations: arrival, leading peak, misfit and
// correlation by the stated rules; validation.csv and the plots of a run
// folder; the run's page showing the table.
#include "viz/validate.h"

#include <algorithm>
#include <cmath>

#include "viz/render.h"
#include "viz/tests/fixture.h"
#include "viz/text.h"

namespace {

using namespace viz_test;

// A leading wave (crest at 2000 s) and a trough after it, sampled every 10 s.
viz::time_series wave(double scale, double shift) {
  viz::time_series s;
  for (double t = 0; t <= 6000; t += 10) {
    const double x = t - shift;
    s.t.push_back(t);
    s.h.push_back(scale * (std::exp(-std::pow((x - 2000) / 200, 2)) - 0.4 * std::exp(-std::pow((x - 2500) / 250, 2))));
  }
  return s;
}

TEST(Validation, ArrivalPeakMisfitAndCorrelation) {
  const viz::time_series obs = wave(2.0, 0);
  // A model 30 s early at 0.8 of the height.
  viz::station_fit f = viz::compare_series(wave(1.6, -30), obs);
  const double crest = *std::max_element(obs.h.begin(), obs.h.end());
  EXPECT_NEAR(f.threshold_obs_m, 0.2 * crest, 1e-12);         // 20 % of the observed crest
  EXPECT_NEAR(f.threshold_model_m, 0.16 * crest, 1e-12);      // and of the model's own
  EXPECT_NEAR(f.arrival_obs_s - f.arrival_model_s, 30, 1.0);  // the same shape: 30 s, interpolated
  EXPECT_EQ(f.peak_obs_m, crest);
  EXPECT_NEAR(f.peak_ratio, 0.8, 1e-12);
  EXPECT_GT(f.correlation, 0.9);
  EXPECT_GT(f.rms_m, 0.05);
  // A model that stays flat has no arrival and no peak.
  f = viz::compare_series(wave(0.0, 0), obs);
  EXPECT_TRUE(std::isnan(f.arrival_model_s));
  EXPECT_TRUE(std::isnan(f.peak_ratio));
  EXPECT_EQ(viz::validation_csv_row(f).substr(0, 1), ",");  // the station's name is set by the caller
  EXPECT_NE(viz::validation_csv_row(f).find(",NaN,"), std::string::npos);
}

TEST(Validation, RunFolderTableAndPage) {
  const fs::path run = make_run();
  // Cell (row 5, column 15) of the fixture: 0, 1.0 and 0.2 m at 0, 10, 20 s.
  write_text(run / "obs.txt", "# observed\n0 0\n5 0.5\n10 1.25\n15 0.6\n20 0.25\n");
  write_text(run / "stations.txt", "S1 38.75 141.75 obs.txt\nNoRecord 38.5 141.5\n");
  std::ostringstream log;
  const auto fits = viz::write_validation(run, run / "stations.txt", log, viz::default_font);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(read_file(run / "validation.csv"),
            std::string(viz::validation_csv_header) + "\nS1,38.7500,141.7500,2,2,1.250,1.000,0.800,0.114,0.988\n");
  EXPECT_TRUE(fs::exists(run / "validation" / "S1.png"));
  const auto back = viz::read_validation_csv(run / "validation.csv");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(viz::validation_csv_row(back[0]), viz::validation_csv_row(fits[0]));

  const std::string page = viz::page_html("t", {}, "max.png", {}, {{{"S1", "38.7500"}, "validation/S1.png"}});
  EXPECT_NE(page.find("\"stations\":[\n{\"png\":\"validation/S1.png\",\"fields\":[\"S1\",\"38.7500\"]}]"),
            std::string::npos);
}

}  // namespace
