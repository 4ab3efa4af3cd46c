// The SUNDIALS dense matrix of the difference-quotient fallback, with the
// operations CVODE runs on its Newton matrix at every linear-solver setup
// (copy, scale and add the identity) done here: Debian builds SUNDIALS
// without optimisation, and there these element-wise loops cost as much as
// the factorisation itself (bench/bench_linear_solvers).
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_types.h>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

// Like SUNDenseMatrix(rows, columns, context), the same layout and identity
// (SUNMATRIX_DENSE, SUNDenseMatrix_Data and the rest apply), but with zero,
// copy, scale-add-identity and clone of its own; clones have them too.
// Null if SUNDIALS refuses.
[[nodiscard]] MatrixPtr new_dense_matrix(sunindextype rows, sunindextype columns,
                                         SUNContext context) noexcept;

}  // namespace adm1::host
