// The direct linear solver for CVODE on the blocks' sparse Jacobians: KLU
// chooses the ordering and the pivots (AMD, its threshold partial
// pivoting), and a planned SparseLu replays that elimination at every later
// setup, as KLU's own refactorisation would, at a fraction of its cost for
// systems of a few digesters.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

// Whether the planned solver takes a system of this many states: its plan
// keeps a dense map of the factors while it is made. Larger systems go to
// SUNDIALS' KLU solver.
[[nodiscard]] bool sparse_lu_fits(long long states) noexcept;

// A solver for square compressed-column matrices of y's length. A setup
// factorises with the planned order; where the pattern changed, or the
// factors' conditioning estimate (min |u_kk| / max |u_kk|) falls below
// eps^(2/3), KLU orders and pivots afresh on the matrix at hand (SUNDIALS'
// KLU solver refactorises from scratch at the same estimate). A singular
// matrix is a recoverable failure (SUNLS_LUFACT_FAIL), so that CVODE tries
// a smaller step. The plan outlives CVODE's restarts: its pattern is the
// run's. Null if A is not a square sparse CSC matrix of y's length, if y has
// no array, or if memory runs out.
[[nodiscard]] LinearSolverPtr new_sparse_lu_solver(N_Vector y, SUNMatrix A,
                                                   SUNContext context) noexcept;

}  // namespace adm1::host
