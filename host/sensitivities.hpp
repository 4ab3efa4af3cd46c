// The forward sensitivities of one run: the parameters they follow, kept in
// one array the integrator perturbs and written into every block element
// that holds them before each callback; and, at each sample, the states'
// sensitivities from the integrator and the probe's by differences of its
// outputs along them.
#pragma once

#include <cstddef>
#include <vector>

#include "host/diagram.hpp"
#include "host/integrator.hpp"
#include "host/schedule.hpp"
#include "host/simulator.hpp"

namespace adm1::host {

class RunSensitivities {
 public:
  // Throws std::runtime_error for an element that is not there, an empty
  // request, a diagram without continuous states or with blocks that hold
  // discrete states between major steps.
  RunSensitivities(Diagram& diagram, const Schedule& schedule, const SensitivityRequest& request);

  // The parameters' values into the blocks: before every callback, since the
  // integrator perturbs them between calls.
  void write_parameters() const;
  [[nodiscard]] SensitivityParameters for_integrator();

  // The sample at t to the request's sink: `states` and `derivatives` are
  // what the blocks are bound to at the major step (or at an output time
  // inside the last step, `inside_step`, whose sensitivities are then
  // interpolated too), which the probe's outputs are perturbed along and
  // left at again.
  void sample(double t, const Integrator& integrator, Schedule& schedule,
              const BlockInstance& probe, double* states, double* derivatives,
              bool inside_step = false);

 private:
  std::vector<std::vector<double*>> targets_;  // per parameter, every element holding it
  std::vector<double> values_;                 // what the integrator perturbs
  std::vector<double> scales_;
  std::vector<double> initial_;
  SensitivitySink sink_;
  std::vector<double> state_sensitivities_;
  std::vector<double> output_sensitivities_;
  std::vector<double> shifted_states_;
  std::vector<double> shifted_derivatives_;
  std::vector<double> output_up_;
};

}  // namespace adm1::host
