#include "host/integrator.hpp"

#include <cvodes/cvodes.h>
#include <fmt/format.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "host/dense_matrix.hpp"
#include "host/eigen_dense_solver.hpp"
#include "host/serial_vector.hpp"
#include "host/sparse_lu_solver.hpp"
#include "host/sparse_matrix.hpp"
#include "host/sundials_ptr.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

struct CvodeFree {
  void operator()(void* memory) const { CVodeFree(&memory); }
};

using CvodePtr = std::unique_ptr<void, CvodeFree>;

// An array of vectors cloned from one, freed as one.
class VectorArray {
 public:
  VectorArray() = default;
  VectorArray(int count, N_Vector like)
      : vectors_(N_VCloneVectorArray(count, like)), count_(count) {
    if (vectors_ == nullptr) throw std::runtime_error("N_VCloneVectorArray failed");
  }
  ~VectorArray() {
    if (vectors_ != nullptr) N_VDestroyVectorArray(vectors_, count_);
  }
  VectorArray(const VectorArray&) = delete;
  VectorArray& operator=(const VectorArray&) = delete;
  VectorArray(VectorArray&&) = delete;
  VectorArray& operator=(VectorArray&&) = delete;

  [[nodiscard]] N_Vector* get() const { return vectors_; }
  [[nodiscard]] int count() const { return count_; }

 private:
  N_Vector* vectors_ = nullptr;
  int count_ = 0;
};

constexpr int kAmdOrdering = 0;  // SUNLinSol_KLUSetOrdering's code for AMD

// CVodeGetReturnFlagName hands out a string of its own allocation.
std::string flag_name(int flag) {
  char* name = CVodeGetReturnFlagName(flag);
  if (name == nullptr) return fmt::format("CVODES flag {}", flag);
  std::string copy(name);
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc)
  return copy;
}

}  // namespace

struct Integrator::Sundials {
  // Declared in the order of creation, so destroyed in the reverse.
  ContextPtr context;
  VectorPtr y;
  VectorPtr interpolated;  // the state at an output time inside a step
  MatrixPtr matrix;
  LinearSolverPtr linear_solver;
  CvodePtr cvode;
  // The start values and what CVodeGetSens hands out; CVODES keeps copies
  // of its own.
  std::unique_ptr<VectorArray> sensitivities;
  std::vector<double> sensitivity_scales;
  RightHandSide rhs;
  SparseJacobian jacobian;
  std::string last_error;
  double* parameters = nullptr;  // what the right-hand side reads, for the sensitivities
  long sensitivity_rhs_calls = 0;
  double t_stop = 0.0;
  bool stop_set = false;
  bool stepped = false;  // CVODES holds no sensitivities to hand out before its first step
  std::size_t n = 0;

  void check(int flag, const char* call) const {
    if (flag < 0) {
      throw std::runtime_error(fmt::format("{} failed: {}{}{}", call, flag_name(flag),
                                           last_error.empty() ? "" : ": ", last_error));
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

// CVODES initialises its linear solver again at every restart, which makes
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

// CVODES would print to stderr; the run reports the message instead.
void keep_error(int code, const char* /*module*/, const char* /*function*/, char* message,
                void* data) {
  if (code == CV_WARNING) return;
  static_cast<Integrator::Sundials*>(data)->last_error = message != nullptr ? message : "";
}

// The sensitivity equations' right-hand side for parameter k: the
// right-hand side's centred difference along the sensitivity and the
// parameter together,
//
//   (f(y + d s_k, p + d e_k) - f(y - d s_k, p - d e_k)) / 2d,  d = h |p_k|,
//
// with a relative step h of its own. CVODES' built-in quotients take h from
// the relative tolerance, and at tight tolerances their step comes down to
// where the rounding inside the blocks' right-hand sides swamps it and the
// sensitivities' corrector no longer converges.
constexpr double kSensitivityStep = 1e-3;

int sensitivity_rhs(int /*count*/, sunrealtype t, N_Vector y, N_Vector /*ydot*/, int k, N_Vector yS,
                    N_Vector ySdot, void* data, N_Vector tmp1, N_Vector tmp2) {
  auto* s = static_cast<Integrator::Sundials*>(data);
  const auto index = static_cast<std::size_t>(k);
  double& p = s->parameters[index];
  const double kept = p;
  const double d = kSensitivityStep * s->sensitivity_scales[index];
  s->sensitivity_rhs_calls += 2;
  N_VLinearSum(1.0, y, d, yS, tmp1);
  p = kept + d;
  int flag = evaluate_rhs(t, tmp1, ySdot, data);
  if (flag == 0) {
    N_VLinearSum(1.0, y, -d, yS, tmp1);
    p = kept - d;
    flag = evaluate_rhs(t, tmp1, tmp2, data);
  }
  p = kept;
  if (flag != 0) return flag;
  N_VLinearSum(0.5 / d, ySdot, -0.5 / d, tmp2, ySdot);
  return 0;
}

// Solved in turn after the states at each step (staggered) and in their
// error test, with the states' tolerances scaled by the parameters'
// magnitudes.
void start_sensitivities(Integrator::Sundials& s, const SensitivityParameters& p) {
  const int count = static_cast<int>(p.scales.size());
  if (count == 0 || p.values == nullptr) {
    throw std::runtime_error("sensitivities: no parameters to follow");
  }
  for (const double scale : p.scales) {
    if (!(std::isfinite(scale) && scale != 0.0)) {
      throw std::runtime_error(
          "sensitivities: a parameter's magnitude must be finite and non-zero");
    }
  }
  s.parameters = p.values;
  s.sensitivity_scales = p.scales;
  for (double& scale : s.sensitivity_scales) scale = std::abs(scale);
  s.sensitivities = std::make_unique<VectorArray>(count, s.y.get());
  if (!p.initial.empty() && p.initial.size() != p.scales.size() * s.n) {
    throw std::runtime_error(fmt::format(
        "sensitivities: {} start values, not one per parameter and state", p.initial.size()));
  }
  for (int k = 0; k < count; ++k) {
    N_Vector yS = s.sensitivities->get()[k];
    if (p.initial.empty()) {
      N_VConst(0.0, yS);
    } else {
      const auto first =
          p.initial.begin() + static_cast<std::ptrdiff_t>(k) * static_cast<std::ptrdiff_t>(s.n);
      std::copy(first, first + static_cast<std::ptrdiff_t>(s.n), N_VGetArrayPointer(yS));
    }
  }
  void* cvode = s.cvode.get();
  s.check(CVodeSensInit1(cvode, count, CV_STAGGERED, sensitivity_rhs, s.sensitivities->get()),
          "CVodeSensInit1");
  s.check(CVodeSetSensParams(cvode, nullptr, s.sensitivity_scales.data(), nullptr),
          "CVodeSetSensParams");
  s.check(CVodeSensEEtolerances(cvode), "CVodeSensEEtolerances");
  s.check(CVodeSetSensErrCon(cvode, SUNTRUE), "CVodeSetSensErrCon");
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

void Integrator::start(double t0, const Settings& settings,
                       const SensitivityParameters* sensitivities) {
  Sundials& s = *sundials_;
  const auto n = static_cast<sunindextype>(s.n);
  if (sparse()) {
    const auto capacity = static_cast<sunindextype>(s.jacobian.capacity);
    s.matrix = new_sparse_matrix(n, n, capacity, s.context.get());
    if (s.matrix == nullptr) throw std::runtime_error("new_sparse_matrix failed");
    if (sparse_lu_fits(n)) {
      s.linear_solver = new_sparse_lu_solver(s.y.get(), s.matrix.get(), s.context.get());
      if (s.linear_solver == nullptr) throw std::runtime_error("new_sparse_lu_solver failed");
    } else {
      s.linear_solver.reset(SUNLinSol_KLU(s.y.get(), s.matrix.get(), s.context.get()));
      if (s.linear_solver == nullptr) throw std::runtime_error("SUNLinSol_KLU failed");
      // AMD keeps the factors of the digester's Newton matrix the sparsest of
      // KLU's orderings (bench/bench_linear_solvers).
      s.check(SUNLinSol_KLUSetOrdering(s.linear_solver.get(), kAmdOrdering),
              "SUNLinSol_KLUSetOrdering");
      s.linear_solver->ops->initialize = initialize_keeping_analysis;
    }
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
  // The default Newton iteration; without a Jacobian function CVODES forms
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
  if (sensitivities != nullptr) start_sensitivities(s, *sensitivities);
  s.stop_set = false;
  s.stepped = false;
}

void Integrator::restart(double t) {
  add_counts(before_restart_);
  Sundials& s = *sundials_;
  s.sensitivity_rhs_calls = 0;  // counted from zero again, as CVODES' own counters
  // The sensitivities carry on from where they are, as the states do: taken
  // from the history before the restart clears it.
  if (s.sensitivities != nullptr && s.stepped) {
    sunrealtype reached = 0.0;
    s.check(CVodeGetSens(s.cvode.get(), &reached, s.sensitivities->get()), "CVodeGetSens");
  }
  s.check(CVodeReInit(s.cvode.get(), t, s.y.get()), "CVodeReInit");
  if (s.sensitivities != nullptr) {
    s.check(CVodeSensReInit(s.cvode.get(), CV_STAGGERED, s.sensitivities->get()),
            "CVodeSensReInit");
  }
  s.stepped = false;
  s.stop_set = false;
}

std::size_t Integrator::sensitivity_count() const {
  const Sundials& s = *sundials_;
  return s.sensitivities == nullptr ? 0 : static_cast<std::size_t>(s.sensitivities->count());
}

void Integrator::sensitivities(std::span<double> out) const { sensitivities(out, std::nullopt); }

void Integrator::sensitivities(std::span<double> out, std::optional<double> at) const {
  const Sundials& s = *sundials_;
  const std::size_t count = sensitivity_count();
  if (out.size() != count * s.n) {
    throw std::logic_error(fmt::format(
        "Integrator::sensitivities: the span holds {} values, not {}", out.size(), count * s.n));
  }
  if (count == 0) return;
  // Before the first step (of the run or since a restart) the vectors hold
  // the start values CVODES was given.
  if (s.stepped && at.has_value()) {
    for (std::size_t k = 0; k < count; ++k) {
      s.check(CVodeGetSensDky1(s.cvode.get(), *at, 0, static_cast<int>(k),
                               s.sensitivities->get()[k]),
              "CVodeGetSensDky1");
    }
  } else if (s.stepped) {
    sunrealtype reached = 0.0;
    s.check(CVodeGetSens(s.cvode.get(), &reached, s.sensitivities->get()), "CVodeGetSens");
  }
  for (std::size_t k = 0; k < count; ++k) {
    const double* yS = N_VGetArrayPointer(s.sensitivities->get()[k]);
    std::copy(yS, yS + s.n, out.begin() + static_cast<std::ptrdiff_t>(k * s.n));
  }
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
  s.stepped = true;
  // Past the stop CVODES interpolates back to it, so a stop reached is the
  // stop time exactly; it forgets the stop then, and a new one must be set.
  const bool reached = flag == CV_TSTOP_RETURN || (flag >= 0 && t >= t_stop);
  if (reached) s.stop_set = false;
  return Step{.flag = flag, .t = reached ? t_stop : t, .reached_stop = reached};
}

double* Integrator::interpolate(double t) {
  Sundials& s = *sundials_;
  if (s.interpolated == nullptr) {
    s.interpolated = new_serial_vector(static_cast<sunindextype>(s.n), s.context.get());
    if (s.interpolated == nullptr) throw std::runtime_error("new_serial_vector failed");
  }
  s.check(CVodeGetDky(s.cvode.get(), t, 0, s.interpolated.get()), "CVodeGetDky");
  return N_VGetArrayPointer(s.interpolated.get());
}

std::string Integrator::describe_failure(int flag) const {
  const std::string& message = sundials_->last_error;
  return fmt::format("{}{}{}", flag_name(flag), message.empty() ? "" : ": ", message);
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
  into.sensitivity_rhs_evals += s.sensitivity_rhs_calls;
}

bool Integrator::sparse() const { return static_cast<bool>(sundials_->jacobian.evaluate); }

Stats Integrator::stats() const {
  Stats total = before_restart_;
  add_counts(total);
  return total;
}

}  // namespace adm1::host
