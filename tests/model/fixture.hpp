// The default parameter record and start state, shared by the model tests.
#pragma once

#include <filesystem>
#include <vector>

#include "model/derivatives.hpp"
#include "model/parameters.hpp"
#include "tests/model/default_data.hpp"

namespace adm1::testing {

inline std::filesystem::path default_scenario_dir() {
  return std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios" / "default";
}

inline const DefaultData& default_data() {
  static const DefaultData data = read_default_data(default_scenario_dir());
  return data;
}

inline model::Parameters default_parameters() {
  return model::load_parameters(default_data().parameters.data());
}

// Concentrations of the default start state, with the pH and species the
// start state itself gives.
inline model::Concentrations default_concentrations() {
  const std::vector<double>& x = default_data().start_state;
  const model::StateArray xc = model::clamped_states(x.data());
  model::Concentrations c = model::concentrations_from(xc);
  const model::Parameters p = default_parameters();
  c.S_H_ion = model::hydrogen_ion_from_states(
      xc.data(), model::water_constant(p, model::temperature_factor(p)));
  const model::PartialPressures pp = model::partial_pressures(p, xc.data());
  c.p_gas_h2 = pp.p_gas_h2;
  c.p_gas_ch4 = pp.p_gas_ch4;
  c.p_gas_co2 = pp.p_gas_co2;
  return c;
}

}  // namespace adm1::testing
