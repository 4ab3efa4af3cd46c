// SUNDIALS' compressed-column sparse matrix, with the operations CVODE runs on
// its Newton matrix at every linear-solver setup (zero, copy, scale and add
// the identity) done here: Debian builds SUNDIALS without optimisation, and
// there these loops over the entries cost twice KLU's refactorisation
// (bench/bench_linear_solvers).
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_types.h>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

// Like SUNSparseMatrix(rows, columns, nnz, CSC_MAT, context), the same layout
// and identity (SUNMATRIX_SPARSE, SUNSparseMatrix_Data and the rest apply),
// with zero, copy, scale-add-identity and clone of its own; clones have them
// too. Where the fast form does not apply (a copy into less room, a diagonal
// entry not stored), SUNDIALS' own operation runs. Null if SUNDIALS refuses.
[[nodiscard]] MatrixPtr new_sparse_matrix(sunindextype rows, sunindextype columns, sunindextype nnz,
                                          SUNContext context) noexcept;

}  // namespace adm1::host
