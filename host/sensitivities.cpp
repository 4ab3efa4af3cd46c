/*
 * Resolves the parameters a sensitivity request names to addresses inside the blocks, and at each
 * sample turns the states' sensitivities into those of the probe's outputs. The constructor checks
 * the request and sizes the buffers that sample() reuses. values_ is the master copy of the
 * parameters: a change to it reaches the blocks only through write_parameters(), whether the
 * integrator or sample() made it. While differencing, sample() borrows the blocks' parameters and
 * the schedule's binding, then puts both back before the sink is called.
 */
#include "host/sensitivities.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/text.hpp"

namespace adm1::host {
namespace {

// The probe's outputs are differentiated by central differences along the
// sensitivities, with a step of this much of each parameter's magnitude: their
// error, of order h^2 from the step and of the rounding over h, stays near
// 1e-10 relative for outputs that are smooth in the states.
constexpr double kOutputStep = 1e-5;

// Checks block, parameter and element in that order, since each lookup needs the one before.
// Indices count from zero, so element 3 of an array of size 3 is refused. The pointer leads into
// the block's own array and is good only while that storage stays in place.
double* element_of(Diagram& diagram, const std::string& parameter, const ParameterElement& e) {
  if (!diagram.has_node(e.block)) {
    throw std::runtime_error(fmt::format(
        "sensitivities: {} names block {}, which the diagram does not have", parameter, e.block));
  }
  BlockInstance& block = diagram.block(e.block);
  if (e.param >= block.param_count()) {
    throw std::runtime_error(
        fmt::format("sensitivities: {} names parameter {} of block {}, which has {}", parameter,
                    e.param, e.block, block.param_count()));
  }
  mxArray& array = block.param(e.param);
  if (e.element >= array.size()) {
    throw std::runtime_error(
        fmt::format("sensitivities: {} names element {} of parameter {} of block {}, which has {}",
                    parameter, e.element, e.param, e.block, array.size()));
  }
  return array.data() + e.element;
}

}  // namespace

RunSensitivities::RunSensitivities(Diagram& diagram, const Schedule& schedule,
                                   const SensitivityRequest& request)
    : initial_(request.initial), sink_(request.sink) {
  if (request.parameters.empty()) throw std::runtime_error("sensitivities: no parameters named");
  const std::size_t n = schedule.continuous_size();
  if (n == 0) throw std::runtime_error("sensitivities: the diagram has no continuous states");
  for (const ScheduledBlock& b : schedule.order()) {
    if (b.updates) {
      throw std::runtime_error(
          fmt::format("sensitivities: block {} ({}) holds discrete states between major steps, "
                      "whose dependence on the parameters the sensitivity equations do not follow",
                      b.label, b.instance->name()));
    }
  }
  for (const SensitivityParameter& p : request.parameters) {
    if (p.elements.empty()) {
      throw std::runtime_error(fmt::format("sensitivities: {} names no block element", p.name));
    }
    std::vector<double*> targets;
    for (const ParameterElement& e : p.elements) targets.push_back(element_of(diagram, p.name, e));
    // The first element speaks for the whole parameter. If its elements hold 2.0 and 3.0, the
    // write_parameters() call that ends the constructor sets both to 2.0.
    const double value = *targets.front();
    if (!std::isfinite(value)) {
      throw std::runtime_error(fmt::format("sensitivities: {} is {}", p.name, number(value)));
    }
    values_.push_back(value);
    // A parameter at zero has no magnitude of its own; one unit stands in.
    scales_.push_back(value != 0.0 ? std::abs(value) : 1.0);
    targets_.push_back(std::move(targets));
  }
  const std::size_t np = values_.size();
  // No start values at all is accepted; otherwise there must be one per parameter and state, so 2
  // parameters and 5 states need exactly 10.
  if (!initial_.empty() && initial_.size() != np * n) {
    throw std::runtime_error(fmt::format(
        "sensitivities: {} start values for {} parameters and {} states", initial_.size(), np, n));
  }
  state_sensitivities_.assign(np * n, 0.0);
  shifted_states_.assign(n, 0.0);
  shifted_derivatives_.assign(n, 0.0);
  write_parameters();
}

void RunSensitivities::write_parameters() const {
  for (std::size_t k = 0; k < targets_.size(); ++k) {
    for (double* target : targets_[k]) *target = values_[k];
  }
}

// The integrator gets the address of values_ itself, so its perturbations land where
// write_parameters() reads them. Resizing values_ afterwards could leave that pointer dangling.
SensitivityParameters RunSensitivities::for_integrator() {
  return SensitivityParameters{.values = values_.data(), .scales = scales_, .initial = initial_};
}

void RunSensitivities::sample(double t, const Integrator& integrator, Schedule& schedule,
                              const BlockInstance& probe, double* states, double* derivatives,
                              bool inside_step) {
  const std::size_t n = shifted_states_.size();
  const std::size_t np = values_.size();
  const std::size_t width = probe.output().size();
  integrator.sensitivities(state_sensitivities_,
                           inside_step ? std::optional<double>(t) : std::nullopt);
  output_sensitivities_.assign(np * width, 0.0);
  output_up_.assign(width, 0.0);
  // The outputs at (y + d s_k, p_k + d) and (y - d s_k, p_k - d), computed
  // on a copy of the states so that the integrator's stay as they are.
  const auto outputs_at = [&](std::size_t k, double d) {
    // Parameter k's sensitivities fill the n entries from k * n.
    const double* s = state_sensitivities_.data() + k * n;
    for (std::size_t i = 0; i < n; ++i) shifted_states_[i] = states[i] + d * s[i];
    const double kept = values_[k];
    values_[k] = kept + d;
    write_parameters();
    schedule.bind_continuous(shifted_states_.data(), shifted_derivatives_.data());
    schedule.outputs_pass(t);
    // Only the array is restored here; the blocks keep the shifted value until the next
    // write_parameters(), which rewrites every parameter and so clears it.
    values_[k] = kept;
  };
  for (std::size_t k = 0; k < np; ++k) {
    // A parameter of 200 gives d = 0.002 and a divisor of 0.004 below; one at zero gives d = 1e-5.
    const double d = kOutputStep * scales_[k];
    outputs_at(k, d);
    // The second pass overwrites the probe's output, so the first result must be copied out before
    // it.
    std::copy(probe.output().begin(), probe.output().end(), output_up_.begin());
    outputs_at(k, -d);
    for (std::size_t j = 0; j < width; ++j) {
      output_sensitivities_[k * width + j] = (output_up_[j] - probe.output()[j]) / (2.0 * d);
    }
  }
  write_parameters();
  schedule.bind_continuous(states, derivatives);
  // Parameters and binding are back by now, so this pass recomputes the outputs at the unshifted
  // point, replacing those of the last shifted one.
  schedule.outputs_pass(t);
  if (sink_) {
    sink_(t,
          SampleSensitivities{
              .parameters = np, .outputs = output_sensitivities_, .states = state_sensitivities_});
  }
}

}  // namespace adm1::host
