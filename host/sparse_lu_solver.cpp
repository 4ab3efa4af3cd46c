#include "host/sparse_lu_solver.hpp"

#include <klu.h>
#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <type_traits>

#include "host/custom_linear_solver.hpp"
#include "host/sparse_lu.hpp"

namespace adm1::host {
namespace {

using Index = SparseLu::Index;
static_assert(sizeof(sunindextype) == sizeof(Index) && std::is_signed_v<sunindextype>);
static_assert(sizeof(SuiteSparse_long) == sizeof(Index) && std::is_signed_v<SuiteSparse_long>);

constexpr int kAmdOrdering = 0;  // KLU's code for AMD
// Below this conditioning estimate, eps^(2/3), the old pivots are given up
// (SUNDIALS' KLU solver refactorises from scratch there too).
constexpr double kPoor = 3.666852862501036e-11;

// KLU's analysis and factorisation, freed with the common block they need.
struct Klu {
  Klu() {
    klu_l_defaults(&common);
    common.ordering = kAmdOrdering;
  }
  Klu(const Klu&) = delete;
  Klu& operator=(const Klu&) = delete;
  ~Klu() {
    if (numeric != nullptr) klu_l_free_numeric(&numeric, &common);
    if (symbolic != nullptr) klu_l_free_symbolic(&symbolic, &common);
  }
  klu_l_common common{};
  klu_l_symbolic* symbolic = nullptr;
  klu_l_numeric* numeric = nullptr;
};

struct Content {
  explicit Content(Index order) : n(order) {}
  Index n;
  Klu klu;
  std::optional<SparseLu> lu;
  sunindextype last_flag = SUNLS_SUCCESS;
};

bool square_sparse(SUNMatrix A, Index n) {
  return A != nullptr && SUNMatGetID(A) == SUNMATRIX_SPARSE &&
         SUNSparseMatrix_SparseType(A) == CSC_MAT && SUNSparseMatrix_Rows(A) == n &&
         SUNSparseMatrix_Columns(A) == n && SUNSparseMatrix_IndexPointers(A) != nullptr &&
         SUNSparseMatrix_IndexValues(A) != nullptr && SUNSparseMatrix_Data(A) != nullptr;
}

bool fits(N_Vector v, Index n) {
  return v != nullptr && N_VGetLength(v) == n && N_VGetArrayPointer(v) != nullptr;
}

// KLU's 64-bit arrays are the matrix's own: sunindextype and
// SuiteSparse_long are both 64-bit signed integers here.
SuiteSparse_long* klu_indices(sunindextype* p) { return reinterpret_cast<SuiteSparse_long*>(p); }

// Orders and pivots A with KLU, and plans the elimination in that order.
// False when KLU finds A singular (or fails).
bool plan(Content& c, SUNMatrix A, bool same_pattern) {
  Klu& k = c.klu;
  sunindextype* starts = SUNSparseMatrix_IndexPointers(A);
  sunindextype* rows = SUNSparseMatrix_IndexValues(A);
  if (!same_pattern || k.symbolic == nullptr) {
    c.lu.reset();
    if (k.symbolic != nullptr) klu_l_free_symbolic(&k.symbolic, &k.common);
    k.symbolic = klu_l_analyze(c.n, klu_indices(starts), klu_indices(rows), &k.common);
    if (k.symbolic == nullptr) return false;
  }
  if (k.numeric != nullptr) klu_l_free_numeric(&k.numeric, &k.common);
  k.numeric = klu_l_factor(klu_indices(starts), klu_indices(rows), SUNSparseMatrix_Data(A),
                           k.symbolic, &k.common);
  if (k.numeric == nullptr) return false;
  const auto n = static_cast<std::size_t>(c.n);
  const auto nnz = static_cast<std::size_t>(starts[n]);
  c.lu.emplace(std::span<const Index>(starts, n + 1), std::span<const Index>(rows, nnz),
               std::span<const Index>(k.numeric->Pnum, n),
               std::span<const Index>(k.symbolic->Q, n));
  // The plan holds what it needs; KLU's factors would only take memory.
  klu_l_free_numeric(&k.numeric, &k.common);
  return true;
}

// The operations, named after the fields of SUNLinearSolver_Ops. They are
// called from C, so they only return codes.

using Ops = CustomLinearSolver<Content>;

int setup(SUNLinearSolver s, SUNMatrix A) {
  Content& c = Ops::content(s);
  if (!square_sparse(A, c.n)) return Ops::finish(c, SUNLS_ILL_INPUT);
  try {
    const auto n = static_cast<std::size_t>(c.n);
    const sunindextype* starts = SUNSparseMatrix_IndexPointers(A);
    const std::span<const Index> column_starts(starts, n + 1);
    const auto nnz = static_cast<std::size_t>(starts[n]);
    const std::span<const Index> rows(SUNSparseMatrix_IndexValues(A), nnz);
    const std::span<const double> values(SUNSparseMatrix_Data(A), nnz);
    const bool same_pattern = c.lu.has_value() && c.lu->has_pattern(column_starts, rows);
    if (same_pattern && c.lu->factorise(values) >= kPoor) return Ops::finish(c, SUNLS_SUCCESS);
    // A new pattern or poor pivots: order afresh on this matrix.
    if (!plan(c, A, same_pattern) || c.lu->factorise(values) == 0.0) {
      c.lu.reset();  // the next setup starts from KLU's analysis again
      return Ops::finish(c, SUNLS_LUFACT_FAIL);
    }
    return Ops::finish(c, SUNLS_SUCCESS);
  } catch (const std::bad_alloc&) {
    return Ops::finish(c, SUNLS_MEM_FAIL);
  } catch (const std::exception&) {
    return Ops::finish(c, SUNLS_PACKAGE_FAIL_UNREC);
  }
}

int solve(SUNLinearSolver s, SUNMatrix /*A*/, N_Vector x, N_Vector b, sunrealtype /*tol*/) {
  Content& c = Ops::content(s);
  if (x == nullptr || b == nullptr) return Ops::finish(c, SUNLS_MEM_NULL);
  if (!fits(x, c.n) || !fits(b, c.n) || !c.lu.has_value()) return Ops::finish(c, SUNLS_ILL_INPUT);
  double* xs = N_VGetArrayPointer(x);
  const double* bs = N_VGetArrayPointer(b);
  const auto n = static_cast<std::size_t>(c.n);
  if (xs != bs) std::memcpy(xs, bs, n * sizeof(double));
  c.lu->solve(std::span<double>(xs, n));
  return Ops::finish(c, SUNLS_SUCCESS);
}

int space(SUNLinearSolver s, long* real_words, long* integer_words) {
  const Content& c = Ops::content(s);
  *real_words = static_cast<long>(2 * c.n);
  *integer_words = static_cast<long>(4 * c.n);
  return SUNLS_SUCCESS;
}

}  // namespace

bool sparse_lu_fits(long long states) noexcept {
  return states > 0 && states <= SparseLu::kMaxOrder;
}

LinearSolverPtr new_sparse_lu_solver(N_Vector y, SUNMatrix A, SUNContext context) noexcept {
  if (A == nullptr || SUNMatGetID(A) != SUNMATRIX_SPARSE) return nullptr;
  const Index n = SUNSparseMatrix_Rows(A);
  if (!sparse_lu_fits(n) || !square_sparse(A, n) || !fits(y, n)) return nullptr;

  return Ops::make(context, setup, solve, space, n);
}

}  // namespace adm1::host
