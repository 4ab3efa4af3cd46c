// The three formulations under a changing influent: the DAE digesters see
// their algebraic variables one update late, and the host's default maximum
// step has to keep that lag small. Each case steps the influent mid-run and
// compares the DAE trajectories with the fully kinetic digester's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/core/formulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

using scenarios::Formulation;

namespace e = model::effluent;
namespace in = model::influent;

constexpr double kStepDay = 10.0;
constexpr double kDays = 30.0;

struct InfluentStep {
  std::string name;
  std::function<void(std::array<double, in::kCount>&)> change;
};

// The scenario's influent, changed by `step` from kStepDay on. The step time
// is a breakpoint, so the integrator lands on it instead of stepping over it.
host::Source stepped_influent(const scenarios::Scenario& s, const InfluentStep& step) {
  std::array<double, in::kCount> after = s.influent;
  step.change(after);
  return host::Source{
      .label = std::string(core::kInfluentLabel),
      .width = in::kCount,
      .values =
          [before = s.influent, after](double t, std::span<double> out) {
            const auto& u = t < kStepDay ? before : after;
            std::copy(u.begin(), u.end(), out.begin());
          },
      .breakpoints = {kStepDay},
  };
}

// Largest deviation of signal i over the run, relative to the reference's
// largest magnitude of that signal.
double worst_relative_deviation(const adm1::testing::Trajectory& reference,
                                const adm1::testing::Trajectory& other, std::size_t i) {
  double scale = 0.0;
  double worst = 0.0;
  for (std::size_t k = 0; k < reference.samples.size(); ++k) {
    scale = std::max(scale, std::abs(reference.samples[k][i]));
    worst = std::max(worst, std::abs(other.samples[k][i] - reference.samples[k][i]));
  }
  return worst / scale;
}

struct Closeness {
  e::Index signal;
  double bound;  // relative to the signal's largest magnitude over the run
};

// The signals a modeller reads, and how close the DAE formulations keep them
// with the default tolerances and maximum step, with room above the largest
// deviation over both steps.
constexpr std::array<Closeness, 11> kCloseness{{
    {e::pH, 1e-4},
    {e::S_H_ion, 2e-3},
    {e::q_gas_norm, 1e-3},
    {e::p_gas_ch4, 5e-4},
    {e::p_gas_h2, 1.5e-3},
    {e::S_h2, 1e-3},
    {e::S_ac, 1e-3},
    {e::S_pro, 2e-4},
    {e::S_IC, 1e-4},
    {e::S_IN, 5e-5},
    {e::S_nh3, 1e-3},
}};

class DynamicInfluent : public ::testing::TestWithParam<InfluentStep> {};

TEST_P(DynamicInfluent, KeepsTheDaeFormulationsCloseToTheOdeDigester) {
  // From a settled digester, at the default tolerances and maximum steps: the
  // closeness a user gets.
  static const adm1::testing::Settled settled = adm1::testing::settle_default(1500.0);
  ASSERT_TRUE(settled.result.outcome.completed) << settled.result.outcome.failure;
  const auto run = [](Formulation m) {
    scenarios::Scenario s = settled.scenario;
    s.run.model = m;
    s.run.days = kDays;
    s.run.every = 0.25;
    return adm1::testing::run_trajectory(s, stepped_influent(s, GetParam()));
  };
  const auto reference = run(Formulation::ode);
  ASSERT_TRUE(reference.result.outcome.completed) << reference.result.outcome.failure;
  for (const Formulation m : {Formulation::dae_ph, Formulation::dae_ph_h2}) {
    const auto tr = run(m);
    ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
    ASSERT_EQ(tr.times, reference.times);
    for (const Closeness& c : kCloseness) {
      const double deviation = worst_relative_deviation(reference, tr, c.signal);
      EXPECT_LT(deviation, c.bound)
          << core::formulation(m).name << ", " << e::kSignals[c.signal].name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DynamicInfluent,
    ::testing::Values(InfluentStep{"flow_up_by_40_percent", [](auto& u) { u[in::Q_D] *= 1.4; }},
                      InfluentStep{"particulate_load_up_by_half",
                                   [](auto& u) {
                                     u[in::X_ch] *= 1.5;
                                     u[in::X_pr] *= 1.5;
                                     u[in::X_li] *= 1.5;
                                   }}),
    [](const ::testing::TestParamInfo<InfluentStep>& step) { return step.param.name; });

}  // namespace
}  // namespace adm1
