// The dense fallback solver (Eigen's LU) through the SUNDIALS interface CVODE
// uses, side by side with SUNDIALS' own dense solver.
#include "host/eigen_dense_solver.hpp"

#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "host/sundials_ptr.hpp"

namespace adm1::host {
namespace {

// The tests drive the solver from new_eigen_dense_solver through the generic SUNLinSol calls,
// first setup to factor a matrix and then solve for a right-hand side. Random systems are solved
// by it and by SUNLinSol_Dense and the solutions compared, while other tests cover solving in
// place, singular matrices, workspace figures and refused arguments. Matrices are column-major
// throughout, so entry (i, j) is at j * kN + i. The fixture supplies the context and a vector y
// whose length sets the order expected of a matrix.
constexpr sunindextype kOrder = 42;  // the digester's states
constexpr auto kN = static_cast<std::size_t>(kOrder);

class EigenDenseSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    SUNContext raw = nullptr;
    ASSERT_EQ(SUNContext_Create(nullptr, &raw), 0);
    context.reset(raw);
    y.reset(N_VNew_Serial(kOrder, context.get()));
    ASSERT_NE(y, nullptr);
  }

  [[nodiscard]] MatrixPtr matrix(sunindextype rows, sunindextype columns) const {
    return MatrixPtr(SUNDenseMatrix(rows, columns, context.get()));
  }
  // The length of the new vector follows from values, which lets a test make one that does not fit
  // the solver.
  [[nodiscard]] VectorPtr vector(const std::vector<double>& values) const {
    VectorPtr v(N_VNew_Serial(static_cast<sunindextype>(values.size()), context.get()));
    std::copy(values.begin(), values.end(), N_VGetArrayPointer(v.get()));
    return v;
  }

  // Members are destroyed in reverse order of declaration, so y goes before the context it was
  // created with. Keep this order.
  ContextPtr context;
  VectorPtr y;
};

std::span<double> entries(SUNMatrix A) {
  return {SUNDenseMatrix_Data(A), static_cast<std::size_t>(SUNDenseMatrix_LData(A))};
}
std::span<double> entries(N_Vector v) {
  return {N_VGetArrayPointer(v), static_cast<std::size_t>(N_VGetLength(v))};
}

// Random entries, a share of them zero as in a Newton matrix, and the
// diagonal left as random as the rest, so that rows get swapped.
std::vector<double> random_matrix(std::mt19937_64& random, const double zero_share) {
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::bernoulli_distribution zero(zero_share);
  std::vector<double> a(kN * kN);
  for (double& v : a) v = zero(random) ? 0.0 : entry(random);
  // A sparse random matrix is easily singular; a dominant diagonal somewhere
  // in each column, away from the diagonal, keeps it regular.
  for (std::size_t j = 0; j < kN; ++j) a[j * kN + (j * 5 + 3) % kN] += 8.0;
  return a;
}

std::vector<double> random_vector(std::mt19937_64& random) {
  std::uniform_real_distribution<double> entry(-10.0, 10.0);
  std::vector<double> b(kN);
  for (double& v : b) v = entry(random);
  return b;
}

TEST_F(EigenDenseSolver, AgreesWithSundialsOnRandomSystems) {
  const MatrixPtr ours_matrix = matrix(kOrder, kOrder);
  const MatrixPtr theirs_matrix = matrix(kOrder, kOrder);
  const LinearSolverPtr ours = new_eigen_dense_solver(y.get(), ours_matrix.get(), context.get());
  const LinearSolverPtr theirs(SUNLinSol_Dense(y.get(), theirs_matrix.get(), context.get()));
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(SUNLinSolInitialize(ours.get()), SUNLS_SUCCESS);
  ASSERT_EQ(SUNLinSolInitialize(theirs.get()), SUNLS_SUCCESS);

  std::mt19937_64 random(20240611);
  // Both solvers are kept for all 3 * 20 = 60 systems, so a factorization left over from an
  // earlier trial would show as a wrong solution.
  for (const double zero_share : {0.0, 0.5, 0.8}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "zero share " << zero_share << ", trial " << trial);
      const std::vector<double> a = random_matrix(random, zero_share);
      std::copy(a.begin(), a.end(), entries(ours_matrix.get()).begin());
      // Each solver needs its own matrix, filled again in every trial, because the dense solver of
      // SUNDIALS overwrites the matrix with its factors.
      std::copy(a.begin(), a.end(), entries(theirs_matrix.get()).begin());
      ASSERT_EQ(SUNLinSolSetup(ours.get(), ours_matrix.get()), SUNLS_SUCCESS);
      ASSERT_EQ(SUNLinSolSetup(theirs.get(), theirs_matrix.get()), SUNLS_SUCCESS);
      EXPECT_EQ(SUNLinSolLastFlag(ours.get()), SUNLinSolLastFlag(theirs.get()));

      const std::vector<double> b = random_vector(random);
      const VectorPtr b_ours = vector(b);
      const VectorPtr b_theirs = vector(b);
      const VectorPtr x_ours = vector(std::vector<double>(kN, 0.0));
      const VectorPtr x_theirs = vector(std::vector<double>(kN, 0.0));
      ASSERT_EQ(SUNLinSolSolve(ours.get(), ours_matrix.get(), x_ours.get(), b_ours.get(), 0.0),
                SUNLS_SUCCESS);
      ASSERT_EQ(
          SUNLinSolSolve(theirs.get(), theirs_matrix.get(), x_theirs.get(), b_theirs.get(), 0.0),
          SUNLS_SUCCESS);
      const std::span<const double> mine = entries(x_ours.get());
      const std::span<const double> reference = entries(x_theirs.get());
      // The tolerance is relative to the largest entry of the reference solution: if that is 2,
      // each entry may differ by 2e-11. Small entries are measured against the same scale, as
      // rounding errors in a solve follow the size of the whole vector.
      double scale = 0.0;
      for (const double v : reference) scale = std::max(scale, std::abs(v));
      for (std::size_t i = 0; i < kN; ++i) {
        EXPECT_NEAR(mine[i], reference[i], 1e-11 * scale) << i;
      }
      // The right-hand side is the solver's to keep.
      EXPECT_TRUE(std::equal(b.begin(), b.end(), entries(b_ours.get()).begin()));
    }
  }
}

TEST_F(EigenDenseSolver, SolvesInPlaceWhenTheSolutionIsTheRightHandSide) {
  std::mt19937_64 random(7);
  const std::vector<double> a = random_matrix(random, 0.5);
  const std::vector<double> x = random_vector(random);
  std::vector<double> b(kN, 0.0);
  // The right-hand side is computed as A * x from a known x, summed column by column, so the
  // result can be checked without a second solver.
  for (std::size_t j = 0; j < kN; ++j) {
    for (std::size_t i = 0; i < kN; ++i) b[i] += a[j * kN + i] * x[j];
  }
  const MatrixPtr A = matrix(kOrder, kOrder);
  std::copy(a.begin(), a.end(), entries(A.get()).begin());
  const LinearSolverPtr solver = new_eigen_dense_solver(y.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  ASSERT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_SUCCESS);
  const VectorPtr v = vector(b);
  // The same vector is passed as solution and right-hand side, so the solver must not write an
  // entry while it still needs the old value.
  ASSERT_EQ(SUNLinSolSolve(solver.get(), A.get(), v.get(), v.get(), 0.0), SUNLS_SUCCESS);
  const std::span<const double> solved = entries(v.get());
  // The factor 10 is the bound on the entries of x, which makes the tolerance 1e-11.
  for (std::size_t i = 0; i < kN; ++i) EXPECT_NEAR(solved[i], x[i], 1e-12 * 10.0) << i;
}

TEST_F(EigenDenseSolver, ASingularMatrixIsARecoverableFailureLikeSundials) {
  const MatrixPtr ours_matrix = matrix(kOrder, kOrder);
  const MatrixPtr theirs_matrix = matrix(kOrder, kOrder);
  const LinearSolverPtr ours = new_eigen_dense_solver(y.get(), ours_matrix.get(), context.get());
  const LinearSolverPtr theirs(SUNLinSol_Dense(y.get(), theirs_matrix.get(), context.get()));
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  // Regular but for row 17, which is zero. It stays zero through every
  // elimination, so it is never a pivot until it is the only row left.
  std::mt19937_64 random(11);
  std::vector<double> a = random_matrix(random, 0.3);
  // Stepping j through the columns with the row fixed at 17 clears one row, 42 entries that lie kN
  // apart in storage.
  for (std::size_t j = 0; j < kN; ++j) a[j * kN + 17] = 0.0;
  std::copy(a.begin(), a.end(), entries(ours_matrix.get()).begin());
  std::copy(a.begin(), a.end(), entries(theirs_matrix.get()).begin());

  const int flag = SUNLinSolSetup(ours.get(), ours_matrix.get());
  EXPECT_EQ(flag, SUNLS_LUFACT_FAIL);
  EXPECT_GT(flag, 0);  // CVODE retries on a positive flag
  EXPECT_EQ(SUNLinSolSetup(theirs.get(), theirs_matrix.get()), SUNLS_LUFACT_FAIL);
  // The flag holds the one-based column where no pivot was found. The zero row is the last one
  // left, so that is column 42.
  EXPECT_EQ(SUNLinSolLastFlag(ours.get()), kOrder);
  EXPECT_EQ(SUNLinSolLastFlag(theirs.get()), kOrder);
}

TEST_F(EigenDenseSolver, AnExactlySingularMatrixNamesItsColumn) {
  const MatrixPtr A = matrix(kOrder, kOrder);
  std::mt19937_64 random(3);
  std::vector<double> a = random_matrix(random, 0.5);
  // A zero column stays zero under row operations, so elimination finds no pivot on reaching it.
  // Counted from one, column 30 is 31, which the last flag must report, in contrast to the zero
  // row, which is noticed only at the end.
  std::fill_n(a.begin() + 30 * kN, kN, 0.0);  // column 30 is zero
  std::copy(a.begin(), a.end(), entries(A.get()).begin());
  const LinearSolverPtr solver = new_eigen_dense_solver(y.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(SUNLinSolSetup(solver.get(), A.get()), SUNLS_LUFACT_FAIL);
  EXPECT_EQ(SUNLinSolLastFlag(solver.get()), 31);
}

TEST_F(EigenDenseSolver, IsADirectSolverOfItsOwn) {
  const MatrixPtr A = matrix(kOrder, kOrder);
  const LinearSolverPtr solver = new_eigen_dense_solver(y.get(), A.get(), context.get());
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(SUNLinSolGetType(solver.get()), SUNLINEARSOLVER_DIRECT);
  EXPECT_EQ(SUNLinSolGetID(solver.get()), SUNLINEARSOLVER_CUSTOM);
  EXPECT_EQ(SUNLinSolInitialize(solver.get()), SUNLS_SUCCESS);
  EXPECT_EQ(SUNLinSolLastFlag(solver.get()), SUNLS_SUCCESS);
  // Starting at -1 makes a count that was never written fail the checks below. The expected
  // figures are 42 * 42 = 1764 real words and 2 * 42 = 84 integer words.
  long real_words = -1;
  long integer_words = -1;
  EXPECT_EQ(SUNLinSolSpace(solver.get(), &real_words, &integer_words), SUNLS_SUCCESS);
  EXPECT_EQ(real_words, kOrder * kOrder);  // the factors
  EXPECT_EQ(integer_words, 2 * kOrder);    // the permutations
}

TEST_F(EigenDenseSolver, RefusesMatricesThatDoNotFit) {
  // The refusals take one cause at a time: a 42 by 43 matrix is not square, a 41 by 41 one is
  // square but does not match y, and then the matrix or the vector is null. Each gives a null
  // solver.
  const MatrixPtr wide = matrix(kOrder, kOrder + 1);
  EXPECT_EQ(new_eigen_dense_solver(y.get(), wide.get(), context.get()), nullptr);
  const MatrixPtr small = matrix(kOrder - 1, kOrder - 1);
  EXPECT_EQ(new_eigen_dense_solver(y.get(), small.get(), context.get()), nullptr);
  EXPECT_EQ(new_eigen_dense_solver(y.get(), nullptr, context.get()), nullptr);
  const MatrixPtr square = matrix(kOrder, kOrder);
  EXPECT_EQ(new_eigen_dense_solver(nullptr, square.get(), context.get()), nullptr);

  // Set up with a matrix of another size, it refuses that too.
  const LinearSolverPtr solver = new_eigen_dense_solver(y.get(), square.get(), context.get());
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(SUNLinSolSetup(solver.get(), small.get()), SUNLS_ILL_INPUT);
  // The refusal is also kept as the last flag, so a caller that looks only there sees the same
  // code.
  EXPECT_EQ(SUNLinSolLastFlag(solver.get()), SUNLS_ILL_INPUT);
  // And vectors of another length, or none.
  ASSERT_EQ(SUNLinSolSetup(solver.get(), square.get()), SUNLS_LUFACT_FAIL);  // all zero
  // One element short of the order is enough to be refused. The setup before it ended in a failed
  // factorization, yet the solve reports the bad argument, and a null solution vector gets a code
  // of its own.
  const VectorPtr shorter = vector(std::vector<double>(kN - 1, 1.0));
  EXPECT_EQ(SUNLinSolSolve(solver.get(), square.get(), shorter.get(), shorter.get(), 0.0),
            SUNLS_ILL_INPUT);
  EXPECT_EQ(SUNLinSolSolve(solver.get(), square.get(), nullptr, y.get(), 0.0), SUNLS_MEM_NULL);
}

}  // namespace
}  // namespace adm1::host
