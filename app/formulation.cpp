#include "app/formulation.hpp"

#include <array>

namespace adm1::app {
namespace {

using scenario::Model;

// Chosen from the dynamic-influent comparison in tests/app: with these bounds
// the DAE formulations stay within a few 1e-4 (relative) of the ODE digester
// through a load step.
constexpr std::array<Formulation, 3> kFormulations{{
    {Model::ode, "ode", "digester_ode", model::kEffluentWidth, 0.0},
    {Model::dae_ph, "dae-ph", "digester_dae_ph", model::kEffluentWidth, 0.01},
    {Model::dae_ph_h2, "dae-ph-h2", "digester_dae_ph_h2", model::kEffluentWidthH2, 0.01},
}};

}  // namespace

const Formulation& formulation(Model model) {
  for (const Formulation& f : kFormulations) {
    if (f.model == model) return f;
  }
  return kFormulations.front();  // unreachable: every enumerator is listed
}

std::optional<Model> parse_model(std::string_view name) {
  for (const Formulation& f : kFormulations) {
    if (f.name == name) return f.model;
  }
  return std::nullopt;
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

}  // namespace adm1::app
