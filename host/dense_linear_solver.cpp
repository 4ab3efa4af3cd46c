/*
 * Adapts the dense LU routines to SUNDIALS' linear-solver interface. The factory checks the matrix
 * and vector, then fills an empty solver with plain functions and a content that holds the pivots.
 * Setup overwrites the matrix with its factors and solve reads them back with the pivots, so a
 * solve needs a successful setup before it and the same matrix untouched in between. Both leave
 * their outcome in the last flag as well as returning a code.
 */
#include "host/dense_linear_solver.hpp"

#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "host/dense_lu.hpp"

namespace adm1::engine {
namespace {

struct Content {
  explicit Content(const std::size_t n) : pivots(n) {}
  std::vector<std::size_t> pivots;  // its size is the order of the matrix
  sunindextype last_flag = SUNLS_SUCCESS;
};

Content& content(SUNLinearSolver s) { return *static_cast<Content*>(s->content); }

bool square_dense(SUNMatrix A, const std::size_t n) {
  // The id comes first because the dense accessors below apply to that kind of matrix alone.
  if (A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE) return false;
  const auto order = static_cast<sunindextype>(n);
  return SUNDenseMatrix_Rows(A) == order && SUNDenseMatrix_Columns(A) == order &&
         SUNDenseMatrix_Data(A) != nullptr;
}

bool fits(N_Vector v, const std::size_t n) {
  return v != nullptr && N_VGetLength(v) == static_cast<sunindextype>(n) &&
         N_VGetArrayPointer(v) != nullptr;
}

std::span<double> entries(SUNMatrix A, const std::size_t n) {
  // Relies on square_dense() having passed: the span claims n * n doubles without looking at the
  // real size.
  return {SUNDenseMatrix_Data(A), n * n};
}

// The operations, named after the fields of SUNLinearSolver_Ops. They are
// called from C, so they only return codes.

SUNLinearSolver_Type get_type(SUNLinearSolver /*s*/) { return SUNLINEARSOLVER_DIRECT; }

SUNLinearSolver_ID get_id(SUNLinearSolver /*s*/) { return SUNLINEARSOLVER_CUSTOM; }

int initialize(SUNLinearSolver s) {
  content(s).last_flag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

int setup(SUNLinearSolver s, SUNMatrix A) {
  Content& c = content(s);
  const std::size_t n = c.pivots.size();
  if (!square_dense(A, n)) {
    c.last_flag = SUNLS_ILL_INPUT;
    return SUNLS_ILL_INPUT;
  }
  // As SUNDIALS' dense solver: the failed column in lastflag, and a positive
  // return, so that CVODE retries with a smaller step.
  const std::size_t zero_pivot = dense_lu::factor(entries(A, n), c.pivots);
  c.last_flag = static_cast<sunindextype>(zero_pivot);
  return zero_pivot == 0 ? SUNLS_SUCCESS : SUNLS_LUFACT_FAIL;
}

int solve(SUNLinearSolver s, SUNMatrix A, N_Vector x, N_Vector b, sunrealtype /*tol*/) {
  Content& c = content(s);
  const std::size_t n = c.pivots.size();
  if (A == nullptr || x == nullptr || b == nullptr) {
    c.last_flag = SUNLS_MEM_NULL;
    return SUNLS_MEM_NULL;
  }
  if (!square_dense(A, n) || !fits(x, n) || !fits(b, n)) {
    c.last_flag = SUNLS_ILL_INPUT;
    return SUNLS_ILL_INPUT;
  }
  double* const solution = N_VGetArrayPointer(x);
  const double* const rhs = N_VGetArrayPointer(b);
  // The LU solve works in place, so b goes into x first; when both share one array the values are
  // already there. With separate arrays b keeps its contents.
  if (solution != rhs) std::copy_n(rhs, n, solution);
  dense_lu::solve(entries(A, n), c.pivots, {solution, n});
  c.last_flag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

sunindextype last_flag(SUNLinearSolver s) { return content(s).last_flag; }

// The integer words of SUNDIALS' own count: the pivots and two flags.
int space(SUNLinearSolver s, long* real_words, long* integer_words) {
  if (real_words == nullptr || integer_words == nullptr) return SUNLS_MEM_NULL;
  *real_words = 0;
  *integer_words = 2 + static_cast<long>(content(s).pivots.size());
  return SUNLS_SUCCESS;
}

int free_solver(SUNLinearSolver s) {
  if (s == nullptr) return SUNLS_SUCCESS;
  // SUNLinSolFreeEmpty releases the operations table and the solver itself but not the content, so
  // that goes first.
  delete static_cast<Content*>(s->content);
  s->content = nullptr;
  SUNLinSolFreeEmpty(s);
  return SUNLS_SUCCESS;
}

}  // namespace

LinearSolverPtr new_dense_linear_solver(N_Vector y, SUNMatrix A, SUNContext context) noexcept {
  // Rejects an order of zero or less before the cast below, where a negative count would turn into
  // a huge unsigned one.
  if (A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE || SUNDenseMatrix_Rows(A) <= 0) {
    return nullptr;
  }
  const auto n = static_cast<std::size_t>(SUNDenseMatrix_Rows(A));
  if (!square_dense(A, n) || !fits(y, n)) return nullptr;

  std::unique_ptr<Content> owned;
  // The function is noexcept, so an allocation failure has to become null here or the program
  // would terminate.
  try {
    owned = std::make_unique<Content>(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  LinearSolverPtr solver(SUNLinSolNewEmpty(context));
  if (solver == nullptr) return nullptr;
  SUNLinearSolver s = solver.get();
  s->ops->gettype = get_type;
  s->ops->getid = get_id;
  s->ops->initialize = initialize;
  s->ops->setup = setup;
  s->ops->solve = solve;
  s->ops->lastflag = last_flag;
  s->ops->space = space;
  s->ops->free = free_solver;
  // Nothing can fail from here on, so the content passes to the solver, whose free operation now
  // deletes it; until this line `owned` frees it on an early return.
  s->content = owned.release();
  return solver;
}

}  // namespace adm1::engine
