// The plant figures of the default digester at its steady state, each against
// a calculation by hand from the scenario and the effluent, and the one
// balance they must close: the COD the liquid loses leaves as gas.
#include "model/plant_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/report.hpp"
#include "model/layout.hpp"
#include "model/plant_health.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

namespace e = model::effluent;
namespace f = model::figure;
namespace in = model::influent;

const adm1::testing::Settled& settled() {
  static const adm1::testing::Settled s = adm1::testing::settle_default(1500.0);
  return s;
}

TEST(PlantFigures, MatchAHandCalculationAtTheDefaultSteadyState) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  const scenarios::Scenario s = scenarios::default_scenario();
  const auto& y = settled().result.last_effluent;
  const auto& u = settled().result.last_influent;
  ASSERT_EQ(u.size(), in::kCount);
  EXPECT_EQ(std::vector<double>(s.influent.begin(), s.influent.end()), u);
  const model::PlantFigures fig = core::scenario_figures(s, y, u);

  // 170 m3/d through 3400 m3.
  EXPECT_DOUBLE_EQ(fig[f::HRT], 20.0);
  // The default influent's COD: 0.016 of soluble substrates, 1e-8 of hydrogen,
  // 1e-5 of methane, 0.02 of soluble inerts, 32 of composites, carbohydrates,
  // proteins and lipids, 0.06 of biomass, 25 of particulate inerts.
  const double cod_in = 0.016 + 1e-8 + 1e-5 + 0.02 + 32.0 + 0.06 + 25.0;
  EXPECT_NEAR(fig[f::COD_in], cod_in, 1e-12);
  EXPECT_NEAR(fig[f::OLR], 170.0 * cod_in / 3400.0, 1e-12);
  const double cod_out = y[e::S_su] + y[e::S_aa] + y[e::S_fa] + y[e::S_va] + y[e::S_bu] +
                         y[e::S_pro] + y[e::S_ac] + y[e::S_h2] + y[e::S_ch4] + y[e::S_I] +
                         y[e::X_xc] + y[e::X_ch] + y[e::X_pr] + y[e::X_li] + y[e::X_su] +
                         y[e::X_aa] + y[e::X_fa] + y[e::X_c4] + y[e::X_pro] + y[e::X_ac] +
                         y[e::X_h2] + y[e::X_I];
  EXPECT_NEAR(fig[f::COD_removal], 1.0 - cod_out / cod_in, 1e-12);
  EXPECT_NEAR(fig[f::VFA_total], y[e::S_va] + y[e::S_bu] + y[e::S_pro] + y[e::S_ac], 1e-15);
  EXPECT_EQ(fig[f::free_ammonia], y[e::S_nh3]);

  // q_gas_norm is the wet gas at P_atm = 1.013 bar and T_op = 308.15 K; the
  // methane's share of it is p_gas_ch4 / P_gas, and 0 °C shrinks it by
  // 273.15 / 308.15.
  const double share = y[e::p_gas_ch4] / y[e::P_gas];
  EXPECT_NEAR(fig[f::q_ch4_normal], y[e::q_gas_norm] * share * 273.15 / 308.15,
              1e-9 * fig[f::q_ch4_normal]);
  const double dry = y[e::p_gas_h2] + y[e::p_gas_ch4] + y[e::p_gas_co2];
  EXPECT_NEAR(fig[f::q_biogas_dry_normal], y[e::q_gas_norm] * dry / y[e::P_gas] * 273.15 / 308.15,
              1e-9 * fig[f::q_biogas_dry_normal]);
  EXPECT_DOUBLE_EQ(fig[f::methane_fraction], y[e::p_gas_ch4] / dry);

  // Steady: the COD the liquid loses (170 m3/d times the drop) leaves as
  // methane and hydrogen, 64 and 16 kg COD per kmole, a kmole taking
  // R T / P = 0.083145 * 273.15 / 1.013 m3 at normal conditions.
  const double molar_volume = 0.083145 * 273.15 / 1.013;  // m3/kmole
  const double q_h2 = fig[f::q_ch4_normal] * y[e::p_gas_h2] / y[e::p_gas_ch4];
  const double gas_cod = (64.0 * fig[f::q_ch4_normal] + 16.0 * q_h2) / molar_volume;
  EXPECT_NEAR(gas_cod, 170.0 * (cod_in - cod_out), 1e-6 * gas_cod);

  // The healthy digester: every inhibition factor the model applies there,
  // from its own inhibition code, and nothing flagged.
  const model::Parameters p = model::load_parameters(s.parameters.data());
  const model::Inhibition inh = model::inhibition(
      p, {.S_H_ion = y[e::S_H_ion], .S_IN = y[e::S_IN], .S_h2 = y[e::S_h2], .S_nh3 = y[e::S_nh3]});
  EXPECT_EQ(fig[f::I_nh3], 1.0 / (y[e::S_nh3] / p.K_I_nh3 + 1.0));
  EXPECT_EQ(fig[f::I_pH_ac], inh.I_pH_ac);
  EXPECT_EQ(fig[f::I_h2_pro], inh.I_h2_pro);
  EXPECT_TRUE(model::health_flags(fig, y[e::pH], p).empty())
      << core::health_text(model::health_flags(fig, y[e::pH], p));
}

// The laboratory figures an operator titrates and the yield, by hand: acids
// as acetic acid (60.052 g/mol) from each acid's COD per mole, bicarbonate as
// calcium carbonate (100.086 g/mol, two equivalents), ammonium as nitrogen.
TEST(PlantFigures, LaboratoryFiguresMatchAHandCalculation) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  const scenarios::Scenario s = scenarios::default_scenario();
  const auto& y = settled().result.last_effluent;
  const model::PlantFigures fig = core::scenario_figures(s, y, settled().result.last_influent);
  const double fos =
      (y[e::S_va] / 208 + y[e::S_bu] / 160 + y[e::S_pro] / 112 + y[e::S_ac] / 64) * 60.052e3;
  EXPECT_NEAR(fig[f::FOS], fos, 1e-9 * fos);
  EXPECT_NEAR(fig[f::alkalinity], y[e::S_hco3] * 1e3, 1e-12);
  EXPECT_NEAR(fig[f::alkalinity_CaCO3], y[e::S_hco3] * 50.043e3, 1e-9);
  EXPECT_NEAR(fig[f::FOS_TAC], fos / (y[e::S_hco3] * 50.043e3), 1e-12);
  EXPECT_NEAR(fig[f::NH4_N], (y[e::S_IN] - y[e::S_nh3]) * 14.007e3, 1e-6);
  // Methane per kg COD fed: at most the 0.35 m3 a kg of COD gives when all of
  // it becomes methane at normal conditions.
  EXPECT_NEAR(fig[f::specific_methane_yield], fig[f::q_ch4_normal] / (170.0 * fig[f::COD_in]),
              1e-12);
  EXPECT_GT(fig[f::specific_methane_yield], 0.1);
  EXPECT_LT(fig[f::specific_methane_yield], 0.35);
}

// Over a run at the steady state the gas totals grow by the flow times the
// days, and the run's own record carries them.
TEST(PlantFigures, GasTotalsAreTheFlowOverTheRun) {
  ASSERT_TRUE(settled().result.outcome.completed) << settled().result.outcome.failure;
  scenarios::Scenario run = settled().scenario;
  run.run.days = 10.0;
  run.run.every = 0.5;
  const core::SimulationResult r =
      core::simulate_scenario(run, core::constant_influent(run), adm1::testing::plugin_dir());
  ASSERT_TRUE(r.outcome.completed) << r.outcome.failure;
  EXPECT_NEAR(r.last_figures[f::methane_total_normal], 10.0 * r.last_figures[f::q_ch4_normal],
              1e-4 * r.last_figures[f::methane_total_normal]);
  EXPECT_NEAR(r.last_figures[f::biogas_total_normal], 10.0 * r.last_figures[f::q_biogas_dry_normal],
              1e-4 * r.last_figures[f::biogas_total_normal]);
  EXPECT_TRUE(r.health.episodes().empty());
}

// The health line names each condition once, with every figure that raised it.
TEST(PlantFigures, HealthLineGroupsTheFlagsByCondition) {
  EXPECT_EQ(core::health_text({}), "ok");
  using model::Condition;
  const std::vector<model::HealthFlag> flags{
      {Condition::souring, "souring", "pH", "-", 5.187, 6.8, true},
      {Condition::washout, "washout", "HRT", "d", 3.4, 5.882, true},
      {Condition::washout, "washout", "Q_D", "m3/d", 1000, 500, false},
  };
  EXPECT_EQ(core::health_text(flags),
            "souring (pH 5.187 < 6.8); washout (HRT 3.4 < 5.882 d, Q_D 1000 > 500 m3/d)");
}

}  // namespace
}  // namespace adm1
