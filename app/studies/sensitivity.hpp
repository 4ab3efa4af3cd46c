// Local sensitivities of a run's outputs to its parameters, normalised:
// S = d ln y / d ln p = (p / y) dy/dp. By default from the integrator's
// forward sensitivities in one run, error-controlled with the states; else by
// central differences in ln p through the same isolated runs as a sweep:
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
#include <string_view>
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

enum class SensitivityMethod { forward, differences };

struct SensitivityStudy {
  scenarios::Scenario base;
  std::vector<scenarios::Stage> stages;  // a flowsheet's digesters; empty for a single one
  std::vector<ScenarioNumber> parameters;
  std::vector<NamedQuantity> outputs;
  bool along = false;  // at every output sample, else at the end only
  double step = 1e-3;  // h, in ln p, for differences
  // Differences serve every study, forward ones a single ode digester.
  SensitivityMethod method = SensitivityMethod::differences;
};

struct Sensitivities {
  // Stopped by RunContext::stop: only the parameters marked complete have
  // sensitivities, and none if the base run did not complete.
  bool stopped = false;
  std::vector<bool> complete;                       // per parameter
  std::vector<double> times;                        // d
  std::vector<double> parameter_values;             // per parameter, in the base
  std::vector<std::vector<double>> values;          // [time][output], of the base run
  std::vector<std::vector<std::vector<double>>> s;  // [time][output][parameter]
};

// `s` with `p` multiplied by `factor`. A fraction of a set that sums to 1
// takes its complement with it: the others of its set scaled so that the
// set's sum holds, so that the perturbation creates no COD.
[[nodiscard]] scenarios::Scenario perturbed(scenarios::Scenario s, const ScenarioNumber& p,
                                            double factor);

// Whether `p` is such a fraction: the forward sensitivities follow one
// number alone and refuse it.
[[nodiscard]] bool moves_with_complement(const ScenarioNumber& p);

// What the study's perturbations do besides their own change, one line each
// for the user: a fraction moved with its complement, and a perturbation
// that breaks a balance (a finding of the physical checks of the perturbed
// scenario that the base does not have).
[[nodiscard]] std::vector<std::string> perturbation_notes(const SensitivityStudy& study);

// The step h in ln p. Below the smallest, the integrator's own error (of
// order its tolerance, 1e-10 in the command) divided by h swamps S; above the
// largest, the step's error of order h^2 does.
inline constexpr double kSmallestStep = 1e-6;
inline constexpr double kLargestStep = 0.5;

// Forward: one run. Differences: the base and two runs per parameter on
// `jobs` threads. Throws std::invalid_argument for a zero parameter (its
// logarithm has no step), a step of differences outside [kSmallestStep,
// kLargestStep], and, forward, for what run_with_sensitivities refuses;
// std::runtime_error naming the run and its failure if any run fails, unless
// the context's stop ended it.
[[nodiscard]] Sensitivities local_sensitivities(const SensitivityStudy& study,
                                                const RunContext& context, std::size_t jobs);

// The table: time, output, output_unit, parameter, parameter_unit,
// output_value, parameter_value, sensitivity; one row per time, output and
// parameter.
[[nodiscard]] std::string sensitivity_table(const SensitivityStudy& study,
                                            const Sensitivities& result);

}  // namespace adm1::studies
