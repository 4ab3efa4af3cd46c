// The exact Jacobian of each formulation against central differences of the
// derivatives it differentiates, on states that reach every branch of the
// model: the start, the steady state, negative (clamped) states, a head space
// below atmospheric pressure, a soured digester and near-zero substrates.
#include "model/jacobian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "digesters/digester_dae_ph/digester_dae_ph.hpp"
#include "digesters/digester_dae_ph_h2/digester_dae_ph_h2.hpp"
#include "digesters/digester_ode/digester_ode.hpp"
#include "model/acid_base.hpp"
#include "model/derivatives.hpp"
#include "model/gas_phase.hpp"
#include "tests/model/charge_balance_check.hpp"
#include "tests/model/fixture.hpp"
#include "tests/support/central_differences.hpp"

namespace adm1::model {
namespace {

using digesters::kDigesterDaePh;
using digesters::kDigesterDaePhH2;
using digesters::kDigesterOde;
using testing::default_data;
using testing::default_parameters;

using States = std::vector<double>;
constexpr double kEps = std::numeric_limits<double>::epsilon();

Volumes default_volumes() { return load_volumes(default_data().volumes.data()); }

double water_constant_of(const Parameters& p) { return water_constant(p, temperature_factor(p)); }

double hydrogen_ions_of(const Parameters& p, const States& x) {
  return hydrogen_ion_from_states(clamped_states(x.data()).data(), water_constant_of(p));
}

States steady_states() {
  return testing::read_named_table(
      std::filesystem::path(ADM1_SOURCE_DIR) / "tests" / "model" / "fixtures" / "steady_state.csv",
      state::kSignals);
}

// The states of a case; the DAE digesters see the pH and species that the
// same states give, as converged solvers would hand them.
struct Case {
  std::string name;
  std::function<States()> states;
};

std::vector<Case> cases() {
  const auto start = [] { return default_data().start_state; };
  return {
      {"start", start},
      {"steady", steady_states},
      {"negative_states",
       [] {
         States x = steady_states();
         x[state::S_su] = -1e-3;
         x[state::S_bu] = -2e-3;
         x[state::S_h2] = -1e-9;
         x[state::X_ac] = -0.05;
         x[state::S_hac] = -1e-4;
         x[state::S_nh3] = -1e-5;
         x[state::S_gas_ch4] = -0.01;
         return x;
       }},
      {"head_space_below_atmospheric",
       [] {
         States x = steady_states();
         for (std::size_t i = state::S_gas_h2; i <= state::S_gas_co2; ++i) x[i] *= 0.5;
         return x;
       }},
      {"soured",
       [] {
         // Acids pile up and the anions outweigh the cations: pH below 6.
         States x = steady_states();
         x[state::S_ac] = 4.0;
         x[state::S_hac] = 3.9;
         x[state::S_pro] = 1.0;
         x[state::S_hpro] = 0.99;
         x[state::S_an] += 0.08;
         return x;
       }},
      {"ions_off_their_equilibrium",
       [] {
         // Bicarbonate 2 % short of its totals' equilibrium: the net charge
         // rises to about 3e-3 and the closed-form pH to about 11, where the
         // root is a difference of nearly equal numbers (so differences pin
         // the pH's slopes to about 1e-3 only; the other cases hold them
         // to 1e-5).
         States x = steady_states();
         x[state::S_hco3] *= 0.98;
         return x;
       }},
      {"near_zero_substrates",
       [] {
         States x = steady_states();
         for (std::size_t i = state::S_su; i <= state::S_h2; ++i) x[i] = 1e-7;
         return x;
       }},
  };
}

std::vector<double> inputs_for(const Parameters& p, const States& x) {
  std::vector<double> u = default_data().influent;
  u.resize(kPhH2InputWidth, 0.0);
  u[algebraic::S_H_ion] = hydrogen_ions_of(p, x);
  for (std::size_t i = 0; i < kAcidBaseSpecies; ++i) {
    u[algebraic::S_hva + i] = x[state::S_hva + i];
  }
  u[algebraic::S_h2] = x[state::S_h2];
  return u;
}

double gas_excess(const Parameters& p, const States& x, bool clamped) {
  const StateArray xc = clamped_states(x.data());
  const PartialPressures pp = partial_pressures(p, clamped ? xc.data() : x.data());
  return head_space_pressure(pp, water_vapour_pressure(p)) - p.P_atm;
}

// Steps relative to each state, and under the charge balance small against
// the net charge too.
template <FormulationTerms F>
void check_against_central_differences(const Case& c) {
  SCOPED_TRACE(c.name);
  const Parameters p = default_parameters();
  const Volumes v = default_volumes();
  const States x = c.states();
  const std::vector<double> u = inputs_for(p, x);

  DenseJacobian J;
  jacobian<F>(p, v, x.data(), u.data(), J);
  const JacobianPattern pattern = J.pattern();
  EXPECT_EQ(pattern, jacobian_pattern<F>()) << "the structure must not depend on the state";

  const testing::ChargeBalance charge(p, x);
  const bool gas_clamped = F.head_space == Origin::clamped_state;
  testing::DifferenceCheck check{
      .derivatives = [&](const States& at,
                         States& dx) { derivatives<F>(p, v, at.data(), u.data(), dx.data()); },
      .entry = [&](std::size_t i, std::size_t j) { return J(i, j); },
      .stored = [&](std::size_t i, std::size_t j) { return pattern.contains(i, j); },
      .step =
          [&](const States& at, std::size_t j) {
            if (at[j] == 0.0) return 0.0;  // the clamp's kink
            const double h = kinetic_acid_base(F) ? charge.step(at, j) : 1e-6 * std::abs(at[j]);
            if (j >= state::S_gas_h2 && j <= state::S_gas_co2) {
              States up = at, down = at;
              up[j] += h;
              down[j] -= h;
              // The outlet's kink at atmospheric pressure.
              if (gas_excess(p, up, gas_clamped) * gas_excess(p, down, gas_clamped) <= 0.0) {
                return 0.0;
              }
            }
            return h;
          },
      .name = [](std::size_t i) { return std::string(state::kSignals[i].name); },
  };
  if (kinetic_acid_base(F)) {
    charge.apply(check, [&](std::size_t i) { return J(i, kIonColumn); });
  }
  testing::expect_central_differences(check, x);
}

TEST(Jacobian, OdeDigesterMatchesCentralDifferences) {
  for (const Case& c : cases()) check_against_central_differences<kDigesterOde>(c);
}

TEST(Jacobian, DaePhDigesterMatchesCentralDifferences) {
  for (const Case& c : cases()) check_against_central_differences<kDigesterDaePh>(c);
}

TEST(Jacobian, DaePhH2DigesterMatchesCentralDifferences) {
  for (const Case& c : cases()) check_against_central_differences<kDigesterDaePhH2>(c);
}

// The written-out stoichiometry is reaction_terms of each unit rate, double
// for double, at the default and at generic parameters (whose non-zeros are
// the structure).
TEST(Stoichiometry, ColumnsAreTheReactionTermsOfUnitRates) {
  for (const bool generic : {false, true}) {
    const Parameters p = generic ? generic_parameters() : default_parameters();
    const Stoichiometry n = stoichiometry(p);
    for (std::size_t r = 0; r < kRateCount; ++r) {
      const ReactionTerms t = reaction_terms(p, unit_rate(r));
      for (std::size_t i = 0; i < kReactiveCount; ++i) {
        SCOPED_TRACE("rate " + std::to_string(r) + ", " + std::string(state::kSignals[i].name));
        EXPECT_EQ(n.columns[r][i], t[i]);
        const bool in_structure = ((kStoichiometryStructure[r] >> i) & 1u) != 0;
        if (generic) {
          EXPECT_EQ(t[i] != 0.0, in_structure);
        }
        if (!in_structure) {
          EXPECT_EQ(t[i], 0.0);
        }
      }
    }
  }
}

template <FormulationTerms F>
void expect_compressed_columns() {
  const Parameters p = default_parameters();
  const States x = steady_states();
  const std::vector<double> u = inputs_for(p, x);
  DenseJacobian J;
  jacobian<F>(p, default_volumes(), x.data(), u.data(), J);
  const JacobianPattern pattern = jacobian_pattern<F>();
  const std::size_t nnz = pattern.nnz();
  std::vector<double> pr(nnz);
  std::vector<int> ir(nnz), jc(state::kCount + 1);
  J.write_csc(pr.data(), ir.data(), jc.data());
  EXPECT_EQ(jc[0], 0);
  EXPECT_EQ(static_cast<std::size_t>(jc[state::kCount]), nnz);
  for (std::size_t c = 0; c < state::kCount; ++c) {
    for (int k = jc[c]; k < jc[c + 1]; ++k) {
      const auto row = static_cast<std::size_t>(ir[k]);
      if (k > jc[c]) {
        EXPECT_LT(ir[k - 1], ir[k]) << "rows ascend within a column";
      }
      EXPECT_TRUE(pattern.contains(row, c));
      EXPECT_EQ(pr[k], J(row, c));
    }
    // Everything outside the stored entries is zero.
    for (std::size_t i = 0; i < state::kCount; ++i) {
      if (!pattern.contains(i, c)) {
        EXPECT_EQ(J(i, c), 0.0);
      }
    }
    EXPECT_TRUE(pattern.contains(c, c)) << "the diagonal is always stored";
  }
}

TEST(Jacobian, CompressedColumnsHoldTheStoredEntriesInOrder) {
  expect_compressed_columns<kDigesterOde>();
  expect_compressed_columns<kDigesterDaePh>();
  expect_compressed_columns<kDigesterDaePhH2>();
}

// A matrix is made without its values set, so what it stores must not hang
// on what its memory held: one reused after another state's entries, a copy
// and an assigned matrix all give the fresh matrix's columns, bit for bit.
template <FormulationTerms F>
void expect_the_same_columns_whatever_the_matrix_held() {
  const Parameters p = default_parameters();
  const Volumes v = default_volumes();
  const States x = steady_states();
  const std::vector<double> u = inputs_for(p, x);
  const std::size_t nnz = jacobian_pattern<F>().nnz();
  struct Columns {
    std::vector<double> pr;
    std::vector<int> ir, jc;
    bool operator==(const Columns&) const = default;
  };
  const auto columns = [&](const DenseJacobian& J) {
    Columns c{std::vector<double>(nnz), std::vector<int>(nnz), std::vector<int>(state::kCount + 1)};
    J.write_csc(c.pr.data(), c.ir.data(), c.jc.data());
    return c;
  };
  DenseJacobian fresh;
  jacobian<F>(p, v, x.data(), u.data(), fresh);
  const Columns expected = columns(fresh);

  DenseJacobian reused;
  const States start = default_data().start_state;
  jacobian<F>(p, v, start.data(), inputs_for(p, start).data(), reused);
  jacobian<F>(p, v, x.data(), u.data(), reused);
  EXPECT_EQ(columns(reused), expected);

  const DenseJacobian copy(fresh);
  EXPECT_EQ(columns(copy), expected);
  DenseJacobian assigned;
  jacobian<F>(p, v, start.data(), inputs_for(p, start).data(), assigned);
  assigned = fresh;
  EXPECT_EQ(columns(assigned), expected);
}

TEST(Jacobian, ColumnsDoNotHangOnWhatTheMatrixHeld) {
  expect_the_same_columns_whatever_the_matrix_held<kDigesterOde>();
  expect_the_same_columns_whatever_the_matrix_held<kDigesterDaePh>();
  expect_the_same_columns_whatever_the_matrix_held<kDigesterDaePhH2>();
}

// What no formulation reads stays out of the structure: the spare states,
// the held ion species of the DAE digesters, the held S_h2 of the hydrogen
// digester.
TEST(Jacobian, HeldAndSpareStatesStoreOnlyTheirDiagonal) {
  const auto only_diagonal = [](const JacobianPattern& P, std::size_t i) {
    bool row_empty = true;
    for (std::size_t c = 0; c < state::kCount; ++c) row_empty &= c == i || !P.contains(i, c);
    return row_empty && P.rows[i] == row_bit(i);
  };
  const JacobianPattern ode = jacobian_pattern<kDigesterOde>();
  const JacobianPattern ph = jacobian_pattern<kDigesterDaePh>();
  const JacobianPattern h2 = jacobian_pattern<kDigesterDaePhH2>();
  for (std::size_t i = state::spare_1; i <= state::spare_7; ++i) {
    EXPECT_TRUE(only_diagonal(ode, i) && only_diagonal(ph, i) && only_diagonal(h2, i));
  }
  for (std::size_t i = state::S_hva; i <= state::S_nh3; ++i) {
    EXPECT_TRUE(only_diagonal(ph, i) && only_diagonal(h2, i)) << state::kSignals[i].name;
    EXPECT_FALSE(only_diagonal(ode, i)) << state::kSignals[i].name;
  }
  EXPECT_TRUE(only_diagonal(h2, state::S_h2));
  EXPECT_FALSE(only_diagonal(ph, state::S_h2));
}

// The cases reach the branches they are named after.
TEST(Jacobian, CasesReachTheirBranches) {
  const Parameters p = default_parameters();
  for (const Case& c : cases()) {
    const States x = c.states();
    if (c.name == "soured") {
      EXPECT_LT(pH_of(hydrogen_ions_of(p, x)), 6.0);
    }
    if (c.name == "head_space_below_atmospheric") {
      EXPECT_LT(gas_excess(p, x, true), 0.0);
      EXPECT_LT(gas_excess(p, x, false), 0.0);
    }
    if (c.name == "ions_off_their_equilibrium") {
      EXPECT_GT(pH_of(hydrogen_ions_of(p, x)), 10.0);
    }
    if (c.name == "steady") {
      EXPECT_NEAR(pH_of(hydrogen_ions_of(p, x)), 7.47, 0.05);
    }
  }
}

}  // namespace
}  // namespace adm1::model
