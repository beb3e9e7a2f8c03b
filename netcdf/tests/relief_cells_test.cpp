// A relief on the cells of any grid: NetCDF fixtures in the layouts that
// CF and GMT files take (0..360 and -180..180, pixel registration, depth
// positive down, across the date line), sampled by the rules of the fixed
// domain and checked against values worked out by hand.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/grid.h"
#include "netcdf/relief.h"
#include "runfolder/seafloor.h"
#include "tests/test_support.h"

namespace {

using testing_support::message_of;
using testing_support::scratch_dir;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> nodes(double first, double last, double step) {
  std::vector<double> v;
  const int n = int(std::lround((last - first) / step));
  for (int k = 0; k <= n; ++k) v.push_back(first + k * step);
  return v;
}

// A small NetCDF relief written through the C API: z(lat, lon) in float,
// NaN written as the _FillValue.
struct nc_relief {
  std::vector<double> lon, lat;
  std::function<double(double lon, double lat)> z;
  std::string lon_name = "lon", lat_name = "lat", z_name = "z";
  std::vector<std::pair<std::string, std::string>> z_text;  // text attributes of z
  std::optional<int> node_offset;                           // GMT's global attribute
  nc_type coordinates = NC_DOUBLE;
  std::string second;  // a second variable over lon and lat, holding z + 1000

  void write(const std::string& path) const {
    int nc, dlon, dlat, vlon, vlat;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &nc), NC_NOERR);
    nc_def_dim(nc, lon_name.c_str(), lon.size(), &dlon);
    nc_def_dim(nc, lat_name.c_str(), lat.size(), &dlat);
    nc_def_var(nc, lon_name.c_str(), coordinates, 1, &dlon, &vlon);
    nc_def_var(nc, lat_name.c_str(), coordinates, 1, &dlat, &vlat);
    nc_put_att_text(nc, vlon, "units", 12, "degrees_east");
    nc_put_att_text(nc, vlat, "units", 13, "degrees_north");
    if (node_offset) nc_put_att_int(nc, NC_GLOBAL, "node_offset", NC_INT, 1, &*node_offset);
    const int dims[2] = {dlat, dlon};
    const float fill = -99999.0f;
    std::vector<int> vars;
    for (const std::string& name : {z_name, second}) {
      if (name.empty()) continue;
      int v;
      ASSERT_EQ(nc_def_var(nc, name.c_str(), NC_FLOAT, 2, dims, &v), NC_NOERR);
      nc_put_att_float(nc, v, "_FillValue", NC_FLOAT, 1, &fill);
      for (const auto& [att, text] : z_text) nc_put_att_text(nc, v, att.c_str(), text.size(), text.c_str());
      vars.push_back(v);
    }
    ASSERT_EQ(nc_enddef(nc), NC_NOERR);
    nc_put_var_double(nc, vlon, lon.data());
    nc_put_var_double(nc, vlat, lat.data());
    for (std::size_t k = 0; k < vars.size(); ++k) {
      std::vector<double> v;
      for (double y : lat)
        for (double x : lon) {
          const double e = z(x, y);
          v.push_back(std::isnan(e) ? fill : e + 1000.0 * double(k));
        }
      ASSERT_EQ(nc_put_var_double(nc, vars[k], v.data()), NC_NOERR);
    }
    ASSERT_EQ(nc_close(nc), NC_NOERR);
  }
};

// Longitude in 0..360, however the file writes it.
double east(double lon) { return std::fmod(lon + 720.0, 360.0); }

// A sea floor sloping east and north, linear in the longitude east of 0 E
// over the whole Pacific, so that bilinear sampling reproduces it anywhere
// there: -500 m at 100 E, 0 N, deeper by 10 m per degree east and 20 m per
// degree north.
double slope(double lon, double lat) { return -500.0 - 10.0 * (east(lon) - 100.0) - 20.0 * lat; }

// The depth a cell of `lon` x `lat` must get from `slope`.
void expect_slope(const std::vector<float>& depth, const base::grid_axis& lon, const base::grid_axis& lat) {
  ASSERT_EQ(depth.size(), std::size_t(lon.cells) * std::size_t(lat.cells));
  for (int j = 1; j <= lat.cells; ++j)
    for (int i = 1; i <= lon.cells; ++i)
      ASSERT_NEAR(depth[std::size_t(j - 1) * std::size_t(lon.cells) + std::size_t(i - 1)],
                  -slope(lon.centre(i), lat.centre(j)), 2e-4)
          << "cell " << i << ", " << j;
}

// A grid of half-degree cells across the date line, 170.25 .. 189.75 E, 10.25
// .. 19.75 N.
const base::grid_axis dateline_lon = base::make_axis(170.25, 0.5, 40);
const base::grid_axis dateline_lat = base::make_axis(10.25, 0.5, 20);

// The same sea floor in the node layouts of CF and GMT files, read onto cells
// across the date line: one-degree nodes, so every cell is interpolated
// (a centre a quarter of a node step from a node takes 3/4 of it).
struct layout_case {
  const char* name;
  nc_relief grid;
};

class ReliefLayouts : public ::testing::TestWithParam<layout_case> {};

TEST_P(ReliefLayouts, SampledAcrossTheDateLine) {
  scratch_dir tmp;
  const std::string path = (tmp / "relief.nc").string();
  nc_relief g = GetParam().grid;
  g.z = slope;
  g.write(path);
  expect_slope(convert::relief_on_cells(path, dateline_lon, dateline_lat).depth, dateline_lon, dateline_lat);
}

nc_relief layout(std::vector<double> lon, std::vector<double> lat, std::string x = "lon", std::string y = "lat") {
  nc_relief g;
  g.lon = std::move(lon);
  g.lat = std::move(lat);
  g.lon_name = std::move(x);
  g.lat_name = std::move(y);
  return g;
}

nc_relief with_offset(nc_relief g, int offset) {
  g.node_offset = offset;
  return g;
}

std::vector<double> reversed(std::vector<double> v) { return {v.rbegin(), v.rend()}; }

INSTANTIATE_TEST_SUITE_P(
    Netcdf, ReliefLayouts,
    ::testing::Values(
        // Global, -180..180 with the repeated meridian (CF, GEBCO-like).
        layout_case{"cf_minus180_to_180", layout(nodes(-180, 180, 1), nodes(-90, 90, 1))},
        // Global, 0..359: the circle closes with one more step.
        layout_case{"cf_0_to_359_periodic", layout(nodes(0, 359, 1), nodes(-90, 90, 1))},
        // Global, -180..179, latitudes north to south.
        layout_case{"cf_minus180_to_179_north_first", layout(nodes(-180, 179, 1), reversed(nodes(-90, 90, 1)))},
        // Regional in 0..360, reaching over the date line (GMT's names, node values).
        layout_case{"gmt_regional_0_to_360", with_offset(layout(nodes(150, 220, 1), nodes(0, 40, 1), "x", "y"), 0)},
        // Global pixels of -180..180 (nodes -179.5 .. 179.5): the circle closes
        // across the date line, where the outer pixels meet and are
        // interpolated between like any other two.
        layout_case{"gmt_pixels_minus180_to_180",
                    with_offset(layout(nodes(-179.5, 179.5, 1), nodes(-89.5, 89.5, 1), "x", "y"), 1)}),
    testing_support::case_name());

// The fixed domain through the general sampler gives the very bits of the
// fixed-domain path (topo_import's), for a coarser relief (bilinear) and a
// finer one (cell means, its nodes on the cells' edges counting half).
TEST(ReliefCells, FixedGridGivesTheFixedDomainBits) {
  const base::grid fixed = base::fixed_grid();
  for (const double step : {0.1, 0.025}) {
    SCOPED_TRACE(step);
    scratch_dir tmp;
    const std::string path = (tmp / "relief.nc").string();
    nc_relief g = layout(nodes(119, 161, step), nodes(19, 61, step));
    g.z = [](double lon, double lat) { return 3000.0 * std::sin(0.7 * lon) * std::cos(0.9 * lat) - 1200.0; };
    g.write(path);
    const auto domain = convert::sample_domain(convert::read_relief(path), std::nullopt);
    const auto cells = convert::relief_on_cells(path, fixed.lon, fixed.lat);
    ASSERT_EQ(cells.depth.size(), domain.depth.size());
    std::size_t differ = 0;
    for (int j = 1; j <= 800; ++j)
      for (int i = 1; i <= 800; ++i) {
        const float a = cells.depth[std::size_t(j - 1) * 800 + std::size_t(i - 1)];
        const float b = domain.depth[runfolder::seafloor_index(i, j)];
        differ += std::memcmp(&a, &b, sizeof a) != 0;
      }
    EXPECT_EQ(differ, 0u);
  }
}

// Finer nodes than the cells: the mean over the cell.  Quarter-degree nodes,
// one-degree cells: along each direction the cell holds 3 nodes inside and 2
// on its edges (half weight), 4 in all; the node at 150.25 E, 30 N, 400 m
// deeper than the rest, lies inside two cells' longitudes and on the edge
// of two cells' latitudes, so it weighs (1/4) (1/8) in four cells:
// 100 + 400 / 32 = 112.5 m.
TEST(ReliefCells, FinerReliefAveragedOverTheCell) {
  scratch_dir tmp;
  const std::string path = (tmp / "fine.nc").string();
  nc_relief g = layout(nodes(145, 155, 0.25), nodes(25, 35, 0.25));
  g.z = [](double lon, double lat) {
    return std::fabs(lon - 150.25) < 1e-9 && std::fabs(lat - 30) < 1e-9 ? -500.0 : -100.0;
  };
  g.write(path);
  const auto lon = base::make_axis(147.5, 1, 5), lat = base::make_axis(27.5, 1, 5);  // 147.5 .. 151.5
  const auto d = convert::relief_on_cells(path, lon, lat).depth;
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= 5; ++i) {
      const bool spiked = i == 4 && (j == 3 || j == 4);  // 150.5 E; 29.5 and 30.5 N
      EXPECT_DOUBLE_EQ(d[std::size_t(j - 1) * 5 + std::size_t(i - 1)], spiked ? 112.5 : 100.0) << i << ", " << j;
    }
}

// GMT's node_offset = 1: each value is the mean of the pixel around its node,
// so the grid's values reach half a spacing beyond its outer nodes.
// Quarter-degree pixels of 140..150 E, 30..40 N (nodes 140.125 ..), the sea
// floor 1000 m deep at 140 E, 10 m deeper per degree east.
TEST(ReliefCells, PixelRegisteredGridReachesItsOuterPixels) {
  scratch_dir tmp;
  auto write = [&](const std::string& name, std::optional<int> offset) {
    const std::string path = (tmp / name).string();
    nc_relief g = layout(nodes(140.125, 149.875, 0.25), nodes(30.125, 39.875, 0.25), "x", "y");
    g.z = [](double lon, double) { return -1000.0 - 10.0 * (lon - 140.0); };
    g.node_offset = offset;
    g.write(path);
    return path;
  };
  const std::string pixel = write("pixel.nc", 1), node = write("node.nc", std::nullopt);
  // One-degree cells over the whole extent: the first is the mean of the
  // pixels 140.125 .. 140.875, i.e. the value at 140.5: 1005 m.
  const auto lon = base::make_axis(140.5, 1, 10), lat = base::make_axis(30.5, 1, 10);
  const auto d = convert::relief_on_cells(pixel, lon, lat).depth;
  EXPECT_DOUBLE_EQ(d[0], 1005.0);
  EXPECT_DOUBLE_EQ(d[9], 1095.0);
  EXPECT_DOUBLE_EQ(d[99], 1095.0);
  // Tenth-degree cells (interpolated): the cell at 140.05 E lies in the outer
  // pixel, west of its node, and takes its value, 1001.25 m.
  const auto fine = convert::relief_on_cells(pixel, base::make_axis(140.05, 0.1, 3), base::make_axis(30.05, 0.1, 1));
  EXPECT_DOUBLE_EQ(fine.depth[0], 1001.25);
  EXPECT_NEAR(fine.depth[1], 1001.5, 1e-4);  // 140.15 E, between the nodes
  // The same values as node values reach only from node to node.
  const std::string why = message_of([&] { convert::relief_on_cells(node, lon, lat); });
  EXPECT_NE(why.find(node + ": the cell (i, j) = (1, 1) at lon 140.5, lat 30.5 lies outside the relief's longitudes "
                            "(140.125 to 149.875)"),
            std::string::npos)
      << why;
}

// Elevation positive up unless the variable's attributes say depth.
struct sign_case {
  const char* name;
  std::string z_name;
  std::vector<std::pair<std::string, std::string>> attributes;
  double depth;  // of a stored value of +800
};

class ReliefSign : public ::testing::TestWithParam<sign_case> {};

TEST_P(ReliefSign, DepthWhereTheAttributesSayDepth) {
  scratch_dir tmp;
  const std::string path = (tmp / "relief.nc").string();
  nc_relief g = layout(nodes(130, 140, 1), nodes(30, 40, 1));
  g.z_name = GetParam().z_name;
  g.z_text = GetParam().attributes;
  g.z = [](double, double) { return 800.0; };
  g.write(path);
  const auto d = convert::relief_on_cells(path, base::make_axis(131.5, 1, 2), base::make_axis(31.5, 1, 2)).depth;
  for (float v : d) EXPECT_EQ(v, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(
    Netcdf, ReliefSign,
    ::testing::Values(
        sign_case{"no_attributes", "z", {}, -800},
        sign_case{"positive_down", "z", {{"positive", "down"}}, 800},
        sign_case{"positive_up", "depth", {{"positive", "up"}}, -800},
        sign_case{"standard_name_depth", "bathy", {{"standard_name", "sea_floor_depth_below_sea_level"}}, 800},
        sign_case{"standard_name_height", "z", {{"standard_name", "height_above_mean_sea_level"}}, -800},
        sign_case{"long_name_depth", "z", {{"long_name", "Depth below mean sea level"}}, 800},
        sign_case{"long_name_elevation", "z", {{"long_name", "Elevation relative to sea level"}}, -800},
        sign_case{"long_name_saying_both_is_elevation", "z", {{"long_name", "height or depth"}}, -800},
        sign_case{"standard_name_over_long_name", "z",
                  {{"standard_name", "sea_floor_depth_below_geoid"}, {"long_name", "elevation"}}, 800}),
    testing_support::case_name());

// Errors name the file, and the cell with its position where one is at
// fault; a value missing at sea is refused, one missing among dry land is not.
TEST(ReliefCells, RefusalsNameTheFileAndTheCell) {
  scratch_dir tmp;
  const auto lon = base::make_axis(131.5, 1, 3), lat = base::make_axis(31.5, 1, 3);  // 131.5 .. 133.5
  auto write = [&](const std::string& name, std::function<void(nc_relief&)> change) {
    const std::string path = (tmp / name).string();
    nc_relief g = layout(nodes(130, 140, 1), nodes(30, 40, 1));
    g.z = [](double, double) { return -100.0; };
    change(g);
    g.write(path);
    return path;
  };
  struct refusal {
    const char* what;
    std::string path, variable, message;
  };
  const std::string gap = write("gap.nc", [](nc_relief& g) {
    g.z = [](double lon, double lat) { return lon == 132 && lat == 33 ? nan : -100.0; };
  });
  const std::string named = write("named.nc", [](nc_relief& g) { g.z_name = "depth"; });
  const std::string two = write("two.nc", [](nc_relief& g) {
    g.z_name = "topo";
    g.second = "bedrock";
  });
  const std::string east_of_it = write("east.nc", [](nc_relief& g) { g.lon = nodes(120, 133, 1); });
  const refusal cases[] = {
      {"missing at sea", gap, "",
       gap + ": the relief has no value (fill value, missing_value or NaN) at a node that the cell (i, j) = (1, 2) at "
             "lon 131.5, lat 32.5 needs, and the cell is not on dry land: a missing value at sea is refused"},
      {"outside", east_of_it, "",
       east_of_it + ": the cell (i, j) = (3, 1) at lon 133.5, lat 31.5 lies outside the relief's longitudes (120 to "
                    "133)"},
      {"depth of unknown sign", named, "", named + ": the variable depth has no attribute that says whether"},
      {"two variables", two, "", two + ": several gridded variables (topo, bedrock) and none named z"},
      {"variable not there", two, "rock",
       two + ": the relief variable 'rock' is not in the file; the variables over lon and lat are: topo, bedrock"},
      {"variable not gridded", two, "lat", two + ": the relief variable 'lat' does not lie over lon and lat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = message_of([&] { convert::relief_on_cells(c.path, lon, lat, c.variable); });
    EXPECT_EQ(why.substr(0, c.message.size()), c.message);
  }
  // The variable named by the caller.
  EXPECT_EQ(convert::relief_on_cells(two, lon, lat, "bedrock").depth[0], -900.0f);
  // A missing value among dry land: the cell is land, the mean of the nodes
  // that have data (132, 133 E at 35 N, 200 m and 300 m high; none at 36 N).
  const std::string hill = write("hill.nc", [](nc_relief& g) {
    g.z = [](double lon, double lat) { return lat == 36 && lon >= 132 ? nan : lat >= 35 ? 100.0 * (lon - 130) : -100.0; };
  });
  const auto d = convert::relief_on_cells(hill, base::make_axis(132.5, 1, 1), base::make_axis(35.5, 1, 1)).depth;
  EXPECT_EQ(d[0], -250.0f);
}

// The relief's own nodes inside a crop as the cells: axes on the nodes, the
// depths the nodes' own; the crop's longitudes in their own frame, whichever
// way the file writes them.
TEST(ReliefCells, OwnNodesInsideACrop) {
  scratch_dir tmp;
  struct own_case {
    const char* what;
    std::vector<double> lon;
    nc_type coordinates;
  };
  const own_case cases[] = {
      {"minus180 to 180, half-degree", nodes(-180, 180, 0.5), NC_DOUBLE},
      {"0 to 359.5, single-precision coordinates", nodes(0, 359.5, 0.5), NC_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (tmp / "relief.nc").string();
    nc_relief g = layout(c.lon, nodes(-10, 30, 0.5));
    g.coordinates = c.coordinates;
    g.z = slope;
    g.write(path);
    // West 170.2 and east 190 E, 10 to 20.1 N: the nodes 170.5 .. 190, 10 .. 20.
    const auto cells = convert::relief_own_cells(path, {170.2, 190.0, 10.0, 20.1});
    EXPECT_EQ(cells.lon, base::make_axis(170.5, 0.5, 40));
    EXPECT_EQ(cells.lat, base::make_axis(10, 0.5, 21));
    EXPECT_EQ(cells.lon.per_degree, 2);
    expect_slope(cells.depth, cells.lon, cells.lat);
    // No bounds: the whole relief.
    const auto whole = convert::relief_own_cells(path, {});
    EXPECT_EQ(whole.lon.first(), c.lon.front());
    EXPECT_EQ(whole.lon.cells, int(c.lon.size()));
    EXPECT_EQ(whole.lat, base::make_axis(-10, 0.5, 81));
  }
}

TEST(ReliefCells, OwnNodesRefusals) {
  scratch_dir tmp;
  const std::string uneven = (tmp / "uneven.nc").string(), even = (tmp / "even.nc").string();
  nc_relief g = layout({130, 131, 132, 134}, nodes(30, 40, 1));
  g.z = slope;
  g.write(uneven);
  g.lon = nodes(130, 140, 1);
  g.write(even);
  const std::pair<std::string, std::string> cases[] = {
      {message_of([&] { convert::relief_own_cells(uneven, {}); }),
       uneven + ": the relief's longitudes are not evenly spaced (130 to 131 against a mean step of 1.333333333"},
      {message_of([&] { convert::relief_own_cells(even, {135.0, 132.0, {}, {}}); }),
       even + ": the crop's east 132 does not exceed its west 135 (a grid across 180 E takes an east above 180"},
      {message_of([&] { convert::relief_own_cells(even, {132.0, 145.0, {}, {}}); }),
       even + ": the cell (i, j) = (10, 1) at lon 141, lat 30 lies outside the relief's longitudes (130 to 140)"},
      {message_of([&] { convert::relief_own_cells(even, {{}, {}, 33.2, 33.8}); }),
       even + ": no node of the relief lies between the crop's south and north"},
  };
  for (const auto& [why, expected] : cases) EXPECT_EQ(why.substr(0, expected.size()), expected);
}

}  // namespace
