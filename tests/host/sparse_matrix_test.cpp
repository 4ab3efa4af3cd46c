// The engine's sparse matrix leaves every matrix as SUNDIALS' own operations
// do, bit for bit, and its clones take the operations over too.
#include "host/sparse_matrix.hpp"

#include <gtest/gtest.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <cstddef>
#include <random>
#include <vector>

#include "host/sundials_ptr.hpp"

namespace adm1::host {
namespace {

// The 9 x 9 matrices have 81 places but room for only 40 entries. At a chance of 0.3 for each of
// the 72 places off the diagonal, fill() stores about 22, or about 31 with the diagonal.
constexpr sunindextype kOrder = 9;
constexpr sunindextype kRoom = 40;

// A matrix needs its SUNDIALS context for as long as it lives. The tests hold their matrices as
// locals of the test body, which are destroyed before the fixture's member, so the context goes
// last.
class SparseMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    SUNContext raw = nullptr;
    ASSERT_EQ(SUNContext_Create(nullptr, &raw), 0);
    context.reset(raw);
  }
  ContextPtr context;
};

// A random structure with the diagonal stored or not, and random values.
void fill(SUNMatrix A, std::mt19937_64& random, bool with_diagonal) {
  std::bernoulli_distribution stored(0.3);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  sunindextype* jc = SUNSparseMatrix_IndexPointers(A);
  sunindextype* ir = SUNSparseMatrix_IndexValues(A);
  double* pr = SUNSparseMatrix_Data(A);
  sunindextype k = 0;
  // The entries of column j lie from jc[j] up to jc[j + 1], rows ascending. Once k reaches kRoom
  // the remaining columns are recorded as empty, so the arrays are not overrun.
  for (sunindextype j = 0; j < kOrder; ++j) {
    jc[j] = k;
    for (sunindextype i = 0; i < kOrder && k < kRoom; ++i) {
      if ((i == j && with_diagonal) || (i != j && stored(random))) {
        ir[k] = i;
        pr[k] = value(random);
        ++k;
      }
    }
  }
  jc[kOrder] = k;
}

struct Contents {
  std::vector<sunindextype> jc;
  std::vector<sunindextype> ir;
  std::vector<double> pr;
  bool operator==(const Contents&) const = default;
};

// Every array in full, what lies beyond the structure included.
Contents contents(SUNMatrix A) {
  // NNZ is the allocated room; the number of entries in use is jc[kOrder]. Vectors of different
  // length are unequal, so a difference in room shows up too.
  const auto room = static_cast<std::size_t>(SUNSparseMatrix_NNZ(A));
  const sunindextype* jc = SUNSparseMatrix_IndexPointers(A);
  return {{jc, jc + kOrder + 1},
          {SUNSparseMatrix_IndexValues(A), SUNSparseMatrix_IndexValues(A) + room},
          {SUNSparseMatrix_Data(A), SUNSparseMatrix_Data(A) + room}};
}

TEST_F(SparseMatrix, IsTheSparseMatrixOfSundials) {
  const MatrixPtr A = new_sparse_matrix(kOrder, kOrder, kRoom, context.get());
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(SUNMatGetID(A.get()), SUNMATRIX_SPARSE);
  EXPECT_EQ(SUNSparseMatrix_SparseType(A.get()), CSC_MAT);
  EXPECT_EQ(SUNSparseMatrix_NNZ(A.get()), kRoom);
}

TEST_F(SparseMatrix, OperationsMatchSundialsBitForBit) {
  // One generator with a fixed seed runs through all 40 trials: each gets a new structure, and a
  // failing one can be repeated.
  std::mt19937_64 random(5);
  for (const bool with_diagonal : {true, false}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "diagonal " << with_diagonal << ", trial " << trial);
      const MatrixPtr ours = new_sparse_matrix(kOrder, kOrder, kRoom, context.get());
      const MatrixPtr theirs(SUNSparseMatrix(kOrder, kOrder, kRoom, CSC_MAT, context.get()));
      const MatrixPtr source(SUNSparseMatrix(kOrder, kOrder, kRoom, CSC_MAT, context.get()));
      fill(source.get(), random, with_diagonal);
      // Copy over stale contents, then scale and add the identity.
      fill(ours.get(), random, true);
      // Both targets must start from the same stale contents, because contents() also compares
      // what lies beyond the structure.
      ASSERT_EQ(SUNMatCopy_Sparse(ours.get(), theirs.get()), SUNMAT_SUCCESS);
      ASSERT_EQ(SUNMatCopy(source.get(), ours.get()), SUNMAT_SUCCESS);
      ASSERT_EQ(SUNMatCopy_Sparse(source.get(), theirs.get()), SUNMAT_SUCCESS);
      EXPECT_EQ(contents(ours.get()), contents(theirs.get()));
      ASSERT_EQ(SUNMatScaleAddI(-0.37, ours.get()), SUNMAT_SUCCESS);
      ASSERT_EQ(SUNMatScaleAddI_Sparse(-0.37, theirs.get()), SUNMAT_SUCCESS);
      EXPECT_EQ(contents(ours.get()), contents(theirs.get()));
      // Zero leaves nothing stored; the room beyond is not cleared.
      ASSERT_EQ(SUNMatZero(ours.get()), SUNMAT_SUCCESS);
      ASSERT_EQ(SUNMatZero_Sparse(theirs.get()), SUNMAT_SUCCESS);
      EXPECT_EQ(contents(ours.get()).jc, contents(theirs.get()).jc);
    }
  }
}

TEST_F(SparseMatrix, ClonesTakeTheOperationsOver) {
  const MatrixPtr A = new_sparse_matrix(kOrder, kOrder, kRoom, context.get());
  const MatrixPtr clone(SUNMatClone(A.get()));
  ASSERT_NE(clone, nullptr);
  // Equal function pointers are enough here, since the operations' results are compared in the
  // test above.
  EXPECT_EQ(clone->ops->scaleaddi, A->ops->scaleaddi);
  EXPECT_EQ(clone->ops->copy, A->ops->copy);
  EXPECT_EQ(clone->ops->zero, A->ops->zero);
  EXPECT_EQ(SUNSparseMatrix_NNZ(clone.get()), kRoom);
}

TEST_F(SparseMatrix, RefusesToCopyIntoAnotherShape) {
  const MatrixPtr A = new_sparse_matrix(kOrder, kOrder, kRoom, context.get());
  const MatrixPtr wide(SUNSparseMatrix(kOrder, kOrder + 1, kRoom, CSC_MAT, context.get()));
  EXPECT_EQ(SUNMatCopy(A.get(), wide.get()), SUNMAT_ILL_INPUT);
  EXPECT_EQ(SUNMatCopy(A.get(), nullptr), SUNMAT_ILL_INPUT);
}

}  // namespace
}  // namespace adm1::host
