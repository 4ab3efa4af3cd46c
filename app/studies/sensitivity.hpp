// Local sensitivities of a run's outputs to its parameters, normalised:
// S = d ln y / d ln p = (p / y) dy/dp, by central differences in ln p
// through the same isolated runs as a sweep:
//
//   S ~ (y(p e^h) - y(p e^-h)) / (2 h y(p))
//
// with an error of order h^2 from the step and of order eps / h from the
// integrator's own error eps in y. The runs are each made with the same
// tolerances, so that their errors are alike and largely cancel in the
// difference.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/studies/quantities.hpp"
#include "app/studies/runner.hpp"
#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

// A scenario number by its table and name.
struct ScenarioNumber {
  std::string table;
  std::string name;
  std::string unit;
  std::string stage;  // a flowsheet's digester; empty: the plant and every digester

  // "k_dis", or "volumes.V_liq" outside [parameters]; "primary.k_dis" of a digester.
  [[nodiscard]] std::string label() const;
};

struct SensitivityStudy {
  scenarios::Scenario base;
  std::vector<scenarios::Stage> stages;  // a flowsheet's digesters; empty for a single one
  std::vector<ScenarioNumber> parameters;
  std::vector<NamedQuantity> outputs;
  bool along = false;  // at every output sample, else at the end only
  double step = 1e-3;  // h, in ln p
};

struct Sensitivities {
  std::vector<double> times;                        // d
  std::vector<double> parameter_values;             // per parameter, in the base
  std::vector<std::vector<double>> values;          // [time][output], of the base run
  std::vector<std::vector<std::vector<double>>> s;  // [time][output][parameter]
};

// Runs the base and two runs per parameter on `jobs` threads. Throws
// std::invalid_argument for a zero parameter (its logarithm has no step)
// or a step outside (0, 0.5], std::runtime_error naming the run and its
// failure if any run fails.
[[nodiscard]] Sensitivities local_sensitivities(const SensitivityStudy& study,
                                                const RunContext& context, std::size_t jobs);

// The table: time, output, output_unit, parameter, parameter_unit,
// output_value, parameter_value, sensitivity; one row per time, output and
// parameter.
[[nodiscard]] std::string sensitivity_table(const SensitivityStudy& study,
                                            const Sensitivities& result);

}  // namespace adm1::studies
