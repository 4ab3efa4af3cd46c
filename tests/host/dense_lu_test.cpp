// The LU factorisation and solve on small systems of known solution: some
// need row swaps, some are sparse, some are large enough for the four-column
// passes and their remainders; and the singular ones report their column.
#include "host/dense_lu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace adm1::engine {
namespace {

// Row-major as written in the table, for reading; stored column-major.
std::vector<double> column_major(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> a(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Entry (i, j) goes to j * n + i, so {{1, 2}, {3, 4}} is stored as 1, 3, 2, 4. The rows have
    // to form a square.
    for (std::size_t j = 0; j < n; ++j) a[j * n + i] = rows[i][j];
  }
  return a;
}

// Builds the right-hand side from a chosen solution, so solving has to give x back. The sum runs
// column by column, as the matrix is stored.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> b(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) b[i] += a[j * n + i] * x[j];
  }
  return b;
}

// Small entries around a dominant anti-diagonal: well conditioned, and most
// steps swap rows.
std::vector<std::vector<double>> swapping(const std::size_t n) {
  std::vector<std::vector<double>> rows(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The remainder runs from 0 to 10, so these entries lie between -0.5 and 0.5.
      rows[i][j] = (static_cast<double>((3 * i + 5 * j + i * j) % 11) - 5.0) / 10.0;
    }
    // Written after the row is filled, so it replaces a small entry. The other n - 1 entries of a
    // row add up to at most (n - 1) / 2 in size, far below 2n, which keeps the matrix regular.
    rows[i][n - 1 - i] = 2.0 * static_cast<double>(n);
  }
  return rows;
}

// Two entries in three zero around a large diagonal: few swaps, many skipped
// updates.
std::vector<std::vector<double>> sparse(const std::size_t n) {
  std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // True exactly when i and j leave the same remainder by 3, so the diagonal always belongs to
      // the pattern.
      if ((i + 2 * j) % 3 == 0) rows[i][j] = static_cast<double>(j % 4) - 1.5;
    }
    // At n = 42 a row has 13 other entries of at most 1.5, together no more than 19.5. The
    // diagonal of 20 still outweighs them, so the matrix is regular; a larger n may need a larger
    // value.
    rows[i][i] = 20.0;
  }
  return rows;
}

std::vector<double> counting(const std::size_t n) {
  std::vector<double> x(n);
  // Runs from -3 to 3 and starts again, so neighbouring unknowns differ and a mix-up in their
  // order shows.
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i % 7) - 3.0;
  return x;
}

double largest(const std::vector<double>& x) {
  // Starting from 1 keeps the tolerance at 1e-12 or more, even for a solution of zeros.
  double m = 1.0;
  for (const double v : x) m = std::max(m, std::abs(v));
  return m;
}

struct Case {
  std::string what;
  std::vector<std::vector<double>> rows;
  std::vector<double> x;  // the solution
};

TEST(DenseLu, SolvesSystemsOfKnownSolution) {
  const std::vector<Case> cases = {
      {"1 by 1", {{2.0}}, {2.0}},
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3.0, -1.0, 0.5}},
      {"a zero first pivot", {{0, 1}, {1, 0}}, {3.0, 2.0}},
      {"two row swaps", {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, {1.0, -2.0, 3.0}},
      {"upper triangular", {{2, 1, -1}, {0, 3, 2}, {0, 0, 4}}, {1.0, 2.0, -1.0}},
      {"lower triangular", {{2, 0, 0}, {1, 3, 0}, {-1, 2, 4}}, {1.0, 2.0, -1.0}},
      {"a zero right-hand side", {{4, 1}, {2, 3}}, {0.0, 0.0}},
      {"4 by 4 with swaps", swapping(4), counting(4)},
      {"5 by 5 with swaps", swapping(5), counting(5)},
      {"9 by 9 with swaps", swapping(9), counting(9)},
      {"11 by 11 with swaps", swapping(11), counting(11)},
      {"13 by 13 sparse", sparse(13), counting(13)},
      {"42 by 42 with swaps", swapping(42), counting(42)},
      {"42 by 42 sparse", sparse(42), counting(42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = c.x.size();
    std::vector<double> a = column_major(c.rows);
    // Computed before factor, which overwrites the matrix with its factors.
    std::vector<double> b = product(a, c.x);
    std::vector<std::size_t> pivots(n);
    // Zero means that no column lacked a pivot. The assertion stops the test otherwise, since
    // solve needs complete factors.
    ASSERT_EQ(dense_lu::factor(a, pivots), 0U);
    // Works in place: b goes in as the right-hand side and comes out as the solution.
    dense_lu::solve(a, pivots, b);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(b[i], c.x[i], 1e-12 * largest(c.x)) << i;
  }
}

TEST(DenseLu, PivotsOnTheFirstLargestEntry) {
  // Column 0: |-4| beats 3 and ties with the later 4, so row 1 wins; column 1
  // then holds 1 + 0.75 * 4 = 4 in row 1 against 1 + 1 * 4 = 5 in row 2.
  std::vector<double> a = column_major({{3, 1, 1}, {-4, 4, 0}, {4, 1, 1}});
  std::vector<std::size_t> pivots(3);
  ASSERT_EQ(dense_lu::factor(a, pivots), 0U);
  // Each pivot is the row position swapped at that step, counted from zero and after the earlier
  // swaps, not the row's place in the original matrix.
  EXPECT_EQ(pivots[0], 1U);
  EXPECT_EQ(pivots[1], 2U);
  // The last step has a single candidate left, so it records its own row.
  EXPECT_EQ(pivots[2], 2U);
}

TEST(DenseLu, ReportsTheColumnOfAZeroPivotCountedFromOne) {
  struct Singular {
    std::string what;
    std::vector<std::vector<double>> rows;
    // Counted from one, which leaves zero free to mean success. For {{1, 2}, {2, 4}} the first
    // pivot is 2, and the other row becomes 2 - 0.5 * 4 = 0 in the second column, so 2 is
    // reported.
    std::size_t column;
  };
  const std::vector<Singular> cases = {
      {"zero", {{0, 0}, {0, 0}}, 1},
      {"dependent rows", {{1, 2}, {2, 4}}, 2},
      {"a zero third column", {{1, 2, 0}, {3, 1, 0}, {2, 2, 0}}, 3},
      {"third row the sum of the first two", {{1, 2, 3}, {0, 1, 4}, {1, 3, 7}}, 3},
  };
  for (const Singular& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> a = column_major(c.rows);
    std::vector<std::size_t> pivots(c.rows.size());
    EXPECT_EQ(dense_lu::factor(a, pivots), c.column);
  }
}

TEST(DenseLu, SolvesSeveralRightHandSidesWithOneFactorisation) {
  const std::size_t n = 9;
  const std::vector<double> original = column_major(swapping(n));
  // Factoring overwrites its argument, so the original is kept for building the right-hand sides.
  std::vector<double> lu = original;
  std::vector<std::size_t> pivots(n);
  ASSERT_EQ(dense_lu::factor(lu, pivots), 0U);
  for (double shift = -2.0; shift <= 2.0; shift += 1.0) {
    std::vector<double> x = counting(n);
    for (double& v : x) v += shift;
    std::vector<double> b = product(original, x);
    // Reuses the same factors and pivots in all five rounds, so a solve that changed them would
    // spoil the rounds after it.
    dense_lu::solve(lu, pivots, b);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-12 * largest(x)) << i;
  }
}

}  // namespace
}  // namespace adm1::engine
