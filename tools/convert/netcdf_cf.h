// The CF NetCDF writer lives in the netcdf/ layer, which the simulator
// writes its NetCDF outputs through as well.
#pragma once

#include "netcdf/netcdf_cf.h"
