// Fuzz targets: the bathymetry record reader.
//
// fuzz_bathymetry hands the input bytes, as they are, to the reader through a
// memory stream.  Inputs are kept short, so this covers the record length and
// every early end of the file.
//
// fuzz_bathymetry_framed (built from this file with FRAMED_RECORD defined)
// reaches the paths beyond the length field, which need 4,000,000 payload
// bytes: the input gives the 4-byte length field, a 3-byte payload size
// (little-endian, up to 16 MiB, clamped to 4,000,016) and a seed pattern that
// is repeated to fill the payload.  The expected outcome is known from those
// three parts, so the target checks the reader's verdict and, on success, the
// depths it returned.
#include <stdio.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "runfolder/seafloor.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_bathymetry: %s\n", what);
  std::abort();
}

// Runs the reader on `size` bytes; returns whether it accepted them (and
// then the depths it returned in `depths`).
bool read_bytes(std::vector<float>& depths, const unsigned char* bytes, std::size_t size) {
  // fmemopen needs a buffer even for an empty stream.
  static unsigned char empty[1];
  FILE* f = ::fmemopen(size ? const_cast<unsigned char*>(bytes) : empty, size, "rb");
  if (!f) finding("fmemopen failed");
  bool ok = true;
  try {
    depths = runfolder::read_seafloor(f, "seafloor.topo");
  } catch (const base::file_error& e) {
    if (e.file != "seafloor.topo" || std::strncmp(e.what(), "seafloor.topo: ", 15) != 0)
      finding("diagnostic does not name the file");
    ok = false;
  }
  std::fclose(f);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<float> depths;
#ifndef FRAMED_RECORD
  // No short input holds the 4,000,000 payload bytes, so nothing may pass.
  if (read_bytes(depths, data, size) && size < 4000004) finding("short record accepted");
#else
  constexpr std::size_t payload_bytes = 4000000;
  if (size < 7) return 0;
  std::uint32_t len = 0;
  for (int b = 0; b < 4; ++b) len |= std::uint32_t(data[b]) << (8 * b);
  std::size_t payload = std::size_t(data[4]) | std::size_t(data[5]) << 8 | std::size_t(data[6]) << 16;
  if (payload > payload_bytes + 16) payload = payload_bytes + 16;
  const std::uint8_t* seed = data + 7;
  const std::size_t nseed = size - 7;

  static std::vector<unsigned char> stream(4 + payload_bytes + 16);
  std::memcpy(stream.data(), data, 4);
  // The seed repeated: one copy, then doubling copies of what is filled.
  unsigned char* out = stream.data() + 4;
  if (nseed == 0) {
    std::memset(out, 0, payload);
  } else {
    std::size_t filled = std::min(nseed, payload);
    std::memcpy(out, seed, filled);
    while (filled < payload) {
      const std::size_t n = std::min(filled, payload - filled);
      std::memcpy(out + filled, out, n);
      filled += n;
    }
  }
  const bool ok = read_bytes(depths, stream.data(), 4 + payload);
  const bool expected = std::int32_t(len) >= std::int32_t(payload_bytes) && payload >= payload_bytes;
  if (ok != expected) finding(ok ? "bad record accepted" : "good record rejected");
  if constexpr (std::endian::native == std::endian::little)
    if (ok && (depths.size() != runfolder::seafloor_depths ||
               std::memcmp(depths.data(), stream.data() + 4, depths.size() * sizeof(float)) != 0))
      finding("returned depths differ from the record");
#endif
  return 0;
}
