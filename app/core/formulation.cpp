#include "app/core/formulation.hpp"

#include <array>

namespace adm1::core {
namespace {

using scenarios::Formulation;

// Under a changing influent the lagged solver values of the DAE formulations
// show up as local error, so their own error control keeps the steps far
// below any bound; the half day bounds the lag in quiet stretches, where the
// steps would otherwise grow to days, for few more steps (README).
constexpr std::array<FormulationTraits, 3> kFormulations{{
    {Formulation::ode, scenarios::model_name(Formulation::ode), "digester_ode", model::kEffluentWidth, 0.0,
     1e-5},
    {Formulation::dae_ph, scenarios::model_name(Formulation::dae_ph), "digester_dae_ph", model::kEffluentWidth,
     0.5, 1e-6},
    {Formulation::dae_ph_h2, scenarios::model_name(Formulation::dae_ph_h2), "digester_dae_ph_h2",
     model::kEffluentWidthH2, 0.5, 1e-6},
}};

}  // namespace

const FormulationTraits& formulation(Formulation model) {
  for (const FormulationTraits& f : kFormulations) {
    if (f.model == model) return f;
  }
  return kFormulations.front();  // unreachable: every enumerator is listed
}

std::string model_choices() {
  std::string choices;
  for (const FormulationTraits& f : kFormulations) {
    if (!choices.empty()) choices += '|';
    choices += f.name;
  }
  return choices;
}

double effective_max_step(const scenarios::RunSettings& run) {
  return run.max_step > 0.0 ? run.max_step : formulation(run.model).default_max_step;
}

double effective_rtol(const scenarios::RunSettings& run) {
  return run.rtol > 0.0 ? run.rtol : formulation(run.model).default_rtol;
}

}  // namespace adm1::core
