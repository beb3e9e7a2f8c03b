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

}  // namespace

nnls_result nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  const Eigen::Index n = a.cols();
  nnls_result r;
  r.x = Eigen::VectorXd::Zero(n);
  if (n == 0) {
    r.converged = true;
    return r;
  }
  // Tolerance of the dual test: a gradient this small is rounding noise.
  const double tol =
      10.0 * std::numeric_limits<double>::epsilon() * a.cwiseAbs().colwise().sum().maxCoeff() * double(std::max(a.rows(), n));
  std::vector<bool> passive(std::size_t(n), false);
  Eigen::VectorXd w = a.transpose() * (b - a * r.x);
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
      const Eigen::VectorXd z = solve_on(a, b, passive);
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
    w = a.transpose() * (b - a * r.x);
  }
  return r;
}

nnls_result nnls_damped(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double lambda) {
  if (lambda == 0) return nnls(a, b);
  Eigen::MatrixXd aa(a.rows() + a.cols(), a.cols());
  aa << a, lambda * Eigen::MatrixXd::Identity(a.cols(), a.cols());
  Eigen::VectorXd bb(a.rows() + a.cols());
  bb << b, Eigen::VectorXd::Zero(a.cols());
  return nnls(aa, bb);
}

}  // namespace forecast
