#include "host/dense_matrix.hpp"

#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cstddef>

namespace adm1::host {
namespace {

// Every entry, column after column: SUNDIALS keeps them in one block.
std::size_t size(SUNMatrix A) { return static_cast<std::size_t>(SUNDenseMatrix_LData(A)); }

bool same_shape(SUNMatrix A, SUNMatrix B) {
  return B != nullptr && SUNMatGetID(B) == SUNMATRIX_DENSE &&
         SUNDenseMatrix_Rows(A) == SUNDenseMatrix_Rows(B) &&
         SUNDenseMatrix_Columns(A) == SUNDenseMatrix_Columns(B);
}

// The operations, named after the fields of SUNMatrix_Ops. They are called
// from C, so they only return codes. Each does what SUNDIALS' own does,
// with the same arithmetic.

// CVODE keeps its saved Jacobian in a clone, and copies from it.
SUNMatrix clone(SUNMatrix A) {
  return new_dense_matrix(SUNDenseMatrix_Rows(A), SUNDenseMatrix_Columns(A), A->sunctx).release();
}

int zero(SUNMatrix A) {
  std::fill_n(SUNDenseMatrix_Data(A), size(A), 0.0);
  return SUNMAT_SUCCESS;
}

// B = A.
int copy(SUNMatrix A, SUNMatrix B) {
  if (!same_shape(A, B)) return SUNMAT_ILL_INPUT;
  std::copy_n(SUNDenseMatrix_Data(A), size(A), SUNDenseMatrix_Data(B));
  return SUNMAT_SUCCESS;
}

// A = c A + I.
int scale_add_identity(const sunrealtype c, SUNMatrix A) {
  double* const a = SUNDenseMatrix_Data(A);
  const std::size_t total = size(A);
  for (std::size_t k = 0; k < total; ++k) a[k] *= c;
  const auto rows = static_cast<std::size_t>(SUNDenseMatrix_Rows(A));
  const auto diagonal = std::min(rows, static_cast<std::size_t>(SUNDenseMatrix_Columns(A)));
  for (std::size_t j = 0; j < diagonal; ++j) a[j * rows + j] += 1.0;
  return SUNMAT_SUCCESS;
}

}  // namespace

MatrixPtr new_dense_matrix(const sunindextype rows, const sunindextype columns,
                           SUNContext context) noexcept {
  MatrixPtr matrix(SUNDenseMatrix(rows, columns, context));
  if (matrix == nullptr) return nullptr;
  SUNMatrix A = matrix.get();
  A->ops->clone = clone;
  A->ops->zero = zero;
  A->ops->copy = copy;
  A->ops->scaleaddi = scale_add_identity;
  return matrix;
}

}  // namespace adm1::host
