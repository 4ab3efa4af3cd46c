#include "scenarios/ion_equilibrium.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "model/acid_base.hpp"
#include "model/charge_balance.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "text/number_text.hpp"

namespace adm1::scenarios {
namespace {

namespace st = model::state;
namespace ab = model::acid_base;
namespace cb = model::charge_balance;

// Where the iteration starts: neutral water, from which the charge balance's
// Newton steps reach any digester pH within a few dozen updates.
constexpr double kNeutralHydrogenIon = 1e-7;  // kmole/m3
// One update stops after at most MaxSteps; a few more cover a start far out.
constexpr int kUpdates = 20;
// A charge balance left further off than this (kmole/m3) at the iteration's
// end is no equilibrium: the totals have none the solver reaches.
constexpr double kImbalanceTolerance = 1e-9;

model::AcidConstants constants(const Scenario& s) {
  const model::Parameters p = model::load_parameters(s.parameters.data());
  return model::acid_constants(p, model::temperature_factor(p));
}

cb::Totals totals(const Scenario& s) {
  const auto& x = s.initial_state;
  return {.S_va = x[st::S_va],
          .S_bu = x[st::S_bu],
          .S_pro = x[st::S_pro],
          .S_ac = x[st::S_ac],
          .S_IC = x[st::S_IC],
          .S_IN = x[st::S_IN],
          .S_cat = x[st::S_cat],
          .S_an = x[st::S_an]};
}

struct Solved {
  AcidBaseValues values;
  double imbalance;  // the charge balance left at `values`, kmole/m3
};

Solved solve(const Scenario& s) {
  const model::AcidConstants K = constants(s);
  const cb::Totals t = totals(s);
  AcidBaseValues x{};
  x[ab::S_H_ion] = kNeutralHydrogenIon;
  const std::span<double> states(x);
  for (int update = 0; update < kUpdates; ++update) {
    const double before = x[ab::S_H_ion];
    model::newton_raphson(
        states, [&](std::span<double> v) { return cb::Equ(K, t, v); },
        [&](std::span<const double> v) { return cb::gradEqu(K, t, v); });
    if (x[ab::S_H_ion] == before) break;
  }
  // The species the solver leaves belong to the iterate before its last
  // step; these belong to the solution itself.
  const double imbalance = cb::Equ(K, t, states);
  return {x, imbalance};
}

std::string scientific(double value) { return text::significant_text(value, 3); }

}  // namespace

AcidBaseValues ion_equilibrium(const Scenario& s) { return solve(s).values; }

void set_ion_equilibrium(Scenario& s) {
  const AcidBaseValues eq = ion_equilibrium(s);
  auto& x = s.initial_state;
  x[st::S_hva] = eq[ab::S_hva];
  x[st::S_hbu] = eq[ab::S_hbu];
  x[st::S_hpro] = eq[ab::S_hpro];
  x[st::S_hac] = eq[ab::S_hac];
  x[st::S_hco3] = eq[ab::S_hco3];
  x[st::S_nh3] = eq[ab::S_nh3];
  s.acid_base_start = eq;
}

bool follow_temperature(Scenario& s, bool ions) {
  namespace p = model::param;
  namespace st = model::state;
  namespace in = model::influent;
  static_assert(st::S_hva + 5 == st::S_nh3, "the six ion states are in a row");
  const Scenario d = default_scenario();
  bool constants_changed = false;
  for (const p::Index i : {p::T_op, p::T_base, p::pK_w_base, p::pK_a_va_base, p::pK_a_bu_base,
                           p::pK_a_pro_base, p::pK_a_ac_base, p::pK_a_co2_base, p::pK_a_IN_base}) {
    constants_changed = constants_changed || s.parameters[i] != d.parameters[i];
  }
  if (!constants_changed) return false;
  // A temperature no liquid digester has is an error of its own; an
  // equilibrium there would only add nonsense to the message.
  constexpr double kFreezing = 273.15;  // K
  constexpr double kBoiling = 373.15;   // K
  for (const p::Index i : {p::T_op, p::T_base}) {
    if (!(s.parameters[i] >= kFreezing && s.parameters[i] <= kBoiling)) return false;
  }
  bool changed = false;
  const bool default_ions =
      ions &&
      std::equal(s.initial_state.begin() + st::S_hva, s.initial_state.begin() + st::S_nh3 + 1,
                 d.initial_state.begin() + st::S_hva) &&
      s.acid_base_start == d.acid_base_start;
  if (default_ions) {
    set_ion_equilibrium(s);
    changed = true;
  }
  const double celsius = s.parameters[p::T_op] - kFreezing;
  if (s.influent[in::T_D] == d.influent[in::T_D] && s.influent[in::T_D] != celsius &&
      s.parameters[p::T_op] != d.parameters[p::T_op]) {
    s.influent[in::T_D] = celsius;
    changed = true;
  }
  return changed;
}

double start_pH(const Scenario& s) {
  if (s.run.model != Formulation::ode) return model::pH_of(s.acid_base_start[ab::S_H_ion]);
  return model::pH_of(model::hydrogen_ion_from_states(s.initial_state.data(), constants(s).K_w));
}

double equilibrium_pH(const Scenario& s) { return model::pH_of(ion_equilibrium(s)[ab::S_H_ion]); }

std::optional<std::string> start_state_warning(const Scenario& s) {
  const Solved eq = solve(s);
  const double equilibrium = model::pH_of(eq.values[ab::S_H_ion]);
  if (!(std::abs(eq.imbalance) <= kImbalanceTolerance)) {
    return fmt::format(
        "the start state's totals have no acid-base equilibrium the acid-base solver reaches: "
        "their charge balance is still off by {} kmole/m3 at pH {}; look at S_cat, S_an, the "
        "acids and the temperature",
        scientific(eq.imbalance), text::fixed_text(equilibrium, 2));
  }
  const double start = start_pH(s);
  if (std::abs(start - equilibrium) <= kStartPhTolerance) return std::nullopt;
  const std::string where = s.run.model == Formulation::ode
                                ? "the start state's ion states are"
                                : "the acid-base solver's start value S_H_ion is";
  return fmt::format(
      "{} off the charge balance of its totals: pH {} at the start, {} at the acid-base "
      "equilibrium; ion_equilibrium = true in [initial_state] starts from the equilibrium",
      where, text::fixed_text(start, 2), text::fixed_text(equilibrium, 2));
}

}  // namespace adm1::scenarios
