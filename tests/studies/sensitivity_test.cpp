// Local sensitivities, from the integrator and by central differences: the
// differences converge with the step, the two agree, and their signs and
// sizes are those the digester's steady state implies.
#include "app/studies/sensitivity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "model/names.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

SensitivityStudy steady_study() {
  SensitivityStudy study;
  study.base = scenarios::default_scenario();
  study.base.run.rtol = 1e-10;
  for (const char* p : {"k_dis", "k_m_ac", "K_S_ac", "Y_ac"}) {
    const auto index = model::find_signal(model::param::kSignals, p);
    study.parameters.push_back(
        {"parameters", p, std::string(model::param::kSignals[*index].unit), ""});
  }
  for (const char* o : {"pH", "q_gas_norm", "S_ac", "methane_fraction"}) {
    study.outputs.push_back(*quantity_by_name(o, study.base.run.model));
  }
  return study;
}

TEST(Sensitivity, CentralDifferencesConvergeAsTheStepShrinks) {
  SensitivityStudy study = steady_study();
  study.method = SensitivityMethod::differences;
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  study.step = 2e-3;
  const Sensitivities coarse = local_sensitivities(study, context, 4);
  study.step = 1e-3;
  const Sensitivities fine = local_sensitivities(study, context, 4);
  ASSERT_EQ(fine.times, std::vector<double>{200.0});
  std::size_t compared = 0;
  for (std::size_t o = 0; o < study.outputs.size(); ++o) {
    for (std::size_t k = 0; k < study.parameters.size(); ++k) {
      SCOPED_TRACE(study.outputs[o].name + " / " + study.parameters[k].name);
      const double s = fine.s[0][o][k];
      // Below that the integrator's own error, not the step, sets the digits.
      if (std::abs(s) < 5e-3) continue;
      EXPECT_NEAR(coarse.s[0][o][k], s, 1e-4 * std::abs(s));
      ++compared;
    }
  }
  EXPECT_GE(compared, 6U);
}

// Along a run that starts away from its steady state, where the responses
// grow from zero, and under the example year's daily influent, whose every
// row restarts the integrator, the integrator's sensitivities and the
// differences of whole runs are the same numbers; far below the largest a
// sensitivity is the integrators' errors, not the method's.
void forward_against_differences(bool dynamic);

TEST(Sensitivity, ForwardSensitivitiesAgreeWithCentralDifferences) {
  for (const bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "daily influent" : "a step in the flow");
    forward_against_differences(dynamic);
  }
}

void forward_against_differences(bool dynamic) {
  SensitivityStudy study = steady_study();
  study.parameters.push_back({"volumes", "V_liq", "m3", ""});
  study.parameters.push_back({"parameters", "k_hyd_li", "1/d", ""});
  study.base.run.days = 20.0;
  study.base.run.every = 4.0;
  study.base.influent[model::influent::Q_D] *= 1.5;
  if (dynamic) {
    study.base.influent_file =
        std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios/examples/year_influent.csv";
  }
  study.along = true;
  study.method = SensitivityMethod::forward;
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  const Sensitivities forward = local_sensitivities(study, context, 4);
  study.method = SensitivityMethod::differences;
  const Sensitivities differences = local_sensitivities(study, context, 4);
  ASSERT_EQ(forward.times, differences.times);
  std::size_t compared = 0;
  for (std::size_t t = 1; t < forward.times.size(); ++t) {
    for (std::size_t o = 0; o < study.outputs.size(); ++o) {
      for (std::size_t k = 0; k < study.parameters.size(); ++k) {
        SCOPED_TRACE(study.outputs[o].name + " / " + study.parameters[k].label() + " at " +
                     std::to_string(forward.times[t]));
        const double d = differences.s[t][o][k];
        EXPECT_NEAR(forward.s[t][o][k], d, 1e-4 * std::abs(d) + 2e-6);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 5U * 4U * 6U);
}

// The gas totals since the start are the trapezoid of their flows over the
// samples, so their sensitivities are the trapezoid of the flows': along the
// run they agree with the differences of whole runs' totals, not the 0 that
// one sample's figures alone would give. (At the start a total is 0, whose
// normalised sensitivity is undefined.)
TEST(Sensitivity, TheGasTotalsSensitivitiesAreTheirFlowsOverTheRun) {
  SensitivityStudy study = steady_study();
  study.outputs.clear();
  for (const char* o : {"methane_total_normal", "biogas_total_normal"}) {
    study.outputs.push_back(*quantity_by_name(o, study.base.run.model));
  }
  study.base.run.days = 20.0;
  study.base.run.every = 4.0;
  study.base.influent[model::influent::Q_D] *= 1.5;
  study.along = true;
  study.method = SensitivityMethod::forward;
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  const Sensitivities forward = local_sensitivities(study, context, 4);
  study.method = SensitivityMethod::differences;
  const Sensitivities differences = local_sensitivities(study, context, 4);
  ASSERT_EQ(forward.times, differences.times);
  ASSERT_GT(forward.times.size(), 2U);
  for (std::size_t o = 0; o < study.outputs.size(); ++o) {
    for (std::size_t k = 0; k < study.parameters.size(); ++k) {
      EXPECT_TRUE(std::isnan(forward.s[0][o][k]));
      double largest = 0.0;
      for (std::size_t t = 1; t < forward.times.size(); ++t) {
        SCOPED_TRACE(study.outputs[o].name + " / " + study.parameters[k].label() + " at " +
                     std::to_string(forward.times[t]));
        const double d = differences.s[t][o][k];
        EXPECT_NEAR(forward.s[t][o][k], d, 1e-4 * std::abs(d) + 2e-6);
        largest = std::max(largest, std::abs(forward.s[t][o][k]));
      }
      EXPECT_GT(largest, 1e-3) << study.outputs[o].name << " / " << study.parameters[k].label();
    }
  }
}

// What the integrator cannot follow is refused with its reason: a number
// that no block reads as a parameter, formulations whose solver blocks hold
// their states between steps, flowsheets, and fractions that move with their
// complement.
TEST(Sensitivity, ForwardRefusesWhatTheIntegratorCannotFollow) {
  SensitivityStudy study = steady_study();
  study.base.run.days = 1.0;
  study.method = SensitivityMethod::forward;
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  const auto refusal = [&](const SensitivityStudy& s) {
    try {
      (void)local_sensitivities(s, context, 2);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  SensitivityStudy start_value = study;
  start_value.parameters.push_back({"initial_state", "S_ac", "kg COD/m3", ""});
  EXPECT_THAT(refusal(start_value), HasSubstr("initial_state.S_ac is no block parameter"));
  SensitivityStudy dae = study;
  dae.base.run.model = scenarios::Formulation::dae_ph;
  EXPECT_THAT(refusal(dae), HasSubstr("dae-ph hold their states between"));
  SensitivityStudy flowsheet = study;
  flowsheet.stages.push_back(
      scenarios::Stage{.name = "primary", .scenario = study.base, .feeds = {}});
  EXPECT_THAT(refusal(flowsheet), HasSubstr("a flowsheet's take --method differences"));
  SensitivityStudy fraction = study;
  fraction.parameters.push_back({"parameters", "f_ch_xc", "-", ""});
  EXPECT_THAT(refusal(fraction), HasSubstr("f_ch_xc moves with its complement"));
}

TEST(Sensitivity, SignsAndSizesFollowTheSteadyState) {
  const SensitivityStudy study = steady_study();
  const Sensitivities r =
      local_sensitivities(study, make_context(study.base, adm1::testing::plugin_dir()), 4);
  const auto s = [&](std::size_t output, std::size_t parameter) {
    return r.s[0][output][parameter];
  };
  enum { pH, gas, acetate, methane };
  enum { k_dis, k_m_ac, K_S_ac, Y_ac };
  // Acetate in a chemostat at steady state is K_S D / (k_m Y - D) to first
  // order: proportional to K_S_ac, falling faster than 1/k_m_ac and 1/Y_ac.
  EXPECT_NEAR(s(acetate, K_S_ac), 1.0, 0.1);
  EXPECT_LT(s(acetate, k_m_ac), -1.0);
  EXPECT_LT(s(acetate, Y_ac), -1.0);
  // Faster disintegration leaves less of the feed undigested: more gas.
  EXPECT_GT(s(gas, k_dis), 0.0);
  // A larger acetogen yield turns COD into biomass instead of methane.
  EXPECT_LT(s(gas, Y_ac), 0.0);
  // Less acetate left over is less acid: the pH rises with k_m_ac.
  EXPECT_GT(s(pH, k_m_ac), 0.0);
  // Near the steady state every response is small beside the acetate's.
  for (const std::size_t o : {pH, gas, methane}) {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_LT(std::abs(s(o, k)), 0.1);
  }
}

TEST(Sensitivity, AlongTheRunAtEveryOutputSample) {
  SensitivityStudy study = steady_study();
  study.base.run.days = 5.0;
  study.along = true;
  const Sensitivities r =
      local_sensitivities(study, make_context(study.base, adm1::testing::plugin_dir()), 4);
  ASSERT_EQ(r.times.size(), 6U);
  EXPECT_EQ(r.times.front(), 0.0);
  EXPECT_EQ(r.times.back(), 5.0);
  // At t = 0 the effluent is the start state's: no kinetic constant has acted yet.
  EXPECT_EQ(r.s[0][2][1], 0.0);
  EXPECT_NE(r.s[5][2][1], 0.0);
  const std::string table = sensitivity_table(study, r);
  EXPECT_THAT(table, ::testing::StartsWith("time,output,output_unit,parameter,parameter_unit,"
                                           "output_value,parameter_value,sensitivity\n"));
  EXPECT_THAT(table, HasSubstr("\n5,S_ac,kg COD/m3,K_S_ac,kg COD/m3,"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 6 * 4 * 4);
}

TEST(Sensitivity, RefusesWhatHasNoRelativeStepAndNamesAFailedRun) {
  SensitivityStudy study = steady_study();
  study.method = SensitivityMethod::differences;
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  study.base.run.days = 1.0;
  for (const double step : {0.0, -1e-3, 1e-300, 0.6}) {
    study.step = step;
    EXPECT_THROW((void)local_sensitivities(study, context, 2), std::invalid_argument);
  }
  study.step = 1e-3;
  study.parameters.push_back({"parameters", "K_I_nh3", "", ""});
  study.base.parameters[model::param::K_I_nh3] = 0.0;
  try {
    (void)local_sensitivities(study, context, 2);
    ADD_FAILURE() << "accepted a zero parameter";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr("K_I_nh3 = 0"));
  }
  study.parameters.pop_back();
  study.base = scenarios::default_scenario();
  study.base.run.days = 1.0;
  try {
    (void)local_sensitivities(study, make_context(study.base, "/nonexistent/adm1-plugins"), 2);
    ADD_FAILURE() << "no run can load its blocks";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("the base run failed at t = 0 d: "));
  }
}

// A fraction moves with its complement: the set still sums to 1, so the
// perturbed disintegration creates no COD; the change is the fraction's own.
// A perturbation that breaks a balance is named, one that does not is not.
TEST(Sensitivity, AFractionTakesItsComplementAndBrokenBalancesAreNamed) {
  namespace p = model::param;
  const scenarios::Scenario base = scenarios::default_scenario();
  const ScenarioNumber f_ch{"parameters", "f_ch_xc", "-", ""};
  const scenarios::Scenario up = perturbed(base, f_ch, std::exp(1e-3));
  EXPECT_DOUBLE_EQ(up.parameters[p::f_ch_xc], base.parameters[p::f_ch_xc] * std::exp(1e-3));
  double sum = 0.0;
  for (const p::Index i : {p::f_sI_xc, p::f_xI_xc, p::f_ch_xc, p::f_pr_xc, p::f_li_xc}) {
    sum += up.parameters[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_NEAR(up.parameters[p::f_pr_xc] / up.parameters[p::f_li_xc],
              base.parameters[p::f_pr_xc] / base.parameters[p::f_li_xc], 1e-15);
  // Any other number moves alone.
  const scenarios::Scenario k = perturbed(base, {"parameters", "k_dis", "1/d", ""}, 2.0);
  EXPECT_EQ(k.parameters[p::k_dis], 2.0 * base.parameters[p::k_dis]);
  EXPECT_EQ(k.parameters[p::f_ch_xc], base.parameters[p::f_ch_xc]);

  SensitivityStudy study;
  study.base = base;
  study.parameters = {f_ch,
                      {"parameters", "N_xc", "kmole nitrogen/kg COD", ""},
                      {"parameters", "k_dis", "1/d", ""}};
  std::string notes;
  for (const std::string& note : perturbation_notes(study)) notes += note + "\n";
  EXPECT_THAT(notes, HasSubstr("f_ch_xc is perturbed with its complement: f_sI_xc, f_xI_xc, "
                               "f_pr_xc, f_li_xc are scaled"));
  EXPECT_THAT(notes, HasSubstr("perturbing N_xc breaks the nitrogen balance of disintegration"));
  EXPECT_THAT(notes, ::testing::Not(HasSubstr("k_dis")));
}

}  // namespace
}  // namespace adm1::studies

namespace adm1::studies {
namespace {

// The engine refuses, before any callback, what a request cannot mean: an
// element that is not there, and blocks that hold discrete states.
TEST(Sensitivity, TheEngineRefusesARequestItCannotFollow) {
  const auto refusal = [](scenarios::Scenario s, host::ParameterElement e) {
    s.run.days = 1.0;
    host::SensitivityRequest request;
    request.parameters.push_back({.name = "p", .elements = {std::move(e)}});
    try {
      (void)core::simulate_scenario(s, core::constant_influent_source(s.influent, s.influent_scale),
                                    adm1::testing::plugin_dir(), {}, {}, {}, &request);
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  const scenarios::Scenario ode = scenarios::default_scenario();
  EXPECT_THAT(refusal(ode, {"digestor", 1, 0}), HasSubstr("names block digestor, which the"));
  EXPECT_THAT(refusal(ode, {"digester", 7, 0}), HasSubstr("names parameter 7 of block digester"));
  EXPECT_THAT(refusal(ode, {"digester", 1, 100}),
              HasSubstr("names element 100 of parameter 1 of block digester, which has 100"));
  scenarios::Scenario dae = ode;
  dae.run.model = scenarios::Formulation::dae_ph;
  EXPECT_THAT(refusal(dae, {"digester", 1, 0}),
              HasSubstr("block acid_base_solver (acid_base_solver) holds discrete states"));
}

}  // namespace
}  // namespace adm1::studies
