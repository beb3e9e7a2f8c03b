// Whether the source of a run can move the sea floor of its window at all.
// The source lifts only the window's cells: a control file whose subfaults
// all lie far from the window (a model for another region, a window chosen
// elsewhere) gives a run without any wave.  The driver warns of it at the
// start.
#pragma once

#include <optional>
#include <string>

#include "base/state.h"

namespace source {

// Total uplift (m) below which a subfault counts as not moving a cell.
inline constexpr double negligible_uplift_m = 1e-3;

// A warning when no subfault moves any cell of the window by
// negligible_uplift_m or more with its whole slip; nothing otherwise (and
// for a run without subfaults).  A subfault whose reference point lies in
// the window moves it; any other is tried at the window cell nearest to its
// reference point and at every tenth cell of the window's edge, where the
// uplift of a source outside the window is largest.
std::optional<std::string> reach_warning(const base::model_config& cfg);

}  // namespace source
