// The planned sparse LU on its own, and as CVODE's linear solver through the
// SUNDIALS interface, side by side with SUNDIALS' KLU solver.
#include "host/sparse_lu.hpp"

#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/sparse_lu_solver.hpp"
#include "host/sundials_ptr.hpp"

namespace adm1::host {
namespace {

using Index = SparseLu::Index;

// A matrix by columns, its entries where `dense` is not zero.
struct Csc {
  Index n = 0;
  std::vector<Index> starts{0};
  std::vector<Index> rows;
  std::vector<double> values;
  std::vector<double> dense;  // row-major
};

Csc from_dense(const std::vector<double>& dense, Index n) {
  Csc a;
  a.n = n;
  a.dense = dense;
  const auto N = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t i = 0; i < N; ++i) {
      if (dense[(i * N) + j] != 0.0) {
        a.rows.push_back(static_cast<Index>(i));
        a.values.push_back(dense[(i * N) + j]);
      }
    }
    a.starts.push_back(static_cast<Index>(a.rows.size()));
  }
  return a;
}

// A Newton-like matrix: a strong diagonal, a share of the rest filled, then
// rows and columns shuffled so that the pivots must be found again.
struct Shuffled {
  Csc a;
  std::vector<Index> row_order;     // row_order[k]: the row that gives pivot k
  std::vector<Index> column_order;  // column_order[k]: the column at position k
};

// A random row order and column order of n pivots.
std::pair<std::vector<Index>, std::vector<Index>> random_orders(std::size_t n,
                                                                std::mt19937_64& random) {
  std::vector<Index> p(n);
  std::vector<Index> q(n);
  std::iota(p.begin(), p.end(), 0);
  std::iota(q.begin(), q.end(), 0);
  std::shuffle(p.begin(), p.end(), random);
  std::shuffle(q.begin(), q.end(), random);
  return {p, q};
}

Shuffled shuffled_matrix(Index n, double fill, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::bernoulli_distribution present(fill);
  const auto N = static_cast<std::size_t>(n);
  const auto [p, q] = random_orders(N, random);
  // B = PAQ is the well-pivoted matrix; A holds B's entry (k, m) at (p[k], q[m]).
  std::vector<double> dense(N * N, 0.0);
  for (std::size_t k = 0; k < N; ++k) {
    for (std::size_t m = 0; m < N; ++m) {
      const double b = k == m ? 4.0 + entry(random) : (present(random) ? entry(random) : 0.0);
      dense[(static_cast<std::size_t>(p[k]) * N) + static_cast<std::size_t>(q[m])] = b;
    }
  }
  return {from_dense(dense, n), p, q};
}

std::vector<double> times(const Csc& a, const std::vector<double>& x) {
  const auto N = static_cast<std::size_t>(a.n);
  std::vector<double> b(N, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) b[i] += a.dense[(i * N) + j] * x[j];
  }
  return b;
}

double worst_difference(const std::vector<double>& x, const std::vector<double>& y) {
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  return worst;
}

std::vector<double> counting(Index n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.0 + static_cast<double>(i) / 7.0;
  return x;
}

TEST(SparseLu, SolvesInTheGivenOrderWhateverTheFill) {
  struct Case {
    Index n;
    double fill;
    unsigned seed;
  };
  for (const Case c :
       {Case{1, 0.0, 1}, Case{5, 0.5, 2}, Case{42, 0.1, 3}, Case{42, 0.6, 4}, Case{120, 0.03, 5}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", fill " + std::to_string(c.fill));
    const Shuffled s = shuffled_matrix(c.n, c.fill, c.seed);
    SparseLu lu(s.a.starts, s.a.rows, s.row_order, s.column_order);
    EXPECT_TRUE(lu.has_pattern(s.a.starts, s.a.rows));
    EXPECT_GT(lu.factorise(s.a.values), 0.1);
    const std::vector<double> x = counting(c.n);
    std::vector<double> b = times(s.a, x);
    lu.solve(b);
    EXPECT_LT(worst_difference(b, x), 1e-12);
    // A second factorisation of other values replays the same plan.
    Csc scaled = s.a;
    for (double& v : scaled.values) v *= -3.0;
    for (double& v : scaled.dense) v *= -3.0;
    EXPECT_GT(lu.factorise(scaled.values), 0.1);
    b = times(scaled, x);
    lu.solve(b);
    EXPECT_LT(worst_difference(b, x), 1e-12);
  }
}

// A matrix whose factors hold a full block of pivots [b0, b1) that reach
// later columns up to c1 only, as the digester's ion states do: sparse
// before the block, the block full, after it a diagonal with a few entries
// above it; rows and columns shuffled as above.
Shuffled blocked_matrix(std::size_t n, std::size_t b0, std::size_t b1, std::size_t c1,
                        unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::bernoulli_distribution sparse(0.25);
  std::bernoulli_distribution panel(0.6);
  const auto [p, q] = random_orders(n, random);
  std::vector<double> dense(n * n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t m = 0; m < n; ++m) {
      const bool block_row = k >= b0 && k < b1;
      bool present = false;
      if (k == m || (block_row && m >= b0 && m < b1)) {
        present = true;
      } else if (block_row) {
        present = m < b0 ? sparse(random) : (m < c1 && panel(random));
      } else if (k < b0) {
        present = sparse(random);
      } else if (k >= b1) {
        present = m > k && sparse(random);
      }
      if (present) {
        const double b = k == m ? 4.0 + entry(random) : entry(random);
        dense[(static_cast<std::size_t>(p[k]) * n) + static_cast<std::size_t>(q[m])] = b;
      }
    }
  }
  return {from_dense(dense, static_cast<Index>(n)), p, q};
}

// The dense block takes the operations of the sparse steps in their order:
// the conditioning estimate and every solution are the same numbers,
// whether the block is planned or not.
TEST(SparseLu, ADenseBlockGivesTheNumbersOfTheSparseSteps) {
  struct Case {
    Shuffled s;
    Index least_block;
  };
  for (const Case& c :
       {Case{blocked_matrix(30, 10, 22, 25, 21), 12}, Case{blocked_matrix(42, 20, 33, 35, 22), 13},
        Case{blocked_matrix(16, 0, 16, 16, 23), 16},
        Case{shuffled_matrix(42, 0.6, 4), SparseLu::kMinDenseBlock}}) {
    const Shuffled& s = c.s;
    SCOPED_TRACE("n = " + std::to_string(s.a.n));
    SparseLu blocked(s.a.starts, s.a.rows, s.row_order, s.column_order);
    SparseLu sparse(s.a.starts, s.a.rows, s.row_order, s.column_order, 0);
    EXPECT_GE(blocked.dense_block(), c.least_block);
    EXPECT_EQ(sparse.dense_block(), 0);
    for (const double scale : {1.0, -2.5}) {
      std::vector<double> values = s.a.values;
      for (double& v : values) v *= scale;
      const double rcond = blocked.factorise(values);
      EXPECT_GT(rcond, 0.0);
      EXPECT_EQ(rcond, sparse.factorise(values));
      std::vector<double> x = counting(s.a.n);
      std::vector<double> y = x;
      blocked.solve(x);
      sparse.solve(y);
      for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], y[i]) << i;
    }
    // A NaN anywhere voids both factorisations.
    std::vector<double> values = s.a.values;
    values[values.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(blocked.factorise(values), 0.0);
    EXPECT_EQ(sparse.factorise(values), 0.0);
  }
  // Below the smallest block worth it none is planned.
  const auto block_of = [](const Shuffled& m) {
    return SparseLu(m.a.starts, m.a.rows, m.row_order, m.column_order).dense_block();
  };
  EXPECT_EQ(block_of(blocked_matrix(12, 0, SparseLu::kMinDenseBlock - 1,
                                    SparseLu::kMinDenseBlock - 1, 24)),
            0);
  EXPECT_EQ(block_of(blocked_matrix(12, 0, SparseLu::kMinDenseBlock, SparseLu::kMinDenseBlock, 24)),
            SparseLu::kMinDenseBlock);
}

// An entry stored twice counts as the sum of the two, as in the matrix it
// stands for; a refactorisation starts the fill afresh either way.
TEST(SparseLu, SumsAnEntryStoredTwice) {
  // [[2, 1], [1, 3]] with the 2 stored as 1.5 + 0.5.
  const std::vector<Index> starts{0, 3, 5};
  const std::vector<Index> rows{0, 0, 1, 0, 1};
  const std::vector<Index> order{0, 1};
  SparseLu lu(starts, rows, order, order);
  for (const double scale : {1.0, 2.0}) {
    const std::vector<double> values{1.5 * scale, 0.5 * scale, 1.0 * scale, 1.0 * scale,
                                     3.0 * scale};
    ASSERT_GT(lu.factorise(values), 0.0);
    std::vector<double> b{3.0 * scale, 4.0 * scale};  // x = (1, 1)
    lu.solve(b);
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
  }
}

TEST(SparseLu, ReportsAZeroOrNonFinitePivotAsNoConditioning) {
  const Shuffled s = shuffled_matrix(6, 0.5, 7);
  SparseLu lu(s.a.starts, s.a.rows, s.row_order, s.column_order);
  // The entry that gives the first pivot, then a NaN and an infinity anywhere.
  const auto first_pivot = [&] {
    const Index column = s.column_order[0];
    for (Index e = s.a.starts[static_cast<std::size_t>(column)];
         e < s.a.starts[static_cast<std::size_t>(column) + 1]; ++e) {
      if (s.a.rows[static_cast<std::size_t>(e)] == s.row_order[0]) {
        return static_cast<std::size_t>(e);
      }
    }
    return std::size_t{0};
  }();
  for (const double bad :
       {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::vector<double> values = s.a.values;
    values[first_pivot] = bad;
    EXPECT_EQ(lu.factorise(values), 0.0) << bad;
    values = s.a.values;
    values.back() = bad;
    if (bad != 0.0) {
      EXPECT_EQ(lu.factorise(values), 0.0) << bad;
    }
  }
  EXPECT_GT(lu.factorise(s.a.values), 0.0);  // and recovers with good values
}

TEST(SparseLu, RefusesWhatDoesNotFit) {
  const Shuffled s = shuffled_matrix(4, 0.5, 8);
  std::vector<Index> short_order(s.row_order.begin(), s.row_order.end() - 1);
  std::vector<Index> repeated = s.row_order;
  repeated[1] = repeated[0];
  std::vector<Index> bad_rows = s.a.rows;
  bad_rows.back() = 4;
  std::vector<Index> bad_starts = s.a.starts;
  bad_starts.back() += 1;
  EXPECT_THROW(SparseLu(s.a.starts, s.a.rows, short_order, s.column_order), std::invalid_argument);
  EXPECT_THROW(SparseLu(s.a.starts, s.a.rows, repeated, s.column_order), std::invalid_argument);
  EXPECT_THROW(SparseLu(s.a.starts, bad_rows, s.row_order, s.column_order), std::invalid_argument);
  EXPECT_THROW(SparseLu(bad_starts, s.a.rows, s.row_order, s.column_order), std::invalid_argument);
  SparseLu lu(s.a.starts, s.a.rows, s.row_order, s.column_order);
  EXPECT_FALSE(lu.has_pattern(s.a.starts, bad_rows));
  EXPECT_THROW(static_cast<void>(lu.factorise(std::vector<double>(3, 1.0))), std::invalid_argument);
  std::vector<double> wrong(5, 1.0);
  EXPECT_THROW(lu.solve(wrong), std::invalid_argument);
}

// The SUNDIALS side: the solver CVODE runs, against SUNDIALS' KLU solver.
class SparseLuSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    SUNContext raw = nullptr;
    ASSERT_EQ(SUNContext_Create(nullptr, &raw), 0);
    context.reset(raw);
  }

  [[nodiscard]] MatrixPtr matrix(const Csc& a) const {
    MatrixPtr m(SUNSparseMatrix(a.n, a.n, static_cast<sunindextype>(a.rows.size()), CSC_MAT,
                                context.get()));
    set(m.get(), a);
    return m;
  }
  static void set(SUNMatrix m, const Csc& a) {
    std::copy(a.starts.begin(), a.starts.end(), SUNSparseMatrix_IndexPointers(m));
    std::copy(a.rows.begin(), a.rows.end(), SUNSparseMatrix_IndexValues(m));
    std::copy(a.values.begin(), a.values.end(), SUNSparseMatrix_Data(m));
  }
  [[nodiscard]] VectorPtr vector(const std::vector<double>& values) const {
    VectorPtr v(N_VNew_Serial(static_cast<sunindextype>(values.size()), context.get()));
    std::copy(values.begin(), values.end(), N_VGetArrayPointer(v.get()));
    return v;
  }
  static std::vector<double> values(N_Vector v) {
    const double* d = N_VGetArrayPointer(v);
    return {d, d + N_VGetLength(v)};
  }

  ContextPtr context;
};

TEST_F(SparseLuSolver, SolvesAsKluDoesAcrossSetups) {
  Shuffled s = shuffled_matrix(42, 0.15, 11);
  const MatrixPtr A = matrix(s.a);
  const VectorPtr x = vector(std::vector<double>(42, 0.0));
  const LinearSolverPtr planned = new_sparse_lu_solver(x.get(), A.get(), context.get());
  const LinearSolverPtr klu(SUNLinSol_KLU(x.get(), A.get(), context.get()));
  ASSERT_NE(planned, nullptr);
  ASSERT_NE(klu, nullptr);
  ASSERT_EQ(SUNLinSolInitialize(planned.get()), SUNLS_SUCCESS);
  ASSERT_EQ(SUNLinSolInitialize(klu.get()), SUNLS_SUCCESS);
  const std::vector<double> truth = counting(42);
  for (const double scale : {1.0, -2.5, 1e-3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Csc a = s.a;
    for (double& v : a.values) v *= scale;
    for (double& v : a.dense) v *= scale;
    set(A.get(), a);
    ASSERT_EQ(SUNLinSolSetup(planned.get(), A.get()), SUNLS_SUCCESS);
    ASSERT_EQ(SUNLinSolSetup(klu.get(), A.get()), SUNLS_SUCCESS);
    const VectorPtr b = vector(times(a, truth));
    const VectorPtr from_klu = vector(std::vector<double>(42, 0.0));
    ASSERT_EQ(SUNLinSolSolve(klu.get(), A.get(), from_klu.get(), b.get(), 0.0), SUNLS_SUCCESS);
    // In place, as CVODE solves.
    ASSERT_EQ(SUNLinSolSolve(planned.get(), A.get(), b.get(), b.get(), 0.0), SUNLS_SUCCESS);
    // Both to rounding times the condition of a random matrix; a wrong
    // solve is off by the size of x.
    EXPECT_LT(worst_difference(values(b.get()), values(from_klu.get())), 1e-9);
    EXPECT_LT(worst_difference(values(b.get()), truth), 1e-9);
  }
}

TEST_F(SparseLuSolver, PivotsAfreshWhereTheOldPivotsFailOrThePatternChanges) {
  // First the identity, which any order pivots; then a permutation matrix
  // with the same pattern plus its off-diagonal, whose planned pivots (the
  // diagonal) are zero.
  const auto N = std::size_t{4};
  std::vector<double> eye(N * N, 0.0);
  std::vector<double> swapped(N * N, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    eye[(i * N) + i] = 1.0;
    eye[(i * N) + (N - 1 - i)] = 1e-3;  // stored, so the pattern holds both
    swapped[(i * N) + (N - 1 - i)] = 2.0;
    swapped[(i * N) + i] = 0.0;
  }
  Csc first = from_dense(eye, 4);
  Csc second = first;  // same pattern, other values
  for (std::size_t j = 0; j < N; ++j) {
    for (Index e = second.starts[j]; e < second.starts[j + 1]; ++e) {
      const auto i = static_cast<std::size_t>(second.rows[static_cast<std::size_t>(e)]);
      second.values[static_cast<std::size_t>(e)] = i == j ? 0.0 : 2.0;
    }
  }
  second.dense = swapped;
  const MatrixPtr A = matrix(first);
  const VectorPtr x = vector(std::vector<double>(N, 0.0));
  const LinearSolverPtr solver = new_sparse_lu_solver(x.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  ASSERT_EQ(SUNLinSolInitialize(solver.get()), SUNLS_SUCCESS);
  const std::vector<double> truth{1.0, -2.0, 3.0, -4.0};
  for (const Csc* a : {&first, &second, &first}) {
    set(A.get(), *a);
    ASSERT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_SUCCESS);
    const VectorPtr b = vector(times(*a, truth));
    ASSERT_EQ(SUNLinSolSolve(solver.get(), A.get(), x.get(), b.get(), 0.0), SUNLS_SUCCESS);
    EXPECT_LT(worst_difference(values(x.get()), truth), 1e-12);
  }

  // A matrix of another pattern, the same size: planned again.
  const Shuffled other = shuffled_matrix(4, 0.3, 12);
  const MatrixPtr B = matrix(other.a);
  ASSERT_EQ(SUNLinSolSetup(solver.get(), B.get()), SUNLS_SUCCESS);
  const VectorPtr b = vector(times(other.a, truth));
  ASSERT_EQ(SUNLinSolSolve(solver.get(), B.get(), x.get(), b.get(), 0.0), SUNLS_SUCCESS);
  EXPECT_LT(worst_difference(values(x.get()), truth), 1e-12);
}

TEST_F(SparseLuSolver, ASingularMatrixIsARecoverableFailure) {
  // Column 1 empty of values (its entries stored as zeros).
  std::vector<double> dense{1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0};
  Csc a = from_dense(dense, 3);
  for (std::size_t e = 0; e < a.rows.size(); ++e) {
    if (e >= static_cast<std::size_t>(a.starts[1]) && e < static_cast<std::size_t>(a.starts[2])) {
      a.values[e] = 0.0;
    }
  }
  const MatrixPtr A = matrix(a);
  const VectorPtr x = vector(std::vector<double>(3, 0.0));
  const LinearSolverPtr solver = new_sparse_lu_solver(x.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  ASSERT_EQ(SUNLinSolInitialize(solver.get()), SUNLS_SUCCESS);
  EXPECT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_LUFACT_FAIL);
  EXPECT_GT(SUNLS_LUFACT_FAIL, 0);  // CVODE retries with a smaller step
  // Good values again: the solver recovers.
  Csc good = from_dense(dense, 3);
  set(A.get(), good);
  EXPECT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_SUCCESS);
}

TEST_F(SparseLuSolver, TakesOnlySquareSparseMatricesOfTheVectorsLength) {
  const Shuffled s = shuffled_matrix(3, 0.5, 13);
  const MatrixPtr A = matrix(s.a);
  const VectorPtr x3 = vector(std::vector<double>(3, 0.0));
  const VectorPtr x4 = vector(std::vector<double>(4, 0.0));
  const MatrixPtr dense(SUNDenseMatrix(3, 3, context.get()));
  const MatrixPtr wide(SUNSparseMatrix(3, 4, 4, CSC_MAT, context.get()));
  EXPECT_EQ(new_sparse_lu_solver(x4.get(), A.get(), context.get()), nullptr);
  EXPECT_EQ(new_sparse_lu_solver(x3.get(), dense.get(), context.get()), nullptr);
  EXPECT_EQ(new_sparse_lu_solver(x3.get(), wide.get(), context.get()), nullptr);
  EXPECT_EQ(new_sparse_lu_solver(x3.get(), nullptr, context.get()), nullptr);
  EXPECT_TRUE(sparse_lu_fits(SparseLu::kMaxOrder));
  EXPECT_FALSE(sparse_lu_fits(SparseLu::kMaxOrder + 1));
  EXPECT_FALSE(sparse_lu_fits(0));
  // A solve before any setup, or of the wrong length, is refused.
  const LinearSolverPtr solver = new_sparse_lu_solver(x3.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(SUNLinSolSolve(solver.get(), A.get(), x3.get(), x3.get(), 0.0), SUNLS_ILL_INPUT);
  ASSERT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_SUCCESS);
  EXPECT_EQ(SUNLinSolSolve(solver.get(), A.get(), x4.get(), x3.get(), 0.0), SUNLS_ILL_INPUT);
  EXPECT_EQ(SUNLinSolSetup(solver.get(), dense.get()), SUNLS_ILL_INPUT);
}

}  // namespace
}  // namespace adm1::host
