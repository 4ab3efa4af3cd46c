#include "host/simulator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/diagram_jacobian.hpp"
#include "host/integrator.hpp"
#include "host/schedule.hpp"
#include "host/sensitivities.hpp"
#include "host/stop_times.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

void check_settings(const Settings& s) {
  const auto refuse = [](const std::string& what, double value) {
    throw std::runtime_error(fmt::format("settings: {}, got {}", what, number(value)));
  };
  const auto non_negative = [](double v) { return std::isfinite(v) && v >= 0.0; };
  if (!std::isfinite(s.t_start)) refuse("the start time t_start must be finite", s.t_start);
  if (!non_negative(s.t_end)) refuse("the end time t_end must be finite and >= 0", s.t_end);
  if (s.t_end < s.t_start) {
    refuse(fmt::format("the end time t_end must not come before t_start = {}", number(s.t_start)),
           s.t_end);
  }
  if (!(std::isfinite(s.output_every) && s.output_every > 0.0)) {
    refuse("the output interval output_every must be finite and > 0", s.output_every);
  }
  if (!non_negative(s.rtol)) refuse("the relative tolerance rtol must be finite and >= 0", s.rtol);
  if (!non_negative(s.atol)) refuse("the absolute tolerance atol must be finite and >= 0", s.atol);
  if (s.rtol == 0.0 && s.atol == 0.0) refuse("rtol and atol cannot both be 0", 0.0);
  if (!non_negative(s.max_step)) {
    refuse("the largest step max_step must be finite and >= 0 (0: no limit)", s.max_step);
  }
  if (!non_negative(s.initial_step)) {
    refuse("the first step initial_step must be finite and >= 0 (0: chosen)", s.initial_step);
  }
  if (s.max_steps <= 0) {
    refuse("the step limit max_steps must be > 0", static_cast<double>(s.max_steps));
  }
}

// Whatever ends a run (completion, failure, an exception from the sink or
// the observer), the blocks are terminated, and their states are copied out
// of the integrator's vector before that goes away.
class Finish {
 public:
  explicit Finish(Schedule& schedule) : schedule_(schedule) {}
  ~Finish() {
    schedule_.release_continuous();
    schedule_.terminate();
  }
  Finish(const Finish&) = delete;
  Finish& operator=(const Finish&) = delete;
  Finish(Finish&&) = delete;
  Finish& operator=(Finish&&) = delete;

 private:
  Schedule& schedule_;
};

class Run {
 public:
  Run(Diagram& diagram, const Settings& settings, const Probe& probe, const SampleSink& sink,
      const StepObserver& observer, const Watch& watch, const SensitivityRequest* sensitivities)
      : diagram_(diagram),
        settings_(settings),
        schedule_(diagram),
        probed_(probed_block(diagram, probe)),
        sink_(sink),
        observer_(observer),
        watch_(watch),
        major_derivatives_(schedule_.continuous_size(), 0.0) {
    schedule_.name_elements(watch.element_name);
    if (sensitivities != nullptr) {
      sensitivities_ = std::make_unique<RunSensitivities>(diagram, schedule_, *sensitivities);
    }
  }

  Outcome execute();

 private:
  static BlockInstance& probed_block(Diagram& diagram, const Probe& probe) {
    const auto& labels = diagram.block_labels();
    if (std::find(labels.begin(), labels.end(), probe.block) == labels.end()) {
      throw std::runtime_error(fmt::format("probe: there is no block {} to record", probe.block));
    }
    return diagram.block(probe.block);
  }

  void integrate(StopTimes& stops);
  [[nodiscard]] bool outputs_inside_steps() const;
  [[nodiscard]] bool updates() const;
  [[nodiscard]] Settings integrator_settings() const;
  bool advance(const StopTime& hard);
  bool sample_inside_step(double t);
  void advance_without_states(StopTimes& stops);
  bool major_step(double t, bool output);
  int right_hand_side(double t, double* y, double* ydot);
  int jacobian(double t, double* y, const CscArrays& J);
  [[nodiscard]] std::unique_ptr<Integrator> make_integrator();
  [[nodiscard]] std::string recent_rhs_problem() const {
    return last_refusal_.empty()
               ? std::string()
               : fmt::format(" (last refused right-hand side: {})", last_refusal_);
  }
  bool fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }

  Diagram& diagram_;
  const Settings& settings_;
  Schedule schedule_;
  BlockInstance& probed_;
  const SampleSink& sink_;
  const StepObserver& observer_;
  const Watch& watch_;
  std::vector<double> major_derivatives_;      // blocks' derivative pointers at major steps
  std::unique_ptr<DiagramJacobian> jacobian_;  // when the blocks' Jacobians make the diagram's
  std::unique_ptr<Integrator> integrator_;
  std::unique_ptr<RunSensitivities> sensitivities_;
  std::string failure_;
  bool step_limit_ = false;   // the failure is the step limit's
  std::string rhs_note_;      // why the right-hand side failed in this step, if it did
  std::string last_refusal_;  // the last non-finite derivative of the whole run
  double t_reached_ = 0.0;     // of the last major step
  double t_integrated_ = 0.0;  // where the integrator's last step ended
  std::vector<double> sample_derivatives_;  // the blocks' derivative pointers at such a sample
  // The breakpoint the integrator is stepping towards; right-hand sides and
  // Jacobians there see the sources as they were before it.
  double jump_at_ = std::numeric_limits<double>::infinity();
};

// At a major step the blocks' states are the integrator's result, not some
// trial vector of its last right-hand side.
bool Run::major_step(double t, bool output) {
  if (integrator_ != nullptr) {
    schedule_.bind_continuous(integrator_->state(), major_derivatives_.data());
    if (auto bad = schedule_.non_finite_continuous(t)) return fail(std::move(*bad));
  }
  if (sensitivities_ != nullptr) sensitivities_->write_parameters();
  schedule_.outputs_pass(t);
  t_reached_ = t;
  if (watch_.check_outputs) {
    if (auto bad = watch_.check_outputs(t, probed_.output())) return fail(std::move(*bad));
  }
  if (output && sink_) sink_(t, probed_.output());
  if (output && sensitivities_ != nullptr) {
    sensitivities_->sample(t, *integrator_, schedule_, probed_, integrator_->state(),
                           major_derivatives_.data());
  }
  if (observer_) observer_(t, diagram_);
  schedule_.update_pass(t);
  if (auto bad = schedule_.non_finite_discrete(t)) return fail(std::move(*bad));
  if (watch_.stop_requested && watch_.stop_requested()) {
    return fail(fmt::format("stopped on request at t = {}", number(t)));
  }
  return true;
}

int Run::right_hand_side(double t, double* y, double* ydot) {
  try {
    if (sensitivities_ != nullptr) sensitivities_->write_parameters();
    schedule_.bind_continuous(y, ydot);
    schedule_.trial_outputs_pass(t, t >= jump_at_);
    schedule_.derivatives_pass(t);
    // A trial point may be out of the blocks' range; CVODE retries with a
    // smaller step, and the note names the culprit if it gives up.
    if (auto bad = schedule_.non_finite_derivative(t)) {
      rhs_note_ = *bad;
      last_refusal_ = std::move(*bad);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    rhs_note_ = std::string("the right-hand side threw: ") + e.what();
  } catch (...) {
    rhs_note_ = "the right-hand side threw an unknown exception";
  }
  return -1;
}

// The blocks' Jacobians at a trial point, with their inputs as the outputs
// pass there leaves them. A broken matrix is the block's fault and ends the
// run; a non-finite entry makes CVODE retry with a smaller step.
int Run::jacobian(double t, double* y, const CscArrays& J) {
  try {
    if (sensitivities_ != nullptr) sensitivities_->write_parameters();
    schedule_.bind_continuous(y, major_derivatives_.data());
    schedule_.trial_outputs_pass(t, t >= jump_at_);
    schedule_.jacobian_pass(t);
    if (auto bad = jacobian_->non_finite(t)) {
      rhs_note_ = *bad;
      last_refusal_ = std::move(*bad);
      return 1;
    }
    jacobian_->assemble(J);
    return 0;
  } catch (const std::exception& e) {
    rhs_note_ = e.what();
  } catch (...) {
    rhs_note_ = "the Jacobian threw an unknown exception";
  }
  return -1;
}

// The blocks' Jacobians with the sparse solver where they make the diagram's;
// otherwise (a block without one, or states coupled through wires, whose
// terms no block holds) CVODE's difference quotients, which see them all.
std::unique_ptr<Integrator> Run::make_integrator() {
  const std::size_t n = schedule_.continuous_size();
  RightHandSide rhs = [this](double t, double* y, double* ydot) {
    return right_hand_side(t, y, ydot);
  };
  if (!settings_.block_jacobians || schedule_.jacobian_unavailable()) {
    return std::make_unique<Integrator>(n, std::move(rhs));
  }
  jacobian_ = std::make_unique<DiagramJacobian>(schedule_);
  SparseJacobian sparse{
      .evaluate = [this](double t, double* y, const CscArrays& J) { return jacobian(t, y, J); },
      .capacity = jacobian_->capacity()};
  return std::make_unique<Integrator>(n, std::move(rhs), std::move(sparse));
}

// Output times between the hard stops (breakpoints and the end) are taken
// from the integrator's interpolating polynomial rather than stepped to:
// stopping at every output cuts the steps short wherever the digester
// changes slowly, and daily outputs would double the steps of a 200-day run.
// A diagram with discrete updates steps to every output, since its updates
// come at major steps. The sensitivities are interpolated as the states are.
bool Run::outputs_inside_steps() const { return !updates(); }

bool Run::updates() const {
  const auto order = schedule_.order();
  return std::any_of(order.begin(), order.end(), [](const ScheduledBlock& b) { return b.updates; });
}

// The integrator's settings for this diagram. Where blocks update at every
// major step (the DAE formulations' solvers), each update moves the
// digester's algebraic inputs, the error test fails often and CVODE forms
// its Newton matrix afresh every few steps; the Jacobian barely moves in
// between, so it is kept for CVODE's own age of 51 steps rather than made
// anew at each setup as the ODE digester needs.
Settings Run::integrator_settings() const {
  Settings s = settings_;
  constexpr long kCvodeJacobianAge = 51;
  if (s.jacobian_every == 0 && updates()) s.jacobian_every = kCvodeJacobianAge;
  return s;
}

// One integrator step towards the hard stop, never past it. A step that
// reaches it leaves its major step to the stop's own turn, after the
// outputs inside the step. False when the run ends.
bool Run::advance(const StopTime& hard) {
  jump_at_ = hard.breakpoint ? hard.t : std::numeric_limits<double>::infinity();
  const Integrator::Step step = integrator_->step(hard.t);
  if (step.flag < 0) {
    return fail(fmt::format("integrator failed after t = {}: {}{}", number(t_reached_),
                            integrator_->describe_failure(step.flag),
                            rhs_note_.empty() ? std::string() : fmt::format(" ({})", rhs_note_)));
  }
  // A step below the rounding of t leaves t where it was; CVODE would go on
  // taking such steps, typically at the edge of a region where a block's
  // derivatives are not finite.
  if (step.t <= t_integrated_) {
    return fail(fmt::format("the integrator's step has shrunk below the rounding of t at t = {}{}",
                            number(step.t), recent_rhs_problem()));
  }
  rhs_note_.clear();
  t_integrated_ = step.t;
  if (step.reached_stop) {
    // From the breakpoint on, the sources' new values hold: in its sample,
    // the solvers' update and the restart.
    jump_at_ = std::numeric_limits<double>::infinity();
    return true;
  }
  return major_step(step.t, false);
}

// The sample at an output time inside the last step: the blocks' outputs at
// the interpolated state, checked as at a major step.
bool Run::sample_inside_step(double t) {
  double* state = nullptr;
  try {
    state = integrator_->interpolate(t);
  } catch (const std::exception& e) {
    return fail(fmt::format("no state at the output time {} d: {}", number(t), e.what()));
  }
  schedule_.bind_continuous(state, sample_derivatives_.data());
  if (auto bad = schedule_.non_finite_continuous(t)) return fail(std::move(*bad));
  if (sensitivities_ != nullptr) sensitivities_->write_parameters();
  schedule_.outputs_pass(t);
  if (watch_.check_outputs) {
    if (auto bad = watch_.check_outputs(t, probed_.output())) return fail(std::move(*bad));
  }
  if (sink_) sink_(t, probed_.output());
  if (sensitivities_ != nullptr) {
    try {
      sensitivities_->sample(t, *integrator_, schedule_, probed_, state,
                             sample_derivatives_.data(), true);
    } catch (const std::exception& e) {
      return fail(fmt::format("no sensitivities at the output time {} d: {}", number(t), e.what()));
    }
  }
  schedule_.bind_continuous(integrator_->state(), major_derivatives_.data());
  return true;
}

// The limit counts the steps from the last stop of any kind, so that a
// stretch between two close breakpoints does not inherit the steps before.
void Run::integrate(StopTimes& stops) {
  const bool inside = outputs_inside_steps();
  if (inside) sample_derivatives_.assign(schedule_.continuous_size(), 0.0);
  double last_stop = t_reached_;
  while (const std::optional<StopTime> stop = stops.next()) {
    const bool soft = inside && stop->output && !stop->breakpoint && !stop->end;
    const StopTime hard = soft ? stops.next_hard_stop() : *stop;
    long steps_since_stop = 0;
    while (t_integrated_ < stop->t) {
      if (!advance(hard)) return;
      if (t_integrated_ < stop->t && ++steps_since_stop > settings_.max_steps) {
        const std::string heading_for =
            stop->output ? fmt::format("the output time {} d", number(stop->t))
                         : fmt::format("the {} breakpoint at {} d",
                                       schedule_.breakpoint_source(stop->t), number(stop->t));
        fail(fmt::format("more than {} integrator steps from t = {} d without reaching {}{}",
                         settings_.max_steps, number(last_stop), heading_for,
                         recent_rhs_problem()));
        step_limit_ = true;
        return;
      }
    }
    last_stop = stop->t;
    if (soft) {
      if (!sample_inside_step(stop->t)) return;
      continue;
    }
    if (!major_step(stop->t, stop->output)) return;
    if (stop->breakpoint) integrator_->restart(stop->t);
  }
}

// With nothing to integrate, time moves from stop to stop.
void Run::advance_without_states(StopTimes& stops) {
  while (const std::optional<StopTime> stop = stops.next()) {
    if (!major_step(stop->t, stop->output)) return;
  }
}

Outcome Run::execute() {
  const auto started = std::chrono::steady_clock::now();
  t_reached_ = settings_.t_start;
  t_integrated_ = settings_.t_start;
  const std::size_t n = schedule_.continuous_size();
  if (n > 0) {
    integrator_ = make_integrator();
    schedule_.bind_continuous(integrator_->state(), major_derivatives_.data());
  }
  Outcome outcome;
  {
    const Finish finish(schedule_);
    // Initial conditions land straight in the integrator's vector.
    schedule_.initialize_conditions();
    if (auto bad = schedule_.non_finite_continuous(settings_.t_start)) {
      failure_ = std::move(*bad);
    } else {
      if (integrator_ != nullptr) {
        SensitivityParameters parameters;
        if (sensitivities_ != nullptr) parameters = sensitivities_->for_integrator();
        integrator_->start(settings_.t_start, integrator_settings(),
                           sensitivities_ != nullptr ? &parameters : nullptr);
      }
      StopTimes stops(settings_.t_start, settings_.t_end, settings_.output_every,
                      schedule_.breakpoints(), settings_.sample_times);
      const std::optional<StopTime> first = stops.next();
      if (major_step(first->t, first->output)) {
        if (integrator_ != nullptr) {
          integrate(stops);
        } else {
          advance_without_states(stops);
        }
      }
    }
    if (integrator_ != nullptr) {
      outcome.stats = integrator_->stats();
      outcome.stats.sparse_jacobian = integrator_->sparse();
    }
  }
  outcome.completed = failure_.empty();
  outcome.t_reached = t_reached_;
  outcome.failure = failure_;
  outcome.step_limit = step_limit_;
  outcome.stats.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

}  // namespace

Outcome simulate(Diagram& diagram, const Settings& settings, const Probe& probe,
                 const SampleSink& sink, const StepObserver& observer, const Watch& watch,
                 const SensitivityRequest* sensitivities) {
  check_settings(settings);
  Run run(diagram, settings, probe, sink, observer, watch, sensitivities);
  return run.execute();
}

}  // namespace adm1::host
