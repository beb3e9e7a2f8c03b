#include "base/state.h"

namespace base {

model_config::model_config(const base::grid& g)
    : grid(g), depth(g.storage()), lon(std::size_t(g.ncol()) + 2), lat(std::size_t(g.nrow()) + 2) {
  for (int i = 1; i <= g.ncol(); ++i) lon[std::size_t(i)] = g.lon.centre_single(i);
  for (int j = 1; j <= g.nrow(); ++j) lat[std::size_t(j)] = g.lat.centre_single(j);
}

model_state::model_state(const base::grid& g)
    : zb(g.storage()), zp(g.storage()),
      ub(g.storage()), up(g.storage()),
      vb(g.storage()), vp(g.storage()),
      umax(g.storage()), wet(g.storage()) {}

namespace {

std::vector<float> rounded(std::vector<double>& v) {
  std::vector<float> out(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) out[k] = float(v[k]);
  std::vector<double>().swap(v);
  return out;
}

}  // namespace

void model_state::to_single() {
  single.zb = rounded(zb);
  single.zp = rounded(zp);
  single.ub = rounded(ub);
  single.up = rounded(up);
  single.vb = rounded(vb);
  single.vp = rounded(vp);
  single.umax = rounded(umax);
  single_precision = true;
}

}  // namespace base
