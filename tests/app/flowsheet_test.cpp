// Digesters in series and in parallel, run as one diagram: what enters the
// plant leaves it or stays in it, and a flowsheet equals the single digester
// or the chain of single runs it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "../formats/temp_dir.hpp"
#include "../support/plugins.hpp"
#include "app/core/flowsheet_diagram.hpp"
#include "app/core/flowsheet_report.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/flowsheet_steady.hpp"
#include "app/core/steady.hpp"
#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/influent_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "balances.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1 {
namespace {

namespace m = model;
using scenarios::Feed;
using scenarios::Flowsheet;
using scenarios::Stage;

Stage stage(const std::string& name, const scenarios::Scenario& base, double V_liq, double V_gas,
            std::vector<Feed> feeds) {
  Stage s{.name = name, .scenario = base, .feeds = std::move(feeds)};
  s.scenario.volumes[m::volume::V_liq] = V_liq;
  s.scenario.volumes[m::volume::V_gas] = V_gas;
  return s;
}

core::FlowsheetResult run(const Flowsheet& f, const core::StageSampleCallback& on_sample = {}) {
  return core::simulate_flowsheet(
      f, core::flowsheet_diagram(f), "",
      core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
      testing::plugin_dir(), on_sample);
}

double relative(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1e-300); }

// What a stage holds: its liquid and its head space.
testing::Elements held(const scenarios::Scenario& s, std::span<const double> states) {
  const m::Parameters p = m::load_parameters(s.parameters.data());
  const testing::Elements liquid = testing::liquid_contents(p, states);
  const double V_liq = s.volumes[m::volume::V_liq];
  const double V_gas = s.volumes[m::volume::V_gas];
  return {V_liq * liquid.cod + V_gas * (states[m::state::S_gas_h2] + states[m::state::S_gas_ch4]),
          V_liq * liquid.nitrogen, 0.0};
}

// Over a dynamic run (two stages of unequal size, away from their start
// state), the influent's COD and nitrogen equal what the last stage's
// liquid carries away, the gas of both stages and what both hold more at
// the end than at the start. The fluxes are integrated by the trapezoidal
// rule over samples close enough for its error to stay below the check.
TEST(Flowsheet, ConservesCodAndNitrogenAlongTheChain) {
  const scenarios::Scenario base = scenarios::default_scenario();
  Flowsheet f{.plant = base, .stages = {}};
  // The head spaces settle within minutes of the start: the samples must be
  // closer still for the trapezoidal rule.
  f.plant.run.days = 2.0;
  f.plant.run.every = 1e-4;
  f.plant.run.rtol = 1e-9;
  f.stages.push_back(stage("primary", base, 900, 100, {{.from = "influent"}}));
  f.stages.push_back(stage("secondary", base, 2500, 200, {{.from = "primary"}}));
  const m::Parameters p = m::load_parameters(base.parameters.data());

  double last_t = 0.0;
  testing::Elements last_flow{};
  testing::Elements balance{};  // in - out - gas, integrated
  testing::Elements start{};
  testing::Elements end{};
  bool first = true;
  const auto on_sample = [&](std::span<const core::StageResult> stages,
                             std::span<const core::Sample> samples,
                             std::span<const double> influent) {
    const double t = samples.front().time;
    const testing::Elements in = testing::influent_flux(p, influent);
    const testing::Elements out = testing::effluent_flux(p, samples[1].effluent);
    const testing::Elements gas_0 = testing::effluent_flux(p, samples[0].effluent);
    const testing::Elements liquid_0 = testing::liquid_contents(p, samples[0].effluent);
    const double Q0 = samples[0].effluent[m::effluent::Q_D];
    // The primary's gas alone: its whole outflow less its liquid.
    const testing::Elements flow{in.cod - out.cod - (gas_0.cod - liquid_0.cod * Q0),
                                 in.nitrogen - out.nitrogen, 0.0};
    testing::Elements now{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const testing::Elements h = held(stages[i].block.scenario, samples[i].states);
      now.cod += h.cod;
      now.nitrogen += h.nitrogen;
    }
    if (first) {
      start = now;
      first = false;
    } else {
      balance.cod += 0.5 * (t - last_t) * (flow.cod + last_flow.cod);
      balance.nitrogen += 0.5 * (t - last_t) * (flow.nitrogen + last_flow.nitrogen);
    }
    end = now;
    last_t = t;
    last_flow = flow;
  };
  const core::FlowsheetResult r = run(f, on_sample);
  ASSERT_TRUE(r.outcome.completed) << r.outcome.failure;
  EXPECT_TRUE(r.outcome.stats.sparse_jacobian);
  const double cod_through = 2.0 * testing::influent_flux(p, base.influent).cod;
  const double n_through = 2.0 * testing::influent_flux(p, base.influent).nitrogen;
  // The stages change what they hold by a good part of the flow through.
  EXPECT_GT(std::abs(end.cod - start.cod), 1e-3 * cod_through);
  EXPECT_NEAR(balance.cod, end.cod - start.cod, 1e-6 * cod_through);
  EXPECT_NEAR(balance.nitrogen, end.nitrogen - start.nitrogen, 1e-6 * n_through);
}

// Two halves side by side, each with half the flow, half the volumes and
// half the gas outlet's conductance, are the whole digester twice over: the
// halves alike to the last bit, and the whole within the tolerance, since
// the integrator's error norm over twice the states rounds differently and
// so its steps part from the single run's.
TEST(Flowsheet, TwoHalvesInParallelAreOneDigester) {
  scenarios::Scenario whole = scenarios::default_scenario();
  whole.run.days = 30;
  whole.run.rtol = 1e-10;
  scenarios::Scenario half = whole;
  half.volumes[m::volume::V_liq] /= 2;
  half.volumes[m::volume::V_gas] /= 2;
  half.parameters[m::param::k_P] /= 2;
  Flowsheet f{.plant = whole, .stages = {}};
  for (const char* name : {"east", "west"}) {
    f.stages.push_back(Stage{.name = name,
                             .scenario = half,
                             .feeds = {{.from = "influent", .share = 0.5}}});
  }
  const core::FlowsheetResult r = run(f);
  ASSERT_TRUE(r.outcome.completed) << r.outcome.failure;
  const core::SimulationResult single = core::simulate_scenario(
      whole, core::constant_influent_source(whole.influent, whole.influent_scale),
      testing::plugin_dir());
  ASSERT_TRUE(single.outcome.completed);
  for (const core::StageResult& s : r.stages) {
    for (std::size_t i = 0; i < single.last_effluent.size(); ++i) {
      const double expected = i == m::effluent::Q_D || i == m::effluent::q_gas_norm
                                  ? single.last_effluent[i] / 2
                                  : single.last_effluent[i];
      EXPECT_LE(relative(s.last_effluent[i], expected), 100 * whole.run.rtol)
          << s.block.label << " " << m::effluent::kSignals[i].name;
      EXPECT_EQ(s.last_effluent[i], r.stages.front().last_effluent[i])
          << s.block.label << " " << m::effluent::kSignals[i].name;
    }
  }
  const core::PlantTotals totals = core::final_totals(r);
  EXPECT_NEAR(totals.HRT, whole.volumes[m::volume::V_liq] / whole.influent[m::influent::Q_D], 1e-12);
}

// A first stage of a liter holds the influent for seconds: the digester
// behind it sees the influent almost as it is.
TEST(Flowsheet, AStageOfNegligibleVolumeChangesNothingDownstream) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.days = 20;
  Flowsheet f{.plant = s, .stages = {}};
  f.stages.push_back(stage("pipe", s, 1e-3, 1e-4, {{.from = "influent"}}));
  f.stages.push_back(stage("digester", s, s.volumes[m::volume::V_liq], s.volumes[m::volume::V_gas],
                           {{.from = "pipe"}}));
  const core::FlowsheetResult r = run(f);
  ASSERT_TRUE(r.outcome.completed) << r.outcome.failure;
  const core::SimulationResult single = core::simulate_scenario(
      s, core::constant_influent_source(s.influent, s.influent_scale), testing::plugin_dir());
  ASSERT_TRUE(single.outcome.completed);
  // The pipe's residence time against the digester's bounds what it can change.
  const double ratio = 1e-3 / s.volumes[m::volume::V_liq];
  for (const m::effluent::Index i :
       {m::effluent::S_ac, m::effluent::S_IC, m::effluent::S_IN, m::effluent::pH,
        m::effluent::X_ac, m::effluent::q_gas_norm, m::effluent::p_gas_ch4}) {
    EXPECT_LE(relative(r.stages[1].last_effluent[i], single.last_effluent[i]), 100 * ratio + 1e-6)
        << m::effluent::kSignals[i].name;
  }
}

// The second stage of a chain is the single run of that digester on the
// first stage's effluent, read back from an influent file.
TEST(Flowsheet, TwoStagesAreTwoRunsOneAfterTheOther) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.days = 10;
  s.run.every = 0.01;
  s.run.rtol = 1e-9;
  Flowsheet f{.plant = s, .stages = {}};
  f.stages.push_back(stage("primary", s, 1200, 120, {{.from = "influent"}}));
  f.stages.push_back(stage("secondary", s, 2200, 180, {{.from = "primary"}}));
  const formats::testing::TempDir dir;
  const auto file = dir / "primary_effluent.csv";
  {
    std::ofstream out(file);
    out << "time";
    for (const auto& signal : m::influent::kSignals) out << ',' << signal.name;
    out << '\n';
    const auto write = [&](std::span<const core::StageResult>,
                           std::span<const core::Sample> samples, std::span<const double>) {
      out << text::number_text(samples.front().time);
      for (std::size_t i = 0; i < m::influent::kCount; ++i) {
        out << ',' << text::number_text(samples[0].effluent[i]);
      }
      out << '\n';
    };
    const core::FlowsheetResult r = run(f, write);
    ASSERT_TRUE(r.outcome.completed) << r.outcome.failure;
    out.close();
    scenarios::Scenario second = f.stages[1].scenario;
    second.run = s.run;
    const core::SimulationResult chained = core::simulate_scenario(
        second,
        core::table_influent_source(formats::read_influent_csv(file), s.influent, s.influent_scale),
        testing::plugin_dir());
    ASSERT_TRUE(chained.outcome.completed) << chained.outcome.failure;
    for (std::size_t i = 0; i < chained.last_effluent.size(); ++i) {
      EXPECT_LE(relative(r.stages[1].last_effluent[i], chained.last_effluent[i]), 1e-5)
          << m::effluent::kSignals[i].name;
    }
  }
}

// The steady state of a chain, solved at once: what enters with the
// influent leaves with the last stage's liquid and every stage's gas, and a
// long run of the chain settles there.
TEST(Flowsheet, SteadyStateOfTheWholeChainBalancesAndIsWhereARunSettles) {
  const scenarios::Scenario base = scenarios::default_scenario();
  Flowsheet f{.plant = base, .stages = {}};
  f.stages.push_back(stage("primary", base, 1200, 120, {{.from = "influent"}}));
  f.stages.push_back(stage("secondary", base, 2200, 180, {{.from = "primary"}}));
  const core::FlowsheetSteadyResult steady =
      core::steady_flowsheet(f, testing::plugin_dir(), core::steady_options(f.plant));
  ASSERT_TRUE(steady.outcome.found) << steady.outcome.failure;
  EXPECT_TRUE(steady.outcome.stable);
  const m::Parameters p = m::load_parameters(base.parameters.data());
  const auto& stages = steady.stages.stages;
  const testing::Elements in = testing::influent_flux(p, base.influent);
  const testing::Elements last = testing::effluent_flux(p, stages[1].last_effluent);
  const testing::Elements first = testing::effluent_flux(p, stages[0].last_effluent);
  const double first_liquid = testing::liquid_contents(p, stages[0].last_effluent).cod *
                              stages[0].last_effluent[m::effluent::Q_D];
  EXPECT_NEAR(last.cod + (first.cod - first_liquid), in.cod, 1e-8 * in.cod);
  EXPECT_NEAR(last.nitrogen, in.nitrogen, 1e-8 * in.nitrogen);

  f.plant.run.days = 600;
  f.plant.run.every = 600;
  const core::FlowsheetResult run = core::simulate_flowsheet(
      f, core::flowsheet_diagram(f), "",
      core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
      testing::plugin_dir());
  ASSERT_TRUE(run.outcome.completed) << run.outcome.failure;
  for (std::size_t k = 0; k < 2; ++k) {
    for (const m::effluent::Index i : {m::effluent::S_ac, m::effluent::pH, m::effluent::X_ac,
                                       m::effluent::q_gas_norm}) {
      EXPECT_LE(relative(run.stages[k].last_effluent[i], stages[k].last_effluent[i]), 1e-5)
          << stages[k].block.label << " " << m::effluent::kSignals[i].name;
    }
  }
}

// A recycle, an unknown feed and too large shares are refused, each with
// the digester and what was wrong.
TEST(Flowsheet, RefusesFlowsheetsThatCannotRun) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[[digesters]]\nname = \"a\"\nfeed = [\"influent\", \"b\"]\n"
       "[[digesters]]\nname = \"b\"\nfeed = \"a\"\n",
       "by its own effluent; a recycle closes an algebraic loop"},
      {"[[digesters]]\nname = \"a\"\nfeed = \"primary\"\n", "feed from 'primary': no such digester"},
      {"[[digesters]]\nname = \"a\"\nfeed = { from = \"influent\", share = 0.7 }\n"
       "[[digesters]]\nname = \"b\"\nfeed = { from = \"influent\", share = 0.5 }\n",
       "shares of 'influent' that add up to 1.2"},
      {"[[digesters]]\nname = \"a\"\nfeed = { from = \"influent\", share = 1.5 }\n",
       "s.toml:3: [[digesters]] 'a': feed share = 1.5: must be a number above 0 and at most 1"},
      {"[[digesters]]\nname = \"a b\"\nfeed = \"influent\"\n", "must be a plain identifier"},
      {"[[digesters]]\nname = \"plant\"\nfeed = \"influent\"\n", "other than 'influent' and 'plant'"},
      {"[[digesters]]\nname = \"a\"\n", "'a': needs a feed"},
      {"[[digesters]]\nname = \"a\"\nfeed = \"influent\"\n[digesters.volumes]\nV_liq = -1\n",
       "(in [[digesters]] 'a')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)formats::parse_flowsheet(c.text, "s.toml", ".", scenarios::default_scenario());
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A stage's own tables override the plant's, which the others keep.
TEST(Flowsheet, EachDigesterKeepsItsOwnSettings) {
  const Flowsheet f = formats::parse_flowsheet(
      "[parameters]\nk_dis = 0.4\n[run]\nmodel = \"dae-ph\"\n"
      "[[digesters]]\nname = \"hot\"\nmodel = \"ode\"\nfeed = \"influent\"\n"
      "[digesters.parameters]\nT_op = 328.15\n"
      "[[digesters]]\nname = \"warm\"\nfeed = { from = \"hot\", share = 0.25 }\n",
      "s.toml", ".", scenarios::default_scenario());
  ASSERT_EQ(f.stages.size(), 2U);
  EXPECT_EQ(f.stages[0].scenario.run.model, scenarios::Model::ode);
  EXPECT_EQ(f.stages[1].scenario.run.model, scenarios::Model::dae_ph);
  EXPECT_EQ(f.stages[0].scenario.parameters[m::param::T_op], 328.15);
  EXPECT_EQ(f.stages[1].scenario.parameters[m::param::T_op],
            scenarios::default_scenario().parameters[m::param::T_op]);
  EXPECT_EQ(f.stages[1].scenario.parameters[m::param::k_dis], 0.4);
  EXPECT_EQ(f.stages[1].feeds.front().share, 0.25);
  EXPECT_DOUBLE_EQ(scenarios::share_leaving(f, "hot"), 0.75);
}

}  // namespace
}  // namespace adm1
