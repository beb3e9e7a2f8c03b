// The relief readers and their sampling live in the netcdf/ layer, which the
// simulator reads its relief through as well.
#pragma once

#include "netcdf/relief.h"
