#include "runfolder/dry.h"

namespace runfolder {

std::vector<std::uint8_t> dry_cells(const grid& topo, const grid& values, double unit) {
  const int nc = topo.ncol, nr = topo.nrow;
  const std::size_t n = topo.milli.size();
  std::vector<std::uint8_t> dry(n, 0);
  std::vector<std::size_t> todo;
  for (std::size_t k = 0; k < n; ++k)
    if (matches_topo(topo.milli[k], values.milli[k])) {
      dry[k] = 1;
      todo.push_back(k);
    }
  // Surface (m) of a wet neighbour standing more than 0.1 m above the floor
  // `bed` (m) clears a candidate; a cleared cell is then wet for the others.
  auto wet_above = [&](std::size_t m, double bed) {
    if (dry[m]) return false;
    const std::int32_t t = topo.milli[m], v = values.milli[m];
    if (!is_sea(t) && v == t) return false;  // dry land
    const double h = to_value(v) * unit;
    return h > bed + 0.1;  // false for NaN
  };
  while (!todo.empty()) {
    const std::size_t k = todo.back();
    todo.pop_back();
    if (!dry[k]) continue;
    const int r = int(k / std::size_t(nc)), c = int(k % std::size_t(nc));
    const double bed = topo.milli[k];  // thousandths of km = metres
    const std::size_t nb[4] = {c > 0 ? k - 1 : k, c + 1 < nc ? k + 1 : k, r > 0 ? k - std::size_t(nc) : k,
                               r + 1 < nr ? k + std::size_t(nc) : k};
    bool wet = false;
    for (std::size_t m : nb)
      if (m != k && wet_above(m, bed)) wet = true;
    if (!wet) continue;
    dry[k] = 0;
    for (std::size_t m : nb)
      if (m != k && dry[m]) todo.push_back(m);
  }
  for (std::size_t k = 0; k < n; ++k)
    if (!is_sea(topo.milli[k])) dry[k] = 1;
  return dry;
}

}  // namespace runfolder
