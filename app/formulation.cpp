#include "app/formulation.hpp"

#include <array>

namespace adm1::app {
namespace {

using scenario::Model;

// Measured with a step in flow or in particulate load (tests/app): under a
// changing influent the integrator's own error control keeps the steps of the
// DAE formulations at 1e-3 to 1e-2 d, because the lagged solver values show
// up as local error, so no bound binds there and their effluent stays within
// about 1e-3 (relative) of the ODE digester's with or without one. The half
// day bounds the lag in quiet stretches, where steps would otherwise grow to
// days, at about 2 % more steps on a constant influent (0.1 d costs 20 %).
constexpr std::array<Formulation, 3> kFormulations{{
    {Model::ode, scenario::model_name(Model::ode), "digester_ode", model::kEffluentWidth, 0.0,
     1e-5},
    {Model::dae_ph, scenario::model_name(Model::dae_ph), "digester_dae_ph", model::kEffluentWidth,
     0.5, 1e-6},
    {Model::dae_ph_h2, scenario::model_name(Model::dae_ph_h2), "digester_dae_ph_h2",
     model::kEffluentWidthH2, 0.5, 1e-6},
}};

}  // namespace

const Formulation& formulation(Model model) {
  for (const Formulation& f : kFormulations) {
    if (f.model == model) return f;
  }
  return kFormulations.front();  // unreachable: every enumerator is listed
}

std::string model_choices() {
  std::string choices;
  for (const Formulation& f : kFormulations) {
    if (!choices.empty()) choices += '|';
    choices += f.name;
  }
  return choices;
}

double effective_max_step(const scenario::RunSettings& run) {
  return run.max_step > 0.0 ? run.max_step : formulation(run.model).default_max_step;
}

double effective_rtol(const scenario::RunSettings& run) {
  return run.rtol > 0.0 ? run.rtol : formulation(run.model).default_rtol;
}

}  // namespace adm1::app
