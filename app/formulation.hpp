// The three formulations of the digester as the command names them, with the
// block each one runs and the width of the effluent it delivers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::app {

struct Formulation {
  scenario::Model model;
  std::string_view name;       // as on the command line: "ode", "dae-ph", "dae-ph-h2"
  std::string_view digester;   // the digester block's plug-in name
  std::size_t effluent_width;  // 51, or 52 with the influent S_h2 appended
  // Host maximum step (d) when the run leaves it open. The DAE formulations
  // see the solvers' values one update late, so their steps are bounded to
  // keep that lag small; the ODE digester needs no bound.
  double default_max_step;
  // Relative tolerance when the run leaves it open. The ODE digester's pH is
  // a small difference of its ion states, so it needs tight control of them
  // (at 1e-6 its pH shows spikes of 0.3 under a changing influent); the DAE
  // formulations get their pH from a solver and would only pay for it.
  double default_rtol;
};

[[nodiscard]] const Formulation& formulation(scenario::Model model);

// "ode|dae-ph|dae-ph-h2", for help texts and messages.
[[nodiscard]] std::string model_choices();

// The host maximum step a run uses: the setting if positive, else the
// formulation's default.
[[nodiscard]] double effective_max_step(const scenario::RunSettings& run);

// The relative tolerance a run uses: the setting if positive, else the
// formulation's default.
[[nodiscard]] double effective_rtol(const scenario::RunSettings& run);

}  // namespace adm1::app
