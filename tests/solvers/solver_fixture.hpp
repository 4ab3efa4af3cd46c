// What the solver block tests share: the default figures, an effluent vector
// built from the default start state, and blocks made as a host makes them.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::solvers::testing {

inline std::shared_ptr<const host::Plugin> load(const std::string& block) {
  return std::make_shared<const host::Plugin>(adm1::testing::plugin_dir(), block);
}

inline std::vector<double> default_parameters() {
  const scenarios::Scenario s = scenarios::default_scenario();
  return {s.parameters.begin(), s.parameters.end()};
}

inline double default_V_liq() {
  return scenarios::default_scenario().volumes[model::volume::V_liq];  // m3
}

// A healthy digester's effluent: the default start state, the default
// influent's flow and S_h2, and a pH of 7.45. Every element that neither
// solver reads is NaN, so a stray read shows in the result.
inline std::vector<double> default_effluent() {
  namespace eff = model::effluent;
  const scenarios::Scenario s = scenarios::default_scenario();
  std::vector<double> u(model::kEffluentWidthH2, std::numeric_limits<double>::quiet_NaN());
  constexpr eff::Index kRead[] = {eff::S_su,  eff::S_aa, eff::S_fa, eff::S_va,  eff::S_bu,
                                  eff::S_pro, eff::S_ac, eff::S_IC, eff::S_IN,  eff::X_su,
                                  eff::X_aa,  eff::X_fa, eff::X_c4, eff::X_pro, eff::X_h2,
                                  eff::S_cat, eff::S_an};
  // Effluent elements 0 to 25 are the states of the same index.
  for (const eff::Index i : kRead) u[i] = s.initial_state[i];
  u[eff::Q_D] = s.influent[model::influent::Q_D];
  u[eff::S_H_ion] = std::pow(10.0, -7.45);
  u[eff::S_gas_h2] = s.initial_state[model::state::S_gas_h2];
  u[eff::S_h2_in] = s.influent[model::influent::S_h2];
  return u;
}

// A block with the given parameters, its initial conditions set and its
// input port filled with the first elements of `input`.
inline std::unique_ptr<host::BlockInstance> make_block(const std::string& name,
                                                       std::vector<mxArray> params,
                                                       std::span<const double> input) {
  auto block = std::make_unique<host::BlockInstance>(load(name), std::move(params));
  block->initialize_conditions();
  const std::span<double> port = block->input();
  for (std::size_t i = 0; i < port.size(); ++i) port[i] = input[i];
  return block;
}

inline std::vector<double> outputs_of(host::BlockInstance& block, double t) {
  block.outputs(t);
  const std::span<const double> y = block.output();
  return {y.begin(), y.end()};
}

}  // namespace adm1::solvers::testing
