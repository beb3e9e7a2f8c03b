// Maps of the hazard summary, drawn with the run maps' renderer: the
// maximum height over all scenarios and the exceedance probability of each
// threshold.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/summary/hazard.h"
#include "runfolder/gridfile.h"

namespace ensemble {

// Writes out_dir/maps/max.png and maps/exceedance-THRESHOLD.png from the
// grids as written (thousandths: max in m, prob[k] the probabilities) and
// returns the page's <figure> elements for them.
std::string draw_maps(const std::filesystem::path& out_dir, const runfolder::window& w, const runfolder::grid& topo,
                      const hazard_grid& h, const runfolder::grid& max, const std::vector<runfolder::grid>& prob);

}  // namespace ensemble
