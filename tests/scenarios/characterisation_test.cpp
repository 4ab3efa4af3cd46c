// Lab analyses to influent concentrations: feeds of different make-up closing
// their COD, nitrogen and charge; a feed no split can describe refused with
// the figures that make it so; the default influent's own analyses giving the
// default influent back; substrates mixed by flow.
#include "scenarios/characterisation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "model/contents.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/substances.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::scenarios {
namespace {

namespace in = model::influent;

// Every test here takes its kinetic and stoichiometric set from the default scenario, so a change
// to that scenario's parameters moves the hand-computed figures below as well.
ParameterVector standard_parameters() { return default_scenario().parameters; }

// Nitrogen as labs report it, kg N/m3, into kmole N/m3.
double kg_n(double kg) { return kg / model::kMolarMassN; }

// The baseline feed: its particulate COD is 40 - 2 = 38 kg COD/m3, and 2 - 0.8 = 1.2 of the
// filtered COD is not acids. The hand calculation and most refusal messages quote figures that
// follow from these values, so they change together. The acids are given as one VFA total, not one
// by one.
LabSample sewage_sludge() {
  LabSample lab;
  lab.Q_D = 150.0;
  lab.COD = 40.0;
  lab.COD_filtered = 2.0;
  lab.VFA = 0.8;
  lab.TKN = kg_n(1.4);
  lab.NH4_N = kg_n(0.28);
  lab.alkalinity = 0.06;
  lab.pH = 7.0;
  lab.T_D = 20.0;
  return lab;
}

// Here the acids are measured singly, 2.0 + 0.8 + 0.3 = 3.1 kg COD/m3, in place of a VFA total.
// The BMP is per kg of VS, so it needs VS beside it: 0.45 * 52 = 23.4 m3 CH4 per m3 of feed.
LabSample protein_rich() {  // slaughterhouse-like: much organic nitrogen
  LabSample lab;
  lab.Q_D = 20.0;
  lab.COD = 80.0;
  lab.COD_filtered = 8.0;
  lab.S_ac = 2.0;
  lab.S_pro = 0.8;
  lab.S_bu = 0.3;
  lab.TKN = kg_n(5.5);
  lab.NH4_N = kg_n(1.0);
  lab.alkalinity = 0.12;
  lab.pH = 7.4;
  lab.TS = 60.0;
  lab.VS = 52.0;
  lab.BMP = 0.45;  // m3 CH4/kg VS
  lab.lipids = 10.0;
  return lab;
}

// Fat-trap waste is nearly all biodegradable: at the composites' inert share
// its inerts alone would carry more nitrogen than it has.
CharacterisationSettings fat_settings() {
  // In numbers: the particulate COD is 200 - 10 = 190, and an inert share of 0.3 makes 57 kg
  // COD/m3 carrying 57 * 0.06 / 14 = 0.244 kmole N/m3, against 1.4 / 14.007 = 0.100 of organic
  // nitrogen. At 0.95 the inerts are 9.5 and carry 0.041.
  CharacterisationSettings s;
  s.biodegradable_fraction = 0.95;
  return s;
}

// Ammonium above what the feed's bases balance: its net strong ions are
// anions.
LabSample ammonium_rich() {
  // Ammonium is 1.0 / 14.007 = 0.071 kmole/m3, while the acids give at most 0.8 / 64 = 0.0125 of
  // anions and the alkalinity is only 0.01. TKN rises with NH4_N so that the organic nitrogen
  // stays near the sludge's, 1.0 against 1.12 kg N/m3, and the protein split remains feasible.
  LabSample lab = sewage_sludge();
  lab.TKN = kg_n(2.0);
  lab.NH4_N = kg_n(1.0);
  lab.alkalinity = 0.01;
  lab.pH = 6.0;
  return lab;
}

// With fat_settings the biodegradable particulates are 190 * 0.95 = 180.5 kg COD/m3, so lipids of
// 150 leave 30.5 for proteins and carbohydrates, while the 190 of the refusal case does not fit.
LabSample fat_rich() {  // fat-trap waste: most COD is fat, little nitrogen
  LabSample lab;
  lab.Q_D = 5.0;
  lab.COD = 200.0;
  lab.COD_filtered = 10.0;
  lab.VFA = 3.0;
  lab.TKN = kg_n(1.5);
  lab.NH4_N = kg_n(0.1);
  lab.alkalinity = 0.022;
  lab.pH = 5.2;
  lab.lipids = 150.0;
  lab.T_D = 15.0;
  return lab;
}

// The sample is taken by value, so a case changes its own copy. The plain function pointer accepts
// only lambdas that capture nothing.
LabSample with(LabSample lab, void (*change)(LabSample&)) {
  change(lab);
  return lab;
}

// A misspelt name fails the test instead of leaving the defaults quietly in place. Only the name
// is judged here: lipid_fraction = 1.2 is accepted and refused later by characterise, which the
// refusal cases rely on.
CharacterisationSettings with_setting(const char* name, double value) {
  CharacterisationSettings s;
  EXPECT_TRUE(set_setting(s, name, value));
  return s;
}

// Every concentration of a characterised influent is one a feed can have.
void expect_feasible(const InfluentVector& x) {
  // The loop relies on the concentrations standing before Q_D in the signal order. NaN already
  // fails the comparison with zero, but infinity passes it, hence the second check.
  for (std::size_t i = 0; i < in::Q_D; ++i) {
    EXPECT_GE(x[i], 0.0) << in::kSignals[i].name;
    EXPECT_TRUE(std::isfinite(x[i])) << in::kSignals[i].name;
  }
}

// The characterised influent, analysed again, shows the lab's own figures:
// this checks the charge balance and the alkalinity by a route of their own
// (the pH solved from the states, the titration recomputed).
void expect_analyses_back(const LabSample& lab, const Characterised& c,
                          const CharacterisationSettings& s) {
  // The settings must describe the same feed as those given to characterise. TKN is dereferenced
  // below, so a sample without it cannot be passed here.
  const LabSample again = lab_analyses(c.influent, s, standard_parameters());
  EXPECT_NEAR(again.COD, lab.COD, 1e-9 * lab.COD);
  // The tolerance is scaled by the total COD, not the filtered: 4e-8 kg COD/m3 for the sludge.
  EXPECT_NEAR(again.COD_filtered, lab.COD_filtered, 1e-9 * lab.COD);
  EXPECT_NEAR(*again.TKN, *lab.TKN, 1e-9 * *lab.TKN);
  EXPECT_NEAR(again.NH4_N, lab.NH4_N, 1e-12);
  EXPECT_NEAR(again.pH, lab.pH, 1e-9);
  EXPECT_NEAR(again.alkalinity, lab.alkalinity, 1e-9 * lab.alkalinity);
}

struct LabCase {
  std::string name;
  LabSample lab;
  CharacterisationSettings settings;
  // The state that should dominate the biodegradable particulates, if one.
  std::optional<in::Index> dominant;
};

TEST(Characterisation, FeedsOfEveryMakeUpCloseTheirBalances) {
  const std::vector<LabCase> cases{
      {"sewage sludge", sewage_sludge(), {}, std::nullopt},
      {"protein-rich", protein_rich(), {}, in::X_pr},
      {"fat-rich", fat_rich(), fat_settings(), in::X_li},
  };
  for (const LabCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Characterised out = characterise(c.lab, c.settings, standard_parameters());
    expect_feasible(out.influent);
    EXPECT_TRUE(rounding_only(out.balances));
    EXPECT_NEAR(out.balances.cod, c.lab.COD, 1e-9 * c.lab.COD);
    EXPECT_NEAR(out.balances.nitrogen, *c.lab.TKN, 1e-9 * *c.lab.TKN);
    // The charge has zero as its target, so its tolerance is absolute where those of COD and
    // nitrogen are relative.
    EXPECT_NEAR(out.balances.charge, 0.0, 1e-12);
    EXPECT_GT(out.balances.carbon, out.balances.inorganic_carbon);
    // A case without a dominant state skips this comparison; otherwise the named particulate must
    // exceed both of the others.
    for (const in::Index other : {in::X_ch, in::X_pr, in::X_li}) {
      if (c.dominant && other != *c.dominant) {
        EXPECT_GT(out.influent[*c.dominant], out.influent[other]) << in::kSignals[other].name;
      }
    }
    EXPECT_DOUBLE_EQ(out.influent[in::Q_D], c.lab.Q_D);
    EXPECT_DOUBLE_EQ(out.influent[in::S_IN], c.lab.NH4_N);
    expect_analyses_back(c.lab, out, c.settings);
  }
}

// The sewage sludge by hand, at the standard set's composites (f_sI_xc 0.1,
// f_ch_xc 0.2, f_pr_xc 0.2, f_li_xc 0.3, f_fa_li 0.95; N_I 0.06/14, N_aa
// 0.007).
TEST(Characterisation, SewageSludgeByHand) {
  const Characterised out = characterise(sewage_sludge(), {}, standard_parameters());
  const auto& x = out.influent;
  EXPECT_NEAR(x[in::S_ac], 0.8, 1e-12);  // all VFA as acetate
  // The inert share of the non-acid soluble COD is f_sI_xc over itself plus the biodegradable
  // fractions: 0.1 / (0.1 + 0.7) = 0.125, which gives 0.15 of the 1.2.
  EXPECT_NEAR(x[in::S_I], 1.2 * 0.1 / 0.8, 1e-12);
  const double substrates = 1.2 - 1.2 * 0.1 / 0.8;
  // Sugars get the carbohydrates plus the 5 % of the lipids that does not become fatty acids: 1.05
  // * 0.215 / 0.7 = 0.3225. With 0.3 of amino acids and 0.4275 of fatty acids the three sum to
  // 1.05 again.
  EXPECT_NEAR(x[in::S_su], substrates * (0.2 + 0.05 * 0.3) / 0.7, 1e-12);
  EXPECT_NEAR(x[in::S_aa], substrates * 0.2 / 0.7, 1e-12);
  EXPECT_NEAR(x[in::S_fa], substrates * 0.95 * 0.3 / 0.7, 1e-12);
  // The biodegradable share of the particulates is 0.2 + 0.2 + 0.3 = 0.7, so 11.4 of the 38 kg
  // COD/m3 are inert and 26.6 are left to split.
  EXPECT_NEAR(x[in::X_I], 38.0 * 0.3, 1e-12);
  EXPECT_NEAR(x[in::X_li], 38.0 * 0.7 * 0.3 / 0.7, 1e-12);
  // Nitrogen that is not in particulate protein: 0.0495 in the 11.55 kg COD/m3 of inerts and
  // 0.0021 in the amino acids, 0.0516 kmole N/m3 together.
  const double inert_n = 0.06 / 14.0 * (x[in::S_I] + x[in::X_I]) + 0.007 * x[in::S_aa];
  // The organic nitrogen, 0.07996, less 0.0516 leaves 0.02836 kmole N/m3, or about 4.05 kg COD/m3
  // of protein. Dividing by 0.007 magnifies rounding some 140 times, hence the wider tolerance.
  EXPECT_NEAR(x[in::X_pr], ((1.4 - 0.28) / 14.007 - inert_n) / 0.007, 1e-9);
  // Carbohydrates have no measurement of their own and take what remains: 26.6 - 4.05 - 11.4 =
  // 11.15. An error in any other particulate therefore shows up here too.
  EXPECT_NEAR(x[in::X_ch], 38.0 * 0.7 - x[in::X_pr] - x[in::X_li], 1e-9);
  EXPECT_EQ(x[in::X_xc], 0.0);
  EXPECT_EQ(x[in::X_su] + x[in::X_ac], 0.0);
  EXPECT_DOUBLE_EQ(x[in::T_D], 20.0);
}

// The BMP decides how much of the particulates is biodegradable: a kg of
// COD gives 1/64 kmole of methane, 0.350 m3 at 0 °C and 1.013 bar.
TEST(Characterisation, BmpPlacesTheBiodegradableShare) {
  EXPECT_NEAR(methane_per_cod(standard_parameters()), 0.3504, 1e-4);
  const LabSample lab = protein_rich();
  const Characterised out = characterise(lab, {}, standard_parameters());
  const auto& x = out.influent;
  // The methane converted back to COD: 23.4 / 0.3504 is about 66.8 of the feed's 80 kg COD/m3.
  const double methane_cod = *lab.BMP * *lab.VS / methane_per_cod(standard_parameters());
  // The soluble substrates and acids count as well as the particulates, because the BMP is that of
  // the whole feed; only the inerts are left out.
  const double biodegradable = x[in::S_su] + x[in::S_aa] + x[in::S_fa] + x[in::S_va] + x[in::S_bu] +
                               x[in::S_pro] + x[in::S_ac] + x[in::X_ch] + x[in::X_pr] + x[in::X_li];
  EXPECT_NEAR(biodegradable, methane_cod, 1e-9 * methane_cod);

  CharacterisationSettings per_cod;
  ASSERT_TRUE(set_bmp_basis(per_cod, "COD"));
  LabSample by_cod = lab;
  // The same 23.4 m3 of methane spread over 80 kg of COD is 0.2925 m3/kg COD, so changing the
  // basis must leave every signal where it was.
  by_cod.BMP = *lab.BMP * *lab.VS / lab.COD;
  const Characterised same = characterise(by_cod, per_cod, standard_parameters());
  for (std::size_t i = 0; i < in::kCount; ++i) {
    EXPECT_NEAR(same.influent[i], x[i], 1e-9 * std::max(1.0, x[i])) << in::kSignals[i].name;
  }
}

// Only S_cat - S_an enters the charge balance: unset, the net strong ions go
// to the side that keeps both non-negative.
TEST(Characterisation, StrongIonsCloseTheChargeBalance) {
  const Characterised basic = characterise(sewage_sludge(), {}, standard_parameters());
  EXPECT_GT(basic.influent[in::S_cat], 0.0);
  EXPECT_EQ(basic.influent[in::S_an], 0.0);
  const Characterised acid = characterise(ammonium_rich(), {}, standard_parameters());
  EXPECT_EQ(acid.influent[in::S_cat], 0.0);
  EXPECT_GT(acid.influent[in::S_an], 0.0);
  // With the anions fixed at 0.02 the cations must rise by the same amount, leaving the difference
  // as it was.
  const Characterised fixed =
      characterise(sewage_sludge(), with_setting("S_an", 0.02), standard_parameters());
  EXPECT_DOUBLE_EQ(fixed.influent[in::S_an], 0.02);
  EXPECT_NEAR(fixed.influent[in::S_cat] - fixed.influent[in::S_an],
              basic.influent[in::S_cat] - basic.influent[in::S_an], 1e-15);
  for (const Characterised* c : {&basic, &acid, &fixed}) {
    EXPECT_TRUE(rounding_only(c->balances));
    // The fixed case is analysed with default settings on purpose: the pH and alkalinity follow
    // from S_cat - S_an, so they must come back without knowledge of the S_an chosen.
    expect_analyses_back(c == &acid ? ammonium_rich() : sewage_sludge(), *c, {});
  }
}

// Without TKN the proteins come from their own measurement, and the
// nitrogen is reported, not checked.
TEST(Characterisation, MeasuredProteinsInPlaceOfTkn) {
  LabSample lab = sewage_sludge();
  // TKN has to go, since the nitrogen decides the proteins whenever it is there.
  lab.TKN.reset();
  lab.proteins = 5.0;
  const Characterised out = characterise(lab, {}, standard_parameters());
  expect_feasible(out.influent);
  // The measurement covers dissolved and particulate protein together: 0.3 is already in S_aa,
  // which leaves 4.7 for X_pr.
  EXPECT_NEAR(out.influent[in::X_pr] + out.influent[in::S_aa], 5.0, 1e-12);
  EXPECT_FALSE(out.balances.nitrogen_measured.has_value());
  EXPECT_TRUE(rounding_only(out.balances));
  // Beside TKN, a protein measurement is set against the nitrogen's.
  LabSample both = sewage_sludge();
  both.proteins = 5.0;
  const Characterised noted = characterise(both, {}, standard_parameters());
  // An assertion that ends the test, because the next line reads the first note.
  ASSERT_EQ(noted.notes.size(), 1u);
  EXPECT_NE(noted.notes[0].find("proteins measured 5 kg COD/m3, from the nitrogen"),
            std::string::npos);
}

// Each entry of says must occur in the message as a substring, so the wording and the number
// format of the messages are part of what is tested.
struct Refusal {
  std::string name;
  LabSample lab;
  CharacterisationSettings settings;
  std::vector<std::string> says;  // what the message must name
};

TEST(Characterisation, InfeasibleAnalysesAreRefusedWithTheirFigures) {
  // Each case spoils an otherwise feasible feed, so that one cause explains the refusal. In the
  // first, 3.72 kg of organic nitrogen less the 0.0516 kmole held elsewhere asks for about 30.6 kg
  // COD/m3 of protein, but only 26.6 - 11.4 = 15.2 is free beside the lipids.
  const std::vector<Refusal> cases{
      {"more organic nitrogen than protein COD can carry",
       with(sewage_sludge(), [](LabSample& l) { l.TKN = kg_n(4.0); }),
       {},
       {"more organic nitrogen than the protein COD can carry", "TKN 4 kg N/m3",
        "NH4_N 0.28 kg N/m3", "26.6 kg COD/m3", "11.4 kg COD/m3 of lipids"}},
      {"less organic nitrogen than the inerts carry",
       with(sewage_sludge(), [](LabSample& l) { l.TKN = kg_n(0.3); }),
       {},
       {"TKN 0.3 kg N/m3", "0.02 kg N/m3 of organic nitrogen", "inerts"}},
      {"ammonium above TKN",
       with(sewage_sludge(), [](LabSample& l) { l.NH4_N = kg_n(1.5); }),
       {},
       {"NH4_N (1.5 kg N/m3)", "TKN (1.4 kg N/m3)"}},
      {"filtered above total COD",
       with(sewage_sludge(), [](LabSample& l) { l.COD_filtered = 41.0; }),
       {},
       {"filtered COD (41 kg COD/m3)", "total COD (40 kg COD/m3)"}},
      {"acids above filtered COD",
       with(sewage_sludge(), [](LabSample& l) { l.VFA = 2.5; }),
       {},
       {"acids (2.5 kg COD/m3)", "filtered COD (2 kg COD/m3)"}},
      {"alkalinity below what the acids and ammonia take up",
       with(sewage_sludge(), [](LabSample& l) { l.alkalinity = 0.001; }),
       {},
       {"alkalinity 0.001 kmole/m3", "pH 7 to 4.5"}},
      {"pH at the endpoint",
       with(sewage_sludge(), [](LabSample& l) { l.pH = 4.4; }),
       {},
       {"pH 4.4", "endpoint pH 4.5"}},
      {"BMP above what the particulates give",
       with(protein_rich(), [](LabSample& l) { l.BMP = 2.0; }),
       {},
       {"BMP 2 m3 CH4/kg VS", "more than the particulate COD"}},
      {"BMP per VS without VS",
       with(protein_rich(), [](LabSample& l) { l.VS.reset(); }),
       {},
       {"VS"}},
      {"fats above the biodegradable COD",
       with(fat_rich(), [](LabSample& l) { l.lipids = 190.0; }),
       fat_settings(),
       {"lipids 190 kg COD/m3", "more than the biodegradable particulate COD"}},
      {"measured proteins above the biodegradable COD",
       with(sewage_sludge(),
            [](LabSample& l) {
              // Without this the proteins would come from the nitrogen and the 30 would not decide
              // the split. Less the 0.3 of amino acids, 29.7 still exceeds the 26.6 available.
              l.TKN.reset();
              l.proteins = 30.0;
            }),
       {},
       {"proteins 30 kg COD/m3 leave", "more than the biodegradable particulate COD"}},
      {"no nitrogen and no proteins",
       with(sewage_sludge(), [](LabSample& l) { l.TKN.reset(); }),
       {},
       {"neither TKN nor proteins"}},
      {"negative COD",
       with(sewage_sludge(), [](LabSample& l) { l.COD = -1.0; }),
       {},
       {"COD = -1 kg COD/m3"}},
      {"no flow", with(sewage_sludge(), [](LabSample& l) { l.Q_D = 0.0; }), {}, {"Q_D = 0"}},
      {"a figure in a wrong unit",
       with(sewage_sludge(), [](LabSample& l) { l.COD = 4e7; }),
       {},
       {"COD = 4e+07 kg COD/m3 is more than any feed holds"}},
      {"a share above one",
       sewage_sludge(),
       with_setting("lipid_fraction", 1.2),
       {"lipid_fraction = 1.2"}},
      {"acid shares not summing to one",
       sewage_sludge(),
       with_setting("vfa_pro", 0.5),
       {"vfa_va + vfa_bu + vfa_pro + vfa_ac sum to 1.5"}},
      {"anions the charge balance cannot take",
       ammonium_rich(),
       with_setting("S_an", 0.0),
       {"charge balance at pH 6", "S_cat - S_an = -"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)characterise(c.lab, c.settings, standard_parameters());
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test through the framework.
      ADD_FAILURE() << "characterised";
    } catch (const CharacterisationError& e) {
      for (const std::string& part : c.says) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
            << "message: " << e.what() << "\nmissing: " << part;
      }
    }
  }
}

// The settings that describe the default influent's own split: its soluble
// shares, its composites, its seed biomass and its anions.
CharacterisationSettings settings_of(const InfluentVector& x, const ParameterVector& parameters) {
  // This inverts the split that characterise makes, so each share must be taken over the same base
  // as there. The divisions need a feed with soluble substrates and biodegradable particulates.
  const model::Parameters p = model::load_parameters(parameters.data());
  CharacterisationSettings s;
  s.S_h2 = x[in::S_h2];
  s.S_ch4 = x[in::S_ch4];
  const double substrates = x[in::S_su] + x[in::S_aa] + x[in::S_fa];
  // The base is the soluble COD without the acids, which the analyses give separately.
  s.soluble_inert_fraction = x[in::S_I] / (x[in::S_I] + substrates);
  s.sugar_fraction = x[in::S_su] / substrates;
  s.amino_acid_fraction = x[in::S_aa] / substrates;
  s.lcfa_fraction = x[in::S_fa] / substrates;
  // Only the part of the composites that breaks down to carbohydrates, proteins and lipids is
  // counted; their inert part belongs to the non-biodegradable remainder.
  const double composites = (p.f_ch_xc + p.f_pr_xc + p.f_li_xc) * x[in::X_xc];
  const double biodegradable = composites + x[in::X_ch] + x[in::X_pr] + x[in::X_li];
  s.composite_fraction = composites / biodegradable;
  double seeds = 0.0;
  for (std::size_t g = 0; g < model::kBiomass.size(); ++g) {
    s.seed[g] = x[model::kBiomass[g]];
    seeds += s.seed[g];
  }
  // The seed biomass is handed over state by state in the settings, so it is taken out of the
  // particulate COD before the share is formed.
  s.biodegradable_fraction = biodegradable / (model::particulate_cod(x) - seeds);
  // Left unset, the anions or the cations would come out as zero, and an influent holding both
  // would not be given back.
  s.S_an = x[in::S_an];
  return s;
}

TEST(Characterisation, DefaultInfluentsOwnAnalysesGiveItBack) {
  const Scenario scenario = default_scenario();
  const InfluentVector& influent = scenario.influent;
  const CharacterisationSettings s = settings_of(influent, scenario.parameters);
  // The same settings serve both directions; with others the analyses would be split differently
  // and the influent would not return.
  const LabSample lab = lab_analyses(influent, s, scenario.parameters);
  const Characterised out = characterise(lab, s, scenario.parameters);
  EXPECT_TRUE(rounding_only(out.balances));
  // Signals from pass_1 on are not compared. The tolerance is relative above 1 and absolute below
  // it, so states at or near zero can be checked too.
  for (std::size_t i = 0; i < in::pass_1; ++i) {
    EXPECT_NEAR(out.influent[i], influent[i], 1e-10 * std::max(1.0, influent[i]))
        << in::kSignals[i].name;
  }
}

TEST(Characterisation, SubstratesMixByFlow) {
  const ParameterVector parameters = standard_parameters();
  const std::vector<LabSample> labs{sewage_sludge(), fat_rich()};
  std::vector<InfluentVector> substrates;
  substrates.push_back(characterise(labs[0], {}, parameters).influent);
  substrates.push_back(characterise(labs[1], fat_settings(), parameters).influent);
  const InfluentVector together = mix(substrates);
  const model::Parameters p = model::load_parameters(parameters.data());
  // The loads are summed from the lab figures, independently of the mixing: COD is 150 * 40 + 5 *
  // 200 = 7000 kg/d at a flow of 155 m3/d. No lab figure gives the carbon, so that load comes from
  // the characterised substrates.
  double flow = 0.0, cod_load = 0.0, nitrogen_load = 0.0, carbon_load = 0.0, heat = 0.0;
  for (std::size_t i = 0; i < labs.size(); ++i) {
    flow += labs[i].Q_D;
    cod_load += labs[i].Q_D * labs[i].COD;
    nitrogen_load += labs[i].Q_D * *labs[i].TKN;
    carbon_load += labs[i].Q_D * model::carbon_of(p, substrates[i]);
    heat += labs[i].Q_D * *labs[i].T_D;
  }
  EXPECT_DOUBLE_EQ(together[in::Q_D], flow);
  EXPECT_NEAR(flow * model::cod_of(together), cod_load, 1e-9 * cod_load);
  EXPECT_NEAR(flow * model::nitrogen_of(p, together), nitrogen_load, 1e-9 * nitrogen_load);
  EXPECT_NEAR(flow * model::carbon_of(p, together), carbon_load, 1e-9 * carbon_load);
  // Temperature is weighted by flow like the concentrations: (150 * 20 + 5 * 15) / 155 = 19.84 °C.
  EXPECT_NEAR(together[in::T_D], heat / flow, 1e-12);
  // An all-zero influent has no flow, so a flow-weighted mean would divide by zero; mix must throw
  // instead.
  const std::vector<InfluentVector> dry{InfluentVector{}};
  EXPECT_THROW((void)mix(dry), CharacterisationError);
}

TEST(CharacterisationSettings, EveryListedSettingCanBeSet) {
  for (const SettingInfo& info : kSettingInfo) {
    CharacterisationSettings s;
    // The basis is a word, not a number, and has a setter of its own, which must also turn down a
    // basis it does not know.
    if (info.name == "bmp_basis") {
      EXPECT_TRUE(set_bmp_basis(s, "COD"));
      EXPECT_FALSE(set_bmp_basis(s, "TS"));
      continue;
    }
    EXPECT_TRUE(set_setting(s, info.name, 0.5)) << info.name;
    EXPECT_FALSE(info.reason.empty()) << info.name;
  }
  CharacterisationSettings s;
  // A name from the influent states is not a setting, and the setter must say so by returning
  // false.
  EXPECT_FALSE(set_setting(s, "X_xc", 1.0));
}

}  // namespace
}  // namespace adm1::scenarios
