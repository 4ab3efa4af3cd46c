// Owners of SUNDIALS objects, so that each is freed once, whatever throws.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include <memory>
#include <type_traits>

namespace adm1::host {

// Objects made with a context must be freed before it, so an owner declares its ContextPtr first,
// as Solver does: members are destroyed in reverse order.
struct ContextFree {
  // SUNContext_Free wants the handle's address; the by-value parameter gives it a local copy to
  // clear.
  void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
// A null result from N_VNew_Serial never reaches this, since unique_ptr skips its deleter when
// empty.
struct VectorFree {
  void operator()(N_Vector v) const { N_VDestroy(v); }
};
struct MatrixFree {
  void operator()(SUNMatrix m) const { SUNMatDestroy(m); }
};
struct LinearSolverFree {
  void operator()(SUNLinearSolver s) const { SUNLinSolFree(s); }
};

using ContextPtr = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextFree>;
using VectorPtr = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorFree>;
using MatrixPtr = std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixFree>;
using LinearSolverPtr = std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, LinearSolverFree>;

}  // namespace adm1::host
