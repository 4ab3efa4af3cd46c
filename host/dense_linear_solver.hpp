// A direct linear solver for CVODE on the SUNDIALS dense matrix, in place of
// SUNLinSol_Dense: the same factorisation and results, but vectorized, where
// Debian's SUNDIALS is built without optimisation and its dense LU was most
// of a run's time.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include "host/sundials_ptr.hpp"

namespace adm1::engine {

// Like SUNLinSol_Dense(y, A, context): a solver for square dense matrices of
// y's length, factorised in place by setup (which returns SUNLS_LUFACT_FAIL,
// a recoverable failure, on a zero pivot; lastflag then tells its column,
// counted from 1). Null if A is not a square dense matrix of y's length, if
// y has no array, or if memory runs out.
[[nodiscard]] LinearSolverPtr new_dense_linear_solver(N_Vector y, SUNMatrix A,
                                                      SUNContext context) noexcept;

}  // namespace adm1::engine
