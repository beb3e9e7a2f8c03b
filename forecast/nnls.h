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

// The same method on the normal equations: x >= 0 minimising
// x^T H x / 2 - c^T x for a symmetric positive definite H (H = A^T A +
// lambda^2 I, c = A^T b with lambda > 0), each sub-problem solved by
// Cholesky.  Cheaper than the forms above when A has many more rows than
// columns and the same H serves many right sides or many dampings; it
// squares the condition number, so it is meant for damped problems.
nnls_result nnls_normal(const Eigen::MatrixXd& h, const Eigen::VectorXd& c);

}  // namespace forecast
