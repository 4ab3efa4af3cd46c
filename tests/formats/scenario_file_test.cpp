/*
 * Checks that a scenario written by format_scenario comes back from parse_scenario with identical
 * bits, and that bad text is refused with an InputError naming the place and the value. Text goes
 * through parse(), which lays it over a base Scenario under a fixed file name and directory, and
 * expect_same() compares the outcome with a scenario built by hand. Round trips can read onto
 * poisoned(), whose values stand out if the text fails to replace them. The refusals are a table
 * of text and message pairs run by one parameterized test. Tests that need real files work in a
 * TempDir, and one of them changes the working directory for a moment.
 */
#include "app/formats/scenario_file.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>

#include "model/layout.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

using scenarios::Scenario;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::write_file;

// Bit for bit, element by element, naming the first element that differs.
template <std::size_t N>
void expect_bits(std::string_view table, const std::array<double, N>& a,
                 const std::array<double, N>& b, std::span<const model::Signal> names = {}) {
  // When names is given it must hold at least N entries, since names[i] is read without a check.
  // With the empty default the index is printed instead.
  for (std::size_t i = 0; i < N; ++i) {
    // Comparing bit patterns tells -0.0 from 0.0, which == would call equal, and lets a NaN match
    // itself when its payload is the same.
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      ADD_FAILURE() << table << " "
                    << (names.empty() ? std::to_string(i) : std::string(names[i].name)) << ": "
                    << a[i] << " != " << b[i];
      // Stopping here gives one failure per table, so a shifted array does not flood the log.
      return;
    }
  }
}

// Covers the numeric arrays, the influent path and the run settings. A field added to Scenario has
// to be added here as well, or a round trip could lose it unnoticed.
void expect_same(const Scenario& a, const Scenario& b) {
  expect_bits("parameters", a.parameters, b.parameters, model::param::kSignals);
  expect_bits("initial_state", a.initial_state, b.initial_state, model::state::kSignals);
  // This array and hydrogen_start are passed without names, so a mismatch in them is reported by
  // index.
  expect_bits("acid_base_start", a.acid_base_start, b.acid_base_start);
  expect_bits("hydrogen_start", a.hydrogen_start, b.hydrogen_start);
  expect_bits("volumes", a.volumes, b.volumes, model::volume::kSignals);
  expect_bits("influent", a.influent, b.influent, model::influent::kSignals);
  EXPECT_EQ(a.influent_file, b.influent_file);
  EXPECT_EQ(a.run.model, b.run.model);
  // The run settings are separate members, so they are packed into arrays to get the same bitwise
  // comparison. Both arrays must list them in the same order. A failure prints the position: 0 is
  // start, 1 is days, 6 is max_steps.
  const std::array<double, 7> run_a{a.run.start, a.run.days,     a.run.every,    a.run.rtol,
                                    a.run.atol,  a.run.max_step, a.run.max_steps};
  const std::array<double, 7> run_b{b.run.start, b.run.days,     b.run.every,    b.run.rtol,
                                    b.run.atol,  b.run.max_step, b.run.max_steps};
  expect_bits("run", run_a, run_b);
}

// A base that differs from any real scenario in every value, so that a
// value the writer forgot cannot pass by coincidence.
Scenario poisoned() {
  Scenario s;
  const auto fill = [](auto& values) {
    for (double& v : values) v = 7777.0;
  };
  fill(s.parameters);
  fill(s.initial_state);
  fill(s.acid_base_start);
  fill(s.hydrogen_start);
  fill(s.volumes);
  fill(s.influent);
  // After the fill, upper and lower pH limits are both 7777, and the reader refuses equal limits.
  // Lowering the three lower ones to 1 keeps each pair distinct, so the base does not break that
  // rule itself.
  s.parameters[model::param::pH_LL_aa] = 1.0;
  s.parameters[model::param::pH_LL_ac] = 1.0;
  s.parameters[model::param::pH_LL_h2] = 1.0;
  s.influent_file = "/poison.csv";
  s.run = {scenarios::Formulation::dae_ph_h2, 1.0, 1.0, 1.0, 1.0, 1.0};
  return s;
}

// The name test.toml is what the expected error messages start with, and /base/dir is the
// directory that relative influent paths are joined to. Without an explicit base, whatever the
// text does not mention keeps its default.
Scenario parse(std::string_view text, const Scenario& base = scenarios::default_scenario()) {
  return parse_scenario(text, "test.toml", "/base/dir", base);
}

TEST(ScenarioFile, DefaultScenarioRoundTripsBitForBit) {
  const Scenario original = scenarios::default_scenario();
  const std::string text = format_scenario(original);
  Scenario base = poisoned();
  base.influent_file.reset();
  Scenario read = parse(text, base);
  read.influent_file.reset();  // the default has none; the poisoned base keeps its own
  expect_same(read, original);
}

// Values that a printf("%g") would lose: thirds, denormals, negative zero,
// extremes, integers beyond 2^53, random bit patterns; and an influent path
// that needs escaping.
TEST(ScenarioFile, AwkwardValuesRoundTripBitForBit) {
  // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
  std::mt19937_64 bits(20240607);
  const auto random_double = [&] {
    // Draws again on infinity or NaN, which the reader refuses as not finite. Those are the
    // patterns whose 11 exponent bits are all ones, about one draw in 2048, so the loop ends
    // quickly.
    for (;;) {
      const double d = std::bit_cast<double>(bits());
      if (std::isfinite(d)) return d;
    }
  };
  Scenario s = scenarios::default_scenario();
  // 0.1 + 0.2 is 0.30000000000000004 and needs 17 significant digits, while -0.0 is told from zero
  // only because expect_bits looks at the sign bit.
  const std::array<double, 8> special{1.0 / 3.0,
                                      0.1 + 0.2,
                                      std::numeric_limits<double>::denorm_min(),
                                      -0.0,
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::min(),
                                      9007199254740993.0,
                                      1e22};
  std::size_t k = 0;
  // The first eight states take the special values in order. Once k reaches 8 it stops moving and
  // the remaining states get random ones.
  for (double& v : s.initial_state) v = k < special.size() ? special[k++] : random_double();
  for (double& v : s.influent) v = random_double();
  for (double& v : s.acid_base_start) v = random_double();
  // Parameters stay valid for the checks but carry every digit.
  for (double& v : s.parameters) v = std::abs(random_double()) + 1e-300;
  // The doubles near 5.5 lie about 8.9e-16 apart, so this is the next one above the lower limit
  // set below. Written with six digits both would become 5.5, and the reader would then refuse the
  // pair as equal.
  s.parameters[model::param::pH_UL_aa] = 5.5000000000000009;
  s.parameters[model::param::pH_LL_aa] = 5.5;
  // Volumes must be positive, and the smallest denormal still is. The other value is the neighbour
  // of 3400, about 4.5e-13 above it, and would collapse to 3400 if digits were dropped.
  s.volumes = {3400.0000000000005, std::numeric_limits<double>::denorm_min()};
  // The path is absolute, so reading does not put /base/dir in front of it and it can be compared
  // unchanged. The quotes, the backslashes and the tab each need an escape in a basic TOML string.
  s.influent_file = "/data/dir with \"quotes\" and \\ back\tslash/in.csv";
  s.run = {scenarios::Formulation::dae_ph, 12.5, 365.25, 0.1, 1e-10, 1.0 / 3.0, 0.0};
  expect_same(parse(format_scenario(s), poisoned()), s);
}

// Pins the layout of the written text, which a round trip alone would not notice.
TEST(ScenarioFile, EveryNameHasItsLineWithUnit) {
  const std::string text = format_scenario(scenarios::default_scenario());
  for (const auto& signal : model::param::kSignals) {
    // The newline before the name and the space after it tie the match to a whole key at the start
    // of a line, so a name that is part of a longer one, or stands in a comment, does not count.
    EXPECT_THAT(text, HasSubstr(fmt::format("\n{} ", signal.name))) << signal.name;
  }
  // Names are padded to 16 columns, so the five letters of k_dis are followed by 11 spaces before
  // the equals sign. The unit comment is matched separately, which leaves the gap between value
  // and comment free.
  EXPECT_THAT(text, HasSubstr("\nk_dis           = 0.5"));
  EXPECT_THAT(text, HasSubstr("# [1/d] disintegration rate constant of X_xc\n"));
  EXPECT_THAT(text, HasSubstr("\nV_liq           = 3400.0"));
  EXPECT_THAT(text, HasSubstr("# [m3] liquid volume of the digester\n"));
  EXPECT_THAT(text, HasSubstr("\nmodel           = \"ode\""));
}

// Reads a few keys from each table and repeats the same changes on a copy of the base. Because
// expect_same compares everything, a key that disturbed a neighbour would fail here too.
TEST(ScenarioFile, FileOverridesOnlyWhatItNames) {
  const Scenario base = scenarios::default_scenario();
  const Scenario read = parse(R"(
[parameters]
k_dis = 0.4          # a float
[volumes]
V_liq = 3000         # an integer is a number too
[influent]
Q_D = 180.5
[initial_state]
S_IN = 0.2
[solvers]
S_H_ion = 4e-8
S_h2 = 2.5e-7
[run]
model = "dae-ph-h2"
start = 20
days = 50
)");
  Scenario expected = base;
  expected.parameters[model::param::k_dis] = 0.4;
  expected.volumes[model::volume::V_liq] = 3000.0;
  expected.influent[model::influent::Q_D] = 180.5;
  expected.initial_state[model::state::S_IN] = 0.2;
  // The [solvers] table feeds two arrays: S_H_ion belongs to the acid-base start values and S_h2
  // to the hydrogen start value.
  expected.acid_base_start[model::acid_base::S_H_ion] = 4e-8;
  expected.hydrogen_start[model::hydrogen::S_h2] = 2.5e-7;
  expected.run.model = scenarios::Formulation::dae_ph_h2;
  expected.run.start = 20.0;
  expected.run.days = 50.0;
  expect_same(read, expected);
}

// ion_equilibrium = true sets the six ion states and the acid-base solver's
// start values from the totals the whole file gives, whatever the order of
// its tables; the written scenario then holds those values.
TEST(ScenarioFile, IonEquilibriumFollowsTheTotalsOfTheWholeFile) {
  namespace st = model::state;
  namespace ab = model::acid_base;
  // The flag stands before S_IC and T_op on purpose. A reader that computed the ions on meeting
  // the flag would still use the default total and temperature. S_hco3 = 0.5 is there to be
  // overridden.
  const Scenario read = parse(R"(
[initial_state]
ion_equilibrium = true
S_hco3 = 0.5
S_IC = 0.2

[parameters]
T_op = 318.15
)");
  Scenario expected = scenarios::default_scenario();
  expected.initial_state[st::S_IC] = 0.2;
  expected.parameters[model::param::T_op] = 318.15;
  // 318.15 K less 273.15 is 45 degrees Celsius.
  expected.influent[model::influent::T_D] = 45.0;  // the default's follows T_op
  // Has to come after the assignments above, because it works out the ions from the totals and
  // temperature already in the scenario.
  scenarios::set_ion_equilibrium(expected);
  expect_same(read, expected);
  EXPECT_NE(read.initial_state[st::S_hco3], 0.5);
  EXPECT_EQ(read.acid_base_start[ab::S_hco3], read.initial_state[st::S_hco3]);
  EXPECT_EQ(scenarios::start_state_warning(read), std::nullopt);
  // Reads onto the default base, so the computed ions and the shifted T_D survive only if the
  // written text holds them.
  expect_same(parse(format_scenario(read)), read);

  // With the flag false, an ion state given in the file stays as given.
  const Scenario kept = parse("[initial_state]\nion_equilibrium = false\nS_hco3 = 0.5\n");
  EXPECT_EQ(kept.initial_state[st::S_hco3], 0.5);
}

TEST(ScenarioFile, InfluentFileIsRelativeToTheScenarioFile) {
  EXPECT_EQ(parse("[influent]\nfile = \"year.csv\"\n").influent_file,
            std::filesystem::path("/base/dir/year.csv"));
  // The path is joined but not normalized: the dot-dot element stays, and std::filesystem::path
  // compares element by element, so /base/data/year.csv would not be equal.
  EXPECT_EQ(parse("[influent]\nfile = \"../data/year.csv\"\n").influent_file,
            std::filesystem::path("/base/dir/../data/year.csv"));
  // An absolute path replaces the scenario's directory altogether.
  EXPECT_EQ(parse("[influent]\nfile = \"/abs/year.csv\"\n").influent_file,
            std::filesystem::path("/abs/year.csv"));

  // A scenario file named relative to the working directory still gives
  // an influent path that holds from anywhere.
  const TempDir dir;
  write_file(dir / "s.toml", "[influent]\nfile = \"in.csv\"\n");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the check, for the sake of later tests.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path().parent_path());
  // The name is now relative, the temporary directory's own name followed by s.toml. in.csv is
  // never created, so reading a scenario does not require its influent file to exist.
  const Scenario read =
      read_scenario_file(dir.path().filename() / "s.toml", scenarios::default_scenario());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(read.influent_file, dir / "in.csv");
}

struct BadScenario {
  std::string text;
  std::string message;  // the message must contain this
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// row. PrintToString escapes newlines and control characters, which keeps the description on one
// line.
void PrintTo(const BadScenario& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class BadScenarioFile : public ::testing::TestWithParam<BadScenario> {};

// Only InputError is caught. Another exception type escapes, and GoogleTest reports it as a
// failure.
TEST_P(BadScenarioFile, GivesOneClearMessage) {
  try {
    parse(GetParam().text);
    ADD_FAILURE() << "accepted:\n" << GetParam().text;
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

// A message about a name or value carries the line, while a syntax error adds the column. In the
// second line of the micro sign row, k_dis = 0.5 and a space fill columns 1 to 12, so the error is
// at 2:13. Values are printed in short form: -3400.0 becomes -3400. In the pH_LL_ac = 7 row the
// file sets only the lower limit, which meets the default upper limit of 7, so both are named with
// the line of the one that was set.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScenarioFile,
    ::testing::Values(
        BadScenario{"[parameter]\nk_dis = 1\n",
                    "test.toml:1: unknown table [parameter]; did you mean 'parameters'?"},
        BadScenario{"k_dis = 0.5\n", "test.toml:1: 'k_dis' = 0.5 stands outside any table"},
        BadScenario{"parameters = 5\n", "test.toml:1: 'parameters' must be a table"},
        BadScenario{"[parameters]\n\nk_diss = 0.5\n",
                    "test.toml:3: [parameters] unknown name 'k_diss'; did you mean 'k_dis'?"},
        BadScenario{"[parameters.extra]\nx = 1\n", "[parameters] unknown name 'extra'"},
        BadScenario{"[initial_state]\nion_equilibrium = 1\n",
                    "test.toml:2: [initial_state] ion_equilibrium = 1: must be true"},
        BadScenario{"[initial_state]\nS_XX = 1\n",
                    "test.toml:2: [initial_state] unknown name 'S_XX'"},
        BadScenario{"[influent]\nQ_DD = 1\n",
                    "test.toml:2: [influent] unknown name 'Q_DD'; did you mean 'Q_D'?"},
        BadScenario{"[solvers]\nS_H_ions = 1e-7\n",
                    "test.toml:2: [solvers] unknown name 'S_H_ions'; did you mean 'S_H_ion'?"},
        BadScenario{"[run]\ndayz = 10\n",
                    "test.toml:2: [run] unknown name 'dayz'; did you mean 'days'?"},
        BadScenario{"[parameters]\nk_dis = \"fast\"\n",
                    "test.toml:2: [parameters] k_dis = 'fast': not a number"},
        BadScenario{"[volumes]\nV_liq = true\n",
                    "test.toml:2: [volumes] V_liq = true: not a number"},
        BadScenario{"[parameters]\nk_dis = [1, 2]\n",
                    "test.toml:2: [parameters] k_dis = an array: not a number"},
        BadScenario{"[parameters]\nk_dis = nan\n",
                    "test.toml:2: [parameters] k_dis = nan: not a finite number"},
        BadScenario{"[influent]\nX_ch = -inf\n",
                    "test.toml:2: [influent] X_ch = -inf: not a finite number"},
        BadScenario{"[volumes]\nV_gas = 0\n", "test.toml:2: [volumes] V_gas = 0: must be positive"},
        BadScenario{"[volumes]\nV_liq = -3400.0\n",
                    "test.toml:2: [volumes] V_liq = -3400: must be positive"},
        BadScenario{"[parameters]\nP_atm = 0.0\n",
                    "test.toml:2: [parameters] P_atm = 0: must be positive"},
        BadScenario{"[parameters]\nT_op = -308.15\n",
                    "test.toml:2: [parameters] T_op = -308.15: must be positive"},
        BadScenario{"[parameters]\npH_LL_ac = 7\n",
                    "test.toml:2: [parameters] pH_UL_ac = 7 equals pH_LL_ac = 7"},
        BadScenario{"[parameters]\npH_UL_h2 = 4.5\npH_LL_h2 = 4.5\n",
                    "test.toml:2: [parameters] pH_UL_h2 = 4.5 equals pH_LL_h2 = 4.5"},
        BadScenario{
            "[run]\nmodel = \"pde\"\n",
            "test.toml:2: [run] model = 'pde': must be \"ode\", \"dae-ph\" or \"dae-ph-h2\""},
        BadScenario{"[run]\nmodel = 1\n", "test.toml:2: [run] model = 1: must be"},
        BadScenario{"[run]\nevery = 0\n", "test.toml:2: [run] every = 0: must be positive"},
        BadScenario{"[run]\ndays = -1\n", "test.toml:2: [run] days = -1: must not be negative"},
        BadScenario{"[run]\nstart = -2\n", "test.toml:2: [run] start = -2: must not be negative"},
        BadScenario{"[run]\nrtol = -1e-6\n",
                    "test.toml:2: [run] rtol = -1e-06: must not be negative"},
        BadScenario{"[run]\nmax_step = -0.5\n",
                    "test.toml:2: [run] max_step = -0.5: must not be negative"},
        BadScenario{"[run]\nmax_steps = 0\n",
                    "test.toml:2: [run] max_steps = 0: must be a whole number >= 1"},
        BadScenario{"[run]\nmax_steps = 2.5\n",
                    "test.toml:2: [run] max_steps = 2.5: must be a whole number >= 1"},
        BadScenario{"[influent]\nfile = 3\n",
                    "test.toml:2: [influent] file = 3: must be a string, the path of a CSV file"},
        BadScenario{"[influent]\nfile = \"\"\n",
                    "test.toml:2: [influent] file = \"\": the path is empty"},
        BadScenario{"[influent]\nfile = \"a\\u0000b.csv\"\n",
                    "test.toml:2: [influent] file = 'a\\x00b.csv': a path cannot hold a NUL"},
        BadScenario{"[parameters]\nk_dis = = 1\n", "test.toml:2:9: TOML syntax error"},
        BadScenario{"[volumes]\nV_liq = 1\nV_liq = 2\n",
                    "test.toml:3:9: TOML syntax error: Error while parsing key-value pair: "
                    "cannot redefine existing integer 'V_liq'"},
        BadScenario{"[volumes]\nV_liq = 1\n[volumes]\n", "test.toml:3:1: TOML syntax error"},
        BadScenario{"[parameters\n", "test.toml:1:"},
        BadScenario{"[parameters]\nk_dis = 0.5 \xc2\xb5\n",
                    "test.toml:2:13: TOML syntax error: '\xc2\xb5' outside a string or comment"},
        BadScenario{"[volumes]\nV_liq = \"a\" \xc3\xa4 = 1\n", "test.toml:2:13: TOML syntax"},
        BadScenario{"a = '''x'''' \xc3\xa4\n", "test.toml:1:14: TOML syntax error"},
        BadScenario{"\xc3\xa4 = 1\n", "test.toml:1:1: TOML syntax error"}));

// Umlauts, degree signs and micro signs are everyday text in comments and
// file names; only outside strings and comments are they refused.
TEST(ScenarioFile, NonAsciiInCommentsAndStringsIsFine) {
  // The text starts with a UTF-8 byte order mark, which must be skipped. The literal is split
  // before the C because a hex escape would otherwise take C as another digit. The lone double
  // quote inside a comment must not open a string. Of the four single quotes at the end, the last
  // three close the string and the first belongs to the path.
  const Scenario read = parse(
      "\xef\xbb\xbf# Faulturm 2, 35 \xc2\xb0"
      "C\n"
      "[parameters] # \xc2\xb5 \"not a string\n"
      "k_dis = 0.45 # 1/d, gesch\xc3\xa4tzt\n"
      "[influent]\n"
      "file = '''Zulauf ''\xc3\xa4''.csv''''\n");
  EXPECT_EQ(read.parameters[model::param::k_dis], 0.45);
  EXPECT_EQ(read.influent_file, std::filesystem::path("/base/dir/Zulauf ''\xc3\xa4''.csv'"));
}

// The checks run on the finished scenario, not just on the keys in the file. The zero V_gas comes
// from the base, so the message has the file name but no line and says where the value came from.
TEST(ScenarioFile, CheckNamesTheDefaultWhenTheFileDidNotSetTheValue) {
  Scenario base = scenarios::default_scenario();
  base.volumes[model::volume::V_gas] = 0.0;
  try {
    parse("[volumes]\nV_liq = 100\n", base);
    ADD_FAILURE() << "accepted a zero head space";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr("test.toml: [volumes] V_gas = 0: must be positive (a value "
                                    "the file leaves at its default)"));
  }
}

TEST(ScenarioFile, MissingOrUnreadableFileIsNamed) {
  const TempDir dir;
  // Returns the error text, or "accepted" if nothing was thrown, so a missing error shows up as a
  // plain string mismatch.
  const auto message = [](const std::filesystem::path& file) {
    try {
      read_scenario_file(file, scenarios::default_scenario());
    } catch (const text::InputError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(dir / "none.toml"), "cannot read scenario file '" +
                                            (dir / "none.toml").string() +
                                            "': No such file or directory");
  // A directory does exist, so it gets its own wording instead of the system's error text.
  EXPECT_EQ(message(dir.path()),
            "cannot read scenario file '" + dir.path().string() + "': a directory, not a file");
}

TEST(ScenarioFile, ModelNamesRoundTrip) {
  for (const auto model :
       {scenarios::Formulation::ode, scenarios::Formulation::dae_ph, scenarios::Formulation::dae_ph_h2}) {
    EXPECT_EQ(scenarios::model_from_name(scenarios::model_name(model)), model);
  }
  // Names are matched with their case, and an unknown one gives an empty optional rather than an
  // exception.
  EXPECT_EQ(scenarios::model_from_name("ODE"), std::nullopt);
}

}  // namespace
}  // namespace adm1::formats
