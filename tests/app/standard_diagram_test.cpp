// The standard diagrams wire the influent and the solver outputs into the
// digester's input elements by name, and refuse block parameters the blocks
// cannot run with.
#include "app/core/standard_diagram.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/formulation.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/scenario_file.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/app/trajectory.hpp"

namespace adm1 {
namespace {

using scenarios::Formulation;
using ::testing::HasSubstr;

namespace e = model::effluent;

// Runs the standard diagrams for one day and compares the first effluent sample with the
// scenario's start values, then provokes two construction errors and pins the lookups that depend
// on the formulation. The wiring test gets its scenarios from short_run, while the error tests
// call add_block and build_standard_diagram directly and never start a run. The formulation tests
// need no diagram: they check names, maximum step and relative tolerance on plain settings.
scenarios::Scenario short_run(Formulation m) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.model = m;
  s.run.days = 1.0;
  s.run.every = 1.0;
  return s;
}

// At the first step the solvers still show their start values, so the
// digester's effluent must carry exactly those where the wires put them.
TEST(StandardDiagram, WiresTheSolverStartValuesIntoTheDigester) {
  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    SCOPED_TRACE(std::string(core::formulation(m).name));
    const scenarios::Scenario s = short_run(m);
    const auto tr = adm1::testing::run_trajectory(s);
    ASSERT_TRUE(tr.result.outcome.completed) << tr.result.outcome.failure;
    // One day sampled once a day gives samples at t = 0 and t = 1, and the checks below use the
    // first.
    ASSERT_EQ(tr.times.size(), 2U);
    const auto& y0 = tr.samples.front();
    ASSERT_EQ(y0.size(), core::formulation(m).effluent_width);
    EXPECT_EQ(tr.result.names.size(), y0.size());
    EXPECT_EQ(y0[e::Q_D], s.influent[model::influent::Q_D]);
    // Exact equality is intended: a start value is passed along the wire unchanged, so no rounding
    // can enter.
    EXPECT_EQ(y0[e::S_H_ion], s.acid_base_start[model::acid_base::S_H_ion]);
    // The checks build up by formulation: ode stops after S_H_ion, dae_ph adds the ion values from
    // the acid-base start, and dae_ph_h2 adds hydrogen.
    if (m == Formulation::ode) continue;
    EXPECT_EQ(y0[e::S_hco3], s.acid_base_start[model::acid_base::S_hco3]);
    EXPECT_EQ(y0[e::S_nh3], s.acid_base_start[model::acid_base::S_nh3]);
    if (m != Formulation::dae_ph_h2) continue;
    EXPECT_EQ(y0[e::S_h2], s.hydrogen_start[model::hydrogen::S_h2]);
    // S_h2 and S_h2_in have different sources, the solver's start value and the influent, so
    // swapped wires would show here as long as the two values differ.
    EXPECT_EQ(y0[e::S_h2_in], s.influent[model::influent::S_h2]);
  }
}

TEST(StandardDiagram, RefusesAShortParameterVectorBeforeTheFirstCallback) {
  const scenarios::Scenario s = scenarios::default_scenario();
  std::vector<mxArray> params;
  params.emplace_back(std::vector<double>(s.initial_state.begin(), s.initial_state.end()));
  // Dropping the last parameter leaves 99 of 100, the two numbers the message must contain. The
  // start state and volumes keep their full length, so only this vector is at fault.
  params.emplace_back(std::vector<double>(s.parameters.begin(), s.parameters.end() - 1));
  params.emplace_back(std::vector<double>(s.volumes.begin(), s.volumes.end()));
  host::Diagram diagram;
  const auto plugin =
      std::make_shared<const host::Plugin>(adm1::testing::plugin_dir(), "digester_ode");
  // The call sits in a lambda because the matcher has to invoke it to catch the exception. It
  // moves params away, so it can run only once.
  EXPECT_THAT([&] { diagram.add_block("digester", plugin, std::move(params)); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  ::testing::AllOf(HasSubstr("digester_ode"), HasSubstr("parameter vector"),
                                   HasSubstr("99"), HasSubstr("100"))));
}

TEST(StandardDiagram, NamesAMissingPlugin) {
  const scenarios::Scenario s = scenarios::default_scenario();
  // The process id keeps test processes running at the same time from sharing, and removing, one
  // directory.
  const auto empty =
      std::filesystem::temp_directory_path() / ("adm1-no-plugins-" + std::to_string(::getpid()));
  // The directory exists but is empty, so what fails is finding the plugin and not opening the
  // path.
  std::filesystem::create_directories(empty);
  host::Diagram diagram;
  EXPECT_THAT(
      [&] {
        core::build_standard_diagram(diagram, s, Formulation::dae_ph, core::constant_influent(s), empty);
      },
      ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("digester_dae_ph")));
  std::filesystem::remove(empty);
}

// The command line and scenario files name the formulations alike.
TEST(Formulation, NamesAgreeWithScenarioFiles) {
  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    const std::string_view name = core::formulation(m).name;
    EXPECT_EQ(scenarios::model_from_name(name), m);
    EXPECT_EQ(scenarios::model_name(m), name);
  }
  // A shortened name must not match, even though two formulations begin with it.
  EXPECT_EQ(scenarios::model_from_name("dae"), std::nullopt);
  EXPECT_EQ(core::model_choices(), "ode|dae-ph|dae-ph-h2");
}

TEST(Formulation, DefaultMaximumStepBoundsOnlyTheDaeFormulations) {
  scenarios::RunSettings run;
  run.model = Formulation::ode;
  EXPECT_EQ(core::effective_max_step(run), 0.0);
  run.model = Formulation::dae_ph;
  EXPECT_GT(core::effective_max_step(run), 0.0);
  // The model is still dae_ph here, so a step given by the user replaces that formulation's
  // default.
  run.max_step = 0.5;
  EXPECT_EQ(core::effective_max_step(run), 0.5);
}

// Each formulation's default is the loosest that its work-precision table
// (bench/work_precision.py) supports; a given tolerance overrides either.
TEST(Formulation, DefaultRelativeTolerancePerFormulation) {
  scenarios::RunSettings run;
  // Zero stands for a tolerance that was not given, which lets effective_rtol choose by
  // formulation.
  EXPECT_EQ(run.rtol, 0.0);
  run.model = Formulation::ode;
  EXPECT_EQ(core::effective_rtol(run), 1e-5);
  for (const Formulation m : {Formulation::dae_ph, Formulation::dae_ph_h2}) {
    run.model = m;
    EXPECT_EQ(core::effective_rtol(run), 1e-6);
  }
  // The loop leaves the model at dae_ph_h2, whose default of 1e-6 gives way to the 1e-7 set here.
  run.rtol = 1e-7;
  EXPECT_EQ(core::effective_rtol(run), 1e-7);
}

}  // namespace
}  // namespace adm1
