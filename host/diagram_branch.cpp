/*
 * Follows the steady states of a diagram as one parameter runs between two values. It evaluates
 * the diagram at the start, splits its unknowns into those that move and those that are held, and
 * hands the moving ones to the arclength tracer with weights and with callbacks that evaluate the
 * whole diagram. The points that come back are widened to every unknown and shown to the observer.
 * The parameter is shared by all these steps, so the callbacks and the observer loop set it again
 * before they use the system.
 */
#include "host/diagram_branch.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "host/diagram_system.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

using Vector = std::vector<double>;

void check_options(const DiagramTraceOptions& o) {
  const auto refuse = [](const std::string& what) {
    throw std::runtime_error(fmt::format("branch tracing: {}", what));
  };
  if (!std::isfinite(o.t)) refuse(fmt::format("the time t must be finite, got {}", number(o.t)));
  // Equal ends would give the trace no direction; different ones also keep lambda_size above zero,
  // since both cannot be 0.
  if (!std::isfinite(o.from) || !std::isfinite(o.to) || o.from == o.to) {
    refuse(fmt::format("the trace needs two different finite ends, got {} and {}", number(o.from),
                       number(o.to)));
  }
  // Written as a negated test so that NaN, for which `> 0.0` is false, is refused too.
  if (!(o.zero_scale > 0.0 && std::isfinite(o.zero_scale))) {
    refuse(fmt::format("zero_scale must be finite and > 0, got {}", number(o.zero_scale)));
  }
}

// The unknowns the tracer moves, the others held at their start values.
class ActiveSystem {
 public:
  ActiveSystem(DiagramSystem& system, const DiagramParameter& parameter, Vector base,
               std::vector<std::size_t> active, Vector scale)
      : system_(system),
        parameter_(parameter),
        full_(std::move(base)),
        active_(std::move(active)),
        scale_(std::move(scale)),
        full_f_(full_.size()) {}

  bool residual(std::span<const double> u, double lambda, std::span<double> f) {
    place(u, lambda);
    if (!system_.residual(full_, full_f_)) return false;
    for (std::size_t k = 0; k < active_.size(); ++k) f[k] = full_f_[active_[k]];
    return true;
  }

  bool jacobian(std::span<const double> u, double lambda, std::span<double> J) {
    place(u, lambda);
    // Difference quotients start from F at u; the blocks' own Jacobian
    // needs none.
    if (!system_.has_exact_jacobian() && !system_.residual(full_, full_f_)) return false;
    // Qualified, since the member of the same name would hide the free function here. The result
    // covers every unknown; the loops then pick the active rows and columns and store them column
    // by column: with active = {2, 5}, J[2] takes row 2, column 5 of the full matrix.
    const std::optional<Eigen::MatrixXd> full = host::jacobian(system_, full_, full_f_, scale_);
    if (!full) return false;
    const std::size_t n = active_.size();
    for (std::size_t c = 0; c < n; ++c) {
      for (std::size_t r = 0; r < n; ++r) {
        J[c * n + r] =
            (*full)(static_cast<Eigen::Index>(active_[r]), static_cast<Eigen::Index>(active_[c]));
      }
    }
    return true;
  }

  // Every unknown of the diagram at a point of the trace.
  Vector full(std::span<const double> u) {
    Vector all = full_;
    for (std::size_t k = 0; k < active_.size(); ++k) all[active_[k]] = u[k];
    return all;
  }

 private:
  void place(std::span<const double> u, double lambda) {
    for (std::size_t k = 0; k < active_.size(); ++k) full_[active_[k]] = u[k];
    parameter_.set(lambda);
  }

  DiagramSystem& system_;
  const DiagramParameter& parameter_;
  Vector full_;
  std::vector<std::size_t> active_;
  Vector scale_;
  Vector full_f_;
};

}  // namespace

DiagramBranch trace_steady_states(
    Diagram& diagram, const DiagramParameter& parameter, const DiagramTraceOptions& options,
    const std::function<void(std::size_t i, const BranchPoint& point)>& observe) {
  check_options(options);
  const auto started = std::chrono::steady_clock::now();
  DiagramBranch result;
  // Set before the system is built and its start state taken, so both see the parameter at the
  // trace's first end.
  parameter.set(options.from);
  DiagramSystem system(diagram, options.t);
  const Vector u = system.start();
  const std::size_t n = system.size();
  Vector f(n);
  // Each return after this point goes through here, so a trace that ends early still reports its
  // evaluations and time.
  const auto stop = [&](const std::string& why) {
    result.branch.end = why;
    result.residual_evals = system.evaluations();
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
  };
  if (n == 0) return stop("the diagram has no unknowns to trace");
  if (!system.residual(u, f)) {
    return stop("the blocks give no finite derivatives or updates at the start state");
  }
  Vector probe(n);
  // No weights exist yet, so each unknown's own magnitude scales the first Jacobian, or 1 where it
  // is zero: u = (-3, 0) gives (3, 1).
  for (std::size_t i = 0; i < n; ++i) probe[i] = u[i] != 0.0 ? std::abs(u[i]) : 1.0;
  const std::optional<Eigen::MatrixXd> J0 = jacobian(system, u, f, probe);
  if (!J0) return stop("the blocks give no finite derivatives or updates near the start state");
  const std::vector<std::size_t> active = moving_unknowns(f, *J0);
  result.unknowns = active.size();
  result.held = n - active.size();
  if (active.empty()) return stop("no unknown of the diagram moves");
  const Scaling weights = scaling(u, f, *J0, active, options.zero_scale);

  BranchProblem problem;
  problem.size = active.size();
  // The steps measure an unknown by a billionth of the largest at least:
  // the round-off of one that is zero is no change worth a step.
  double largest = 0.0;
  for (const std::size_t i : active) largest = std::max(largest, weights.scale[i]);
  for (const std::size_t i : active) {
    if (i < system.continuous()) ++problem.continuous;
    // With a largest scale of 1000 the floor is 1e-6.
    problem.u_size.push_back(std::max(weights.scale[i], 1e-9 * largest));
    problem.f_weight.push_back(weights.f_scale[i]);
  }
  // The parameter measured by the larger end: a range that starts near zero
  // does not make its steps look long.
  problem.lambda_size = std::max(std::abs(options.from), std::abs(options.to));
  for (const WatchedState& w : options.watched) {
    const auto block = system.continuous_states_of(w.block);
    if (!block || w.state >= block->second) {
      throw std::runtime_error(fmt::format(
          "branch tracing: block {} has no continuous state {} ({})", w.block, w.state, w.label));
    }
    // Turns a diagram index into a position among the active unknowns: state 3 of a block that
    // starts at 10 is unknown 13, watched as k where active[k] is 13. A held state matches none
    // and is not watched.
    for (std::size_t k = 0; k < active.size(); ++k) {
      if (active[k] == block->first + w.state) problem.watched.push_back({k, w.label});
    }
  }
  ActiveSystem active_system(system, parameter, u, active, weights.scale);
  problem.residual = [&](std::span<const double> x, double lambda, std::span<double> r) {
    return active_system.residual(x, lambda, r);
  };
  problem.jacobian = [&](std::span<const double> x, double lambda, std::span<double> J) {
    return active_system.jacobian(x, lambda, J);
  };
  ArclengthOptions arclength = options.arclength;
  arclength.lambda_min = options.lambda_min;
  arclength.lambda_max = options.lambda_max;
  // Equal bounds count as none given, and the trace's two ends then serve as bounds: from 5 to 2
  // gives 2 and 5.
  if (options.lambda_min == options.lambda_max) {
    arclength.lambda_min = std::min(options.from, options.to);
    arclength.lambda_max = std::max(options.from, options.to);
  }
  Vector start(active.size());
  for (std::size_t k = 0; k < active.size(); ++k) start[k] = u[active[k]];
  result.branch = trace_branch(problem, start, options.from, options.to > options.from, arclength);

  for (std::size_t i = 0; i < result.branch.points.size(); ++i) {
    BranchPoint& point = result.branch.points[i];
    // The tracer's point has active unknowns only; from here on u covers the whole diagram, as
    // settle_at() and the observer take it.
    point.u = active_system.full(point.u);
    if (observe) {
      // The tracer leaves the parameter at whatever it last tried, so it goes back to this point's
      // value before the system settles and the observer is called.
      parameter.set(point.lambda);
      system.settle_at(point.u);
      observe(i, point);
    }
  }
  const std::string end = result.branch.end;
  return stop(end);
}

}  // namespace adm1::host
