// `adm1 steady --trace` as a user meets it: the table, the JSON and the map
// it writes, and one message with status 2 for what it refuses, leaving the
// user's files alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/app/command.hpp"
#include "tests/formats/temp_dir.hpp"

namespace adm1 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The test framework builds a new fixture object for each test, so each has its own temporary
// directory and no file is carried from one test to the next.
class TraceCli : public ::testing::Test {
 protected:
  adm1::testing::CommandResult adm1(const std::vector<std::string>& args) {
    // A name before :: is looked up only among namespaces and types, so adm1:: still means the
    // namespace here although the method itself is called adm1.
    return adm1::testing::run_adm1(args, dir_.path());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  formats::testing::TempDir dir_;
};

// Asks for all outputs in one command, so the printed turning point, the CSV table and the image
// come from the same trace.
TEST_F(TraceCli, WritesTheTableTheMapAndTheMargin) {
  const auto r =
      adm1({"steady", "--trace", "X_ch=1:300", "--both-ways", "--record",
            "pH,q_ch4_normal,VFA_total", "--output", path("t.csv"), "--plot", path("t.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, IsEmpty());
  // Matching stops after four digits, which leaves room for small numerical differences between
  // platforms.
  EXPECT_THAT(r.out, HasSubstr("turning point at X_ch = 171.7"));
  EXPECT_THAT(r.out, HasSubstr("margin: the healthy branch ends at X_ch = 171.7"));
  const std::string table = formats::testing::read_file(dir_ / "t.csv");
  // The cells for stable and special are empty in the unit line, since a flag and a label have no
  // unit.
  EXPECT_THAT(table, StartsWith("branch,X_ch,arclength,pH,q_ch4_normal,VFA_total,stable,"
                                "max_real_eigenvalue,special\n"
                                "# unit,kg COD/m3,-,-,m3/d,kg COD/m3,,1/d,\n"));
  EXPECT_THAT(table, HasSubstr(",turning point\n"));
  EXPECT_THAT(table, HasSubstr("\n2,300,0,"));  // the second branch starts at the far end
  const std::string png = formats::testing::read_file(dir_ / "t.png");
  // The first four bytes of the PNG signature are enough to tell an image from an empty or textual
  // file. The hex escape ends before the P, which is not a hex digit.
  EXPECT_THAT(png, StartsWith("\x89PNG"));
}

TEST_F(TraceCli, JsonHoldsEveryBranchWithUnits) {
  const auto r = adm1({"steady", "--trace", "influent.load=1:12", "--both-ways", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole of standard output must be one JSON document: a stray line of text before or after
  // it would make the parse throw.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["traced"]["name"], "influent.load");
  ASSERT_EQ(j["branches"].size(), 2U);
  const auto& first = j["branches"][0];
  // Points are stored as one array per quantity, not one object per point, so the arrays must have
  // equal length for an index to mean the same point in each.
  EXPECT_EQ(first["points"]["value"].size(), first["points"]["pH"].size());
  ASSERT_EQ(first["specials"].size(), 1U);
  // In JSON the kind is an identifier with an underscore, unlike the "turning point" with a space
  // in the table.
  EXPECT_EQ(first["specials"][0]["kind"], "turning_point");
  EXPECT_EQ(j["units"]["max_real_eigenvalue"], "1/d");
  EXPECT_THAT(j["margin"].get<std::string>(), HasSubstr("the healthy branch ends at"));
}

// Each refused command is aimed at an output file that already has content, so a refusal that
// comes after the file has been opened for writing shows up as lost text.
TEST_F(TraceCli, RefusesWhatItCannotTraceAndLeavesTheTableAlone) {
  formats::testing::write_file(dir_ / "t.csv", "precious\n");
  formats::testing::write_file(dir_ / "s.toml", "[run]\nmodel = \"ode\"\n");
  formats::testing::write_file(dir_ / "in.csv", "time,Q_D\n0,170\n");
  formats::testing::write_file(dir_ / "dynamic.toml", "[influent]\nfile = \"in.csv\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"--trace", "X_ch"}, "write NAME=FROM:TO"},
      {{"--trace", "X_ch=1:lots"}, "the end 'lots' is not a finite number"},
      {{"--trace", "X_chh=1:300"}, "did you mean 'X_ch'?"},
      {{"--trace", "X_ch=5:5"}, "two different finite ends"},
      {{"--trace", "X_ch=1:300", "--record", "pHH"}, "'pHH' is neither an effluent name"},
      {{"--trace", "X_ch=1:300", "--record", "pH,biogas_total_normal"},
       "'biogas_total_normal' is a total since the start of a run; a steady state has none "
       "(record its flow, 'q_biogas_dry_normal', instead)"},
      {{"--trace", "X_ch=1:300", "--plot", path("t.gif")}, "t.gif"},
      {{"--trace", "X_ch=1:300", "--save-state", path("x.toml")}, "a trace has many"},
      {{"--both-ways"}, "belongs to a trace: give --trace NAME=FROM:TO"},
      {{"--scenario", path("dynamic.toml"), "--trace", "X_ch=1:300"},
       "a trace follows steady states under a constant influent"},
      {{"--scenario", path("s.toml"), "--trace", "X_ch=1:300", "--output", path("s.toml")},
       "--output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"steady"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Only the last case ends in s.toml, because it names its own scenario as the output. All
    // others get t.csv appended here, so their arguments must not already contain --output.
    if (c.args.back() != path("s.toml")) {
      args.push_back("--output");
      args.push_back(path("t.csv"));
    }
    const auto r = adm1(args);
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("adm1 steady: ")) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // Checked after each command, so the message tells which one touched the file.
    EXPECT_EQ(formats::testing::read_file(dir_ / "t.csv"), "precious\n") << c.message;
  }
}

// A load of 250 lies beyond the turning point near 171.7, so the steady state saved there is the
// soured one. The trace then has to pick it up as a second branch beside its usual one.
TEST_F(TraceCli, TracesFromASavedState) {
  formats::testing::write_file(dir_ / "high.toml", "[influent]\nX_ch = 250.0\n");
  const auto save =
      adm1({"steady", "--scenario", path("high.toml"), "--save-state", path("soured.toml")});
  ASSERT_EQ(save.status, 0) << save.err;
  const auto r = adm1({"steady", "--trace", "X_ch=100:300", "--from-state", path("soured.toml"),
                       "--output", path("t.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("branch 2, from the state in " + path("soured.toml") + " (X_ch = 250)"));
  EXPECT_THAT(r.out, HasSubstr("from the soured branch the digester does not recover"));
}

}  // namespace
}  // namespace adm1
