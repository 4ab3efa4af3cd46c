// Lab files as spreadsheets export them, their units converted to the
// model's, and every malformed file refused with its file, line and column;
// the characterisation settings in TOML; a scenario's [influent] lab.
#include "app/formats/lab_csv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/formats/characterisation_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "model/contents.hpp"
#include "model/layout.hpp"
#include "model/substances.hpp"
#include "scenarios/scenario.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

using ::testing::HasSubstr;
namespace in = model::influent;

// One sample written three ways: units in the header, a units row, a
// semicolon file with decimal commas; all read alike, by the model's molar
// masses (nitrogen 14.007 kg/kmole, acetic acid 60.052 kg/kmole for 64 kg
// COD).
TEST(LabCsv, DialectsAndUnitsReadAlike) {
  // The name of a file is its trace label and also decides, at the end of the loop, on which line
  // its sample is expected.
  const std::vector<std::pair<std::string, std::string>> files{
      {"header units",
       "Q_D [m3/d],COD [mg/L],COD_filtered (g/L),VFA [mg HAc/L],TKN [mg N/L],NH4_N [g N/m3],"
       "alkalinity [mmol/L],pH,T_D [K]\n"
       "150,40000,2,750.65,1400,280,60,7.0,293.15\n"},
      {"units row",
       "Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity,pH,T_D\n"
       "m3/d,g COD/L,kg COD/m3,g HAc/L,kg N/m3,mg/L,meq/L,-,°C\n"
       "150,40,2,0.75065,1.4,280,60,7,20\n"},
      {"semicolons and decimal commas",
       "Q_D;COD [g/L];COD_filtered [g/L];VFA [mmol/L];TKN [g N/m3];NH4_N [mg/L];"
       "alkalinity [mmol/L];pH;T_D\n"
       "150;40;2;12,5;1400;280;60;7,0;20\n"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const LabTable t = parse_lab_csv(text, "lab.csv");
    // Must stop the test on failure, as samples[0] is used right after.
    ASSERT_EQ(t.samples.size(), 1u);
    const scenarios::LabSample& s = t.samples[0];
    // A file without a `time` column gives an untimed table, which is accepted for a single
    // sample.
    EXPECT_FALSE(t.timed);
    EXPECT_DOUBLE_EQ(s.Q_D, 150.0);
    EXPECT_DOUBLE_EQ(s.COD, 40.0);
    EXPECT_DOUBLE_EQ(s.COD_filtered, 2.0);
    // 750.65 mg HAc/L over 60.052 is 12.5 mmol/L, the figure of the third file, and 12.5 * 64 =
    // 800 mg COD/L, or 0.8 kg COD/m3.
    EXPECT_NEAR(*s.VFA, 0.8, 1e-12);
    // 1400 mg N/L is 1.4 kg N/m3, which over 14.007 kg/kmole is about 0.09995 kmole/m3.
    EXPECT_NEAR(*s.TKN, 1.4 / 14.007, 1e-12);
    EXPECT_NEAR(s.NH4_N, 0.28 / 14.007, 1e-12);
    // 60 mmol/L, or 60 meq/L, is 60 mol/m3 and so 0.06 kmole/m3.
    EXPECT_NEAR(s.alkalinity, 0.06, 1e-12);
    EXPECT_DOUBLE_EQ(s.pH, 7.0);
    // The first file gives 293.15 K, which less 273.15 is 20 °C; the others give 20 °C directly.
    EXPECT_NEAR(*s.T_D, 20.0, 1e-12);
    // A column the file does not have leaves its field empty and not zero.
    EXPECT_FALSE(s.BMP.has_value());
    // The line of the sample in its file, counted from 1: a units row moves it from 2 to 3.
    EXPECT_EQ(t.lines[0], name == "units row" ? 3u : 2u);
  }
}

// Without a unit a column is in the model's unit, and the reader says so;
// alkalinity as CaCO3 counts two equivalents per kmole of CaCO3.
TEST(LabCsv, ModelUnitsAndCarbonate) {
  const LabTable bare = parse_lab_csv(
      "Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity,pH\n150,40,2,0.8,0.1,0.02,0.06,7\n",
      "lab.csv");
  // The bare 0.1 is taken as kmole/m3 and not divided by 14.007 as a mass of nitrogen would be.
  EXPECT_DOUBLE_EQ(*bare.samples[0].TKN, 0.1);
  EXPECT_DOUBLE_EQ(bare.samples[0].alkalinity, 0.06);
  EXPECT_THAT(bare.notes,
              ::testing::Contains(HasSubstr("TKN has no unit: read in the model's, kmole")));
  const LabTable carbonate = parse_lab_csv(
      "Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity [mg/L as CaCO3],pH\n"
      "150,40,2,0.8,0.1,0.02,3000,7\n",
      "lab.csv");
  // 3000 mg/L is 3 kg/m3. Over a molar mass of about 100.09 kg/kmole that is 0.03 kmole/m3, and
  // with two equivalents each about 0.06.
  EXPECT_NEAR(carbonate.samples[0].alkalinity, 3.0 * 2.0 / model::kMolarMassCaCO3, 1e-12);
}

// The header has S_ac and S_pro in place of VFA, which is accepted too.
TEST(LabCsv, DatesAndBlankCells) {
  const LabTable t = parse_lab_csv(
      "time,Q_D,COD,COD_filtered,S_ac,S_pro,TKN,NH4_N,alkalinity,pH,BMP [NL CH4/kg VS],VS\n"
      "2024-03-01,150,40,2,0.5,,1.4,0.28,60,7,,\n"
      "2024-03-02 12:00,160,42,2,0.5,0.1,1.4,0.28,60,7,420,30\n",
      "lab.csv");
  ASSERT_EQ(t.samples.size(), 2u);
  EXPECT_TRUE(t.timed);
  EXPECT_DOUBLE_EQ(t.samples[0].time, 0.0);
  // Days count from the first sample, and a date without a clock time means midnight, so noon of
  // the next day is 1.5.
  EXPECT_DOUBLE_EQ(t.samples[1].time, 1.5);
  // A blank cell means not measured and stays distinct from a measured 0.
  EXPECT_FALSE(t.samples[0].S_pro.has_value());
  EXPECT_DOUBLE_EQ(*t.samples[1].S_pro, 0.1);
  EXPECT_FALSE(t.samples[0].BMP.has_value());
  // 420 NL of methane is 0.42 m3, so the value is in m3 per kg VS.
  EXPECT_DOUBLE_EQ(*t.samples[1].BMP, 0.42);
}

TEST(LabCsv, MalformedFilesNameTheirFault) {
  // A header with the columns a sample needs. Cases that start with it are wrong in their rows or
  // their time column; the others write out a header with a fault of its own.
  const std::string head = "Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity,pH\n";
  // Each text is paired with the parts its message must contain. The file without VFA is refused,
  // while the dated file above passes because it gives S_ac and S_pro. NH4_N may not be blank,
  // though BMP may. COD in mol/L is refused because COD is an oxygen demand and not one substance
  // with a molar mass. The thirtieth of February has the form of a date but is none.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {"lab.csv: the file is empty"}},
      {head, {"no rows"}},
      {"Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity,pH,TSS\n1,2,1,0.1,1,0.1,50,7,3\n",
       {"lab.csv:1: column 9 (TSS)", "unknown name 'TSS'", "did you mean 'TS'?", "COD_filtered"}},
      {"Q_D,COD,COD_filtered,VFA,TKN,NH4_N,alkalinity,pH,COD\n1,2,1,0.1,1,0.1,50,7,2\n",
       {"repeats column 'COD'"}},
      {"Q_D,COD [mol/L],COD_filtered,VFA,TKN,NH4_N,alkalinity,pH\n1,2,1,0.1,1,0.1,50,7\n",
       {"column 2 (COD)", "the unit 'mol/L'", "give it as COD"}},
      {"Q_D,COD,VFA,TKN,NH4_N,alkalinity,pH\n1,2,0.1,1,0.1,50,7\n", {"no COD_filtered column"}},
      {"Q_D,COD,COD_filtered,TKN,NH4_N,alkalinity,pH\n1,2,1,1,0.1,50,7\n", {"no VFA column"}},
      {"Q_D,COD,COD_filtered,VFA,NH4_N,alkalinity,pH\n1,2,1,0.1,0.1,50,7\n", {"no TKN column"}},
      {head + "1,2,1,0.1,1,,50,7\n", {"lab.csv:2: column 6 (NH4_N): blank"}},
      {head + "1,2,1,0.1,1,0.1,fifty,7\n", {"lab.csv:2: column 7 (alkalinity): 'fifty'"}},
      {head + "1,2,1,0.1,1,0.1,50,7\n1,2,1,0.1,1,0.1,50,7\n", {"2 samples and no `time` column"}},
      {"time," + head + "1,1,2,1,0.1,1,0.1,50,7\n0,1,2,1,0.1,1,0.1,50,7\n",
       {"lab.csv:3", "time 0 d does not follow 1 d"}},
      {"time," + head + "2024-02-30,1,2,1,0.1,1,0.1,50,7\n",
       {"neither a number of days nor a date"}},
      {head + "1,2,1,0.1,1,0.1,50,7,9\n", {"lab.csv:2", "the ones beyond are not empty"}},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    try {
      (void)parse_lab_csv(text, "lab.csv");
      // This records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "read";
    } catch (const text::InputError& e) {
      for (const std::string& part : says) EXPECT_THAT(e.what(), HasSubstr(part));
    }
  }
}

// Column names may carry a unit in brackets as in the header of a file; without one, as for VFA,
// the number is in the model's unit.
TEST(LabCsv, DataFrameColumnsReadAsAFile) {
  const LabTable t = lab_table({{"Q_D", {150.0}},
                                {"COD [mg/L]", {40000.0}},
                                {"COD_filtered", {2.0}},
                                {"VFA", {0.8}},
                                {"TKN [mg N/L]", {1400.0}},
                                {"NH4_N [mg N/L]", {280.0}},
                                {"alkalinity", {60.0}},
                                {"pH", {7.0}},
                                {"lipids", {std::nullopt}}},
                               "lab DataFrame");
  ASSERT_EQ(t.samples.size(), 1u);
  EXPECT_DOUBLE_EQ(t.samples[0].COD, 40.0);
  EXPECT_NEAR(*t.samples[0].TKN, 1.4 / 14.007, 1e-12);
  // A column that is present but has no value reads the same as a column that is absent.
  EXPECT_FALSE(t.samples[0].lipids.has_value());
  // One column has two rows and the other one, so they cannot form samples; the refusal is an
  // InputError, as for a file.
  EXPECT_THROW((void)lab_table({{"Q_D", {1.0, 2.0}}, {"COD", {1.0}}}, "lab DataFrame"),
               text::InputError);
}

// Keys at the top hold for both substrates, and a table with the name of a substrate overrides
// them key by key: fat_trap replaces 0.6 by 0.95 but keeps S_an = 0.01.
TEST(CharacterisationFile, CommonAndSubstrateSettings) {
  const toml::table root = parse_toml(
      "biodegradable_fraction = 0.6\nS_an = 0.01\n"
      "[fat_trap]\nbiodegradable_fraction = 0.95\nbmp_basis = \"COD\"\nX_ac = 0.1\n",
      "char.toml");
  // The result has one entry per name in the list and in its order, so s[0] is sludge and s[1]
  // fat_trap. A substrate needs no table of its own: sludge has none.
  const auto s = read_characterisation(root, "char.toml", "", {}, {"sludge", "fat_trap"});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(*s[0].biodegradable_fraction, 0.6);
  EXPECT_DOUBLE_EQ(*s[1].biodegradable_fraction, 0.95);
  EXPECT_DOUBLE_EQ(*s[1].S_an, 0.01);
  // Volatile solids are the basis when the key is not given.
  EXPECT_EQ(s[0].bmp_basis, scenarios::BmpBasis::volatile_solids);
  EXPECT_EQ(s[1].bmp_basis, scenarios::BmpBasis::cod);
  // X_ac is stored at index 5 of the seed array, so a change in the order of that array breaks
  // this line.
  EXPECT_DOUBLE_EQ(s[1].seed[5], 0.1);
  // What is written reads back the same.
  const toml::table again = parse_toml(format_characterisation(s[1]), "again.toml");
  // The written settings stand as common keys without a substrate table, so they apply to whatever
  // name is asked for, here x.
  const auto back = read_characterisation(again, "again.toml", "", {}, {"x"});
  // Comparing the two texts covers every setting that is written, with no list of fields to keep
  // up to date.
  EXPECT_EQ(format_characterisation(back[0]), format_characterisation(s[1]));
}

TEST(CharacterisationFile, FaultsNameTheKeyAndLine) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"lipid_fractoin = 0.3\n",
       {"char.toml:1", "'lipid_fractoin'", "did you mean 'lipid_fraction'"}},
      {"\nT_D = \"warm\"\n", {"char.toml:2", "T_D = 'warm': not a number"}},
      {"bmp_basis = \"TS\"\n", {"bmp_basis = 'TS'", "\"VS\""}},
      {"[fat]\nT_D = 20\n", {"char.toml:1", "[fat] names no substrate", "sludge"}},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    try {
      const toml::table root = parse_toml(text, "char.toml");
      (void)read_characterisation(root, "char.toml", "", {}, {"sludge"});
      ADD_FAILURE() << "read";
    } catch (const text::InputError& e) {
      for (const std::string& part : says) EXPECT_THAT(e.what(), HasSubstr(part));
    }
  }
}

// The nitrogen columns state kg N/m3 because a bare number would be read as kmole/m3. COD and T_D
// have no unit and are in the model's own.
constexpr const char* kSludge =
    "Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity "
    "[mmol/L],pH,T_D\n150,40,2,0.8,1.4,0.28,60,7,20\n";

TEST(ScenarioLab, ConstantFeedBecomesTheConstantInfluent) {
  testing::TempDir dir;
  testing::write_file(dir / "sludge.csv", kSludge);
  // pass_1 is set directly beside the lab file and must survive the characterisation, which fills
  // the other elements.
  const scenarios::Scenario s = parse_scenario(
      "[influent]\nlab = \"sludge.csv\"\npass_1 = 3\n[influent.characterisation]\nS_an = 0.01\n",
      "s.toml", dir.path(), scenarios::default_scenario());
  ASSERT_EQ(s.influent_lab.size(), 1u);
  // The relative path is resolved against the directory passed to parse_scenario, not the working
  // directory.
  EXPECT_EQ(s.influent_lab[0].file, dir / "sludge.csv");
  // One untimed sample fills the constant influent vector and makes no table.
  EXPECT_FALSE(s.influent_table);
  EXPECT_DOUBLE_EQ(s.influent[in::Q_D], 150.0);
  EXPECT_DOUBLE_EQ(s.influent[in::S_an], 0.01);
  EXPECT_DOUBLE_EQ(s.influent[in::pass_1], 3.0);
  const model::Parameters p = model::load_parameters(s.parameters.data());
  // Characterisation spreads the measured totals over many elements. Adding their COD and nitrogen
  // up again must return the measured 40 kg COD/m3 and 1.4 kg N/m3, so nothing is lost or made on
  // the way.
  EXPECT_NEAR(model::cod_of(s.influent), 40.0, 1e-9);
  EXPECT_NEAR(model::nitrogen_of(p, s.influent), 1.4 / 14.007, 1e-12);
  // Written out and read back, the scenario characterises the same feed.
  const scenarios::Scenario again =
      parse_scenario(format_scenario(s), "again.toml", dir.path(), scenarios::default_scenario());
  EXPECT_EQ(again.influent, s.influent);
  EXPECT_DOUBLE_EQ(*again.influent_lab[0].settings.S_an, 0.01);
}

TEST(ScenarioLab, SubstratesOverTimeBecomeATable) {
  testing::TempDir dir;
  testing::write_file(
      dir / "sludge.csv",
      "time,Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH,T_D\n"
      "0,150,40,2,0.8,1.4,0.28,60,7,20\n10,100,40,2,0.8,1.4,0.28,60,7,20\n");
  // This sample has no time, so it counts as a constant flow of 5 beside the sludge at both sample
  // times.
  testing::write_file(
      dir / "fat.csv",
      "Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH,lipids,T_D\n"
      "5,200,10,3,1.5,0.1,22,5.2,150,15\n");
  // A substrate is named after its file without the extension, so the table for fat.csv is
  // [influent.characterisation.fat].
  const scenarios::Scenario s = parse_scenario(
      "[influent]\nlab = [\"sludge.csv\", \"fat.csv\"]\n"
      "[influent.characterisation.fat]\nbiodegradable_fraction = 0.95\n",
      "s.toml", dir.path(), scenarios::default_scenario());
  // Must stop the test on failure, since the next line dereferences the table.
  ASSERT_TRUE(s.influent_table);
  const scenarios::InfluentTable& t = *s.influent_table;
  ASSERT_EQ(t.times, (std::vector<double>{0.0, 10.0}));
  // The flows add up, 150 + 5 here and 100 + 5 in the next row. Using an element index as the
  // column position needs a table whose columns stand in element order.
  EXPECT_DOUBLE_EQ(t.value(0, in::Q_D), 155.0);
  EXPECT_DOUBLE_EQ(t.value(1, in::Q_D), 105.0);
  // The temperature is weighted by flow: (2000 + 75) / 105 is about 19.76 °C, where a plain mean
  // of the two would be 17.5.
  EXPECT_NEAR(t.value(1, in::T_D), (100.0 * 20 + 5.0 * 15) / 105.0, 1e-12);
}

// The shipped co-digestion example: weekly sludge samples and a constant
// fat-trap waste, mixed at every sample time.
TEST(ScenarioLab, ShippedCodigestionExample) {
  // The path starts from the source directory set by the build, so the test does not depend on
  // where it is run.
  const scenarios::Scenario s =
      read_scenario_file(std::string(ADM1_SOURCE_DIR) + "/scenarios/examples/codigestion.toml",
                         scenarios::default_scenario());
  ASSERT_TRUE(s.influent_table);
  const scenarios::InfluentTable& t = *s.influent_table;
  EXPECT_EQ(t.times, (std::vector<double>{0.0, 7.0, 14.0, 21.0}));
  // This figure belongs to the lab files shipped with the example and must change with them.
  EXPECT_DOUBLE_EQ(t.value(1, in::Q_D), 160.0);
}

TEST(ScenarioLab, FaultsNameTheFileAndLine) {
  testing::TempDir dir;
  // TKN of 4 against NH4_N of 0.28 leaves 3.72 kg N/m3 of organic nitrogen, too much for the
  // protein in this sample. The file is well formed, so only the last case, which characterises
  // it, meets that fault.
  testing::write_file(
      dir / "sludge.csv",
      "Q_D,COD,COD_filtered,VFA,TKN [kg N/m3],NH4_N [kg N/m3],alkalinity [mmol/L],pH\n"
      "150,40,2,0.8,4,0.28,60,7\n");
  // a/x.csv and b/x.csv would both give a substrate named x. Neither they nor i.csv exist here, so
  // the clash of names and the clash of file with lab must be found before a file is opened.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"[influent]\nlab = 3\n", {"s.toml:2", "lab = 3", "path of a lab CSV file"}},
      {"[influent]\nlab = []\n", {"s.toml:2", "names no lab file"}},
      {"[influent]\nlab = [\"a/x.csv\", \"b/x.csv\"]\n", {"two lab files are named 'x'"}},
      {"[influent]\nfile = \"i.csv\"\nlab = \"sludge.csv\"\n", {"both file = and lab ="}},
      {"[influent.characterisation]\nT_D = 20\n", {"without lab"}},
      {"[influent]\nlab = \"sludge.csv\"\n[influent.characterisation]\nT_DD = 20\n",
       {"s.toml:4", "[influent.characterisation] ", "did you mean 'T_D'"}},
      {"[influent]\nlab = \"missing.csv\"\n", {"missing.csv"}},
      {"[influent]\nlab = \"sludge.csv\"\n",
       {"sludge.csv:2", "more organic nitrogen than the protein COD can carry"}},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    try {
      (void)parse_scenario(text, "s.toml", dir.path(), scenarios::default_scenario());
      ADD_FAILURE() << "read";
    } catch (const text::InputError& e) {
      for (const std::string& part : says) EXPECT_THAT(e.what(), HasSubstr(part));
    }
  }
}

}  // namespace
}  // namespace adm1::formats
