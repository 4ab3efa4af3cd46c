#include "host/integrator.hpp"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "host/dense_matrix.hpp"
#include "host/eigen_dense_solver.hpp"
#include "host/serial_vector.hpp"
#include "host/sparse_matrix.hpp"
#include "host/sundials_ptr.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

struct CvodeFree {
  void operator()(void* memory) const { CVodeFree(&memory); }
};

using CvodePtr = std::unique_ptr<void, CvodeFree>;

constexpr int kAmdOrdering = 0;  // SUNLinSol_KLUSetOrdering's code for AMD

// CVodeGetReturnFlagName hands out a string of its own allocation.
std::string flag_name(int flag) {
  char* name = CVodeGetReturnFlagName(flag);
  if (name == nullptr) return "CVODE flag " + std::to_string(flag);
  std::string copy(name);
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc)
  return copy;
}

}  // namespace

struct Integrator::Sundials {
  // Declared in the order of creation, so destroyed in the reverse.
  ContextPtr context;
  VectorPtr y;
  MatrixPtr matrix;
  LinearSolverPtr linear_solver;
  CvodePtr cvode;
  RightHandSide rhs;
  SparseJacobian jacobian;
  std::string last_error;
  double t_stop = 0.0;
  bool stop_set = false;
  std::size_t n = 0;

  void check(int flag, const char* call) const {
    if (flag < 0) {
      throw std::runtime_error(std::string(call) + " failed: " + flag_name(flag) +
                               (last_error.empty() ? "" : ": " + last_error));
    }
  }
};

namespace {

int evaluate_rhs(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  auto* sundials = static_cast<Integrator::Sundials*>(data);
  try {
    return sundials->rhs(t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  } catch (...) {
    return -1;  // the right-hand side owns its messages; this only keeps C code whole
  }
}

int evaluate_jacobian(sunrealtype t, N_Vector y, N_Vector /*fy*/, SUNMatrix J, void* data,
                      N_Vector /*tmp1*/, N_Vector /*tmp2*/, N_Vector /*tmp3*/) {
  auto* sundials = static_cast<Integrator::Sundials*>(data);
  try {
    const CscArrays arrays{.column_starts = SUNSparseMatrix_IndexPointers(J),
                           .rows = SUNSparseMatrix_IndexValues(J),
                           .values = SUNSparseMatrix_Data(J),
                           .capacity = static_cast<std::size_t>(SUNSparseMatrix_NNZ(J))};
    return sundials->jacobian.evaluate(t, N_VGetArrayPointer(y), arrays);
  } catch (...) {
    return -1;  // as for the right-hand side
  }
}

// CVODE initialises its linear solver again at every restart, which makes
// KLU order and factorise the matrix from scratch. The block Jacobians keep
// their structure for the whole run, so the ordering and pivots of the first
// factorisation serve after a restart as they do between restarts: the next
// setup refactorises, and KLU still factorises afresh where the old pivots
// leave the matrix badly conditioned.
int initialize_keeping_analysis(SUNLinearSolver solver) {
  if (SUNLinSol_KLUGetSymbolic(solver) != nullptr && SUNLinSol_KLUGetNumeric(solver) != nullptr) {
    return SUNLS_SUCCESS;
  }
  return SUNLinSolInitialize_KLU(solver);
}

// CVODE would print to stderr; the run reports the message instead.
void keep_error(int code, const char* /*module*/, const char* /*function*/, char* message,
                void* data) {
  if (code == CV_WARNING) return;
  static_cast<Integrator::Sundials*>(data)->last_error = message != nullptr ? message : "";
}

}  // namespace

Integrator::Integrator(std::size_t n, RightHandSide rhs, SparseJacobian jacobian)
    : sundials_(std::make_unique<Sundials>()) {
  Sundials& s = *sundials_;
  s.rhs = std::move(rhs);
  s.jacobian = std::move(jacobian);
  s.n = n;
  SUNContext context = nullptr;
  s.check(SUNContext_Create(nullptr, &context), "SUNContext_Create");
  s.context.reset(context);
  s.y = new_serial_vector(static_cast<sunindextype>(n), s.context.get());
  if (s.y == nullptr) throw std::runtime_error("new_serial_vector failed");
  N_VConst(0.0, s.y.get());
}

Integrator::~Integrator() = default;

double* Integrator::state() { return N_VGetArrayPointer(sundials_->y.get()); }

void Integrator::start(double t0, const Settings& settings) {
  Sundials& s = *sundials_;
  const auto n = static_cast<sunindextype>(s.n);
  if (sparse()) {
    const auto capacity = static_cast<sunindextype>(s.jacobian.capacity);
    s.matrix = new_sparse_matrix(n, n, capacity, s.context.get());
    if (s.matrix == nullptr) throw std::runtime_error("new_sparse_matrix failed");
    s.linear_solver.reset(SUNLinSol_KLU(s.y.get(), s.matrix.get(), s.context.get()));
    if (s.linear_solver == nullptr) throw std::runtime_error("SUNLinSol_KLU failed");
    // AMD keeps the factors of the digester's Newton matrix the sparsest of
    // KLU's orderings (bench/bench_linear_solvers).
    s.check(SUNLinSol_KLUSetOrdering(s.linear_solver.get(), kAmdOrdering),
            "SUNLinSol_KLUSetOrdering");
    s.linear_solver->ops->initialize = initialize_keeping_analysis;
  } else {
    s.matrix = new_dense_matrix(n, n, s.context.get());
    if (s.matrix == nullptr) throw std::runtime_error("new_dense_matrix failed");
    s.linear_solver = new_eigen_dense_solver(s.y.get(), s.matrix.get(), s.context.get());
    if (s.linear_solver == nullptr) throw std::runtime_error("new_eigen_dense_solver failed");
  }
  s.cvode.reset(CVodeCreate(CV_BDF, s.context.get()));
  if (s.cvode == nullptr) throw std::runtime_error("CVodeCreate failed");

  void* cvode = s.cvode.get();
  s.check(CVodeSetErrHandlerFn(cvode, keep_error, &s), "CVodeSetErrHandlerFn");
  s.check(CVodeInit(cvode, evaluate_rhs, t0, s.y.get()), "CVodeInit");
  s.check(CVodeSetUserData(cvode, &s), "CVodeSetUserData");
  s.check(CVodeSStolerances(cvode, settings.rtol, settings.atol), "CVodeSStolerances");
  // The default Newton iteration; without a Jacobian function CVODE forms
  // the dense matrix by difference quotients.
  s.check(CVodeSetLinearSolver(cvode, s.linear_solver.get(), s.matrix.get()),
          "CVodeSetLinearSolver");
  if (sparse()) s.check(CVodeSetJacFn(cvode, evaluate_jacobian), "CVodeSetJacFn");
  if (settings.linear_setup_every > 0) {
    s.check(CVodeSetLSetupFrequency(cvode, settings.linear_setup_every), "CVodeSetLSetupFrequency");
  }
  // The blocks' exact Jacobians are cheap: a fresh one at every Newton-matrix
  // setup keeps the Newton iteration converging where a stale one lets the
  // error test fail down to the smallest step (the ODE digester's
  // closed-form pH at loose tolerances).
  const long jacobian_every = settings.jacobian_every > 0 ? settings.jacobian_every
                              : sparse()                  ? 1
                                                          : 0;
  if (jacobian_every > 0) {
    s.check(CVodeSetJacEvalFrequency(cvode, jacobian_every), "CVodeSetJacEvalFrequency");
  }
  if (settings.max_step > 0.0)
    s.check(CVodeSetMaxStep(cvode, settings.max_step), "CVodeSetMaxStep");
  if (settings.initial_step > 0.0) {
    s.check(CVodeSetInitStep(cvode, settings.initial_step), "CVodeSetInitStep");
  }
  s.stop_set = false;
}

void Integrator::restart(double t) {
  add_counts(before_restart_);
  Sundials& s = *sundials_;
  s.check(CVodeReInit(s.cvode.get(), t, s.y.get()), "CVodeReInit");
  s.stop_set = false;
}

Integrator::Step Integrator::step(double t_stop) {
  Sundials& s = *sundials_;
  void* cvode = s.cvode.get();
  if (!s.stop_set || s.t_stop != t_stop) {
    const int flag = CVodeSetStopTime(cvode, t_stop);
    if (flag < 0) return Step{.flag = flag, .t = t_stop, .reached_stop = false};
    s.t_stop = t_stop;
    s.stop_set = true;
  }
  s.last_error.clear();
  sunrealtype t = 0.0;
  const int flag = CVode(cvode, t_stop, s.y.get(), &t, CV_ONE_STEP);
  // Past the stop CVODE interpolates back to it, so a stop reached is the
  // stop time exactly; it forgets the stop then, and a new one must be set.
  const bool reached = flag == CV_TSTOP_RETURN || (flag >= 0 && t >= t_stop);
  if (reached) s.stop_set = false;
  return Step{.flag = flag, .t = reached ? t_stop : t, .reached_stop = reached};
}

std::string Integrator::describe_failure(int flag) const {
  const std::string& message = sundials_->last_error;
  return flag_name(flag) + (message.empty() ? "" : ": " + message);
}

void Integrator::add_counts(Stats& into) const {
  void* cvode = sundials_->cvode.get();
  if (cvode == nullptr) return;
  long steps = 0;
  long rhs = 0;
  long lin_rhs = 0;
  long jac = 0;
  long error_tests = 0;
  long nonlinear = 0;
  long setups = 0;
  const Sundials& s = *sundials_;
  s.check(CVodeGetNumSteps(cvode, &steps), "CVodeGetNumSteps");
  s.check(CVodeGetNumRhsEvals(cvode, &rhs), "CVodeGetNumRhsEvals");
  s.check(CVodeGetNumLinRhsEvals(cvode, &lin_rhs), "CVodeGetNumLinRhsEvals");
  s.check(CVodeGetNumJacEvals(cvode, &jac), "CVodeGetNumJacEvals");
  s.check(CVodeGetNumErrTestFails(cvode, &error_tests), "CVodeGetNumErrTestFails");
  s.check(CVodeGetNumNonlinSolvConvFails(cvode, &nonlinear), "CVodeGetNumNonlinSolvConvFails");
  s.check(CVodeGetNumLinSolvSetups(cvode, &setups), "CVodeGetNumLinSolvSetups");
  into.steps += steps;
  into.rhs_evals += rhs + lin_rhs;
  into.lin_rhs_evals += lin_rhs;
  into.jac_evals += jac;
  into.error_test_failures += error_tests;
  into.nonlinear_failures += nonlinear;
  into.lin_setups += setups;
}

bool Integrator::sparse() const { return static_cast<bool>(sundials_->jacobian.evaluate); }

Stats Integrator::stats() const {
  Stats total = before_restart_;
  add_counts(total);
  return total;
}

}  // namespace adm1::host
