// Relief import: reading NetCDF, ESRI ASCII and xyz grids, bilinear sampling
// at the domain's cell centres, fill behaviour, and seafloor.topo as the
// simulator reads it.
#include "tools/convert/relief.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

#include "driver/model.h"
#include "runfolder/seafloor.h"
#include "tests/test_support.h"
#include "runfolder/seafloor.h"
#include "tools/convert/common.h"

namespace {

using convert::domain_lat;
using convert::domain_lon;
using testing_support::message_of;
using testing_support::scratch_dir;
using testing_support::write_text;

double depth_at(const convert::domain_depths& d, int i, int j) {
  return d.depth[std::size_t(i - 1) * 800 + std::size_t(j - 1)];
}

// A tiny NetCDF relief grid written through the C API.
struct nc_grid {
  std::vector<double> lon, lat;
  std::function<double(double lon, double lat)> z;  // elevation, m; NaN: write the fill value
  bool transposed = false;                          // z(lon, lat) instead of z(lat, lon)
  bool packed = false;                              // int16 with scale_factor 0.5, add_offset -100
  std::string lon_name = "lon", lat_name = "lat", z_name = "z";
  std::string lon_units = "degrees_east";
  int format = 0;                 // creation mode: 0 (CDF-1), NC_64BIT_OFFSET, NC_64BIT_DATA, NC_NETCDF4
  nc_type coordinates = NC_DOUBLE;  // or NC_FLOAT
  bool z_written = true;          // false: z defined but never written (the library's fill)
  bool z_fill_attribute = true;   // false: no _FillValue attribute

  void write(const std::string& path) const {
    int nc, dlon, dlat, vlon, vlat, vz;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | format, &nc), NC_NOERR);
    nc_def_dim(nc, lon_name.c_str(), lon.size(), &dlon);
    nc_def_dim(nc, lat_name.c_str(), lat.size(), &dlat);
    nc_def_var(nc, lon_name.c_str(), coordinates, 1, &dlon, &vlon);
    nc_def_var(nc, lat_name.c_str(), coordinates, 1, &dlat, &vlat);
    nc_put_att_text(nc, vlon, "units", lon_units.size(), lon_units.c_str());
    const int dims[2] = {transposed ? dlon : dlat, transposed ? dlat : dlon};
    nc_def_var(nc, z_name.c_str(), packed ? NC_SHORT : NC_FLOAT, 2, dims, &vz);
    const short sfill = -32768;
    const float ffill = -99999.0f;
    if (packed) {
      const double scale = 0.5, offset = -100.0;
      nc_put_att_double(nc, vz, "scale_factor", NC_FLOAT, 1, &scale);
      nc_put_att_double(nc, vz, "add_offset", NC_FLOAT, 1, &offset);
      nc_put_att_short(nc, vz, "_FillValue", NC_SHORT, 1, &sfill);
    } else if (z_fill_attribute) {
      nc_put_att_float(nc, vz, "_FillValue", NC_FLOAT, 1, &ffill);
    }
    ASSERT_EQ(nc_enddef(nc), NC_NOERR);
    nc_put_var_double(nc, vlon, lon.data());
    nc_put_var_double(nc, vlat, lat.data());
    if (!z_written) {
      ASSERT_EQ(nc_close(nc), NC_NOERR);
      return;
    }
    std::vector<double> v;
    const std::size_t n0 = transposed ? lon.size() : lat.size(), n1 = transposed ? lat.size() : lon.size();
    for (std::size_t a = 0; a < n0; ++a) {
      for (std::size_t b = 0; b < n1; ++b) {
        const double x = transposed ? lon[a] : lon[b], y = transposed ? lat[b] : lat[a];
        const double e = z(x, y);
        if (packed)
          v.push_back(std::isnan(e) ? sfill : (e + 100.0) / 0.5);
        else
          v.push_back(std::isnan(e) ? ffill : e);
      }
    }
    ASSERT_EQ(nc_put_var_double(nc, vz, v.data()), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
  }
};

std::vector<double> range(double first, double last, double step) {
  std::vector<double> v;
  const int n = int(std::lround((last - first) / step));
  for (int k = 0; k <= n; ++k) v.push_back(first + k * step);
  return v;
}

// Zero everywhere except 100 m at lon 121 E (any way of writing it), lat 21 N.
double spike(double lon, double lat) {
  const double l = std::fmod(lon + 720.0, 360.0);
  return (std::fabs(l - 121.0) < 1e-9 && std::fabs(lat - 21.0) < 1e-9) ? 100.0 : 0.0;
}

// The bilinear weights, the sign flip and the node layouts: one spike node
// read through every layout the importer must understand gives the same
// samples.  Hand-computed: lon 121.05 lies 0.05 of a node step east of the
// spike (weight 0.95), lat 21.10 lies 0.1 north (weight 0.9).
TEST(Relief, SpikeSampledBilinearlyInEveryNodeLayout) {
  struct layout {
    const char* what;
    std::vector<double> lon, lat;
    bool transposed;
  };
  const std::vector<layout> layouts = {
      {"-180..179, lat south to north", range(-180, 179, 1), range(-90, 90, 1), false},
      {"0..359, lat north to south", range(0, 359, 1), range(90, -90, -1), false},
      {"regional 110..170, z(lon, lat)", range(110, 170, 1), range(10, 70, 1), true},
      {"-250..-190 (the domain a turn west)", range(-250, -190, 1), range(70, 10, -1), false},
  };
  scratch_dir tmp;
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    nc_grid g;
    g.lon = l.lon;
    g.lat = l.lat;
    g.transposed = l.transposed;
    g.z = spike;
    const auto path = (tmp / "spike.nc").string();
    g.write(path);
    const auto d = convert::sample_domain(convert::read_relief(path), std::nullopt);
    EXPECT_EQ(d.filled, 0u);
    EXPECT_NEAR(depth_at(d, 21, 22), -85.5, 1e-4);   // 100 * 0.95 * 0.9, elevation up = depth negative
    EXPECT_NEAR(depth_at(d, 20, 20), -100.0, 1e-4);  // on the node itself
    EXPECT_NEAR(depth_at(d, 10, 20), -50.0, 1e-4);   // lon 120.5: half way to the spike
    EXPECT_NEAR(depth_at(d, 30, 30), -25.0, 1e-4);   // lon 121.5 lat 21.5: 100 * 0.5 * 0.5
    EXPECT_NEAR(depth_at(d, 40, 40), 0.0, 1e-6);     // lon 122 lat 22: a zero node
    EXPECT_NEAR(d.min, -100.0, 1e-4);
    EXPECT_NEAR(d.max, 0.0, 1e-6);
  }
}

// Packed int16 (scale_factor, add_offset), a plane of elevation read exactly
// at any cell; the fill value at one node leaves exactly the cells around it
// without a value.
TEST(Relief, PackedNetcdfPlaneAndFillValue) {
  scratch_dir tmp;
  nc_grid g;
  g.packed = true;
  g.lon = range(119, 161, 1);
  g.lat = range(61, 19, -1);
  g.lon_name = "x";
  g.lat_name = "y";
  g.z_name = "elevation";
  // Integer node values, so the packing (0.5 m steps) stores them exactly.
  auto plane = [](double lon, double lat) { return 1000.0 - 10.0 * (lon - 120.0) - 20.0 * (lat - 20.0); };
  g.z = plane;
  const auto path = (tmp / "plane.grd").string();
  g.write(path);
  auto d = convert::sample_domain(convert::read_relief(path), std::nullopt);
  for (auto [i, j] : {std::pair{1, 1}, {800, 800}, {123, 457}, {800, 1}}) {
    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
    EXPECT_NEAR(depth_at(d, i, j), -plane(domain_lon(i), domain_lat(j)), 1e-3);
  }
  EXPECT_NEAR(depth_at(d, 1, 1), -998.5, 1e-3);     // 1000 - 0.5 - 1
  EXPECT_NEAR(depth_at(d, 800, 800), 200.0, 1e-3);  // 1000 - 400 - 800

  // A fill value at the node 130 E, 30 N.
  g.z = [&](double lon, double lat) { return lon == 130 && lat == 30 ? NAN : plane(lon, lat); };
  g.write(path);
  const auto grid = convert::read_relief(path);
  const std::string msg = message_of([&] { convert::sample_domain(grid, std::nullopt); });
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
  // The first cell in record order (west to east, then south to north) that
  // needs the node: lon 129.05 (i = 181), lat 29.05 (j = 181).
  EXPECT_NE(msg.find("(i, j) = (181, 181)"), std::string::npos) << msg;
  EXPECT_NE(msg.find("lon 129.05, lat 29.05"), std::string::npos) << msg;
  EXPECT_NE(msg.find("without data"), std::string::npos) << msg;
  EXPECT_NE(msg.find("--fill-depth"), std::string::npos) << msg;

  d = convert::sample_domain(grid, 4321.0);
  // Cells strictly within one node step of the node: 39 x 39.
  EXPECT_EQ(d.filled, 39u * 39u);
  EXPECT_EQ(depth_at(d, 200, 200), 4321.0f);  // on the node
  EXPECT_EQ(depth_at(d, 181, 219), 4321.0f);
  EXPECT_NEAR(depth_at(d, 180, 200), -plane(129.0, 30.0), 1e-3);  // lon 129: the node's weight is zero
  EXPECT_NEAR(depth_at(d, 220, 200), -plane(131.0, 30.0), 1e-3);
}

// A grid short of the domain: an error naming the file and the first
// uncovered cell, or the fill depth on exactly the uncovered cells.
TEST(Relief, PartialCoverage) {
  scratch_dir tmp;
  nc_grid g;
  g.lon = range(121, 161, 1);
  g.lat = range(19, 61, 1);
  g.z = [](double, double) { return -3000.0; };
  const auto path = (tmp / "east.nc").string();
  g.write(path);
  const auto grid = convert::read_relief(path);
  const std::string msg = message_of([&] { convert::sample_domain(grid, std::nullopt); });
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
  EXPECT_NE(msg.find("(i, j) = (1, 1) at lon 120.05, lat 20.05"), std::string::npos) << msg;
  EXPECT_NE(msg.find("outside the grid's longitudes (121 to 161)"), std::string::npos) << msg;

  const auto d = convert::sample_domain(grid, -5.0);  // land of 5 m height
  EXPECT_EQ(d.filled, 19u * 800u);                    // lon 120.05 .. 120.95
  EXPECT_EQ(depth_at(d, 19, 400), -5.0f);
  EXPECT_EQ(depth_at(d, 20, 400), 3000.0f);  // lon 121.00: the grid's edge
  EXPECT_EQ(d.min, -5.0);
  EXPECT_EQ(d.max, 3000.0);
}

// ESRI ASCII: the first data row is the northernmost; corner and centre
// references put the same nodes at the same places; NODATA is no data.
TEST(Relief, EsriAsciiRowsAndReferences) {
  scratch_dir tmp;
  // Nodes at lon 120..161, lat 20..61 (1 degree): elevation lon - 2 lat.
  auto body = [](bool with_nodata) {
    std::ostringstream s;
    for (int r = 0; r < 42; ++r) {
      const int lat = 61 - r;
      for (int c = 0; c < 42; ++c) {
        const int lon = 120 + c;
        if (with_nodata && lon == 150 && lat == 40)
          s << " -9999";
        else
          s << ' ' << (lon - 2 * lat);
      }
      s << "\n";
    }
    return s.str();
  };
  const std::string corner = "ncols 42\nnrows 42\nxllcorner 119.5\nyllcorner 19.5\ncellsize 1\nNODATA_value -9999\n";
  const std::string centre = "NCOLS 42\nNROWS 42\nXLLCENTER 120\nYLLCENTER 20\nCELLSIZE 1.0\n";
  for (const auto& header : {corner, centre}) {
    SCOPED_TRACE(header);
    write_text(tmp / "g.asc", header + body(false));
    const auto d = convert::sample_domain(convert::read_relief((tmp / "g.asc").string()), std::nullopt);
    EXPECT_NEAR(depth_at(d, 20, 20), -(121 - 2 * 21), 1e-4);  // depths are single precision  // node 121 E, 21 N
    EXPECT_NEAR(depth_at(d, 800, 800), -(160 - 2 * 60), 1e-4);
    EXPECT_NEAR(depth_at(d, 1, 1), -(120.05 - 2 * 20.05), 1e-4);
  }
  write_text(tmp / "n.asc", corner + body(true));
  const auto grid = convert::read_relief((tmp / "n.asc").string());
  const std::string msg = message_of([&] { convert::sample_domain(grid, std::nullopt); });
  EXPECT_NE(msg.find("lon 149.05, lat 39.05"), std::string::npos) << msg;
  EXPECT_EQ(convert::sample_domain(grid, 100.0).filled, 39u * 39u);
}

// xyz: any order, a heading line and comments, spacing detected; a node left
// out or given as NaN has no data.
TEST(Relief, XyzAnyOrderSpacingDetected) {
  scratch_dir tmp;
  std::vector<std::string> lines;
  for (int a = 0; a <= 84; ++a)
    for (int b = 0; b <= 84; ++b) {
      const double lon = 119.5 + 0.5 * a, lat = 19.5 + 0.5 * b;
      if (lon == 140 && lat == 40) continue;  // missing node
      std::ostringstream s;
      s << lon << (a % 2 ? "," : "\t") << lat << ' ' << (lat == 50 && lon == 130 ? "NaN" : std::to_string(lon + lat));
      lines.push_back(s.str());
    }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
  std::string text = "lon lat z\n# shuffled\n";
  for (const auto& l : lines) text += l + "\n";
  write_text(tmp / "g.xyz", text);
  const auto grid = convert::read_relief((tmp / "g.xyz").string());
  EXPECT_EQ(grid.format, "xyz");
  EXPECT_EQ(grid.lon.nodes.size(), 85u);
  EXPECT_NEAR(grid.lat.nodes[1] - grid.lat.nodes[0], 0.5, 1e-12);
  const auto d = convert::sample_domain(grid, 7.0);
  EXPECT_NEAR(depth_at(d, 123, 321), -(domain_lon(123) + domain_lat(321)), 1e-4);
  EXPECT_EQ(depth_at(d, 400, 400), 7.0f);  // the missing node 140 E, 40 N
  EXPECT_EQ(depth_at(d, 200, 600), 7.0f);  // the NaN node 130 E, 50 N
  EXPECT_EQ(d.filled, 2u * 19u * 19u);     // cells within 0.5 degree of either
}

// seafloor.topo as the simulator reads it: its own reader puts each depth at
// the cell whose centre was sampled.
TEST(Relief, SeafloorFileReadBackBySimulator) {
  scratch_dir tmp;
  nc_grid g;
  g.lon = range(119, 161, 0.5);
  g.lat = range(19, 61, 0.5);
  auto plane = [](double lon, double lat) { return 500.0 - 100.0 * (lon - 140.0) + 3.0 * lat; };
  g.z = plane;
  g.write((tmp / "p.nc").string());
  const auto d = convert::sample_domain(convert::read_relief((tmp / "p.nc").string()), std::nullopt);
  const auto out = tmp / "seafloor.topo";
  runfolder::write_seafloor(out.string(), d.depth);
  const std::string bytes = testing_support::read_file(out);
  ASSERT_EQ(bytes.size(), 4000008u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x09\x3d\x00", 4));  // 4,000,000 little-endian
  EXPECT_EQ(bytes.substr(4000004), bytes.substr(0, 4));

  auto cfg = std::make_unique<base::model_config>();
  auto f = runfolder::open_seafloor(out);
  driver::prepare(*cfg, runfolder::read_seafloor(f.get(), "seafloor.topo"));
  for (auto [i, j] : {std::pair{1, 1}, {1, 800}, {800, 1}, {345, 678}}) {
    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
    EXPECT_NEAR(cfg->depth[base::at(i, j)], -plane(cfg->lon[std::size_t(i)], cfg->lat[std::size_t(j)]), 0.05);
  }
  // Beyond the 640,000 depths the record holds zeros.
  const std::size_t padding = 4 * (runfolder::seafloor_values - runfolder::seafloor_depths);
  EXPECT_EQ(bytes.substr(4 + 4 * runfolder::seafloor_depths, padding).find_first_not_of('\0'), std::string::npos);
}

// "lon lat z" lines of the nodes 0..nx-1 x 0..ny-1 (1-degree spacing).
std::string xyz_grid(int nx, int ny) {
  std::string t;
  for (int a = 0; a < nx; ++a)
    for (int b = 0; b < ny; ++b) t += std::to_string(a) + " " + std::to_string(b) + " 1\n";
  return t;
}

// Inputs that cannot be used: a clear error naming the file.
TEST(Relief, BadInputsNameTheFile) {
  scratch_dir tmp;
  struct bad {
    const char* name;
    std::string content;  // empty: a NetCDF file written by `nc`
    std::function<void(const std::string&)> nc;
    const char* expect;
  };
  const std::vector<bad> cases = {
      {"fake.nc", "hello\n", nullptr, "not a NetCDF file"},
      {"short.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5\n", nullptr,
       "holds 5 values; ncols x nrows = 6 expected"},
      {"word.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 x\n", nullptr,
       ":7: 'x' is not a number"},
      {"irregular.xyz", "0 0 1\n1 0 1\n2 0 1\n3.5 0 1\n0 1 1\n1 1 1\n2 1 1\n", nullptr,
       ":4: longitude 3.5 lies off the grid of spacing 1 through 0"},
      // A stray point on a finer spacing (line 37), and the first of two
      // offending lines (a latitude on line 5, a longitude on the last).
      {"stray.xyz", xyz_grid(6, 6) + "1.5 2 9\n", nullptr, ":37: longitude 1.5 lies off the grid of spacing 1"},
      {"first.xyz", xyz_grid(1, 4) + "0 4.5 1\n" + xyz_grid(4, 4) + "7.3 0 1\n", nullptr,
       ":5: latitude 4.5 lies off the grid of spacing 1"},
      {"duplicate.xyz", "0 0 1\n1 0 1\n0 1 1\n1 1 1\n1 1 2\n", nullptr,
       ":5: the node at lon 1, lat 1 was already given on line 4"},
      {"projected.nc", "",
       [](const std::string& p) {
         nc_grid g;
         g.lon = range(0, 1000, 500);
         g.lat = range(0, 1000, 500);
         g.lon_name = "x";
         g.lat_name = "y";
         g.lon_units = "m";
         g.z = [](double, double) { return 0.0; };
         g.write(p);
       },
       "projected grid"},
      {"lat.nc", "",
       [](const std::string& p) {
         nc_grid g;
         g.lon = range(100, 170, 10);
         g.lat = range(0, 180, 30);
         g.z = [](double, double) { return 0.0; };
         g.write(p);
       },
       "outside -90..90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (tmp / c.name).string();
    if (c.nc)
      c.nc(path);
    else
      write_text(path, c.content);
    const std::string msg = message_of([&] { convert::sample_domain(convert::read_relief(path), std::nullopt); });
    EXPECT_EQ(msg.rfind(path, 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
  }
}

// A classic NetCDF file (CDF-1, CDF-2, CDF-5) cut short reads as zeros
// through the library: it is refused, as is a variable that was never
// written (every value a fill value), even with a fill depth.
TEST(Relief, TruncatedOrUnwrittenNetcdfRefused) {
  scratch_dir tmp;
  nc_grid g;
  g.lon = range(119, 161, 0.5);
  g.lat = range(19, 61, 0.5);
  g.z = [](double lon, double lat) { return lon - lat - 4000.0; };
  for (int format : {0, NC_64BIT_OFFSET, NC_64BIT_DATA}) {
    SCOPED_TRACE(format);
    g.format = format;
    const std::string path = (tmp / "g.nc").string();
    g.write(path);
    const std::string whole = testing_support::read_file(path);
    EXPECT_NO_THROW(convert::read_relief(path));
    for (std::size_t cut : {whole.size() / 2, whole.size() - 1, std::size_t(40)}) {
      SCOPED_TRACE(cut);
      const std::string part = (tmp / "cut.nc").string();
      write_text(part, whole.substr(0, cut));
      const std::string msg = message_of([&] { convert::sample_domain(convert::read_relief(part), 0.0); });
      EXPECT_EQ(msg.rfind(part + ": the NetCDF file is cut short", 0), 0u) << msg;
    }
  }
  g.format = 0;
  for (bool attribute : {true, false}) {
    SCOPED_TRACE(attribute);
    g.z_written = false;
    g.z_fill_attribute = attribute;
    const std::string path = (tmp / "unwritten.nc").string();
    g.write(path);
    // Unwritten values read as the _FillValue attribute, else as the
    // library's default fill.
    const std::string msg = message_of([&] { convert::sample_domain(convert::read_relief(path), 4000.0); });
    const std::string expect = attribute ? "is missing (fill value, missing_value or NaN)"
                                         : "is the NetCDF library's default fill value";
    EXPECT_EQ(msg.rfind(path + ": every value of z over the domain " + expect, 0), 0u) << msg;
  }
}

// Coordinates stored as float32 (130.05 held as 130.0500031): grid nodes that
// are the cell centres still are, so the grid imports exactly like its copy
// with double coordinates.
TEST(Relief, Float32CoordinatesMatchCellCentres) {
  scratch_dir tmp;
  nc_grid g;
  for (int k = 1; k <= 800; ++k) g.lon.push_back(domain_lon(k)), g.lat.push_back(domain_lat(k));
  g.z = [](double lon, double lat) { return 3000.0 * std::sin(7.0 * lon) * std::cos(5.0 * lat) - 2000.0; };
  g.write((tmp / "double.nc").string());
  g.coordinates = NC_FLOAT;
  g.write((tmp / "float.nc").string());
  const auto d = convert::sample_domain(convert::read_relief((tmp / "double.nc").string()), std::nullopt);
  const auto f = convert::sample_domain(convert::read_relief((tmp / "float.nc").string()), std::nullopt);
  std::size_t differ = 0;
  for (std::size_t k = 0; k < d.depth.size(); ++k) differ += d.depth[k] != f.depth[k];
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(depth_at(d, 123, 456), float(-g.z(domain_lon(123), domain_lat(456))));
}

}  // namespace

namespace {

// A 1' ESRI ASCII grid over 139-141 E, 34-36 N, zero except one node, with the
// header in the value-first form some writers use and a bare xll/yll.
std::string one_minute_grid(int spike_row, int spike_col, double value) {
  std::ostringstream s;
  s << "121 ncols\n121 nrows\n139.0 xll\n34.0 yll\n0.01666667 cellsize\n-32768 nodata_value\n";
  for (int r = 0; r < 121; ++r) {
    for (int c = 0; c < 121; ++c) s << ' ' << ((r == spike_row && c == spike_col) ? value : 0.0);
    s << '\n';
  }
  return s.str();
}

}  // namespace

// Finer than the cells: each cell is the mean of the nodes inside it (3 x 3
// nodes of a 1' grid; a node on a cell's edge counts half to each side).  A
// bare xll/yll needs the registration said, and node against cell
// registration moves the nodes by half a step.
TEST(Relief, FinerGridsAveragedOverTheCell) {
  scratch_dir tmp;
  // The spike at column 4 (lon 139 + 4/60) and the row of lat 35.05 (63 steps
  // north of 34, rows counted from the north).
  write_text(tmp / "g.asc", one_minute_grid(120 - 63, 4, 900.0));
  const std::string path = (tmp / "g.asc").string();
  const std::string msg = message_of([&] { convert::read_relief(path); });
  EXPECT_NE(msg.find("give --registration node"), std::string::npos) << msg;

  // Node registration: the spike lies inside cell (139.05, 35.05), one of its
  // 3 x 3 nodes; the cell east of it sees nothing.  Cell (139.00) is not
  // wholly covered.
  auto d = convert::sample_domain(convert::read_relief(path, convert::registration::node), 0.0);
  EXPECT_NEAR(depth_at(d, 381, 301), -100.0, 1e-4);
  EXPECT_EQ(depth_at(d, 382, 301), 0.0);
  EXPECT_EQ(d.filled, 800u * 800u - 39u * 39u);  // cells 139.05 .. 140.95 in each direction
  // Cell registration: the nodes sit half a step further east and north; the
  // spike falls on the edge between the two cells (half each) and inside its
  // cell of latitude, whose four nodes weigh 1/2, 1, 1, 1/2.
  d = convert::sample_domain(convert::read_relief(path, convert::registration::cell), 0.0);
  EXPECT_NEAR(depth_at(d, 381, 301), -50.0, 1e-4);
  EXPECT_NEAR(depth_at(d, 382, 301), -50.0, 1e-4);

  // A grid at 0.025 degree through the cell centres: nodes on the cell edges
  // count half, so each cell weighs its nodes 1/4, 1/2, 1/4 in each direction.
  nc_grid g;
  g.lon = range(119, 161, 0.025);
  g.lat = range(19, 61, 0.025);
  g.z = [](double lon, double lat) {
    return (std::fabs(lon - 130.075) < 1e-9 && std::fabs(lat - 30.05) < 1e-9) ? 160.0 : 0.0;
  };
  g.write((tmp / "q.nc").string());
  d = convert::sample_domain(convert::read_relief((tmp / "q.nc").string()), std::nullopt);
  EXPECT_NEAR(depth_at(d, 201, 201), -20.0, 1e-4);  // 160 x 1/4 x 1/2 in the cell at 130.05 E
  EXPECT_NEAR(depth_at(d, 202, 201), -20.0, 1e-4);  // and in the cell at 130.10 E
  EXPECT_EQ(depth_at(d, 203, 201), 0.0);
}

// A finer patch blended into a coarser sea floor: outside it the base alone,
// deep inside it the patch alone, and between them a half-cosine ramp with no
// step at the edge.
TEST(Relief, PatchBlendedWithoutStep) {
  scratch_dir tmp;
  nc_grid base;
  base.lon = range(119, 161, 1);
  base.lat = range(19, 61, 1);
  base.z = [](double, double) { return -4000.0; };
  base.write((tmp / "base.nc").string());
  std::ostringstream patch;
  patch << "ncols 121\nnrows 121\nxllcenter 139\nyllcenter 34\ncellsize 0.01666667\n";
  for (int r = 0; r < 121; ++r) {
    for (int c = 0; c < 121; ++c) patch << " -2000";
    patch << '\n';
  }
  write_text(tmp / "p.asc", patch.str());
  auto d = convert::sample_domain(convert::read_relief((tmp / "base.nc").string()), std::nullopt);
  const std::size_t n = convert::blend_patch(d, convert::read_relief((tmp / "p.asc").string()), 10);
  EXPECT_EQ(n, 39u * 39u);
  EXPECT_EQ(depth_at(d, 380, 300), 4000.0f);                // lon 139.00: outside
  EXPECT_EQ(depth_at(d, 400, 300), 2000.0f);                // 20 cells inside: the patch alone
  const double w1 = 0.5 - 0.5 * std::cos(3.14159265358979323846 / 10);
  EXPECT_NEAR(depth_at(d, 381, 300), 4000 - 2000 * w1, 1e-3);  // the first cell inside
  for (int i = 381; i <= 391; ++i) {                       // a smooth, monotonic ramp
    EXPECT_LE(depth_at(d, i, 300), depth_at(d, i - 1, 300));
    EXPECT_LT(depth_at(d, i - 1, 300) - depth_at(d, i, 300), 320.0f);
  }
  EXPECT_EQ(d.min, 2000.0);
  EXPECT_EQ(d.max, 4000.0);
}

// The surveyed sea floor of the examples, built from Debian's ETOPO5 and the
// shipped ETOPO1 patch, is pinned: any change to the readers, the resampling
// or the blend shows here.
TEST(Relief, SurveyedSeaFloorPinned) {
  scratch_dir tmp;
  const std::string out = (tmp / "seafloor.topo").string();
  const std::string cmd = "TOPO_IMPORT=" TOPO_IMPORT " bash " PROJECT_ROOT "/tools/real_seafloor.sh " + out +
                          " > /dev/null && sha256sum " + out + " > " + (tmp / "sum").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "needs Debian's ferret-datasets (bash tools/setup.sh installs it)";
  EXPECT_EQ(testing_support::read_file(tmp / "sum").substr(0, 64),
            "5f7da5a24f29dc307e2c0714853ce99472856e02514ab6c91bf00df8158a0c17");
}
