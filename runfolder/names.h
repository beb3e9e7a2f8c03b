// The names of the files of a run folder, spelled once.  Every program that
// reads or writes a run folder names its files through these.
#pragma once

namespace runfolder {

inline constexpr const char* seafloor_input = "seafloor.topo";   // depths of the domain, binary record
inline constexpr const char* control_input = "cntl.txt";         // window and subfaults
inline constexpr const char* topo_output = "topo.dat";           // elevation of the window, km
inline constexpr const char* maximum_output = "height-max.dat";  // largest height reached, m
inline constexpr const char* points_input = "points.txt";        // points whose series are kept
inline constexpr const char* points_output = "points.csv";       // the series of those points
// A run file's NetCDF outputs (output/run_netcdf.h writes them).
inline constexpr const char* maxima_netcdf = "max.nc";           // largest height, its time, arrival time
inline constexpr const char* snapshots_netcdf = "snapshots.nc";  // the sea surface at every snapshot

}  // namespace runfolder
