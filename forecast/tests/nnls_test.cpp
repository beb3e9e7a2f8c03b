// Lawson-Hanson against the exhaustive search over active sets: the
// non-negative least-squares solution is the least-squares solution on the
// passive set whose solution is feasible and whose residual is smallest.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "forecast/nnls.h"

namespace {

Eigen::VectorXd exhaustive(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  const int n = int(a.cols());
  Eigen::VectorXd best = Eigen::VectorXd::Zero(n);
  double best_r = b.squaredNorm();
  for (int mask = 1; mask < (1 << n); ++mask) {
    std::vector<int> cols;
    for (int j = 0; j < n; ++j)
      if (mask >> j & 1) cols.push_back(j);
    Eigen::MatrixXd ap(a.rows(), Eigen::Index(cols.size()));
    for (std::size_t k = 0; k < cols.size(); ++k) ap.col(Eigen::Index(k)) = a.col(cols[k]);
    const Eigen::VectorXd z = ap.colPivHouseholderQr().solve(b);
    if ((z.array() < 0).any()) continue;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    for (std::size_t k = 0; k < cols.size(); ++k) x(cols[k]) = z(Eigen::Index(k));
    const double r = (a * x - b).squaredNorm();
    if (r < best_r) {
      best_r = r;
      best = x;
    }
  }
  return best;
}

// Random problems of 1 to 7 unknowns, over- and under-determined, with right
// sides inside and outside the cone of the columns.
TEST(Nnls, MatchesTheExhaustiveSearchOverActiveSets) {
  std::mt19937_64 rng(20110311);
  std::normal_distribution<double> g(0.0, 1.0);
  int with_active = 0, with_passive = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + trial % 7, m = (trial % 3 == 0) ? std::max(1, n - 1) : n + 3 + trial % 5;
    Eigen::MatrixXd a(m, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a(i, j) = g(rng);
    Eigen::VectorXd b(m);
    for (int i = 0; i < m; ++i) b(i) = g(rng);
    if (trial % 4 == 1) {  // inside the cone: a non-negative combination, part of it zero
      Eigen::VectorXd x(n);
      for (int j = 0; j < n; ++j) x(j) = j % 2 ? 0.0 : std::fabs(g(rng));
      b = a * x;
    }
    const auto r = forecast::nnls(a, b);
    ASSERT_TRUE(r.converged) << trial;
    ASSERT_TRUE((r.x.array() >= 0).all()) << trial;
    const Eigen::VectorXd e = exhaustive(a, b);
    const double ra = (a * r.x - b).norm(), re = (a * e - b).norm();
    // The residual is unique; the solution too where the columns in play are
    // independent (always so when m >= n for these random matrices).
    EXPECT_NEAR(ra, re, 1e-10 * (1 + b.norm())) << "trial " << trial;
    if (m >= n) {
      EXPECT_LT((r.x - e).norm(), 1e-9 * (1 + e.norm())) << "trial " << trial << "\n" << r.x << "\n" << e;
    }
    with_active += (r.x.array() == 0).any();
    with_passive += (r.x.array() > 0).any();
  }
  EXPECT_GT(with_active, 50);  // the constraint was in play in many cases
  EXPECT_GT(with_passive, 300);
}

// The normal-equation form gives the damped problem's solution: the same x
// as the stacked least-squares form of nnls_damped on random problems.
TEST(Nnls, NormalEquationsGiveTheDampedSolution) {
  std::mt19937_64 rng(20270102);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + trial % 9, m = n + 2 + trial % 11;
    Eigen::MatrixXd a(m, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a(i, j) = g(rng);
    Eigen::VectorXd b(m);
    for (int i = 0; i < m; ++i) b(i) = g(rng);
    const double lambda = 0.01 + 0.2 * (trial % 5);
    const Eigen::MatrixXd h = a.transpose() * a + lambda * lambda * Eigen::MatrixXd::Identity(n, n);
    const auto r = forecast::nnls_normal(h, a.transpose() * b);
    const auto d = forecast::nnls_damped(a, b, lambda);
    ASSERT_TRUE(r.converged) << trial;
    EXPECT_LT((r.x - d.x).norm(), 1e-9 * (1 + d.x.norm())) << "trial " << trial;
  }
}

TEST(Nnls, EdgeCases) {
  Eigen::MatrixXd a(3, 2);
  a << 1, 0, 0, 1, 1, 1;
  // A right side the columns point away from: zero is the answer.
  EXPECT_EQ(forecast::nnls(a, Eigen::Vector3d(-1, -2, -3)).x, Eigen::Vector2d::Zero());
  // Exactly representable: found to rounding.
  EXPECT_LT((forecast::nnls(a, Eigen::Vector3d(2, 3, 5)).x - Eigen::Vector2d(2, 3)).norm(), 1e-14);
  // Two equal columns: the residual is still the least.
  Eigen::MatrixXd twin(2, 2);
  twin << 1, 1, 2, 2;
  const auto r = forecast::nnls(twin, Eigen::Vector2d(1, 2));
  EXPECT_NEAR((twin * r.x - Eigen::Vector2d(1, 2)).norm(), 0.0, 1e-12);
  // Damping shrinks the weights: with lambda the normal equations
  // (A^T A + lambda^2 I) x = A^T b hold on the passive set.
  const double lambda = 0.5;
  const auto d = forecast::nnls_damped(a, Eigen::Vector3d(2, 3, 5), lambda);
  const Eigen::Vector2d x = (a.transpose() * a + lambda * lambda * Eigen::Matrix2d::Identity())
                                .ldlt()
                                .solve(a.transpose() * Eigen::Vector3d(2, 3, 5));
  EXPECT_LT((d.x - x).norm(), 1e-12);
  EXPECT_EQ(forecast::nnls(Eigen::MatrixXd(0, 0), Eigen::VectorXd(0)).x.size(), 0);
}

}  // namespace
