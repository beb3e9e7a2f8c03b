// The model of a run assembled from what the run-folder readers return: the
// fixed configuration (window, subfaults, depths, cell coordinates) and the
// initial state built from it.
#pragma once

#include <vector>

#include "base/state.h"
#include "runfolder/control.h"

namespace driver {

// The window and the subfault table of the control file.
void use_control(base::model_config& cfg, runfolder::control_record control);

// The depth grid of the fixed grid from its depths in the order
// of seafloor.topo (runfolder::read_seafloor, 640,000 values).
void prepare(base::model_config& cfg, const std::vector<float>& depths);

// Wet flags, start surfaces (0 at sea, land height on land), velocities and
// the zero maxima.
void initialise(const base::model_config& cfg, base::model_state& s);

}  // namespace driver
