// The length a classic NetCDF file (CDF-1, CDF-2 with 64-bit offsets, CDF-5
// with 64-bit data) must have according to its own header.  The NetCDF
// library reads the values of a file cut short as zeros without a word, so the
// importer measures the file against its header first.
//
// Header layout (all numbers big-endian): "CDF" and the version byte; the
// record count; the dimension list; the global attributes; the variable
// list, each variable with its name, dimension ids, attributes, type, size
// and data offset.  Counts and sizes are 64-bit in CDF-5, offsets 64-bit in
// CDF-2 and CDF-5; names and attribute values are padded to 4 bytes.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "netcdf/error.h"
#include "netcdf/relief.h"

namespace convert {

namespace {

class header_reader {
 public:
  header_reader(const std::string& path, std::uint64_t file_size)
      : path_(path), in_(path, std::ios::binary), size_(file_size) {
    if (!in_) fail(path, "cannot open for reading");
  }

  std::uint64_t u(int bytes) {
    unsigned char b[8];
    if (!in_.read(reinterpret_cast<char*>(b), bytes)) cut("its header");
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | b[k];
    return v;
  }
  // A count of items that each take at least `item_bytes` of the header.
  std::uint64_t count(int bytes, std::uint64_t item_bytes) {
    const std::uint64_t n = u(bytes);
    if (item_bytes > 0 && n > size_ / item_bytes) cut("its header (a count of " + std::to_string(n) + ")");
    return n;
  }
  void skip(std::uint64_t n) {
    const std::uint64_t padded = (n + 3) / 4 * 4;
    if (padded > size_) cut("its header");
    in_.seekg(std::streamoff(padded), std::ios::cur);
    if (!in_) cut("its header");
  }
  [[noreturn]] void cut(const std::string& what) {
    fail(path_, "the NetCDF file is cut short: it ends inside " + what + " (" + std::to_string(size_) + " bytes)");
  }

 private:
  std::string path_;
  std::ifstream in_;
  std::uint64_t size_;
};

std::uint64_t type_size(std::uint64_t t) {
  switch (t) {
    case 1: case 2: case 7: return 1;   // byte, char, ubyte
    case 3: case 8: return 2;           // short, ushort
    case 4: case 5: case 9: return 4;   // int, float, uint
    case 6: case 10: case 11: return 8; // double, int64, uint64
    default: return 0;
  }
}

// a * b and a + b, held at the largest value instead of wrapping round (a
// damaged header must not make a short file look long enough).
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t(0) : r;
}
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t(0) : r;
}

struct classic_variable {
  std::string name;
  std::uint64_t values = 1;  // per record for a record variable
  std::uint64_t bytes = 0;   // of one record (or of all data)
  std::uint64_t begin = 0;
  bool record = false;
};

}  // namespace

bool is_classic_netcdf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char head[4] = {};
  return f.read(head, 4) && head[0] == 'C' && head[1] == 'D' && head[2] == 'F' &&
         (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

void check_classic_length(const std::string& path, std::uint64_t file_size) {
  header_reader h(path, file_size);
  const std::uint64_t version = h.u(4) & 0xff;
  const int count_bytes = version == 5 ? 8 : 4, offset_bytes = version == 1 ? 4 : 8;
  const std::uint64_t numrecs = h.u(count_bytes);
  auto name = [&]() { h.skip(h.count(count_bytes, 1)); };
  auto attributes = [&]() {
    h.u(4);  // tag (or zero)
    for (std::uint64_t n = h.count(count_bytes, 8), k = 0; k < n; ++k) {
      name();
      const std::uint64_t size = type_size(h.u(4));
      h.skip(h.count(count_bytes, std::max<std::uint64_t>(size, 1)) * size);
    }
  };
  std::vector<std::uint64_t> dims;
  h.u(4);
  for (std::uint64_t n = h.count(count_bytes, 8), k = 0; k < n; ++k) {
    name();
    dims.push_back(h.u(count_bytes));
  }
  attributes();
  std::vector<classic_variable> vars;
  h.u(4);
  for (std::uint64_t n = h.count(count_bytes, 16), k = 0; k < n; ++k) {
    classic_variable v;
    name();
    for (std::uint64_t nd = h.count(count_bytes, 4), d = 0; d < nd; ++d) {
      const std::uint64_t id = h.u(count_bytes);
      if (id >= dims.size()) fail(path, "the NetCDF header is damaged (a dimension id out of range)");
      if (dims[id] == 0 && d == 0) v.record = true;
      else v.values = mul(v.values, dims[id]);
    }
    attributes();
    v.bytes = mul(v.values, type_size(h.u(4)));
    h.u(count_bytes);  // vsize: recomputed above, as it saturates for large variables
    v.begin = h.u(offset_bytes);
    vars.push_back(v);
  }
  // A record holds one slab of every record variable, each padded to 4
  // bytes, except when there is only one record variable.
  std::uint64_t record_size = 0, record_vars = 0;
  for (const auto& v : vars)
    if (v.record) record_size = add(record_size, add(v.bytes, 3) / 4 * 4), ++record_vars;
  if (record_vars == 1)
    for (const auto& v : vars)
      if (v.record) record_size = v.bytes;
  const bool streaming = numrecs == (count_bytes == 8 ? ~std::uint64_t(0) : 0xffffffffu);
  std::uint64_t end = 0;
  for (const auto& v : vars) {
    if (!v.record)
      end = std::max(end, add(v.begin, v.bytes));
    else if (!streaming && numrecs > 0)
      end = std::max(end, add(add(v.begin, mul(numrecs - 1, record_size)), v.bytes));
  }
  if (file_size < end)
    fail(path, "the NetCDF file is cut short: its header places data up to byte " + std::to_string(end) +
                   ", but the file holds only " + std::to_string(file_size) + " bytes");
}

}  // namespace convert
