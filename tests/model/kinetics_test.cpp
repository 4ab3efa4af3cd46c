// Temperature corrections, inhibition factors and rates: the edge cases that
// tell a right formula from a near miss.
#include "model/kinetics.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "model/inhibition.hpp"
#include "model/rates.hpp"
#include "model/stoichiometry.hpp"
#include "model/temperature.hpp"
#include "tests/model/fixture.hpp"

namespace adm1::model {
namespace {

using testing::default_concentrations;
using testing::default_parameters;

// Powers are formed as exp of a product (model/powers.hpp): against pow they
// agree within a few rounding units of the exponent's size, not bit for bit.
constexpr double kPowerRounding = 1e-14;  // relative

// At equal temperatures the factor is exactly zero and exp(0) is exactly 1, so the gas constants
// must come back bit for bit. The acid constants are formed from a pK as a power of ten, which
// rounds, so they get a tolerance.
TEST(TemperatureCorrection, AtBaseTemperatureEveryConstantIsItsBaseValue) {
  Parameters p = default_parameters();
  p.T_op = p.T_base;
  const double factor = temperature_factor(p);
  EXPECT_EQ(factor, 0.0);
  const GasConstants gas = gas_constants(p, factor);
  EXPECT_EQ(gas.K_H_h2, p.K_H_h2_base);
  EXPECT_EQ(gas.K_H_ch4, p.K_H_ch4_base);
  EXPECT_EQ(gas.K_H_co2, p.K_H_co2_base);
  EXPECT_EQ(gas.p_gas_h2o, p.p_gas_h2o_base);
  const AcidConstants acid = acid_constants(p, factor);
  for (const auto& [value, pK] :
       {std::pair{acid.K_w, p.pK_w_base}, std::pair{acid.K_a_co2, p.pK_a_co2_base},
        std::pair{acid.K_a_IN, p.pK_a_IN_base}}) {
    const double base = std::pow(10.0, -pK);
    // The tolerance is scaled by the base value because these constants are tiny: an absolute
    // 1e-14 would be about as large as K_w itself and would accept almost anything.
    EXPECT_NEAR(value, base, kPowerRounding * base) << "pK " << pK;
  }
}

TEST(TemperatureCorrection, AboveBaseGasesDissolveLessAndAcidsDissociateMore) {
  const Parameters p = default_parameters();  // 35 °C over a 25 °C base
  // Every strict inequality below needs the operating temperature above the base. If the defaults
  // ever change, this ends the test here instead of failing each line for the wrong reason.
  ASSERT_GT(p.T_op, p.T_base);
  const double factor = temperature_factor(p);
  EXPECT_GT(factor, 0.0);
  const GasConstants gas = gas_constants(p, factor);
  EXPECT_LT(gas.K_H_h2, p.K_H_h2_base);
  EXPECT_LT(gas.K_H_ch4, p.K_H_ch4_base);
  EXPECT_LT(gas.K_H_co2, p.K_H_co2_base);
  EXPECT_GT(gas.p_gas_h2o, p.p_gas_h2o_base);
  const AcidConstants acid = acid_constants(p, factor);
  EXPECT_GT(acid.K_w, std::pow(10.0, -p.pK_w_base));
  EXPECT_GT(acid.K_a_co2, std::pow(10.0, -p.pK_a_co2_base));
  EXPECT_GT(acid.K_a_IN, std::pow(10.0, -p.pK_a_IN_base));
  // The vapour pressure's exponent has no 100 R: a mix-up would show here.
  EXPECT_DOUBLE_EQ(gas.p_gas_h2o,
                   p.p_gas_h2o_base * std::exp(5290.0 * (1.0 / p.T_base - 1.0 / p.T_op)));
}

// The mesophilic constants every ADM1 user knows, worked out by hand from the
// base values at 25 °C: a mistyped enthalpy shows here, not only a wrong sign.
TEST(TemperatureCorrection, AtThirtyFiveDegreesTheFamiliarValues) {
  const Parameters p = default_parameters();
  const double factor = temperature_factor(p);
  const GasConstants gas = gas_constants(p, factor);
  const AcidConstants acid = acid_constants(p, factor);
  const struct {
    const char* name;
    double value;
    double expected;
  } cases[] = {
      {"K_w", acid.K_w, 2.0787710559543604e-14},
      {"K_a_co2", acid.K_a_co2, 4.937073397534363e-07},
      {"K_a_IN", acid.K_a_IN, 1.1102866527080678e-09},
      {"K_H_h2", gas.K_H_h2, 0.0007384654293536963},
      {"K_H_ch4", gas.K_H_ch4, 0.0011619027336733539},
      {"K_H_co2", gas.K_H_co2, 0.027146692900075386},
      {"p_gas_h2o", gas.p_gas_h2o, 0.05566774507499009},
  };
  // Relative again: for K_w the allowed error is about 2e-26, while an absolute 1e-12 would pass
  // even a zero.
  for (const auto& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-12 * c.expected) << c.name;
}

// The exponent is 3 over the distance between the limits, 3 / (5.5 - 4.0) = 2, and the midpoint is
// pH (5.5 + 4.0) / 2 = 4.75. The factor is pHLim^n / (S^n + pHLim^n), so at S = pHLim both terms
// are equal and it is one half.
TEST(PhInhibition, HalfWayBetweenTheLimitsIsOneHalf) {
  const PhHill hill = ph_hill(5.5, 4.0);
  EXPECT_EQ(hill.n, 2.0);
  const double pHLim = std::pow(10.0, -4.75);
  EXPECT_NEAR(hill.pHLim_n, pHLim * pHLim, kPowerRounding * pHLim * pHLim);
  EXPECT_NEAR(ph_inhibition(hill, pHLim), 0.5, kPowerRounding);
  // Here S^2 is 1e-16 against a pHLim^2 of about 3.2e-10, so the factor is nearly 1. At 1e-2 on
  // the next line S^2 is 1e-4 and the factor falls to about 3e-6.
  EXPECT_GT(ph_inhibition(hill, 1e-8), 0.999);  // alkaline: no inhibition
  EXPECT_LT(ph_inhibition(hill, 1e-2), 0.001);  // acid: stopped
}

TEST(PhInhibition, NonIntegerExponentIsNotRounded) {
  const PhHill hill = ph_hill(6.0, 5.0);  // n = 3
  const PhHill wide = ph_hill(7.0, 5.0);  // n = 1.5
  EXPECT_EQ(wide.n, 1.5);
  const double S_H_ion = 1e-6;
  const double mid = std::pow(10.0, -6.0);
  // The ion concentration sits at the midpoint of the wide range, so this factor is one half. For
  // the narrow range the midpoint is pH 5.5, and the same concentration gives about 0.97.
  EXPECT_NEAR(ph_inhibition(wide, S_H_ion),
              std::pow(mid, 1.5) / (std::pow(S_H_ion, 1.5) + std::pow(mid, 1.5)), kPowerRounding);
  EXPECT_NE(ph_inhibition(hill, S_H_ion), ph_inhibition(wide, S_H_ion));
}

// A zero distance makes the exponent 3 / 0 infinite. Powers of numbers below one then vanish and
// the ratio becomes 0 / 0. The NaN reaches the caller and is not replaced by a default factor.
TEST(PhInhibition, EqualLimitsGiveNotANumber) {
  EXPECT_TRUE(std::isnan(ph_inhibition(ph_hill(5.0, 5.0), 1e-5)));
}

// Shared by the two suites below: S is the concentration, K the constant at which the factor is
// one half, and what both labels failures and names the test.
struct SaturationCase {
  const char* what;
  double S;
  double K;
  double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SaturationCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const SaturationCase& c, std::ostream* os) { *os << c.what; }

// GoogleTest accepts only letters, digits and underscores in a parameter name, and names must be
// unique within a suite. "no inhibitor" becomes no_inhibitor, so labels must still differ after
// the replacement.
std::string case_name(const ::testing::TestParamInfo<SaturationCase>& param_info) {
  std::string name;
  for (const char ch : std::string(param_info.param.what)) name += std::isalnum(ch) ? ch : '_';
  return name;
}

class NonCompetitive : public ::testing::TestWithParam<SaturationCase> {};

// The factor is 1 / (1 + S / K): three times the constant gives 1 / (1 + 3) = 0.25.
TEST_P(NonCompetitive, Value) {
  const SaturationCase& c = GetParam();
  EXPECT_DOUBLE_EQ(non_competitive_inhibition(c.S, c.K), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, NonCompetitive,
                         ::testing::Values(SaturationCase{"no inhibitor", 0.0, 5e-6, 1.0},
                                           SaturationCase{"at the constant", 5e-6, 5e-6, 0.5},
                                           SaturationCase{"three times", 3e-6, 1e-6, 0.25}),
                         case_name);

class NitrogenLimitation : public ::testing::TestWithParam<SaturationCase> {};

TEST_P(NitrogenLimitation, Value) {
  const SaturationCase& c = GetParam();
  // The arguments are in the opposite order to non_competitive_inhibition: K first, then S. The
  // factor is S / (K + S), so 3e-4 against 1e-4 gives 0.75, and swapped arguments would give 0.25.
  EXPECT_DOUBLE_EQ(nitrogen_limitation(c.K, c.S), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, NitrogenLimitation,
                         ::testing::Values(SaturationCase{"no nitrogen stops growth", 0.0, 1e-4,
                                                          0.0},
                                           SaturationCase{"at the constant", 1e-4, 1e-4, 0.5},
                                           SaturationCase{"plenty", 3e-4, 1e-4, 0.75}),
                         case_name);

TEST(Inhibition, ProductsCombineTheirFactors) {
  const Parameters p = default_parameters();
  const Concentrations c = default_concentrations();
  const Inhibition i = inhibition(p, inhibition_inputs(c));
  EXPECT_EQ(i.inhib[uptake::su_aa], i.I_pH_aa * i.I_IN_lim);
  // Exact equality holds only if the shared pH and nitrogen product is formed first and then
  // multiplied by the hydrogen factor. Another grouping could round differently.
  EXPECT_EQ(i.inhib[uptake::fa], i.inhib[uptake::su_aa] * i.I_h2_fa);
  EXPECT_EQ(i.inhib[uptake::c4], i.inhib[uptake::su_aa] * i.I_h2_c4);
  EXPECT_EQ(i.inhib[uptake::pro], i.inhib[uptake::su_aa] * i.I_h2_pro);
  // Three factors can be multiplied in more than one order with different rounding, so this one is
  // compared within a few units in the last place.
  EXPECT_DOUBLE_EQ(i.inhib[uptake::ac], i.I_pH_ac * i.I_IN_lim * i.I_nh3);
  EXPECT_EQ(i.inhib[uptake::h2], i.I_pH_h2 * i.I_IN_lim);
  // Each factor lies above 0 and at most at 1, so their products must too. The lower bound is
  // strict because the default liquor contains nitrogen.
  for (const double f : i.inhib) {
    EXPECT_GT(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
}

// With no inhibitor the term S / K is zero and the factor is exactly 1, so no tolerance is needed.
TEST(Inhibition, NoHydrogenNoHydrogenInhibition) {
  const Parameters p = default_parameters();
  const Inhibition i = inhibition(p, {.S_H_ion = 1e-7, .S_IN = 0.1, .S_h2 = 0.0, .S_nh3 = 0.0});
  EXPECT_EQ(i.I_h2_fa, 1.0);
  EXPECT_EQ(i.I_h2_c4, 1.0);
  EXPECT_EQ(i.I_h2_pro, 1.0);
  EXPECT_EQ(i.I_nh3, 1.0);
}

// Concentrations with every substrate and organism present, so that a rate
// that should vanish does so for the reason under test.
Concentrations busy_liquor() { return default_concentrations(); }

// Each rate carries its substrate's share of the two, S / (S_va + S_bu + 1e-6). The small term
// turns 0 / 0 into 0 / 1e-6 = 0.
TEST(UptakeRates, ValerateAndButyrateBothAbsentGiveZeroNotNaN) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  c.S_va = 0.0;
  c.S_bu = 0.0;
  const Kinetics k = kinetics(p, c);
  EXPECT_EQ(k.rates.proc8, 0.0);
  EXPECT_EQ(k.rates.proc9, 0.0);
}

TEST(UptakeRates, ValerateAloneIsSlightlyBelowPlainMonod) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  c.S_bu = 0.0;
  const Kinetics k = kinetics(p, c);
  const double plain =
      p.k_m_c4 * c.S_va / (p.K_S_c4 + c.S_va) * c.X_c4 * k.inhibition.inhib[uptake::c4];
  EXPECT_EQ(k.rates.proc9, 0.0);
  // With no butyrate the share is S_va / (S_va + 1e-6), just under 1: at S_va = 0.01 it would be
  // about 0.9999.
  EXPECT_DOUBLE_EQ(k.rates.proc8, plain * c.S_va / (c.S_va + 0.000001));
  EXPECT_LT(k.rates.proc8, plain);
}

// Both rates use the same k_m_c4, K_S_c4, X_c4 and inhibition factor, so equal substrates must
// give identical bits.
TEST(UptakeRates, EqualValerateAndButyrateShareOneRate) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  c.S_bu = c.S_va;
  const Kinetics k = kinetics(p, c);
  EXPECT_GT(k.rates.proc8, 0.0);
  EXPECT_EQ(k.rates.proc8, k.rates.proc9);
}

TEST(UptakeRates, EachC4RateIsWeightedByItsOwnSubstrate) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  c.S_va = 0.02;
  c.S_bu = 0.005;
  const Rates r = kinetics(p, c).rates;
  const double valerate = c.S_va / (p.K_S_c4 + c.S_va) * c.S_va;
  const double butyrate = c.S_bu / (p.K_S_c4 + c.S_bu) * c.S_bu;
  // The factors common to both rates cancel, including the denominator of the share. What remains
  // is 16 * (K_S_c4 + 0.005) / (K_S_c4 + 0.02).
  EXPECT_DOUBLE_EQ(r.proc8 / r.proc9, valerate / butyrate);
}

TEST(ProcessRates, AbsentOrganismsNeitherGrowNorDecay) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  c.X_xc = c.X_su = c.X_aa = c.X_fa = c.X_c4 = c.X_pro = c.X_ac = c.X_h2 = 0.0;
  const Rates r = kinetics(p, c).rates;
  // The rates proc2 to proc4 are left out because X_ch, X_pr and X_li keep their default amounts.
  for (const double rate :
       {r.proc1, r.proc5, r.proc6, r.proc7, r.proc8, r.proc9, r.proc10, r.proc11, r.proc12,
        r.proc13, r.proc14, r.proc15, r.proc16, r.proc17, r.proc18, r.proc19}) {
    EXPECT_EQ(rate, 0.0);
  }
  EXPECT_GT(r.proc2, 0.0);  // hydrolysis needs no organisms of its own
}

TEST(TransferRates, HydrogenAtEquilibriumWithTheHeadSpaceDoesNotMove) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  const double K_H_h2 = henry_h2(p, temperature_factor(p));
  // The transfer rate is driven by S_h2 minus this product, so the exact zero below needs the same
  // bits on both sides. Multiplying by 16, a power of two, is exact, so its place in the product
  // does not matter.
  c.S_h2 = K_H_h2 * 16.0 * c.p_gas_h2;
  EXPECT_EQ(kinetics(p, c).rates.procT8, 0.0);
  c.S_h2 *= 0.5;  // head space richer than the liquid: hydrogen dissolves
  EXPECT_LT(kinetics(p, c).rates.procT8, 0.0);
}

TEST(TransferRates, BicarbonateAboveInorganicCarbonDrawsCarbonDioxideIn) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  // Dissolved carbon dioxide is S_IC minus S_hco3, here about -0.01. A negative transfer rate
  // means gas going into the liquid.
  c.S_hco3 = c.S_IC + 0.01;  // no clamp on S_co2
  EXPECT_LT(kinetics(p, c).rates.procT10, 0.0);
}

// The coefficient multiplies all three driving forces, whatever their sign. A negative force gives
// -0.0, which still compares equal to 0.0.
TEST(TransferRates, NoTransferCoefficientNoTransfer) {
  Parameters p = default_parameters();
  p.kLa = 0.0;
  const Rates r = kinetics(p, busy_liquor()).rates;
  EXPECT_EQ(r.procT8, 0.0);
  EXPECT_EQ(r.procT9, 0.0);
  EXPECT_EQ(r.procT10, 0.0);
}

// The hydrogen solver's subset is the digesters' own evaluation, bit for bit.
TEST(HydrogenSubset, AgreesWithTheFullEvaluation) {
  const Parameters p = default_parameters();
  const Concentrations c = busy_liquor();
  const Kinetics full = kinetics(p, c);
  const HydrogenKinetics h2 = hydrogen_kinetics(p, c);
  EXPECT_EQ(h2.K_H_h2, full.gas.K_H_h2);
  EXPECT_EQ(h2.inhibition.I_pH_aa, full.inhibition.I_pH_aa);
  EXPECT_EQ(h2.inhibition.I_pH_h2, full.inhibition.I_pH_h2);
  EXPECT_EQ(h2.inhibition.I_IN_lim, full.inhibition.I_IN_lim);
  // The ac slot is missing on purpose: the subset leaves it NaN, and NaN never compares equal.
  for (const auto slot : {uptake::su_aa, uptake::fa, uptake::c4, uptake::pro, uptake::h2}) {
    EXPECT_EQ(h2.inhibition.inhib[slot], full.inhibition.inhib[slot]) << slot;
  }
  const HydrogenRates sub = hydrogen_subset(full.rates);
  EXPECT_EQ(h2.rates.proc5, sub.proc5);
  EXPECT_EQ(h2.rates.proc6, sub.proc6);
  EXPECT_EQ(h2.rates.proc7, sub.proc7);
  EXPECT_EQ(h2.rates.proc8, sub.proc8);
  EXPECT_EQ(h2.rates.proc9, sub.proc9);
  EXPECT_EQ(h2.rates.proc10, sub.proc10);
  EXPECT_EQ(h2.rates.proc12, sub.proc12);
  EXPECT_EQ(h2.rates.procT8, sub.procT8);
  // The subset's hydrogen balance must add its terms in the same order as the full one, or the
  // sums could differ in the last bits.
  EXPECT_EQ(hydrogen_reaction(p, h2.rates), reaction_terms(p, full.rates)[state::S_h2]);
}

// NaN marks the factors that were not computed, so any later use of them shows up in the result
// instead of passing as a plausible number.
TEST(HydrogenSubset, LeavesAcetateUptakeFactorsUnformed) {
  const HydrogenKinetics h2 = hydrogen_kinetics(default_parameters(), busy_liquor());
  EXPECT_TRUE(std::isnan(h2.inhibition.I_pH_ac));
  EXPECT_TRUE(std::isnan(h2.inhibition.I_nh3));
  EXPECT_TRUE(std::isnan(h2.inhibition.inhib[uptake::ac]));
}

TEST(HydrogenSubset, ReadsNothingOutsideItsInputs) {
  const Parameters p = default_parameters();
  Concentrations c = busy_liquor();
  const HydrogenKinetics before = hydrogen_kinetics(p, c);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // NaN spreads through arithmetic, so poisoning these inputs exposes any that the hydrogen
  // balance reads. p_gas_h2 stays intact because the hydrogen transfer rate needs it.
  c.S_ac = c.S_ch4 = c.S_IC = c.X_xc = c.X_ch = c.X_pr = c.X_li = c.X_ac = kNaN;
  c.S_hco3 = c.S_nh3 = c.p_gas_ch4 = c.p_gas_co2 = kNaN;
  const HydrogenKinetics after = hydrogen_kinetics(p, c);
  // A NaN on either side would fail this comparison, so equality also shows that the result is
  // still a number.
  EXPECT_EQ(hydrogen_reaction(p, after.rates), hydrogen_reaction(p, before.rates));
}

}  // namespace
}  // namespace adm1::model
