// The three formulations of the digester as the command names them, with the
// block each one runs and the width of the effluent it delivers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

struct FormulationTraits {
  scenarios::Formulation model;
  std::string_view name;       // as on the command line: "ode", "dae-ph", "dae-ph-h2"
  std::string_view digester;   // the digester block's plug-in name
  std::size_t effluent_width;  // 51, or 52 with the influent S_h2 appended
  // Host maximum step (d) when the run leaves it open. The DAE formulations
  // see the solvers' values one update late, so their steps are bounded to
  // keep that lag small; the ODE digester needs no bound.
  double default_max_step;
  // Relative tolerance when the run leaves it open: the loosest that keeps
  // the example year's pH within 1e-3 and its gas flow, acetate, inorganic
  // carbon and nitrogen within 1e-4 of a tight run (bench/work_precision.py).
  // The DAE formulations meet it at no tolerance they can finish, since
  // their difference from the ODE digester levels off whatever the
  // tolerance (README), so they keep 1e-6.
  double default_rtol;
};

[[nodiscard]] const FormulationTraits& formulation(scenarios::Formulation model);

// "ode|dae-ph|dae-ph-h2", for help texts and messages.
[[nodiscard]] std::string model_choices();

// The host maximum step a run uses: the setting if positive, else the
// formulation's default.
[[nodiscard]] double effective_max_step(const scenarios::RunSettings& run);

// The relative tolerance a run uses: the setting if positive, else the
// formulation's default.
[[nodiscard]] double effective_rtol(const scenarios::RunSettings& run);

}  // namespace adm1::core
