// Runs a diagram: resolves sample times and the calling order, integrates the
// continuous states with CVODES (BDF; the blocks' sparse Jacobians with KLU
// where they make the diagram's, else difference quotients with a dense
// solver), runs the discrete updates at every major step and hands the
// recorded signals to a sink.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/diagram.hpp"
#include "host/settings.hpp"
#include "host/watch.hpp"

namespace adm1::host {

// The output port of one block, recorded at every sample.
struct Probe {
  std::string block;
};

// Receives each sample as it is taken, so that a run that fails midway has
// handed on every sample up to then.
using SampleSink = std::function<void(double t, std::span<const double> values)>;

// Called after the outputs of every major step and before the updates, for
// instrumentation (benchmarks, progress).
using StepObserver = std::function<void(double t, Diagram& diagram)>;

// One element of a block parameter, by the block's label, the parameter's
// position and the element's.
struct ParameterElement {
  std::string block;
  std::size_t param = 0;
  std::size_t element = 0;
};

// A number the sensitivities follow, with every element that holds it (one
// number may sit in the parameters of several blocks): all get the value of
// the first at the start and move together.
struct SensitivityParameter {
  std::string name;
  std::vector<ParameterElement> elements;
};

// What a sample's sensitivities are: for each parameter in turn, the
// derivatives of the probe's outputs and of the diagram's continuous states
// (in the integrator's order) with respect to it.
struct SampleSensitivities {
  std::size_t parameters = 0;
  std::span<const double> outputs;  // parameters x output width
  std::span<const double> states;   // parameters x continuous states
};

using SensitivitySink = std::function<void(double t, const SampleSensitivities& s)>;

// Forward sensitivities for a run: the integrator carries them with the
// states, and each sample's go to the sink after the sample itself.
struct SensitivityRequest {
  std::vector<SensitivityParameter> parameters;
  SensitivitySink sink;
  // dy/dp at the start, parameters x continuous states; empty for zero (a
  // start state that does not depend on the parameters).
  std::vector<double> initial;
};

struct Outcome {
  bool completed = false;
  // d; the last time at which the diagram's outputs were computed (and, at
  // an output time, recorded): t_end for a completed run.
  double t_reached = 0.0;
  std::string failure;  // why the run stopped early, empty if it completed
  // The run reached Settings::max_steps; how the user raises it is the front
  // end's to say.
  bool step_limit = false;
  Stats stats;
};

// Throws std::runtime_error for settings out of range and for a diagram that
// cannot run (a wire to a missing node or element, a width mismatch, an
// unconnected input, an algebraic loop, an unsupported sample time), before
// any block sees its initial conditions. Integrator failures and non-finite
// states end the run and are reported in the Outcome; every sample taken up
// to then has been handed to the sink. Exceptions from the sink or the
// observer pass through. The blocks are terminated however the run ends, and
// keep their final states. `watch` may stop the run, check the probe's
// outputs and name elements in messages.
//
// With `sensitivities`, the run also refuses (std::runtime_error, before any
// callback) a parameter element that is not there, a diagram without
// continuous states and one whose blocks hold discrete states between major
// steps (the DAE formulations' solvers): the sensitivity equations would not
// follow those states' dependence on the parameters.
Outcome simulate(Diagram& diagram, const Settings& settings, const Probe& probe,
                 const SampleSink& sink, const StepObserver& observer = {}, const Watch& watch = {},
                 const SensitivityRequest* sensitivities = nullptr);

}  // namespace adm1::host
