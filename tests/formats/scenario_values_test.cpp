/*
 * Checks access to scenario values by table and name against the file reader, so that both reach
 * the same numbers and refuse bad input in the same words. set_value_by_name rejects unknown names
 * and non-finite numbers at once, whereas limits such as a positive volume are left to
 * scenario_fault, which looks at the whole scenario. A caller that sets values one by one
 * therefore has to ask scenario_fault afterwards. The tests start from default_scenario() wherever
 * the values matter and compare results or exact messages.
 */
#include "scenarios/scenario_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/formats/scenario_file.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {

using scenarios::kScenarioTables;
using scenarios::NamedValue;
using text::InputError;

namespace {

using scenarios::Scenario;

// Every number of every table, set by name, lands where the file reader
// puts the same name: the two paths address one set of values.
TEST(ScenarioValues, EveryNameAddressesWhatTheFileReaderSets) {
  for (const std::string_view table : kScenarioTables) {
    Scenario by_name = scenarios::default_scenario();
    const std::vector<NamedValue> values = named_values(by_name, table);
    ASSERT_FALSE(values.empty()) << table;
    std::string text = "[" + std::string(table) + "]\n";
    double v = 1.0;
    // Each name gets its own value, 2 for the first, 3 for the next and so on. Two swapped names
    // would therefore show, and the values also stay positive and the pH limits distinct, as the
    // reader demands.
    for (const NamedValue& named : values) {
      v += 1.0;  // whole numbers, which a step count needs
      set_value_by_name(by_name, table, named.name, v);
      text += std::string(named.name) + " = " + std::to_string(v) + "\n";
    }
    const Scenario from_file = parse_scenario(text, "t.toml", ".", scenarios::default_scenario());
    const Scenario& const_by_name = by_name;
    // Only the table under test is compared, because reading one table can move another: a T_op in
    // the file also shifts the default influent T_D.
    for (const NamedValue& named : values) {
      EXPECT_EQ(value_by_name(const_by_name, table, named.name),
                value_by_name(from_file, table, named.name))
          << table << " " << named.name;
    }
  }
}

TEST(ScenarioValues, TableSizesFollowTheLayout) {
  Scenario s;
  EXPECT_EQ(named_values(s, "parameters").size(), model::param::kCount);
  EXPECT_EQ(named_values(s, "initial_state").size(), model::state::kCount);
  EXPECT_EQ(named_values(s, "influent").size(), model::influent::kCount);
  EXPECT_EQ(named_values(s, "volumes").size(), model::volume::kCount);
  // [solvers] is one table for the user but two arrays in the scenario, so its size is the sum of
  // both.
  EXPECT_EQ(named_values(s, "solvers").size(), model::acid_base::kCount + model::hydrogen::kCount);
  // The seven numbers of [run]. The model is a key of that table too, but it is a name and goes
  // through set_model.
  EXPECT_EQ(named_values(s, "run").size(), 7U);
  // An unknown table gives an empty list here, while value_by_name throws for it.
  EXPECT_TRUE(named_values(s, "nope").empty());
}

struct BadName {
  std::string table;
  std::string name;
  double value;
  std::string message;
};

class RefusedValue : public ::testing::TestWithParam<BadName> {};

// The messages are the reader's, without its file and line, so a front end
// that sets values by name tells the user what a file would.
TEST_P(RefusedValue, WithTheReadersMessage) {
  const BadName& c = GetParam();
  Scenario s = scenarios::default_scenario();
  // Copied before the attempt, so that the checks below can show that a refusal left the
  // parameters and the run length alone.
  const Scenario before = s;
  try {
    set_value_by_name(s, c.table, c.name, c.value);
    FAIL() << "accepted " << c.table << " " << c.name;
  } catch (const text::InputError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_EQ(s.parameters, before.parameters) << "a refused value must change nothing";
  EXPECT_EQ(s.run.days, before.run.days);

  // Puts the same table, name and value into a small file. NaN is spelled out because the text
  // std::to_string gives for it can carry a sign.
  const std::string text = "[" + c.table + "]\n" + c.name + " = " +
                           (std::isfinite(c.value) ? std::to_string(c.value) : "nan") + "\n";
  try {
    (void)parse_scenario(text, "s.toml", ".", scenarios::default_scenario());
    FAIL() << "the reader accepted " << text;
  } catch (const text::InputError& e) {
    // The reader puts its position in front, such as "s.toml:2: " for a bad name or value, so only
    // the end has to match.
    EXPECT_THAT(e.what(), ::testing::EndsWith(c.message));
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValue,
    ::testing::Values(
        BadName{"parameters", "k_diss", 1.0,
                "[parameters] unknown name 'k_diss'; did you mean 'k_dis'?"},
        BadName{"initial_state", "nonsense", 1.0, "[initial_state] unknown name 'nonsense'"},
        BadName{"influent", "fil", 1.0, "[influent] unknown name 'fil'; did you mean 'file'?"},
        BadName{"run", "dayz", 1.0,
                "[run] unknown name 'dayz'; did you mean 'days'?; [run] takes model, start, "
                "days, every, rtol, atol, max_step and max_steps"},
        BadName{"volumes", "V_liq", kNaN, "[volumes] V_liq = nan: not a finite number"},
        BadName{"runn", "days", 1.0,
                "unknown table [runn]; did you mean 'run'?; the tables are [run], [volumes], "
                "[influent], [parameters], [initial_state] and [solvers]"}));

TEST(ScenarioValues, UnknownNameOnReadingToo) {
  const Scenario s = scenarios::default_scenario();
  // S_H is only the beginning of S_H_ion, and names must match in full.
  EXPECT_THROW((void)value_by_name(s, "solvers", "S_H"), InputError);
  EXPECT_THROW((void)value_by_name(s, "nope", "S_H_ion"), InputError);
}

TEST(ScenarioValues, ModelByName) {
  Scenario s = scenarios::default_scenario();
  set_model(s, "dae-ph-h2");
  EXPECT_EQ(s.run.model, scenarios::Formulation::dae_ph_h2);
  try {
    // "dae" begins two valid names but is not one itself. The check after the catch shows that the
    // earlier choice survives the refusal.
    set_model(s, "dae");
    FAIL();
  } catch (const text::InputError& e) {
    EXPECT_STREQ(e.what(), "[run] model = 'dae': must be \"ode\", \"dae-ph\" or \"dae-ph-h2\"");
  }
  EXPECT_EQ(s.run.model, scenarios::Formulation::dae_ph_h2);
}

struct Fault {
  std::string table;
  std::string name;
  double value;
  std::string message;
};

class WholeScenarioFault : public ::testing::TestWithParam<Fault> {};

TEST_P(WholeScenarioFault, NamesTheValue) {
  const Fault& c = GetParam();
  Scenario s = scenarios::default_scenario();
  // The untouched default must have no fault, otherwise the one found below might not come from
  // the value set here.
  ASSERT_FALSE(scenario_fault(s)) << scenario_fault(s)->message;
  // This has to succeed even though the value is out of range: the number is finite and the name
  // is known, and the limits are checked only by scenario_fault.
  set_value_by_name(s, c.table, c.name, c.value);
  const auto fault = scenario_fault(s);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->table, c.table);
  EXPECT_EQ(fault->keys.front(), c.name);
  EXPECT_EQ(fault->message, c.message);
}

// Zero is enough for a fault in V_gas and atol, which must be positive, while days is tested with
// a value below zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeScenarioFault,
    ::testing::Values(Fault{"volumes", "V_gas", 0.0, "[volumes] V_gas = 0: must be positive"},
                      Fault{"parameters", "T_op", -1.0, "[parameters] T_op = -1: must be positive"},
                      Fault{"run", "days", -2.0, "[run] days = -2: must not be negative"},
                      Fault{"run", "atol", 0.0, "[run] atol = 0: must be positive"}));

TEST(ScenarioValues, EqualPhLimitsNameBoth) {
  Scenario s = scenarios::default_scenario();
  // Reading the lower limit instead of writing a number keeps the two equal even if the default
  // changes.
  const double lower = value_by_name(s, "parameters", "pH_LL_ac");
  set_value_by_name(s, "parameters", "pH_UL_ac", lower);
  const auto fault = scenario_fault(s);
  ASSERT_TRUE(fault);
  // The fault lists both keys, the upper limit first, so a caller can point at either one.
  EXPECT_EQ(fault->keys, (std::vector<std::string_view>{"pH_UL_ac", "pH_LL_ac"}));
  EXPECT_THAT(fault->message, ::testing::HasSubstr("distinct from the lower"));
}

}  // namespace
}  // namespace adm1::formats
