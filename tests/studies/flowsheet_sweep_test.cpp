// A sweep over a flowsheet: factors of one digester by its name
// (`primary.k_m_ac`), quantities of one digester or of the plant, and every
// row the run of that flowsheet itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/core/flowsheet_diagram.hpp"
#include "app/core/flowsheet_report.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/influent_source.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/studies/plan.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/sensitivity.hpp"
#include "app/studies/runner.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "tests/formats/temp_dir.hpp"
#include "tests/support/plugins.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

// Two digesters in series: the secondary is fed by the primary, so a change to the primary also
// reaches the secondary's results. Only the primary sets k_m_ac, and its 7.0 is the value the
// sensitivity test expects to find as its base point.
constexpr const char* kPlant =
    "[run]\ndays = 8\nevery = 1\n"
    "[[digesters]]\nname = \"primary\"\nfeed = \"influent\"\n"
    "[digesters.volumes]\nV_liq = 1200\nV_gas = 120\n"
    "[digesters.parameters]\nk_m_ac = 7.0\n"
    "[[digesters]]\nname = \"secondary\"\nfeed = \"primary\"\n"
    "[digesters.volumes]\nV_liq = 2200\nV_gas = 180\n";

class FlowsheetSweep : public ::testing::Test {
 protected:
  // The stream is a temporary that ends with the statement, which closes the file, so the whole
  // text is written before a test reads it.
  void SetUp() override { std::ofstream(dir_ / "plant.toml") << kPlant; }
  // The scenario line has to come before the body: in TOML a key that follows a table header
  // belongs to that table, and each body opens with one.
  [[nodiscard]] std::string sweep(const std::string& body) const {
    return "scenario = \"" + (dir_ / "plant.toml").string() + "\"\n" + body;
  }
  formats::testing::TempDir dir_;
};

TEST_F(FlowsheetSweep, ARowIsTheRunOfTheFlowsheetWithItsValues) {
  const Plan plan(parse_sweep(sweep("[parameters]\nprimary.k_m_ac = [5.0, 11.0]\n"
                                    "[record]\nend = [\"primary.pH\", \"secondary.S_ac\", "
                                    "\"plant.q_ch4_normal\"]\n"),
                              "s.toml", dir_.path()));
  ASSERT_EQ(plan.runs(), 2U);
  // The column carries the digester's name as well as the section, so the same constant of two
  // digesters would give two distinct columns.
  EXPECT_EQ(plan.study().factors.front().column(), "parameters.primary.k_m_ac");
  const RunContext context = make_context(plan.study().base, adm1::testing::plugin_dir());
  const scenarios::Flowsheet base =
      formats::read_flowsheet_file(dir_ / "plant.toml", scenarios::default_scenario());
  for (std::size_t run = 0; run < 2; ++run) {
    // A fresh copy for each run, so that nothing set for the run before carries over.
    scenarios::Flowsheet f = base;
    f.stages[0].scenario.parameters[model::param::k_m_ac] = run == 0 ? 5.0 : 11.0;
    const core::FlowsheetResult direct = core::simulate_flowsheet(
        f, core::flowsheet_diagram(f), "",
        core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
        adm1::testing::plugin_dir());
    ASSERT_TRUE(direct.outcome.completed);
    // The other digester keeps its own value.
    EXPECT_EQ(plan.flowsheet(run).stages[1].scenario.parameters[model::param::k_m_ac],
              base.stages[1].scenario.parameters[model::param::k_m_ac]);
    // The row holds the run's number, the factor's value, the recorded quantities in the order of
    // the `end` list and the status. Comparing text asks for agreement to every digit number_text
    // writes, with no tolerance, so the sweep has to make the same run as the direct call.
    const std::string expected =
        std::to_string(run) + "," + text::number_text(run == 0 ? 5.0 : 11.0) + "," +
        text::number_text(direct.stages[0].last_effluent[model::effluent::pH]) + "," +
        text::number_text(direct.stages[1].last_effluent[model::effluent::S_ac]) + "," +
        text::number_text(core::final_totals(direct).q_ch4_normal) + ",ok\n";
    EXPECT_EQ(table_row(plan, run, context), expected);
  }
}

// Every run of a study over a flowsheet builds its diagram from the plug-ins
// the study loaded once, as a single digester's runs do.
TEST_F(FlowsheetSweep, EveryRunTakesItsPlugInsFromTheStudysCache) {
  const Plan plan(parse_sweep(sweep("[parameters]\nprimary.k_m_ac = [5.0, 11.0]\n"
                                    "[record]\nend = [\"secondary.S_ac\"]\n"),
                              "s.toml", dir_.path()));
  const RunContext context = make_context(plan.study().base, adm1::testing::plugin_dir());
  // One path for two digesters: the list must match exactly, so a second entry for the secondary,
  // or one added by the second run, would fail the test.
  const std::vector<std::filesystem::path> digester = {
      host::plugin_path(adm1::testing::plugin_dir(), "digester_ode")};
  for (std::size_t run = 0; run < plan.runs(); ++run) {
    SCOPED_TRACE(run);
    // The row has to end in ok first, since a run that failed early could leave the cache as
    // expected without having used it.
    EXPECT_THAT(table_row(plan, run, context), ::testing::EndsWith(",ok\n"));
    EXPECT_EQ(context.plugins->files(), digester);
  }
}

TEST_F(FlowsheetSweep, RefusesNamesNoDigesterHas) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Each body is refused for one reason, and the message is matched in part. The cases cover a
  // quantity with no digester, a misspelt quantity, an unknown digester, a model set for the whole
  // plant, and a condition with no digester, with an unknown one or with an unknown name.
  const std::vector<Case> cases = {
      {"[parameters]\nk_dis = [0.4]\n[record]\nend = [\"pH\"]\n",
       "'pH' is not STAGE.NAME (an effluent name or plant figure of one of the digesters "
       "'primary' 'secondary') nor plant.NAME"},
      {"[parameters]\nk_dis = [0.4]\n[record]\nend = [\"primary.ph\"]\n", "did you mean 'pH'?"},
      {"[parameters]\ntank.k_dis = [0.4]\n[record]\nend = [\"primary.pH\"]\n",
       "[parameters] unknown name 'tank'"},
      {"[run]\nmodel = \"dae-ph\"\n[record]\nend = [\"primary.pH\"]\n",
       "a flowsheet names each one's model"},
      {"[parameters]\nk_dis = [0.4]\n[record]\ndays_unhealthy = [\"souring\"]\n",
       "'souring' is not STAGE.CONDITION (STAGE one of the digesters 'primary' 'secondary') "
       "nor plant.CONDITION (the days on which any of them held it)"},
      {"[parameters]\nk_dis = [0.4]\n[record]\ndays_unhealthy = [\"tank.souring\"]\n",
       "'tank.souring' is not STAGE.CONDITION"},
      {"[parameters]\nk_dis = [0.4]\n[record]\ndays_unhealthy = [\"primary.sour\"]\n",
       "'primary.sour' is not a health condition; give STAGE.CONDITION or plant.CONDITION, the "
       "conditions being souring, alkalinity_loss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      (void)parse_sweep(sweep(c.body), "s.toml", dir_.path());
      // Reached only if the parser took the body. It does not end the test, so the remaining cases
      // are still tried; an exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A digester's days of a condition are those its run's episodes add up to;
// the plant's, the days on which any digester held it. A feed rich enough
// sours the primary digester, and the secondary takes its acids up.
TEST_F(FlowsheetSweep, DaysUnhealthyAreTheRunsOwnByDigesterAndForThePlant) {
  // The factor multiplies one component of the plant's influent, not a constant of a digester: run
  // 0 keeps the feed as it is and run 1 has eight times the X_ch.
  const Plan plan(parse_sweep(sweep("[influent]\nscale = { X_ch = [1.0, 8.0] }\n"
                                    "[record]\ndays_unhealthy = [\"primary.souring\", "
                                    "\"secondary.souring\", \"plant.souring\", "
                                    "\"primary.low_methane_content\", "
                                    "\"plant.low_methane_content\"]\n"),
                              "s.toml", dir_.path()));
  EXPECT_EQ(plan.study().record.front().column(), "days_unhealthy.primary.souring");
  EXPECT_EQ(plan.study().record[2].column(), "days_unhealthy.plant.souring");
  const RunContext context = make_context(plan.study().base, adm1::testing::plugin_dir());
  const scenarios::Flowsheet base =
      formats::read_flowsheet_file(dir_ / "plant.toml", scenarios::default_scenario());
  for (std::size_t run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    scenarios::Flowsheet f = base;
    // The scale has to be set before the call below, which builds the influent source from this
    // copy's values.
    f.plant.influent_scale[model::influent::X_ch] = run == 0 ? 1.0 : 8.0;
    const core::FlowsheetResult direct = core::simulate_flowsheet(
        f, core::flowsheet_diagram(f), "",
        core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
        adm1::testing::plugin_dir());
    ASSERT_TRUE(direct.outcome.completed);
    using model::Condition;
    const double primary = direct.stages[0].health.days(Condition::souring);
    const double secondary = direct.stages[1].health.days(Condition::souring);
    // Pins both sides: no souring at the plain feed and some at the rich one, so the comparison of
    // rows is not between zeros alone.
    EXPECT_EQ(primary > 0.0, run == 1);
    EXPECT_EQ(secondary, 0.0);
    // With no sour days in the secondary, the days on which any digester was sour are exactly the
    // primary's. A sum over the digesters would give the same here, so this line does not tell the
    // two apart.
    EXPECT_EQ(direct.plant_health.days(Condition::souring), primary);
    const std::string expected =
        std::to_string(run) + "," + text::number_text(run == 0 ? 1.0 : 8.0) + "," +
        text::number_text(primary) + "," + text::number_text(secondary) + "," +
        text::number_text(direct.plant_health.days(Condition::souring)) + "," +
        text::number_text(direct.stages[0].health.days(Condition::low_methane_content)) + "," +
        text::number_text(direct.plant_health.days(Condition::low_methane_content)) + ",ok\n";
    EXPECT_EQ(table_row(plan, run, context), expected);
  }
}

// The sensitivity to one digester's constant is the central difference of
// the flowsheet's own runs with that constant up and down.
TEST_F(FlowsheetSweep, ASensitivityToOneDigestersConstantIsThatOfItsRuns) {
  // The study is put together in code rather than parsed from a sweep, with the plant and its
  // digesters handed over separately.
  const scenarios::Flowsheet base =
      formats::read_flowsheet_file(dir_ / "plant.toml", scenarios::default_scenario());
  SensitivityStudy study;
  study.base = base.plant;
  study.stages = base.stages;
  study.parameters.push_back({"parameters", "k_m_ac", "1/d", "primary"});
  // The name is looked up among the study's digesters, so they must be set before this line. The
  // result is dereferenced unchecked, which needs a name that exists.
  study.outputs.push_back(*stage_quantity_by_name("secondary.S_ac", study.stages));
  const RunContext context = make_context(study.base, adm1::testing::plugin_dir());
  const Sensitivities s = local_sensitivities(study, context, 2);
  EXPECT_EQ(study.parameters.front().label(), "primary.k_m_ac");
  EXPECT_EQ(s.parameter_values.front(), 7.0);
  // Runs the plant with the primary's constant changed and returns the secondary's acetate, so the
  // sensitivity checked is one that passes from one digester to the next.
  const auto S_ac = [&](double k_m_ac) {
    scenarios::Flowsheet f = base;
    f.stages[0].scenario.parameters[model::param::k_m_ac] = k_m_ac;
    const core::FlowsheetResult r = core::simulate_flowsheet(
        f, core::flowsheet_diagram(f), "",
        core::constant_influent_source(f.plant.influent, f.plant.influent_scale),
        adm1::testing::plugin_dir());
    return r.stages[1].last_effluent[model::effluent::S_ac];
  };
  const double h = study.step;
  const double y = S_ac(7.0);
  // The output at the base point comes from a run with the constant unchanged, and the formula
  // below divides by it, so it must not be zero.
  EXPECT_EQ(s.values[0][0], y);
  // The step is taken in the logarithm of the constant and the difference divided by the output,
  // which gives the relative change of the output per relative change of the constant. An output
  // proportional to the constant would give nearly 1: with h at 0.01, (exp(0.01) - exp(-0.01)) /
  // 0.02 is about 1.00002. The comparison is exact, so both perturbed values and the order of the
  // arithmetic have to match those of local_sensitivities.
  EXPECT_EQ(s.s[0][0][0], (S_ac(7.0 * std::exp(h)) - S_ac(7.0 * std::exp(-h))) / (2 * h * y));
}

}  // namespace
}  // namespace adm1::studies
