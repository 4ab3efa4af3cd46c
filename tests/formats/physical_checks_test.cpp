/*
 * Checks which scenario and influent values are reported as physically wrong or doubtful, and with
 * what words. TOML text is laid over the default scenario by findings_of, which passes the parsed
 * values, the lines they came from and an optional influent table to check_scenario. Since the
 * defaults alone give no findings, whatever is reported comes from the few lines a test sets.
 * Findings are then split by severity or joined into one text, and refuses_run shows that errors
 * stop a run while warnings do so under its strict flag.
 */
#include "scenarios/physical_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/formats/influent_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::formats {

using scenarios::Finding;
using scenarios::InfluentTable;
using scenarios::refuses_run;
using scenarios::ScenarioOrigins;
using scenarios::Severity;

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The default scenario with `toml` over it, and its findings.
std::vector<Finding> findings_of(const std::string& toml, const InfluentTable* table = nullptr) {
  // Filled by the parser and handed on to the check, so that a finding can name the line of s.toml
  // that set the value.
  ScenarioOrigins origins;
  const scenarios::Scenario s =
      parse_scenario(toml, "s.toml", "/tmp", scenarios::default_scenario(), &origins);
  return check_scenario(s, &origins, table);
}

// Keeps the order of the findings, so errors[0] is the first error reported.
std::vector<Finding> of_severity(const std::vector<Finding>& all, Severity severity) {
  std::vector<Finding> some;
  std::copy_if(all.begin(), all.end(), std::back_inserter(some),
               [severity](const Finding& f) { return f.severity == severity; });
  return some;
}

// One finding per line, each ended by a line break, so whole reports can be compared as one
// string, including their order.
std::string all_text(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += finding_text(f) + "\n";
  return text;
}

TEST(PhysicalChecks, DefaultScenarioHasNoFindings) {
  // Called without origins or a table as well, since both may be left out.
  EXPECT_THAT(check_scenario(scenarios::default_scenario()), IsEmpty());
  EXPECT_THAT(findings_of(""), IsEmpty());
}

// Serves the error and the warning suite alike: the TOML to apply, the place that must be named
// and a part of the message.
struct Bad {
  std::string toml;
  std::string where;
  std::string message;
};

// Test names and failures then show the TOML itself instead of the bytes of the struct.
void PrintTo(const Bad& c, std::ostream* out) { *out << c.toml; }

class PhysicalError : public ::testing::TestWithParam<Bad> {};

TEST_P(PhysicalError, IsOneErrorNamingLineAndValue) {
  const auto findings = findings_of(GetParam().toml);
  const auto errors = of_severity(findings, Severity::error);
  // Exactly one error is required, so a wrong value must not set off a second one. The check also
  // guards errors[0] below.
  ASSERT_EQ(errors.size(), 1U) << all_text(findings);
  EXPECT_EQ(errors[0].where, GetParam().where);
  EXPECT_THAT(errors[0].message, HasSubstr(GetParam().message));
  // The second argument is the strict flag: an error refuses the run even without it.
  EXPECT_TRUE(refuses_run(findings, false));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhysicalError,
    ::testing::Values(
        Bad{"[parameters]\nk_m_ac = -8\n", "s.toml:2",
            "[parameters] k_m_ac = -8 1/d: a rate constant cannot be negative"},
        Bad{"[parameters]\nkLa = -1\n", "s.toml:2", "kLa = -1 1/d: a rate constant"},
        Bad{"[parameters]\n\nK_S_ac = -0.1\n", "s.toml:3",
            "K_S_ac = -0.1 kg COD/m3: a half-saturation constant cannot be negative"},
        Bad{"[parameters]\nK_I_nh3 = -1\n", "s.toml:2", "an inhibition constant cannot be"},
        Bad{"[parameters]\nY_su = 1.2\n", "s.toml:2",
            "Y_su = 1.2 kg COD/kg COD: a yield must lie between 0 and 1, below 1"},
        Bad{"[parameters]\nY_ac = -0.05\n", "s.toml:2", "a yield must lie between 0 and 1"},
        Bad{"[parameters]\nf_fa_li = 1.5\n", "s.toml:2", "f_fa_li = 1.5: a fraction must lie"},
        Bad{"[parameters]\nN_aa = -0.007\n", "s.toml:2", "a carbon or nitrogen content cannot"},
        Bad{"[parameters]\nK_H_ch4_base = -1\n", "s.toml:2", "a Henry constant or vapour"},
        Bad{"[parameters]\nT_op = 55\n", "s.toml:2",
            "T_op = 55 K: outside 273.15 to 373.15 K, liquid water; 55 looks like degrees "
            "Celsius: 328.15 K"},
        Bad{"[parameters]\nT_base = 25\n", "s.toml:2", "25 looks like degrees Celsius: 298.15 K"},
        Bad{"[parameters]\nT_op = 400\n", "s.toml:2", "T_op = 400 K: outside 273.15 to 373.15 K"},
        Bad{"[parameters]\npH_UL_ac = 5.5\n", "s.toml:2",
            "pH_UL_ac = 5.5 pH lies below pH_LL_ac = 6: the upper pH limit must be the higher"},
        Bad{"[influent]\nQ_D = -170\n", "s.toml:2",
            "[influent] Q_D = -170 m3/d: a flow cannot be negative"},
        Bad{"[influent]\nX_ch = -5\n", "s.toml:2",
            "[influent] X_ch = -5 kg COD/m3: a concentration"},
        Bad{"[initial_state]\nS_IN = -0.1\n", "s.toml:2",
            "[initial_state] S_IN = -0.1 kmole nitrogen/m3: a concentration cannot be negative"},
        Bad{"[solvers]\nS_H_ion = -1\n", "s.toml:2", "[solvers] S_H_ion = -1 kmole/m3"},
        // More than any matter holds: a solver or a run would only report
        // nonsense from these.
        Bad{"[initial_state]\nX_I = 1e50\n", "s.toml:2",
            "[initial_state] X_I = 1e+50 kg COD/m3: above 10000 kg COD/m3, more than any "
            "matter holds"},
        Bad{"[initial_state]\nS_IC = 2000\n", "s.toml:2",
            "S_IC = 2000 kmole carbon/m3: above 1000 kmole carbon/m3"},
        Bad{"[influent]\nX_ch = 1e300\n", "s.toml:2", "[influent] X_ch = 1e+300 kg COD/m3: above"},
        Bad{"[parameters]\nP_atm = 1e-300\n", "s.toml:2",
            "P_atm = 1e-300 bar: outside 0.05 to 20 bar"}));

TEST(PhysicalChecks, ValueNoFileSetIsPlacedInTheScenario) {
  scenarios::Scenario s = scenarios::default_scenario();
  // Set in memory, so no line is known for it and the finding names the scenario as its place.
  s.influent[model::influent::Q_D] = -1.0;
  const auto findings = check_scenario(s);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(finding_text(findings[0]),
            "error: scenario: [influent] Q_D = -1 m3/d: a flow cannot be negative");
}

// A state saved from a run carries its rounding: tiny negatives load.
TEST(PhysicalChecks, RoundingNoiseOfASavedStateLoads) {
  // Small negatives are tolerated up to a limit: X_ac at -5e-7 passes here, and at -2e-6 it gives
  // a finding below.
  EXPECT_THAT(findings_of("[initial_state]\nS_h2 = -1e-12\nX_ac = -5e-7\n[solvers]\nS_h2 = "
                          "-1e-10\n[influent]\nS_su = -1e-9\n"),
              IsEmpty());
  EXPECT_THAT(findings_of("[initial_state]\nX_ac = -2e-6\n"), ::testing::SizeIs(1));
}

class PhysicalWarning : public ::testing::TestWithParam<Bad> {};

TEST_P(PhysicalWarning, LetsTheRunGoOnUnlessStrict) {
  const auto findings = findings_of(GetParam().toml);
  // A warning case must not raise an error too, or refuses_run would be true for the wrong reason.
  ASSERT_THAT(of_severity(findings, Severity::error), IsEmpty()) << all_text(findings);
  ASSERT_FALSE(findings.empty());
  // One change may give several warnings, as f_ch_xc does, so it is enough that one of them
  // matches. Place and message must match in the same finding.
  const bool found = std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
    return f.where == GetParam().where && f.message.find(GetParam().message) != std::string::npos;
  });
  EXPECT_TRUE(found) << all_text(findings);
  // The same findings let a normal run go on and stop a strict one.
  EXPECT_FALSE(refuses_run(findings, false));
  EXPECT_TRUE(refuses_run(findings, true));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhysicalWarning,
    ::testing::Values(
        Bad{"[parameters]\nf_ch_xc = 0.5\n", "s.toml:2",
            "[parameters] f_sI_xc + f_xI_xc + f_ch_xc + f_pr_xc + f_li_xc = 1.3, not 1: the "
            "fractions of disintegrated composites create 0.3 kg COD per kg COD"},
        Bad{"[parameters]\nf_ch_xc = 0.5\n", "s.toml:2",
            "disintegration does not conserve carbon: C_xc = 0.02786 kmole carbon/kg COD, its "
            "products f_sI_xc C_sI + f_xI_xc C_xI + f_ch_xc C_ch + f_pr_xc C_pr + f_li_xc C_li = "
            "0.03725; the model takes 0.00939 kmole carbon/kg COD from S_IC"},
        Bad{"[parameters]\nf_ac_su = 0.31\n", "s.toml:2",
            "f_h2_su + f_bu_su + f_pro_su + f_ac_su = 0.9, not 1: the fractions of the products "
            "of sugar uptake lose 0.1"},
        Bad{"[parameters]\nf_ac_aa = 0.5\n", "s.toml:2", "of amino-acid uptake create 0.1"},
        Bad{"[parameters]\nN_xc = 0.004\n", "s.toml:2",
            "disintegration does not conserve nitrogen: N_xc = 0.004 kmole nitrogen/kg COD"},
        Bad{"[parameters]\nC_li = 0.03\n", "s.toml:2",
            "hydrolysis of lipids does not conserve carbon"},
        Bad{"[parameters]\nC_su = 0.04\n", "s.toml:2",
            "hydrolysis of carbohydrates does not conserve carbon"},
        Bad{"[influent]\nT_D = 55\n", "s.toml:2",
            "[influent] T_D = 55 °C differs from the digester's T_op = 308.15 K (35 °C): the "
            "model works at T_op and does not use the influent's temperature"}));

// The fixed name in.csv is what the findings below cite as their place.
InfluentTable table(const std::string& csv) { return parse_influent_csv(csv, "in.csv"); }

TEST(PhysicalChecks, InfluentRowsAreCheckedColumnByColumnAtTheirLines) {
  const InfluentTable t = table(
      "time,Q_D,X_ch,T_D\n"
      "0,170,5,35\n"
      "100,-170,5,35\n"
      "200,-1,-2,55\n"
      "200.5,-3,5,35\n");
  const auto findings = findings_of("[run]\ndays = 200\n", &t);
  // The comparison is exact, so it also fixes the order of the findings and rules out any others.
  EXPECT_EQ(all_text(findings),
            "error: in.csv:3: Q_D = -170 m3/d: a flow cannot be negative (and 2 more rows)\n"
            "error: in.csv:4: X_ch = -2 kg COD/m3: a concentration cannot be negative\n"
            "warning: in.csv:4: T_D = 55 °C differs from the digester's T_op = 308.15 K (35 °C): "
            "the model works at T_op and does not use the influent's temperature\n");
}

// A state carried over from a failed run (--continue) may be NaN: that is
// not a number, not a negative one.
TEST(PhysicalChecks, ANaNStartValueIsNotCalledNegative) {
  scenarios::Scenario s = scenarios::default_scenario();
  // Comparisons with NaN are false, so a test for values below zero or above a limit cannot find
  // it; it needs a check of its own.
  s.initial_state[model::state::X_I] = std::nan("");
  const std::string text = all_text(check_scenario(s));
  EXPECT_THAT(text, HasSubstr("[initial_state] X_I = nan kg COD/m3: not a number"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("negative")));
}

TEST(PhysicalChecks, InfluentRowsAboveAnyMatterAreErrors) {
  const InfluentTable t = table("time,X_ch\n0,5\n1,1e300\n");
  EXPECT_EQ(all_text(findings_of("[run]\ndays = 1\n", &t)),
            "error: in.csv:3: X_ch = 1e+300 kg COD/m3: above 10000 kg COD/m3, more than any matter "
            "holds (water itself is 1000 kg/m3, 55 kmole/m3)\n");
}

TEST(PhysicalChecks, ColumnsOfTheTableReplaceTheConstantInfluent) {
  // The file's Q_D and T_D are used, not the scenario's bad ones.
  const InfluentTable t = table("time,Q_D,T_D\n0,170,35\n300,170,35\n");
  // Taken from the scenario, Q_D = -1 would be an error and T_D = 20 a warning against 35 °C. The
  // table spans the whole run, so no held-value warning arises either.
  EXPECT_THAT(findings_of("[influent]\nQ_D = -1\nT_D = 20\n[run]\ndays = 300\n", &t), IsEmpty());
}

// The checks see the numbers in the model's units, whatever the file's.
TEST(PhysicalChecks, AUnitsRowsNumbersAreCheckedInTheModelsUnits) {
  // 5000 g/m3 is 5 kg/m3, an ordinary load.
  const InfluentTable grams = table("time,X_ch\nd,g/m3\n0,5000\n");
  EXPECT_THAT(findings_of("", &grams), IsEmpty());
  const InfluentTable litres = table("time,Q_D\nd,l/s\n0,-2\n");
  EXPECT_EQ(all_text(findings_of("", &litres)),
            "error: in.csv:3: Q_D = -172.8 m3/d: a flow cannot be negative\n");
}

TEST(PhysicalChecks, RunBeyondTheTableWarnsThatValuesAreHeld) {
  // The table covers 10 d to 100 d and the run 0 d to 150 d, so each end gives its own warning.
  // They name the file without a line, as they concern the table as a whole.
  const InfluentTable t = table("time,Q_D\n10,170\n100,180\n");
  EXPECT_EQ(all_text(findings_of("[run]\ndays = 150\n", &t)),
            "warning: in.csv: the influent table starts at t = 10 d, the run at 0 d: until 10 d "
            "the first row's values are held\n"
            "warning: in.csv: the influent table ends at t = 100 d, the run at 150 d: after 100 d "
            "the last row's values are held\n");
  // days is a length and not an end time: from 10 d, 90 days reach exactly 100 d. Touching both
  // ends of the table is still inside it.
  EXPECT_THAT(findings_of("[run]\nstart = 10\ndays = 90\n", &t), IsEmpty());
  // One row is a constant influent by intent.
  const InfluentTable one = table("time,Q_D\n0,170\n");
  EXPECT_THAT(findings_of("", &one), IsEmpty());
}

}  // namespace
}  // namespace adm1::formats
