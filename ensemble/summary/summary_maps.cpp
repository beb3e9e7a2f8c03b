#include "ensemble/summary/summary_maps.h"

#include <cmath>

#include "ensemble/summary/gauge_table.h"
#include "ensemble/summary/summary_page.h"
#include "viz/colour.h"
#include "viz/html.h"
#include "viz/map.h"
#include "viz/render.h"
#include "viz/text.h"

namespace ensemble {

namespace fs = std::filesystem;

using viz::html_escape;

namespace {

std::string figure(const std::string& src, const std::string& caption) {
  return "<figure><a href=\"" + src + "\"><img src=\"" + src + "\" alt=\"" + html_escape(caption) +
         "\"></a><figcaption>" + html_escape(caption) + "</figcaption></figure>\n";
}

}  // namespace

std::string draw_maps(const fs::path& out_dir, const runfolder::window& w, const runfolder::grid& topo, const hazard_grid& h,
                      const runfolder::grid& max, const std::vector<runfolder::grid>& prob) {
  // The fixed grid's maps keep square cells, as they always were; a run
  // file's grid is drawn true to scale at its middle latitude, as render does.
  const base::grid fixed = base::fixed_grid();
  const bool square = w.lon_axis == fixed.lon && w.lat_axis == fixed.lat;
  const viz::map_painter painter(w, topo, viz::auto_scale(w), viz::default_font, square ? 1.0 : viz::map_aspect(w));
  const std::string n = std::to_string(h.scenarios) + " scenarios";

  // The run maps' colour range: 0 to the 99th percentile of the sea maxima.
  std::vector<double> sea;
  double top = -HUGE_VAL;
  for (std::size_t c = 0; c < h.cells(); ++c)
    if (runfolder::is_sea(topo.milli[c])) {
      sea.push_back(runfolder::to_value(max.milli[c]));
      if (std::isfinite(sea.back())) top = std::max(top, sea.back());
    }
  double limit = 0, max_limit = 0;
  viz::default_limits(sea, limit, max_limit);
  const viz::colour_scale seq = viz::sequential_scale(max_limit);
  viz::image img = painter.base({&seq, "max height (m)", false, top > max_limit});
  painter.paint_sea(img, max, 1.0, seq, false);
  painter.title(img, "Maximum sea surface height over " + n);
  viz::write_png(out_dir / "maps" / "max.png", img, 6);
  std::string html = figure("maps/max.png", "Maximum sea surface height over " + n + " (height-max.dat)");

  const viz::colour_scale p = viz::sequential_scale(1.0);
  const viz::image base = painter.base({&p, "probability", false, false});
  for (std::size_t k = 0; k < prob.size(); ++k) {
    const std::string t = short_text(h.thresholds[k]);
    img = base;
    painter.paint_sea(img, prob[k], 1.0, p, false);
    painter.title(img, "Probability that the maximum reaches " + t + " m");
    viz::write_png(out_dir / "maps" / ("exceedance-" + t + ".png"), img, 6);
    html += figure("maps/exceedance-" + t + ".png",
                   "Probability that the maximum height reaches " + t + " m, " + n + " (exceedance-" + t + ".dat)");
  }
  return html;
}

}  // namespace ensemble
