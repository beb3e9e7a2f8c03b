#include "forecast/nnls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace forecast {

namespace {

// Least squares on the columns of the passive set P only; zero elsewhere.
Eigen::VectorXd solve_on(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, const std::vector<bool>& passive) {
  std::vector<int> cols;
  for (int j = 0; j < int(passive.size()); ++j)
    if (passive[std::size_t(j)]) cols.push_back(j);
  Eigen::VectorXd z = Eigen::VectorXd::Zero(a.cols());
  if (cols.empty()) return z;
  Eigen::MatrixXd ap(a.rows(), Eigen::Index(cols.size()));
  for (std::size_t k = 0; k < cols.size(); ++k) ap.col(Eigen::Index(k)) = a.col(cols[k]);
  const Eigen::VectorXd zp = ap.colPivHouseholderQr().solve(b);
  for (std::size_t k = 0; k < cols.size(); ++k) z(cols[k]) = zp(Eigen::Index(k));
  return z;
}

// The same on the normal equations: H_PP z_P = c_P.
Eigen::VectorXd solve_normal_on(const Eigen::MatrixXd& h, const Eigen::VectorXd& c, const std::vector<bool>& passive) {
  std::vector<Eigen::Index> cols;
  for (Eigen::Index j = 0; j < Eigen::Index(passive.size()); ++j)
    if (passive[std::size_t(j)]) cols.push_back(j);
  Eigen::VectorXd z = Eigen::VectorXd::Zero(h.cols());
  if (cols.empty()) return z;
  const Eigen::Index k = Eigen::Index(cols.size());
  Eigen::MatrixXd hp(k, k);
  Eigen::VectorXd cp(k);
  for (Eigen::Index r = 0; r < k; ++r) {
    cp(r) = c(cols[std::size_t(r)]);
    for (Eigen::Index q = 0; q < k; ++q) hp(r, q) = h(cols[std::size_t(r)], cols[std::size_t(q)]);
  }
  const Eigen::VectorXd zp = hp.llt().solve(cp);
  for (Eigen::Index r = 0; r < k; ++r) z(cols[std::size_t(r)]) = zp(r);
  return z;
}

// Lawson and Hanson's iteration, given the gradient -dF/dx (A^T (b - A x),
// or c - H x) and the solve on a passive set.
template <class gradient_fn, class solve_fn>
nnls_result active_set(Eigen::Index n, double tol, gradient_fn gradient, solve_fn solve) {
  nnls_result r;
  r.x = Eigen::VectorXd::Zero(n);
  std::vector<bool> passive(std::size_t(n), false);
  Eigen::VectorXd w = gradient(r.x);
  const int limit = 3 * int(n);
  while (r.iterations < limit) {
    // Outer loop: the most promising variable of the active set joins P.
    Eigen::Index best = -1;
    for (Eigen::Index j = 0; j < n; ++j)
      if (!passive[std::size_t(j)] && w(j) > tol && (best < 0 || w(j) > w(best))) best = j;
    if (best < 0) {
      r.converged = true;
      return r;
    }
    passive[std::size_t(best)] = true;
    // Inner loop: step toward the unconstrained solution on P until it is
    // feasible, dropping variables that reach zero on the way.
    while (true) {
      ++r.iterations;
      const Eigen::VectorXd z = solve(passive);
      bool feasible = true;
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[std::size_t(j)] && z(j) <= 0) feasible = false;
      if (feasible) {
        r.x = z;
        break;
      }
      double alpha = std::numeric_limits<double>::infinity();
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[std::size_t(j)] && z(j) <= 0) alpha = std::min(alpha, r.x(j) / (r.x(j) - z(j)));
      r.x += alpha * (z - r.x);
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[std::size_t(j)] && r.x(j) <= tol) {
          passive[std::size_t(j)] = false;
          r.x(j) = 0;
        }
      if (r.iterations >= limit) return r;
    }
    w = gradient(r.x);
  }
  return r;
}

}  // namespace

nnls_result nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  const Eigen::Index n = a.cols();
  if (n == 0) return {Eigen::VectorXd::Zero(0), 0, true};
  // Tolerance of the dual test: a gradient this small is rounding noise.
  const double tol =
      10.0 * std::numeric_limits<double>::epsilon() * a.cwiseAbs().colwise().sum().maxCoeff() * double(std::max(a.rows(), n));
  return active_set(
      n, tol, [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return a.transpose() * (b - a * x); },
      [&](const std::vector<bool>& passive) { return solve_on(a, b, passive); });
}

nnls_result nnls_damped(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double lambda) {
  if (lambda == 0) return nnls(a, b);
  Eigen::MatrixXd aa(a.rows() + a.cols(), a.cols());
  aa << a, lambda * Eigen::MatrixXd::Identity(a.cols(), a.cols());
  Eigen::VectorXd bb(a.rows() + a.cols());
  bb << b, Eigen::VectorXd::Zero(a.cols());
  return nnls(aa, bb);
}

nnls_result nnls_normal(const Eigen::MatrixXd& h, const Eigen::VectorXd& c) {
  const Eigen::Index n = h.cols();
  if (n == 0) return {Eigen::VectorXd::Zero(0), 0, true};
  const double tol = 10.0 * std::numeric_limits<double>::epsilon() * h.cwiseAbs().colwise().sum().maxCoeff() * double(n);
  return active_set(
      n, tol, [&](const Eigen::VectorXd& x) -> Eigen::VectorXd { return c - h * x; },
      [&](const std::vector<bool>& passive) { return solve_normal_on(h, c, passive); });
}

}  // namespace forecast
