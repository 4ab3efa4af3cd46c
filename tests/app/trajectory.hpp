// Runs a standard diagram through the engine and keeps every sample, for the
// physics tests.
#pragma once

#include <string>
#include <vector>

#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::testing {

struct Trajectory {
  std::vector<double> times;                 // d
  std::vector<std::vector<double>> samples;  // effluent at each time
  std::vector<std::vector<double>> states;   // digester states at each time
  core::SimulationResult result;
};

inline Trajectory run_trajectory(const scenarios::Scenario& s, host::Source influent) {
  Trajectory tr;
  tr.result = core::simulate_scenario(
      s, std::move(influent), plugin_dir(), [&](const core::Sample& sample) {
        tr.times.push_back(sample.time);
        tr.samples.emplace_back(sample.effluent.begin(), sample.effluent.end());
        tr.states.emplace_back(sample.states.begin(), sample.states.end());
      });
  return tr;
}

inline Trajectory run_trajectory(const scenarios::Scenario& s) {
  return run_trajectory(s, core::constant_influent(s));
}

inline scenarios::Scenario with_run(scenarios::Scenario s, scenarios::Formulation model, double days,
                                    double every, double rtol, double atol) {
  s.run.model = model;
  s.run.days = days;
  s.run.every = every;
  s.run.rtol = rtol;
  s.run.atol = atol;
  return s;
}

// Where the ODE digester settles from the default scenario after `days` at
// tight tolerances, and the default scenario restarted from there: its
// states, and solver start values taken from its effluent.
//
// The DAE formulations crawl through the default start state's transient (pH
// 11 relaxing to 7.5 within the first hours) at tight tolerances, because
// their solver values lag one update behind and the integrator sees every
// lagged jump as local error. From a settled start they run at once, and any
// difference in their own steady state shows as a drift away from it.
struct Settled {
  scenarios::Scenario scenario;
  std::vector<double> effluent;  // the ODE digester's, 51 elements
  core::SimulationResult result;
};

inline Settled settle_default(double days) {
  namespace e = model::effluent;
  namespace ab = model::acid_base;
  Settled settled{scenarios::default_scenario(), {}, {}};
  scenarios::Scenario& s = settled.scenario;
  const Trajectory tr =
      run_trajectory(with_run(s, scenarios::Formulation::ode, days, days, 1e-10, 1e-14));
  settled.result = tr.result;
  if (!tr.result.outcome.completed || tr.result.last_states.size() != s.initial_state.size()) {
    return settled;  // callers check the result and say why
  }
  const auto& y = tr.result.last_effluent;
  settled.effluent = y;
  std::copy(tr.result.last_states.begin(), tr.result.last_states.end(), s.initial_state.begin());
  s.acid_base_start[ab::S_H_ion] = y[e::S_H_ion];
  s.acid_base_start[ab::S_hva] = y[e::S_hva];
  s.acid_base_start[ab::S_hbu] = y[e::S_hbu];
  s.acid_base_start[ab::S_hpro] = y[e::S_hpro];
  s.acid_base_start[ab::S_hac] = y[e::S_hac];
  s.acid_base_start[ab::S_hco3] = y[e::S_hco3];
  s.acid_base_start[ab::S_nh3] = y[e::S_nh3];
  s.hydrogen_start[model::hydrogen::S_h2] = y[e::S_h2];
  return settled;
}

}  // namespace adm1::testing
