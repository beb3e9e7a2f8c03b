// The largest subfault table, all slipping at once: the source keeps its
// per-subfault uplift caches within the memory budget it is given, evaluates
// the rest afresh at every step, and both ways give the same bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/model.h"
#include "runfolder/control.h"
#include "propagation/wet.h"
#include "source/kinematic.h"
#include "tests/test_support.h"

namespace {

TEST(SourceBudget, FullTableWithinASmallBudgetMatchesTheUnlimitedSource) {
  // 5780 subfaults on a grid over 37.5-39.5 N, 142-144 E around a window of
  // one degree (38-39 N, 142-143 E: 21 x 21 cells).  The first 1000 start at -59 s and
  // slip at step 1 only; the others start at 0 and slip at steps 1 to 60.
  std::vector<std::string> rows;
  for (int k = 0; k < base::max_subfaults; ++k) {
    char row[160];
    std::snprintf(row, sizeof row, "%.4f %.4f %d 190 14 90 20000 15000 1 %d", 37.5 + 0.03 * (k % 68),
                  142.0 + 0.025 * (k / 68), 5000 + 10 * (k % 7), k < 1000 ? -59 : 0);
    rows.push_back(row);
  }
  const std::string text = tools::control_text(testing_support::test_window(38, 39, 142, 143), rows);

  testing_support::test_model a, b;
  for (auto* m : {&a, &b}) {
    auto& [cfg, s] = *m;
    driver::prepare(*cfg, testing_support::synthetic_grid());
    // One window cell in ten stays at sea, the others become land: a cached
    // subfault is evaluated at all 441 cells, one evaluated afresh at the
    // wet cells only, so the land keeps the test short.
    for (int i = 440; i <= 460; ++i)
      for (int j = 360; j <= 380; ++j)
        if ((i + j) % 10 != 0) cfg->depth[base::at(i, j)] = -100.0f;
    driver::initialise(*cfg, *s);
    driver::use_control(*cfg, runfolder::parse_control(text, "cntl.txt"));
  }
  ASSERT_EQ(a.cfg->subfaults.size(), std::size_t(base::max_subfaults));

  const std::size_t per_subfault = 21 * 21 * sizeof(float);
  const std::size_t budget = 2000 * per_subfault + per_subfault / 2;
  source::kinematic_source unlimited(*a.cfg);
  source::kinematic_source limited(*b.cfg, budget);

  for (int it = 0; it <= 2; ++it) {
    SCOPED_TRACE("step " + std::to_string(it));
    propagation::refresh_wet(*a.cfg, *a.s);
    unlimited.apply(*a.cfg, *a.s, it);
    propagation::refresh_wet(*b.cfg, *b.s);
    limited.apply(*b.cfg, *b.s, it);
    ASSERT_EQ(std::memcmp(a.s->zb.data(), b.s->zb.data(), a.s->zb.size() * sizeof(double)), 0);
    ASSERT_EQ(std::memcmp(a.s->wet.data(), b.s->wet.data(), a.s->wet.size() * sizeof(float)), 0);
    EXPECT_LE(limited.cached_bytes(), budget);
  }
  // Every subfault fitted the default budget; the small one held 2000 at a
  // time: at step 1 the first 2000, at step 2 the 1000 that were evaluated
  // afresh before took the room of the 1000 that stopped.
  EXPECT_EQ(unlimited.peak_cached_bytes(), base::max_subfaults * per_subfault);
  EXPECT_EQ(limited.peak_cached_bytes(), 2000 * per_subfault);
  EXPECT_LE(limited.peak_cached_bytes(), budget);
  EXPECT_EQ(limited.cached_bytes(), 2000 * per_subfault);
  EXPECT_EQ(unlimited.cached_bytes(), (base::max_subfaults - 1000) * per_subfault);
}

}  // namespace
