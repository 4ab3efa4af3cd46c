// The default scenario, from the tables embedded at build time. The tables
// carry their names, so a CSV row that drifts from the layout stops the build
// here instead of feeding a value to the wrong element.
#include <array>
#include <cstddef>

#include "model/acid_base.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "scenarios/default_tables.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::scenarios {
namespace {

template <std::size_t N, std::size_t M>
constexpr bool follows_layout(const std::array<embedded::Row, N>& rows,
                              const std::array<model::Signal, M>& signals) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].index != i || rows[i].name != signals[i].name) return false;
  }
  return true;
}

static_assert(follows_layout(embedded::kParameters, model::param::kSignals),
              "default/parameters.csv must list the 100 parameters in layout order");
static_assert(follows_layout(embedded::kStartState, model::state::kSignals),
              "default/start_state.csv must list the 42 states in layout order");
static_assert(follows_layout(embedded::kVolumes, model::volume::kSignals),
              "default/volumes.csv must list V_liq and V_gas in layout order");
static_assert(follows_layout(embedded::kInfluent, model::influent::kSignals),
              "default/influent.csv must list the 33 influent elements in layout order");

template <std::size_t N>
constexpr std::array<double, N> values_of(const std::array<embedded::Row, N>& rows) {
  std::array<double, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = rows[i].value;
  return values;
}

// The hydrogen ions the fully kinetic digester computes from the same start
// state, so that all three formulations begin at one pH.
double start_hydrogen_ion(const Scenario& s) {
  const model::Parameters p = model::load_parameters(s.parameters.data());
  const double K_w = model::water_constant(p, model::temperature_factor(p));
  return model::hydrogen_ion_from_states(s.initial_state.data(), K_w);
}

}  // namespace

Scenario default_scenario() {
  namespace st = model::state;
  namespace ab = model::acid_base;
  Scenario s;
  s.parameters = values_of(embedded::kParameters);
  s.initial_state = values_of(embedded::kStartState);
  s.volumes = values_of(embedded::kVolumes);
  s.influent = values_of(embedded::kInfluent);

  // The solvers start where the digester starts: the species are its ion
  // states and S_H_ion is the charge balance over its start state.
  const auto& x0 = s.initial_state;
  s.acid_base_start[ab::S_H_ion] = start_hydrogen_ion(s);
  s.acid_base_start[ab::S_hva] = x0[st::S_hva];
  s.acid_base_start[ab::S_hbu] = x0[st::S_hbu];
  s.acid_base_start[ab::S_hpro] = x0[st::S_hpro];
  s.acid_base_start[ab::S_hac] = x0[st::S_hac];
  s.acid_base_start[ab::S_hco3] = x0[st::S_hco3];
  s.acid_base_start[ab::S_nh3] = x0[st::S_nh3];
  s.hydrogen_start[model::hydrogen::S_h2] = x0[st::S_h2];
  return s;
}

}  // namespace adm1::scenarios
