// One run that carries the integrator's forward sensitivities: the watched
// quantities at every sample with their derivatives with respect to scenario
// numbers, for the sensitivity study and the fit alike.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/studies/quantities.hpp"
#include "app/studies/runner.hpp"
#include "app/studies/sensitivity.hpp"
#include "host/settings.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

struct SensitivityRun {
  bool completed = false;
  double t_reached = 0.0;  // d
  std::string failure;     // why it stopped early, empty if it completed
  host::Stats stats;
  std::vector<double> times;                                  // d, every sample
  std::vector<std::vector<double>> values;                    // [time][quantity]
  std::vector<std::vector<std::vector<double>>> derivatives;  // [time][quantity][parameter]: dy/dp
};

// Runs `s` with sensitivities to `parameters` and watches `quantities` at
// every sample (the scenario's grid and `sample_times`), the sensitivities
// starting from `initial` (parameters x the digester's states; empty: zero). The derivatives are
// in the quantities' units per parameter unit. Throws std::invalid_argument
// for a parameter that no block reads (a start value, the influent, a run
// setting) and for a formulation whose solver blocks hold states between
// steps; a run that fails comes back with the reason.
[[nodiscard]] SensitivityRun run_with_sensitivities(const scenarios::Scenario& s,
                                                    std::span<const Quantity> quantities,
                                                    std::span<const ScenarioNumber> parameters,
                                                    const RunContext& context,
                                                    std::vector<double> sample_times = {},
                                                    std::vector<double> initial = {});

}  // namespace adm1::studies
