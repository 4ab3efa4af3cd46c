// The engine's dense matrix does what SUNDIALS' own does, bit for bit, in the
// operations it takes over, and its clones take them over too.
#include "host/dense_matrix.hpp"

#include <gtest/gtest.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "host/sundials_ptr.hpp"

namespace adm1::host {
namespace {

// The tests load the same random entries into a matrix from new_dense_matrix and one from
// SUNDenseMatrix, run the generic SUNMat calls on both and compare the stored entries with no
// tolerance. Unequal row and column counts make a swapped dimension or a wrong column stride show
// up. The helpers work directly on the column-major data block, so loading and reading a matrix
// use none of the operations under test. The context lives in the fixture, so it outlives the
// matrices that each test holds as locals.
constexpr sunindextype kRows = 7;
constexpr sunindextype kColumns = 5;

class DenseMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    SUNContext raw = nullptr;
    ASSERT_EQ(SUNContext_Create(nullptr, &raw), 0);
    context.reset(raw);
  }
  ContextPtr context;
};

std::span<double> entries(SUNMatrix A) {
  return {SUNDenseMatrix_Data(A), static_cast<std::size_t>(SUNDenseMatrix_LData(A))};
}

// Values are in column-major order and must not outnumber the entries of A, 7 * 5 = 35 here,
// because the copy runs to the end of the source.
void fill(SUNMatrix A, const std::vector<double>& values) {
  std::copy(values.begin(), values.end(), entries(A).begin());
}

std::vector<double> values_of(SUNMatrix A) {
  const std::span<double> e = entries(A);
  return {e.begin(), e.end()};
}

std::vector<double> random_values(std::mt19937_64& random) {
  std::uniform_real_distribution<double> entry(-3.0, 3.0);
  std::vector<double> v(static_cast<std::size_t>(kRows * kColumns));
  for (double& x : v) x = entry(random);
  return v;
}

TEST_F(DenseMatrix, IsTheDenseMatrixOfSundials) {
  const MatrixPtr A = new_dense_matrix(kRows, kColumns, context.get());
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(SUNMatGetID(A.get()), SUNMATRIX_DENSE);
  EXPECT_EQ(SUNDenseMatrix_Rows(A.get()), kRows);
  EXPECT_EQ(SUNDenseMatrix_Columns(A.get()), kColumns);
  // Column j begins at j * rows in the one block of entries.
  EXPECT_EQ(SUNDenseMatrix_Column(A.get(), 3), SUNDenseMatrix_Data(A.get()) + 3 * kRows);
}

TEST_F(DenseMatrix, ScaleAddIdentityAndCopyMatchSundials) {
  std::mt19937_64 random(5);
  const std::vector<double> start = random_values(random);
  const MatrixPtr ours = new_dense_matrix(kRows, kColumns, context.get());
  const MatrixPtr theirs(SUNDenseMatrix(kRows, kColumns, context.get()));
  fill(ours.get(), start);
  fill(theirs.get(), start);

  // Each call replaces A by c * A + I, and the results build on one another. After c = 0 only the
  // identity is left, c = 1 makes its diagonal 2, and c = 12.5 makes it 12.5 * 2 + 1 = 26, which
  // is what the copies below carry.
  for (const double c : {-0.37, 0.0, 1.0, 12.5}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(SUNMatScaleAddI(c, ours.get()), SUNMAT_SUCCESS);
    EXPECT_EQ(SUNMatScaleAddI(c, theirs.get()), SUNMAT_SUCCESS);
    EXPECT_EQ(values_of(ours.get()), values_of(theirs.get()));
  }

  const MatrixPtr target = new_dense_matrix(kRows, kColumns, context.get());
  EXPECT_EQ(SUNMatCopy(ours.get(), target.get()), SUNMAT_SUCCESS);
  EXPECT_EQ(values_of(target.get()), values_of(theirs.get()));
  // Into a plain SUNDIALS matrix as well, and back.
  const MatrixPtr plain(SUNDenseMatrix(kRows, kColumns, context.get()));
  EXPECT_EQ(SUNMatCopy(ours.get(), plain.get()), SUNMAT_SUCCESS);
  EXPECT_EQ(values_of(plain.get()), values_of(theirs.get()));
  // Without this refill ours would still hold the expected values, and a copy back that did
  // nothing would pass.
  fill(ours.get(), start);
  EXPECT_EQ(SUNMatCopy(plain.get(), ours.get()), SUNMAT_SUCCESS);
  EXPECT_EQ(values_of(ours.get()), values_of(theirs.get()));
}

TEST_F(DenseMatrix, ZeroClearsEveryEntry) {
  std::mt19937_64 random(9);
  const MatrixPtr A = new_dense_matrix(kRows, kColumns, context.get());
  fill(A.get(), random_values(random));
  EXPECT_EQ(SUNMatZero(A.get()), SUNMAT_SUCCESS);
  EXPECT_EQ(values_of(A.get()), std::vector<double>(kRows * kColumns, 0.0));
}

TEST_F(DenseMatrix, CopyRefusesAnotherShape) {
  const MatrixPtr A = new_dense_matrix(kRows, kColumns, context.get());
  // Both shapes have 35 entries, so comparing only the lengths of the data blocks would not tell
  // them apart.
  const MatrixPtr other = new_dense_matrix(kColumns, kRows, context.get());
  EXPECT_EQ(SUNMatCopy(A.get(), other.get()), SUNMAT_ILL_INPUT);
}

TEST_F(DenseMatrix, ClonesHaveTheSameOperations) {
  const MatrixPtr A = new_dense_matrix(kRows, kColumns, context.get());
  const MatrixPtr clone(SUNMatClone(A.get()));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(SUNMatGetID(clone.get()), SUNMATRIX_DENSE);
  EXPECT_EQ(SUNDenseMatrix_Rows(clone.get()), kRows);
  EXPECT_EQ(SUNDenseMatrix_Columns(clone.get()), kColumns);
  // Equal function pointers show that a clone keeps the replaced operations instead of falling
  // back to those of SUNDIALS.
  EXPECT_EQ(clone->ops->copy, A->ops->copy);
  EXPECT_EQ(clone->ops->scaleaddi, A->ops->scaleaddi);
  EXPECT_EQ(clone->ops->zero, A->ops->zero);
  EXPECT_EQ(clone->ops->clone, A->ops->clone);

  const MatrixPtr plain(SUNDenseMatrix(kRows, kColumns, context.get()));
  EXPECT_NE(A->ops->copy, plain->ops->copy);  // the operations are not SUNDIALS' own
}

}  // namespace
}  // namespace adm1::host
