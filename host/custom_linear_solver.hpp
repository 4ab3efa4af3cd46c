// What the engine's own direct linear solvers share in SUNDIALS' interface:
// the type and id, the last flag, the initialisation that only clears it,
// and the ownership of their content, which the solver frees with itself.
// Each solver brings its Content (with a `last_flag` member), its setup,
// solve and space.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>

#include <memory>
#include <new>
#include <utility>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

template <typename Content>
class CustomLinearSolver {
 public:
  using Setup = int (*)(SUNLinearSolver, SUNMatrix);
  using Solve = int (*)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector, sunrealtype);
  using Space = int (*)(SUNLinearSolver, long*, long*);

  static Content& content(SUNLinearSolver s) { return *static_cast<Content*>(s->content); }

  // Records and returns a flag, as the operations end.
  static int finish(Content& c, int flag) {
    c.last_flag = flag;
    return flag;
  }

  // A solver that owns a Content made from `args`; null if memory runs out.
  template <typename... Args>
  static LinearSolverPtr make(SUNContext context, Setup setup, Solve solve, Space space,
                              Args&&... args) noexcept {
    std::unique_ptr<Content> owned;
    try {
      owned = std::make_unique<Content>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    LinearSolverPtr solver(SUNLinSolNewEmpty(context));
    if (solver == nullptr) return nullptr;
    SUNLinearSolver s = solver.get();
    s->ops->gettype = [](SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; };
    s->ops->getid = [](SUNLinearSolver) { return SUNLINEARSOLVER_CUSTOM; };
    s->ops->initialize = [](SUNLinearSolver ls) { return finish(content(ls), SUNLS_SUCCESS); };
    s->ops->setup = setup;
    s->ops->solve = solve;
    s->ops->lastflag = [](SUNLinearSolver ls) -> sunindextype { return content(ls).last_flag; };
    s->ops->space = space;
    s->ops->free = [](SUNLinearSolver ls) {
      if (ls == nullptr) return SUNLS_SUCCESS;
      delete static_cast<Content*>(ls->content);
      ls->content = nullptr;
      SUNLinSolFreeEmpty(ls);
      return SUNLS_SUCCESS;
    };
    s->content = owned.release();
    return solver;
  }
};

}  // namespace adm1::host
