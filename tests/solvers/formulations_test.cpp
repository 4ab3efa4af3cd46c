// The acid-base solver and the fully kinetic digester describe the same
// chemistry: where the digester's ion states sit at the solver's equilibrium,
// its closed-form charge balance must give the solver's S_H_ion, and its
// acid-base rates must vanish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "tests/solvers/solver_fixture.hpp"

namespace adm1::solvers::testing {
namespace {

namespace ab = model::acid_base;
namespace st = model::state;

TEST(Formulations, KineticDigesterAtTheSolversEquilibriumReadsTheSamePh) {
  const scenarios::Scenario s = scenarios::default_scenario();
  const std::vector<double> p = default_parameters();

  // Solve on the effluent of the default start state; two updates, so that
  // the species belong to an iterate that is already the solution.
  const std::vector<double> u = default_effluent();
  const auto solver = make_block(
      "acid_base_solver", {mxArray(std::vector<double>{1e-7, 0, 0, 0, 0, 0, 0}), mxArray(p)}, u);
  solver->update(0.0);
  solver->update(1.0);
  const std::vector<double> y = outputs_of(*solver, 2.0);

  // The same liquor as a kinetic digester whose ion states are the species.
  std::vector<double> x0(s.initial_state.begin(), s.initial_state.end());
  for (std::size_t k = 0; k < model::kAcidBaseSpecies; ++k) x0[st::S_hva + k] = y[ab::S_hva + k];
  const std::vector<double> influent(s.influent.begin(), s.influent.end());
  const auto digester = make_block(
      "digester_ode",
      {mxArray(x0), mxArray(p), mxArray(std::vector<double>(s.volumes.begin(), s.volumes.end()))},
      influent);
  // The net charge is a difference of terms of order 0.1 kmole/m3 that leaves
  // about 1e-6; rounding in it bounds the agreement near 1e-10, relative.
  const std::vector<double> effluent = outputs_of(*digester, 0.0);
  EXPECT_NEAR(effluent[model::effluent::S_H_ion], y[ab::S_H_ion], 1e-9 * y[ab::S_H_ion]);

  // The ion states are at rest: their derivatives are the acid-base rates
  // alone, k_A (ion (K_a + H) - K_a total), two products of order
  // k_A ion (K_a + H) that cancel. Off equilibrium by a relative d, the rate
  // is about d times that scale.
  const model::Parameters pr = model::load_parameters(p.data());
  const model::AcidConstants K = model::acid_constants(pr, model::temperature_factor(pr));
  const double K_a[] = {K.K_a_va, K.K_a_bu, K.K_a_pro, K.K_a_ac, K.K_a_co2, K.K_a_IN};
  digester->derivatives(0.0);
  const std::span<const double> dx = digester->derivatives_view();
  for (std::size_t k = 0; k < model::kAcidBaseSpecies; ++k) {
    const std::size_t i = st::S_hva + k;
    const double scale = p[model::param::k_A_Bva + k] * std::abs(x0[i]) * (K_a[k] + y[ab::S_H_ion]);
    EXPECT_LT(std::abs(dx[i]), 1e-10 * scale) << st::kSignals[i].name << " rate " << dx[i];
  }
}

}  // namespace
}  // namespace adm1::solvers::testing
