#include "host/eigen_dense_solver.hpp"

#include <sunmatrix/sunmatrix_dense.h>

#include <Eigen/LU>
#include <cstddef>

#include "host/custom_linear_solver.hpp"

namespace adm1::host {
namespace {

using Matrix = Eigen::MatrixXd;
using MatrixMap = Eigen::Map<const Matrix>;  // SUNDIALS stores dense matrices by columns
using VectorMap = Eigen::Map<Eigen::VectorXd>;
using ConstVectorMap = Eigen::Map<const Eigen::VectorXd>;

struct Content {
  explicit Content(Eigen::Index order) : n(order), lu(order), work(order) {}
  Eigen::Index n;
  Eigen::PartialPivLU<Matrix> lu;
  Eigen::VectorXd work;  // the right-hand side when CVODE solves in place
  sunindextype last_flag = SUNLS_SUCCESS;
};

bool square_dense(SUNMatrix A, Eigen::Index n) {
  return A != nullptr && SUNMatGetID(A) == SUNMATRIX_DENSE && SUNDenseMatrix_Rows(A) == n &&
         SUNDenseMatrix_Columns(A) == n && SUNDenseMatrix_Data(A) != nullptr;
}

bool fits(N_Vector v, Eigen::Index n) {
  return v != nullptr && N_VGetLength(v) == n && N_VGetArrayPointer(v) != nullptr;
}

// The operations, named after the fields of SUNLinearSolver_Ops. They are
// called from C, so they only return codes.

using Ops = CustomLinearSolver<Content>;

int setup(SUNLinearSolver s, SUNMatrix A) {
  Content& c = Ops::content(s);
  if (!square_dense(A, c.n)) return Ops::finish(c, SUNLS_ILL_INPUT);
  c.lu.compute(MatrixMap(SUNDenseMatrix_Data(A), c.n, c.n));
  // Eigen goes on past a zero pivot; CVODE should retry with a smaller step
  // instead, told the failed column (from 1) as SUNDIALS' dense solver does.
  const auto diagonal = c.lu.matrixLU().diagonal();
  for (Eigen::Index j = 0; j < c.n; ++j) {
    if (diagonal[j] == 0.0) {
      c.last_flag = j + 1;
      return SUNLS_LUFACT_FAIL;
    }
  }
  return Ops::finish(c, SUNLS_SUCCESS);
}

int solve(SUNLinearSolver s, SUNMatrix /*A*/, N_Vector x, N_Vector b, sunrealtype /*tol*/) {
  Content& c = Ops::content(s);
  if (x == nullptr || b == nullptr) return Ops::finish(c, SUNLS_MEM_NULL);
  if (!fits(x, c.n) || !fits(b, c.n)) return Ops::finish(c, SUNLS_ILL_INPUT);
  VectorMap solution(N_VGetArrayPointer(x), c.n);
  const ConstVectorMap rhs(N_VGetArrayPointer(b), c.n);
  if (x == b) {
    c.work = rhs;
    solution = c.lu.solve(c.work);
  } else {
    solution = c.lu.solve(rhs);
  }
  return Ops::finish(c, SUNLS_SUCCESS);
}

int space(SUNLinearSolver s, long* real_words, long* integer_words) {
  const Content& c = Ops::content(s);
  *real_words = static_cast<long>(c.n * c.n);
  *integer_words = static_cast<long>(2 * c.n);
  return SUNLS_SUCCESS;
}

}  // namespace

LinearSolverPtr new_eigen_dense_solver(N_Vector y, SUNMatrix A, SUNContext context) noexcept {
  if (A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE || SUNDenseMatrix_Rows(A) <= 0) {
    return nullptr;
  }
  const Eigen::Index n = SUNDenseMatrix_Rows(A);
  if (!square_dense(A, n) || !fits(y, n)) return nullptr;

  return Ops::make(context, setup, solve, space, n);
}

}  // namespace adm1::host
