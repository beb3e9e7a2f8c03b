// Line plots of time series (the tide-gauge pictures).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "viz/image.h"

namespace viz {

struct line_series {
  std::vector<double> x, y;  // NaN breaks the line
  rgb colour;
  double width = 1.5;
  std::string label;  // shown in the legend when there are several series
};

struct plot_layout {
  std::string title, subtitle, xlabel, ylabel;
  double xmin = 0, xmax = 1;  // the y range follows the data (and includes 0)
  int width = 960, height = 440;
};

image line_plot(const plot_layout& layout, const std::vector<line_series>& series, const std::filesystem::path& ttf);

}  // namespace viz
