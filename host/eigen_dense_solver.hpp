// A direct linear solver for CVODE on the SUNDIALS dense matrix, factorised
// with Eigen's partial-pivoting LU: the fallback for diagrams whose blocks
// offer no Jacobian, where CVODE forms the matrix by difference quotients.
// Debian's SUNDIALS ships no LAPACK solver and builds its own dense LU
// without optimisation; Eigen is compiled with our flags.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

// A solver for square dense matrices of y's length. Setup factorises a copy
// of the matrix (which stays as CVODE left it) and returns SUNLS_LUFACT_FAIL,
// a recoverable failure, on an exactly zero pivot, as SUNLinSol_Dense does.
// Null if A is not a square dense matrix of y's length, if y has no array,
// or if memory runs out.
[[nodiscard]] LinearSolverPtr new_eigen_dense_solver(N_Vector y, SUNMatrix A,
                                                     SUNContext context) noexcept;

}  // namespace adm1::host
