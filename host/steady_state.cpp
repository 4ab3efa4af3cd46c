#include "host/steady_state.hpp"

#include <fmt/format.h>
#include <kinsol/kinsol.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "host/diagram_system.hpp"
#include "host/schedule.hpp"
#include "host/sundials_ptr.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

using Vector = std::vector<double>;

void check_options(const SteadyOptions& o) {
  const auto refuse = [](const std::string& what, double value) {
    throw std::runtime_error(fmt::format("steady-state options: {}, got {}", what, number(value)));
  };
  if (!std::isfinite(o.t)) refuse("the time t must be finite", o.t);
  if (!(o.tolerance > 0.0 && std::isfinite(o.tolerance))) {
    refuse("the tolerance must be finite and > 0", o.tolerance);
  }
  if (!(o.zero_scale > 0.0 && std::isfinite(o.zero_scale))) {
    refuse("zero_scale must be finite and > 0", o.zero_scale);
  }
  if (o.max_newton_iterations <= 0) {
    refuse("max_newton_iterations must be > 0", o.max_newton_iterations);
  }
  if (o.max_pseudo_steps < 0) refuse("max_pseudo_steps must be >= 0", o.max_pseudo_steps);
  if (!(o.first_pseudo_step > 0.0 && std::isfinite(o.first_pseudo_step))) {
    refuse("first_pseudo_step must be finite and > 0", o.first_pseudo_step);
  }
  if (!(o.max_pseudo_time > 0.0)) refuse("max_pseudo_time must be > 0", o.max_pseudo_time);
}

struct SundialsError {
  std::string message;
};

void keep_message(int /*code*/, const char* /*module*/, const char* function, char* message,
                  void* data) {
  auto* error = static_cast<SundialsError*>(data);
  error->message = fmt::format("{}: {}", function, message);
}

void check(int flag, const char* what) {
  if (flag < 0) {
    throw std::runtime_error(fmt::format("KINSOL: {} failed with flag {}", what, flag));
  }
}

struct KinsolFree {
  void operator()(void* memory) const { KINFree(&memory); }
};

// The unknowns KINSOL solves for (those not held) and the equations it
// solves: F itself, or an implicit Euler step of length tau from u_k in
// pseudo-time, F(u) - (u - u_k) / tau on the continuous states.
class Solver {
 public:
  Solver(DiagramSystem& system, Vector base, std::vector<std::size_t> active, Vector u_scale,
         Vector f_scale, const SteadyOptions& options)
      : system_(system),
        base_(std::move(base)),
        active_(std::move(active)),
        full_f_(base_.size()),
        stalled_(active_.size()) {
    const auto n = static_cast<sunindextype>(active_.size());
    SUNContext context = nullptr;
    check(SUNContext_Create(nullptr, &context), "SUNContext_Create");
    context_.reset(context);
    u_.reset(N_VNew_Serial(n, context_.get()));
    u_scale_.reset(N_VNew_Serial(n, context_.get()));
    f_scale_.reset(N_VNew_Serial(n, context_.get()));
    if (!u_ || !u_scale_ || !f_scale_) throw std::runtime_error("KINSOL: cannot create vectors");
    for (std::size_t k = 0; k < active_.size(); ++k) {
      N_VGetArrayPointer(u_scale_.get())[k] = u_scale[active_[k]];
      N_VGetArrayPointer(f_scale_.get())[k] = f_scale[active_[k]];
    }
    memory_.reset(KINCreate(context_.get()));
    if (!memory_) throw std::runtime_error("KINSOL: KINCreate failed");
    void* kin = memory_.get();
    check(KINSetErrHandlerFn(kin, keep_message, &error_), "KINSetErrHandlerFn");
    check(KINInit(kin, &Solver::equations, u_.get()), "KINInit");
    check(KINSetUserData(kin, this), "KINSetUserData");
    matrix_.reset(SUNDenseMatrix(n, n, context_.get()));
    linear_solver_.reset(SUNLinSol_Dense(u_.get(), matrix_.get(), context_.get()));
    if (!matrix_ || !linear_solver_) throw std::runtime_error("KINSOL: cannot create the solver");
    check(KINSetLinearSolver(kin, linear_solver_.get(), matrix_.get()), "KINSetLinearSolver");
    if (system_.has_exact_jacobian()) check(KINSetJacFn(kin, &Solver::jacobian), "KINSetJacFn");
    check(KINSetScaledStepTol(kin, 1e-15), "KINSetScaledStepTol");
    check(KINSetNumMaxIters(kin, options.max_newton_iterations), "KINSetNumMaxIters");
    // A fresh Jacobian at every iteration: it costs one residual per
    // unknown, and exact Newton converges quadratically near the solution.
    check(KINSetMaxSetupCalls(kin, 1), "KINSetMaxSetupCalls");
    if (options.non_negative) {
      constraints_.reset(N_VNew_Serial(n, context_.get()));
      if (!constraints_) throw std::runtime_error("KINSOL: cannot create vectors");
      N_VConst(1.0, constraints_.get());  // >= 0
      check(KINSetConstraints(kin, constraints_.get()), "KINSetConstraints");
    }
  }

  // Solves from `u` (full) to a scaled residual of `tolerance` and leaves
  // the result there; the KINSOL flag.
  int solve(Vector& u, const Vector* previous, double tau, double tolerance) {
    previous_ = previous;
    tau_ = tau;
    check(KINSetFuncNormTol(memory_.get(), tolerance), "KINSetFuncNormTol");
    base_ = u;
    for (std::size_t k = 0; k < active_.size(); ++k) {
      N_VGetArrayPointer(u_.get())[k] = u[active_[k]];
    }
    int flag = newton(KIN_LINESEARCH);
    // Close to a stiff solution the line search can stall: the full step
    // would converge, but the decrease it asks for is lost in the residual's
    // round-off. Full steps from there, to the same tolerance; where they
    // fail, the line search's iterate stands. Only for the steady state
    // itself: a pseudo-time step that fails is taken again shorter, which
    // keeps the path on the transient.
    if (flag == KIN_LINESEARCH_NONCONV && previous == nullptr) {
      std::copy_n(N_VGetArrayPointer(u_.get()), active_.size(), stalled_.begin());
      if (const int full = newton(KIN_NONE); full >= 0) {
        flag = full;
      } else {
        std::copy_n(stalled_.begin(), active_.size(), N_VGetArrayPointer(u_.get()));
      }
    }
    for (std::size_t k = 0; k < active_.size(); ++k) {
      u[active_[k]] = N_VGetArrayPointer(u_.get())[k];
    }
    return flag;
  }

  // One KINSOL solve from u_ with the given strategy, its iterations counted.
  int newton(int strategy) {
    const int flag = KINSol(memory_.get(), u_.get(), strategy, u_scale_.get(), f_scale_.get());
    long iterations = 0;
    if (KINGetNumNonlinSolvIters(memory_.get(), &iterations) == KIN_SUCCESS) {
      iterations_ += iterations;
    }
    return flag;
  }

  [[nodiscard]] long iterations() const { return iterations_; }
  [[nodiscard]] const std::string& last_error() const { return error_.message; }

 private:
  static int equations(N_Vector v, N_Vector g, void* data) {
    auto* self = static_cast<Solver*>(data);
    const double* x = N_VGetArrayPointer(v);
    double* out = N_VGetArrayPointer(g);
    Vector& full = self->base_;
    for (std::size_t k = 0; k < self->active_.size(); ++k) full[self->active_[k]] = x[k];
    if (!self->system_.residual(full, self->full_f_)) return 1;  // KINSOL backs off
    const std::size_t continuous = self->system_.continuous();
    for (std::size_t k = 0; k < self->active_.size(); ++k) {
      const std::size_t i = self->active_[k];
      double r = self->full_f_[i];
      if (self->previous_ != nullptr && i < continuous) {
        r -= (full[i] - (*self->previous_)[i]) / self->tau_;
      }
      out[k] = r;
    }
    return 0;
  }

  // The exact Jacobian of the equations over the active unknowns: dF/du,
  // less 1 / tau on the continuous diagonal for a pseudo-time step.
  static int jacobian(N_Vector v, N_Vector /*g*/, SUNMatrix J, void* data, N_Vector /*tmp1*/,
                      N_Vector /*tmp2*/) {
    auto* self = static_cast<Solver*>(data);
    const double* x = N_VGetArrayPointer(v);
    Vector& full = self->base_;
    for (std::size_t k = 0; k < self->active_.size(); ++k) full[self->active_[k]] = x[k];
    if (!self->system_.exact_jacobian(full, self->full_jacobian_)) return 1;
    const std::size_t continuous = self->system_.continuous();
    for (std::size_t c = 0; c < self->active_.size(); ++c) {
      for (std::size_t r = 0; r < self->active_.size(); ++r) {
        double entry = self->full_jacobian_(static_cast<Eigen::Index>(self->active_[r]),
                                            static_cast<Eigen::Index>(self->active_[c]));
        if (r == c && self->previous_ != nullptr && self->active_[r] < continuous) {
          entry -= 1.0 / self->tau_;
        }
        SM_ELEMENT_D(J, static_cast<sunindextype>(r), static_cast<sunindextype>(c)) = entry;
      }
    }
    return 0;
  }

  DiagramSystem& system_;
  Eigen::MatrixXd full_jacobian_;
  Vector base_;  // the held unknowns, and the full vector being tried
  std::vector<std::size_t> active_;
  Vector full_f_;
  Vector stalled_;  // where the line search stalled, while full steps are tried
  const Vector* previous_ = nullptr;
  double tau_ = 0.0;
  long iterations_ = 0;
  SundialsError error_;
  ContextPtr context_;
  VectorPtr u_;
  VectorPtr u_scale_;
  VectorPtr f_scale_;
  VectorPtr constraints_;
  MatrixPtr matrix_;
  LinearSolverPtr linear_solver_;
  std::unique_ptr<void, KinsolFree> memory_;
};

// max_i |f_i| * f_scale_i over the unknowns solved for.
double scaled_norm(const Vector& f, const Vector& f_scale, const std::vector<std::size_t>& active) {
  double norm = 0.0;
  for (const std::size_t i : active) norm = std::max(norm, std::abs(f[i]) * f_scale[i]);
  return norm;
}

// The largest real part of the eigenvalues of the moving unknowns'
// Jacobian with the discrete ones eliminated.
double max_real_eigenvalue(const Eigen::MatrixXd& J, const std::vector<std::size_t>& active,
                           std::size_t continuous) {
  const auto n = static_cast<Eigen::Index>(active.size());
  Eigen::MatrixXd picked(n, n);
  for (Eigen::Index r = 0; r < n; ++r) {
    for (Eigen::Index k = 0; k < n; ++k) {
      picked(r, k) = J(static_cast<Eigen::Index>(active[static_cast<std::size_t>(r)]),
                       static_cast<Eigen::Index>(active[static_cast<std::size_t>(k)]));
    }
  }
  const auto moving_continuous = static_cast<std::size_t>(
      std::count_if(active.begin(), active.end(), [&](std::size_t i) { return i < continuous; }));
  const auto values = reduced_eigenvalues(picked, moving_continuous);
  if (!values || values->empty()) return std::numeric_limits<double>::quiet_NaN();
  double largest = -std::numeric_limits<double>::infinity();
  for (const std::complex<double>& v : *values) largest = std::max(largest, v.real());
  return largest;
}

}  // namespace

SteadyOutcome solve_steady_state(Diagram& diagram, const SteadyOptions& options) {
  check_options(options);
  const auto started = std::chrono::steady_clock::now();
  SteadyOutcome outcome;
  DiagramSystem system(diagram, options.t);
  Vector u = system.start();
  const std::size_t n = system.size();
  Vector f(n);
  const auto finish = [&](Vector& at) {
    system.settle_at(at);
    outcome.residual_evals = system.evaluations();
    outcome.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return outcome;
  };
  if (n == 0) {
    outcome.found = true;
    outcome.max_real_eigenvalue = std::numeric_limits<double>::quiet_NaN();
    return finish(u);
  }
  if (!system.residual(u, f)) {
    outcome.failure = "the blocks give no finite derivatives or updates at the start state";
    return finish(u);
  }

  // An unknown that starts at zero is probed in steps of its unit.
  Vector probe(n);
  for (std::size_t i = 0; i < n; ++i) probe[i] = u[i] != 0.0 ? std::abs(u[i]) : 1.0;
  const std::optional<Eigen::MatrixXd> J0 = jacobian(system, u, f, probe);
  if (!J0) {
    outcome.failure = "the blocks give no finite derivatives or updates near the start state";
    return finish(u);
  }
  const std::vector<std::size_t> active = moving_unknowns(f, *J0);
  outcome.unknowns = active.size();
  outcome.held = n - active.size();
  if (active.empty()) {
    outcome.found = true;
    outcome.max_real_eigenvalue = std::numeric_limits<double>::quiet_NaN();
    return finish(u);
  }
  const Scaling weights = scaling(u, f, *J0, active, options.zero_scale);
  const Vector& scale = weights.scale;
  const Vector& u_scale = weights.u_scale;
  const Vector& f_scale = weights.f_scale;

  Solver solver(system, u, active, u_scale, f_scale, options);
  const auto converged = [&](const Vector& at) {
    if (!system.residual(at, f)) return false;
    outcome.residual = scaled_norm(f, f_scale, active);
    return outcome.residual <= options.tolerance;
  };

  Vector trial = u;
  solver.solve(trial, nullptr, 0.0, options.tolerance);
  bool found = converged(trial);
  if (found) u = trial;

  // Pseudo-transient continuation from the start: the step grows as the
  // residual falls (switched evolution relaxation), and every few steps
  // plain Newton is tried from where the steps have got to.
  if (!found) {
    double tau = options.first_pseudo_step;
    if (!system.residual(u, f)) {
      outcome.failure = "the blocks give no finite derivatives or updates at the start state";
      return finish(u);
    }
    double norm = scaled_norm(f, f_scale, active);
    constexpr double kSmallestStep = 1e-12;  // d
    constexpr int kNewtonEvery = 5;
    // A pseudo-time step need not be solved to the end's tolerance: it is
    // only a way there.
    constexpr double kPseudoStepTolerance = 1e-6;
    while (outcome.pseudo_steps < options.max_pseudo_steps &&
           outcome.pseudo_time < options.max_pseudo_time) {
      const Vector previous = u;
      trial = u;
      const int flag = solver.solve(trial, &previous, tau, kPseudoStepTolerance);
      if (flag < 0 || !system.residual(trial, f)) {
        tau *= 0.25;
        if (tau < kSmallestStep) break;
        continue;
      }
      ++outcome.pseudo_steps;
      outcome.pseudo_time += tau;
      u = trial;
      const double next_norm = scaled_norm(f, f_scale, active);
      outcome.residual = next_norm;
      if (next_norm <= options.tolerance) {
        found = true;
        break;
      }
      // Switched evolution relaxation, with some growth at every step that
      // converged, so that a slow stretch of the transient is crossed too.
      tau *= std::clamp(norm / next_norm, 1.25, 10.0);
      norm = next_norm;
      if (outcome.pseudo_steps % kNewtonEvery == 0) {
        trial = u;
        solver.solve(trial, nullptr, 0.0, options.tolerance);
        if (converged(trial)) {
          u = trial;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      system.residual(u, f);
      outcome.residual = scaled_norm(f, f_scale, active);
      outcome.failure = fmt::format(
          "no steady state found: Newton's method did not converge from the start state, and {} "
          "pseudo-time steps over {} d left a scaled residual of {} (tolerance {}){}{}",
          outcome.pseudo_steps, number(outcome.pseudo_time), number(outcome.residual),
          number(options.tolerance),
          solver.last_error().empty() ? "" : "; KINSOL: ", solver.last_error());
    }
  }
  outcome.found = found;
  outcome.newton_iterations = solver.iterations();

  if (system.residual(u, f)) {
    const std::optional<Eigen::MatrixXd> J = jacobian(system, u, f, scale);
    outcome.max_real_eigenvalue = J ? max_real_eigenvalue(*J, active, system.continuous())
                                    : std::numeric_limits<double>::quiet_NaN();
  } else {
    outcome.max_real_eigenvalue = std::numeric_limits<double>::quiet_NaN();
  }
  outcome.stable = found && outcome.max_real_eigenvalue < 0.0;
  return finish(u);
}

}  // namespace adm1::host
