// Sweep files: every way to vary a value, and one message naming the file,
// the line, the key and the value for every fault.
#include "app/studies/sweep_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;

// The text never touches the disk: "s.toml" is only the name the expected messages start with, so
// the line numbers in them count from the first line of the string passed in.
SweepStudy parse(const std::string& text) { return parse_sweep(text, "s.toml", "."); }

// One text holds each accepted way to write a value. A single number settles in the base scenario,
// while a list, a distribution or a values table becomes a factor, which is why four varied or
// fixed quantities give only three factors.
TEST(SweepFile, ReadsFixedValuesListsRangesDistributionsAndRecords) {
  const SweepStudy study = parse(
      "[run]\nmodel = \"dae-ph\"\ndays = 30\n"
      "[parameters]\nk_dis = [0.3, 0.5]\nY_su = 0.11\n"
      "k_m_ac = { distribution = \"log-uniform\", min = 4, max = 16 }\n"
      "[influent]\nQ_D = { values = [150, 190] }\n"
      "[sampling]\nmethod = \"random\"\nsamples = 8\nseed = 3\n"
      "[record]\nmax = [\"S_ac\"]\nend = [\"pH\", \"q_gas_norm\"]\n");
  EXPECT_EQ(study.base.run.model, scenarios::Formulation::dae_ph);
  EXPECT_EQ(study.base.run.days, 30.0);
  // Y_su is a plain number, so it changes the base and must not show up among the factors counted
  // below.
  EXPECT_EQ(study.base.parameters[model::param::Y_su], 0.11);
  ASSERT_EQ(study.factors.size(), 3U);
  EXPECT_EQ(study.factors[0].column(), "parameters.k_dis");  // the file's order, not sorted
  EXPECT_EQ(study.factors[0].unit, "1/d");
  EXPECT_EQ(study.factors[1].column(), "parameters.k_m_ac");
  // The distribution is optional, so its presence is asserted before it is dereferenced; a factor
  // given as a list carries values instead.
  ASSERT_TRUE(study.factors[1].distribution);
  EXPECT_EQ(study.factors[1].distribution->shape, Shape::log_uniform);
  // The { values = [...] } form ends in the same field as a bare list, so later steps need not
  // know which one the file used.
  EXPECT_EQ(study.factors[2].values, (std::vector<double>{150, 190}));
  EXPECT_EQ(study.sampling.samples, 8U);
  EXPECT_EQ(study.sampling.seed, 3U);
  // The lists of [record] are flattened to one entry per name: max.S_ac comes first, then the two
  // names of end, so index 2 is end.q_gas_norm.
  ASSERT_EQ(study.record.size(), 3U);
  EXPECT_EQ(study.record[0].column(), "max.S_ac");
  EXPECT_EQ(study.record[0].unit, "kg COD/m3");
  EXPECT_EQ(study.record[2].column(), "end.q_gas_norm");
}

// Goes through real files, because the scenario key holds a bare file name that has to be looked
// up in the directory of the sweep file and not in the one the tests run from.
TEST(SweepFile, TakesItsBaseFromAScenarioFileBesideIt) {
  const formats::testing::TempDir dir;
  formats::testing::write_file(dir / "base.toml", "[parameters]\nk_dis = 0.25\n[run]\ndays = 12\n");
  formats::testing::write_file(dir / "s.toml",
                               "scenario = \"base.toml\"\n[volumes]\nV_liq = [3000]\n"
                               "[record]\nend = [\"pH\"]\n");
  const SweepStudy study = read_sweep_file(dir / "s.toml");
  // Both numbers stand only in base.toml. Had the base been skipped, k_dis and days would keep
  // whatever they are without that file.
  EXPECT_EQ(study.base.parameters[model::param::k_dis], 0.25);
  EXPECT_EQ(study.base.run.days, 12.0);
}

// Ties the shipped example to the reader: renaming a factor, changing the sample count or moving
// the influent file in monte_carlo.toml has to be matched here.
TEST(SweepFile, TheShippedMonteCarloExampleReadsOverTheExampleYear) {
  const SweepStudy study =
      read_sweep_file(std::string(ADM1_SOURCE_DIR) + "/scenarios/examples/monte_carlo.toml");
  EXPECT_EQ(study.base.run.days, 365.0);
  // Asserted and not merely expected, since the next line dereferences the optional path.
  ASSERT_TRUE(study.base.influent_file);
  EXPECT_EQ(study.base.influent_file->filename(), "year_influent.csv");
  ASSERT_EQ(study.factors.size(), 2U);
  EXPECT_EQ(study.factors[0].column(), "parameters.k_dis");
  EXPECT_EQ(study.factors[1].column(), "parameters.k_m_ac");
  EXPECT_EQ(study.sampling.method, Method::latin_hypercube);
  EXPECT_EQ(study.sampling.samples, 200U);
}

// The message is matched as a substring. Entries that begin with "s.toml:N:" also pin the line;
// the others check only the part that matters to their case.
struct BadFile {
  const char* text;
  const char* message;
};

const BadFile kBadFiles[] = {
    BadFile{"[parameters]\nk_diss = [1]",
            "s.toml:2: [parameters] unknown name 'k_diss'; did "
            "you mean 'k_dis'?"},
    BadFile{"[parameter]\nk_dis = [1]",
            "s.toml:1: unknown table [parameter]; did you mean "
            "'parameters'?"},
    BadFile{"k_dis = 1", "s.toml:1: 'k_dis' = 1 is not a table"},
    BadFile{"[parameters]\nk_dis = []", "s.toml:2: [parameters] k_dis = []: a list needs"},
    BadFile{"[parameters]\nk_dis = [1, \"x\"]",
            "s.toml:2: [parameters] k_dis = 'x': not a "
            "number"},
    BadFile{"[parameters]\nk_dis = nan", "[parameters] k_dis = nan: not finite"},
    BadFile{"[parameters]\nk_dis = true",
            "s.toml:2: [parameters] k_dis = true: give a "
            "number, a list, a range"},
    BadFile{"[parameters]\nk_dis = { from = 1, to = 2 }", "a range needs steps"},
    BadFile{"[parameters]\nk_dis = { from = 1, to = 2, steps = 0 }",
            "k_dis.steps = 0: must "
            "be a whole number"},
    BadFile{"[parameters]\nk_dis = { from = 1, to = 2, steps = 1 }",
            "steps = 1 takes from = "
            "to"},
    BadFile{"[parameters]\nk_dis = { from = 0, to = 2, steps = 3, scale = \"log\" }",
            "a log range needs from and to > 0, got from = 0"},
    BadFile{"[parameters]\nk_dis = { from = 1, to = 2, steps = 3, scale = \"cubic\" }",
            "k_dis.scale = 'cubic': must be \"linear\" or \"log\""},
    BadFile{"[parameters]\nk_dis = { from = 1, to = 2, steps = 3, mean = 2 }",
            "'mean' does not belong here; this one takes from, to, steps and scale"},
    BadFile{"[parameters]\nk_dis = { distribution = \"gamma\", min = 1, max = 2 }",
            "k_dis.distribution = 'gamma': must be \"uniform\", \"log-uniform\" or "
            "\"normal\""},
    BadFile{"[parameters]\nk_dis = { distribution = \"uniform\", min = 1 }\n[sampling]\n"
            "samples = 2",
            "k_dis: max is missing"},
    BadFile{"[parameters]\nk_dis = { distribution = \"uniform\", min = 2, max = 1 }",
            "max = 1 must be above min = 2"},
    BadFile{"[parameters]\nk_dis = { distribution = \"log-uniform\", min = 0, max = 1 }",
            "k_dis.min = 0: a log-uniform distribution needs min > 0"},
    BadFile{"[parameters]\nk_dis = { distribution = \"normal\", mean = 1, sd = 0, min = 0, "
            "max = 2 }",
            "k_dis.sd = 0: must be positive"},
    BadFile{"[parameters]\nk_dis = { distribution = \"uniform\", min = 0, max = 2, sd = 1 }",
            "sd belongs to a normal distribution"},
    BadFile{"[parameters]\nk_dis = { distribution = \"uniform\", min = 0, max = 2 }",
            "s.toml:2: a distribution needs [sampling] samples = N"},
    BadFile{"[parameters]\nk_dis = [1]\n[sampling]\nsamples = 4",
            "s.toml:4: [sampling] samples = 4: nothing has a distribution"},
    BadFile{"[sampling]\nmethod = \"sobol\"",
            "s.toml:2: [sampling] method = 'sobol': must "
            "be \"random\" or \"latin-hypercube\""},
    BadFile{"[sampling]\nseed = -1",
            "s.toml:2: [sampling] seed = -1: must be a whole number "
            ">= 0"},
    BadFile{"[sampling]\nsamples = 2.5", "[sampling] samples = 2.5: must be a whole number"},
    BadFile{"[sampling]\nseeds = 1",
            "s.toml:2: [sampling] unknown name 'seeds'; [sampling] takes method, samples and seed"},
    BadFile{"[run]\nmodel = \"pde\"", "s.toml:2: [run] model = 'pde': must be \"ode\""},
    BadFile{"[run]\ndays = [10, -1]", "s.toml:2: [run] days = -1: must not be negative"},
    BadFile{"[parameters]\nT_op = { distribution = \"uniform\", min = 0, max = 310 }",
            "s.toml:2: [parameters] T_op = 0: must be positive"},
    BadFile{"[volumes]\nV_liq = [3400, 0]",
            "s.toml:2: [volumes] V_liq = 0: must be "
            "positive"},
    BadFile{"[influent]\nfile = \"x.csv\"",
            "a dynamic influent belongs in the base "
            "scenario"},
    BadFile{"scenario = 3", "s.toml:1: scenario = 3: must be the path of a scenario file"},
    BadFile{"scenario = \"missing.toml\"", "cannot read scenario file"},
    BadFile{"[parameters]\nk_dis = [1, 2]\nk_m_ac = { from = 1, to = 2, steps = 10000 }\n"
            "k_m_pro = { from = 1, to = 2, steps = 10000 }",
            "the sweep would make more than 10000000 runs"},
    BadFile{"[parameters]\nk_dis = [1\n", "s.toml:4:1: TOML syntax error"},
    BadFile{"[parameters]\nk_dis = 1 \xc2\xb5", "s.toml:2:11: TOML syntax error"},
};

TEST(SweepFile, EveryFaultNamesTheLineTheKeyAndTheValue) {
  // A file that records nothing is itself a fault, so a valid [record] is added to keep that
  // message from hiding the one under test. It goes at the end so the line numbers of the case
  // stay as written, and its leading newline closes the last line. An entry of the table must
  // therefore not bring its own [record].
  const std::string record = "\n[record]\nend = [\"pH\"]\n";
  for (const BadFile& bad : kBadFiles) {
    // Prints the offending text with a failure, as all entries share the same assertion lines.
    SCOPED_TRACE(bad.text);
    try {
      (void)parse(std::string(bad.text) + record);
      // Reached only when parsing throws nothing. The failure is not fatal, so the remaining
      // entries are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      // Only InputError is caught; an exception of another type leaves the loop and fails the
      // whole test, so each fault has to arrive as an input error.
      EXPECT_THAT(e.what(), HasSubstr(bad.message));
    }
  }
}

// These cases are kept apart from the table above because they bring their own [record], or none
// at all, and so cannot have one appended.
TEST(SweepFile, RecordFaultsNameTheListAndTheName) {
  // Names are case-sensitive: "ph" is refused with "pH" as the suggestion. The same name twice in
  // one list is a fault as well, since it would give two columns with one heading.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[parameters]\nk_dis = [1]", "nothing to record"},
      {"[record]\nend = [\"ph\"]",
       "s.toml:2: [record] end: 'ph' is neither an effluent name of ode nor a plant figure; "
       "did you mean 'pH'?"},
      {"[record]\nend = [\"S_h2_in\"]",
       "'S_h2_in' is neither an effluent name of ode nor a plant figure"},
      {"[record]\nend = [\"pH\", \"pH\"]", "s.toml:2: [record] end.pH twice"},
      {"[record]\nlast = [\"pH\"]", "[record] unknown name 'last'"},
      {"[record]\nend = \"pH\"", "[record] end = 'pH': must be a list of effluent names"},
      {"[record]\nend = [1]", "[record] end: 1 is neither an effluent name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // The formulation decides the names, wherever [run] stands in the file.
  const SweepStudy h2 = parse("[record]\nend = [\"S_h2_in\"]\n[run]\nmodel = \"dae-ph-h2\"\n");
  // S_h2_in is refused under the ode formulation in the cases above and taken here, although [run]
  // comes after [record]. Names can therefore be checked only once the model is known, not while
  // the tables are read in order.
  EXPECT_EQ(h2.record[0].column(), "end.S_h2_in");
  const SweepStudy figures = parse("[record]\nmean = [\"methane_fraction\", \"OLR\"]\n");
  ASSERT_EQ(figures.record.size(), 2U);
  // The figure flag tells which list the index counts in, the plant figures or the effluent.
  // Without it the same index would point at an unrelated quantity.
  EXPECT_TRUE(figures.record[0].quantity.figure);
  EXPECT_EQ(figures.record[0].quantity.index, model::figure::methane_fraction);
  EXPECT_EQ(figures.record[1].unit, "kg COD/(m3·d)");
}

}  // namespace
}  // namespace adm1::studies
