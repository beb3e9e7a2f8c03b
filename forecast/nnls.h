// Non-negative least squares: x >= 0 minimising |A x - b|, by the active-set
// method of Lawson and Hanson (Solving Least Squares Problems, 1974, ch. 23,
// algorithm NNLS), each unconstrained sub-problem solved by Eigen's
// column-pivoting Householder QR.
#pragma once

#include <Eigen/Dense>

namespace forecast {

struct nnls_result {
  Eigen::VectorXd x;
  int iterations = 0;
  bool converged = false;  // false only when the iteration limit (3 n) was reached
};

nnls_result nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b);

// The same with a damping term: minimises |A x - b|^2 + lambda^2 |x|^2 over
// x >= 0 (Tikhonov damping of the weights toward zero).
nnls_result nnls_damped(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double lambda);

}  // namespace forecast
