#include "host/sparse_matrix.hpp"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cstddef>

namespace adm1::host {
namespace {

std::size_t count(sunindextype n) { return static_cast<std::size_t>(n); }

// Entries stored, as the column starts say.
sunindextype stored(SUNMatrix A) { return SUNSparseMatrix_IndexPointers(A)[SUNSparseMatrix_NP(A)]; }

bool same_shape(SUNMatrix A, SUNMatrix B) {
  return B != nullptr && SUNMatGetID(B) == SUNMATRIX_SPARSE &&
         SUNSparseMatrix_SparseType(A) == SUNSparseMatrix_SparseType(B) &&
         SUNSparseMatrix_Rows(A) == SUNSparseMatrix_Rows(B) &&
         SUNSparseMatrix_Columns(A) == SUNSparseMatrix_Columns(B);
}

// The operations, named after the fields of SUNMatrix_Ops. They are called
// from C, so they only return codes. Each leaves the matrix's entries as
// SUNDIALS' own would, with the same arithmetic.

SUNMatrix clone(SUNMatrix A) {
  return new_sparse_matrix(SUNSparseMatrix_Rows(A), SUNSparseMatrix_Columns(A),
                           SUNSparseMatrix_NNZ(A), A->sunctx)
      .release();
}

// A matrix with nothing stored. SUNDIALS' own also clears the room for
// entries, which nothing reads before it is written: CVODE zeroes the
// matrix before every Jacobian, which then writes its whole structure.
int zero(SUNMatrix A) {
  std::fill_n(SUNSparseMatrix_IndexPointers(A), count(SUNSparseMatrix_NP(A)) + 1, 0);
  return SUNMAT_SUCCESS;
}

// B = A, structure and values.
int copy(SUNMatrix A, SUNMatrix B) {
  if (!same_shape(A, B)) return SUNMAT_ILL_INPUT;
  const sunindextype nnz = stored(A);
  if (nnz > SUNSparseMatrix_NNZ(B)) return SUNMatCopy_Sparse(A, B);  // reallocates B
  std::copy_n(SUNSparseMatrix_IndexPointers(A), count(SUNSparseMatrix_NP(A)) + 1,
              SUNSparseMatrix_IndexPointers(B));
  std::copy_n(SUNSparseMatrix_IndexValues(A), count(nnz), SUNSparseMatrix_IndexValues(B));
  std::copy_n(SUNSparseMatrix_Data(A), count(nnz), SUNSparseMatrix_Data(B));
  // What lies beyond the structure is zero, as after SUNDIALS' copy.
  const std::size_t room = count(SUNSparseMatrix_NNZ(B));
  std::fill(SUNSparseMatrix_IndexValues(B) + nnz, SUNSparseMatrix_IndexValues(B) + room, 0);
  std::fill(SUNSparseMatrix_Data(B) + nnz, SUNSparseMatrix_Data(B) + room, 0.0);
  return SUNMAT_SUCCESS;
}

// A = c A + I, in place when every diagonal entry is stored, as the engine
// stores them; otherwise SUNDIALS inserts them into a new structure.
int scale_add_identity(sunrealtype c, SUNMatrix A) {
  if (SUNSparseMatrix_SparseType(A) != CSC_MAT ||
      SUNSparseMatrix_Rows(A) != SUNSparseMatrix_Columns(A)) {
    return SUNMatScaleAddI_Sparse(c, A);
  }
  const sunindextype n = SUNSparseMatrix_Columns(A);
  const sunindextype* jc = SUNSparseMatrix_IndexPointers(A);
  const sunindextype* ir = SUNSparseMatrix_IndexValues(A);
  // Rows ascend within a column: the diagonal, if stored, follows the rows
  // above it, which a scan passes sooner than a search halves them.
  const auto diagonal = [&](sunindextype j) {
    sunindextype k = jc[j];
    while (k < jc[j + 1] && ir[k] < j) ++k;
    return k;
  };
  for (sunindextype j = 0; j < n; ++j) {
    const sunindextype k = diagonal(j);
    if (k == jc[j + 1] || ir[k] != j) return SUNMatScaleAddI_Sparse(c, A);
  }
  // c x, then 1 added on the diagonal: the two roundings of 1 + c x.
  double* data = SUNSparseMatrix_Data(A);
  const sunindextype nnz = jc[n];
  for (sunindextype k = 0; k < nnz; ++k) data[k] *= c;
  for (sunindextype j = 0; j < n; ++j) data[diagonal(j)] += 1.0;
  return SUNMAT_SUCCESS;
}

}  // namespace

MatrixPtr new_sparse_matrix(sunindextype rows, sunindextype columns, sunindextype nnz,
                            SUNContext context) noexcept {
  MatrixPtr matrix(SUNSparseMatrix(rows, columns, nnz, CSC_MAT, context));
  if (matrix == nullptr) return nullptr;
  SUNMatrix A = matrix.get();
  A->ops->clone = clone;
  A->ops->zero = zero;
  A->ops->copy = copy;
  A->ops->scaleaddi = scale_add_identity;
  return matrix;
}

}  // namespace adm1::host
