// The manifest of an ensemble folder (DIR/manifest.csv) and the record of
// each scenario's last run (DIR/state/NAME).
//
// Manifest: '#' lines give the program's version, the table, and the hashes
// of the bathymetry and the gauge list (on a run file's grid: the run file
// and its relief, each with its hash); then a CSV table with one row per
// scenario: index,name,weight,input_sha256,origin,relation,mw,length_km,
// width_km,slip_m,subfaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ensemble {

struct manifest_entry {
  int index = 0;
  std::string name;
  double weight = 1.0;
  std::string input_hash;
};

struct manifest {
  std::string version;  // of the program that planned it
  std::string run_file;  // the run file whose grid the scenarios run on ("# run file:"); empty: the fixed grid
  std::vector<manifest_entry> scenarios;
};

// Throws ensemble::error naming the file (a folder that is not an ensemble).
manifest read_manifest(const std::filesystem::path& dir);

// A file a finished run keeps, as it was when the run finished.
struct kept_output {
  std::string path;  // relative to the run folder, e.g. "gauges/North.csv"
  std::uintmax_t size = 0;
  std::string sha256;  // empty: checked by size only (the snapshots of --keep all)
};

// How a scenario's last run ended.
struct run_record {
  std::string status;  // "queued", "running", "done" or "failed"; empty: never run
  std::string input_hash, simulator_hash, keep;
  int exit_status = 0;
  double seconds = 0;
  std::string host, message;
  std::vector<kept_output> outputs;  // of a run that is done
};

// The run has ended, with a final record ("done" or "failed").
inline bool ended(const run_record& r) { return r.status == "done" || r.status == "failed"; }

run_record read_record(const std::filesystem::path& dir, const std::string& name);  // empty if none
void write_record(const std::filesystem::path& dir, const std::string& name, const run_record& r);

}  // namespace ensemble
