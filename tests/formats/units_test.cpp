/*
 * Checks the conversion of written units into the model's units, from accepted spellings to the
 * exact wording of refusals. The table-driven tests look a quantity up by name, ask the shared
 * converter for a conversion from the unit text, and apply the result to a number. Refusals arrive
 * as InputError, whose text has to carry the caller's position in the data. The remaining tests
 * cover exact results, the quantity tables themselves, a quantity built by hand, and converters
 * created and used on several threads at once.
 */
#include "app/formats/units.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

using ::testing::HasSubstr;

// One converter for the file: reading the database once is what every
// reader does too.
const UnitConverter& units() {
  // Built on the first call and then shared by the tests that go through units(). The language
  // makes this initialisation happen once even if threads race for it.
  static const UnitConverter converter;
  return converter;
}

// Turns an unknown name into an exception that carries the name, so a typing error in a table
// fails its own test instead of dereferencing an empty optional. The tables hold plain strings, so
// the lookup happens while a test runs and not while the cases are registered.
Quantity quantity(const std::string& name) {
  const auto q = model_quantity(name);
  if (!q) throw std::invalid_argument("no quantity " + name);
  return *q;
}

struct UnitCase {
  const char* name;  // the quantity
  const char* unit;  // as a spreadsheet writes it
  double written;
  // Two examples: 2 l/s is 2 * 86400 / 1000 = 172.8 m3/d, and 5004.3 mg/L as CaCO3 is 5.0043 /
  // 100.086 = 0.05 kmole/m3, which at two equivalents a mole makes 0.1.
  double model;  // by hand, in the model's unit
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnitCase. A failing case then prints as S_ac in 'mg/L'.
void PrintTo(const UnitCase& c, std::ostream* out) { *out << c.name << " in '" << c.unit << "'"; }

class UnitCases : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitCases, ConvertToTheModelsUnitAsByHand) {
  const UnitCase& c = GetParam();
  const Conversion conversion = units().conversion(c.unit, quantity(c.name), "test");
  // The relative part allows for rounding in the factors, and the absolute part keeps the
  // tolerance above zero for tiny results: 2400 may be off by about 2.4e-9, and 5e-5 by about
  // 1e-15.
  EXPECT_NEAR(conversion(c.written), c.model, 1e-12 * std::abs(c.model) + 1e-15);
}

// The hand calculations use the standard atomic weights N 14.007, C 12.011,
// O 15.999, H 1.008, Ca 40.078 (CaCO3 100.086 kg/kmole, acetic acid 60.052)
// and the oxygen demand of 32 kg per kmole O2.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitCases,
    ::testing::Values(
        // concentrations of COD: a unit without a substance counts COD
        UnitCase{"S_ac", "mg/L", 250.0, 0.25}, UnitCase{"S_ac", "g/L", 1.5, 1.5},
        UnitCase{"S_ac", "kg/m3", 1.5, 1.5}, UnitCase{"X_ch", "g/m3", 5000.0, 5.0},
        UnitCase{"X_ch", "mg COD/L", 5000.0, 5.0}, UnitCase{"X_ch", "gCOD/m3", 5000.0, 5.0},
        UnitCase{"X_ch", "[kg COD/m³]", 5.0, 5.0}, UnitCase{"X_ch", "mg O2/l", 5000.0, 5.0},
        UnitCase{"COD_in", "g/L", 40.0, 40.0},
        // acids by the mole: acetate takes two O2, propionate 3.5
        UnitCase{"S_ac", "mmol/L", 10.0, 10.0 * 64.0 / 1000.0},
        UnitCase{"S_pro", "mmol/L", 10.0, 10.0 * 112.0 / 1000.0},
        UnitCase{"S_hva", "mol/m3", 1.0, 0.208}, UnitCase{"S_gas_ch4", "mmol/L", 1.0, 0.064},
        // acetic acid (60.052 kg/kmole) as COD
        UnitCase{"S_ac", "mg HAc/L", 60.052, 0.064},
        UnitCase{"VFA_total", "mg/L as acetic acid", 600.52, 0.64},
        UnitCase{"S_ac", "mmol HAc/L", 1.0, 0.064},
        // nitrogen and carbon by the mole
        UnitCase{"S_IN", "mg N/L", 1400.7, 0.1}, UnitCase{"S_IN", "mgN/L", 14.007, 0.001},
        UnitCase{"S_IN", "mg NH4-N/L", 28.014, 0.002}, UnitCase{"S_IN", "g/m3", 14.007, 0.001},
        UnitCase{"S_IN", "mg/L as N", 14.007, 0.001}, UnitCase{"S_IN", "mmol/L", 50.0, 0.05},
        UnitCase{"S_IN", "kmole nitrogen/m3", 0.05, 0.05},
        UnitCase{"S_IN", "kmol N/m3", 0.05, 0.05}, UnitCase{"free_ammonia", "mg N/L", 140.07, 0.01},
        UnitCase{"S_IC", "mg C/L", 1201.1, 0.1}, UnitCase{"S_IC", "mmol/L", 80.0, 0.08},
        // charge: alkalinity as CaCO3 (two equivalents a mole), meq
        UnitCase{"S_cat", "mg/L as CaCO3", 5004.3, 0.1},
        UnitCase{"S_cat", "mg CaCO3/L", 100.086, 0.002}, UnitCase{"S_an", "meq/L", 20.0, 0.02},
        UnitCase{"S_an", "mmol/L", 20.0, 0.02},
        // flows
        UnitCase{"Q_D", "l/s", 2.0, 172.8}, UnitCase{"Q_D", "L/s", 1.0, 86.4},
        UnitCase{"Q_D", "m3/h", 10.0, 240.0}, UnitCase{"Q_D", "m³/d", 170.0, 170.0},
        UnitCase{"q_gas_norm", "m3/h", 100.0, 2400.0},
        UnitCase{"q_biogas_dry_normal", "Nm3/d", 2450.0, 2450.0},
        UnitCase{"q_ch4_normal", "Nm3/h", 50.0, 1200.0},
        // shares, times, temperatures, pressures, rates
        UnitCase{"methane_fraction", "%", 62.0, 0.62}, UnitCase{"COD_removal", "-", 0.6, 0.6},
        UnitCase{"pH", "", 7.1, 7.1}, UnitCase{"time", "h", 36.0, 1.5},
        UnitCase{"time", "days", 2.0, 2.0}, UnitCase{"time", "min", 1440.0, 1.0},
        UnitCase{"HRT", "h", 480.0, 20.0}, UnitCase{"T_D", "°C", 35.0, 35.0},
        UnitCase{"T_D", "degC", 35.0, 35.0}, UnitCase{"T_D", "K", 308.15, 35.0},
        UnitCase{"T_D", "degrees Celsius", 35.0, 35.0}, UnitCase{"p_gas_h2", "mbar", 0.05, 5e-5},
        UnitCase{"p_gas_h2", "Pa", 5.0, 5e-5}, UnitCase{"OLR", "g COD/(m3 d)", 2500.0, 2.5},
        UnitCase{"OLR", "kg/m3/d", 2.5, 2.5}, UnitCase{"state.S_IN", "mg N/L", 14.007, 0.001}));

TEST(Units, TheModelsOwnUnitIsTheVeryNumber) {
  for (const char* name : {"S_su", "S_IN", "S_IC", "S_cat", "Q_D", "T_D", "pH", "time",
                           "q_biogas_dry_normal", "OLR", "p_gas_h2"}) {
    SCOPED_TRACE(name);
    // The unit text comes from the quantity itself, so the converter has to accept the wording of
    // the model's own tables, such as "kmole nitrogen/m3", and not only spreadsheet spellings.
    const Quantity q = quantity(name);
    EXPECT_TRUE(units().conversion(q.model_unit, q, "test").identity());
    EXPECT_TRUE(units().conversion("", q, "test").identity());
  }
}

// A round number in the file stays the round number it means in the model.
TEST(Units, RoundNumbersStayRound) {
  // The results are compared with EXPECT_EQ, unlike in the table above, so an error in the last
  // bit already fails: 62 % has to give the double 0.62 and not its neighbour 0.6200000000000001.
  const auto in = [](const char* unit, const char* name, double written) {
    return units().conversion(unit, quantity(name), "test")(written);
  };
  // A negative flow keeps its sign: -2 * 86400 / 1000 = -172.8.
  EXPECT_EQ(in("l/s", "Q_D", -2.0), -172.8);
  EXPECT_EQ(in("mg/L", "S_ac", 250.0), 0.25);
  EXPECT_EQ(in("g/m3", "X_ch", 5000.0), 5.0);
  EXPECT_EQ(in("h", "time", 36.0), 1.5);
  EXPECT_EQ(in("%", "methane_fraction", 62.0), 0.62);
  EXPECT_EQ(in("m3/h", "Q_D", 7.5), 180.0);
  EXPECT_EQ(in("mmol/L", "S_IN", 50.0), 0.05);
}

struct RefusedUnit {
  const char* name;
  const char* unit;
  // Expected directly after "the unit ", starting with the quoted unit. It is matched as a
  // substring, so a row may give just the beginning of a longer message.
  const char* message;
};

void PrintTo(const RefusedUnit& c, std::ostream* out) {
  *out << c.name << " in '" << c.unit << "'";
}

class RefusedUnits : public ::testing::TestWithParam<RefusedUnit> {};

// The third argument stands for the position a reader would pass. It has to come back unchanged in
// front of the reason, in one unbroken piece. An exception of another type is not caught here and
// fails the test too.
TEST_P(RefusedUnits, NameTheWhereTheUnitAndWhy) {
  const RefusedUnit& c = GetParam();
  try {
    (void)units().conversion(c.unit, quantity(c.name), "data.csv:2: column 3 (x)");
    // Reached only when the conversion did not throw.
    ADD_FAILURE() << "accepted";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(),
                HasSubstr(std::string("data.csv:2: column 3 (x): the unit ") + c.message));
  }
}

// The rows separate text that is no usable unit, a wrong dimension, and a fitting dimension that
// counts the wrong thing. For X_ch, "mg N/L" is a mass per volume like the model's unit, yet it is
// refused for its nitrogen. For Q_D, "mg N/d" misfits in both ways, and the message has to give
// the substance as the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedUnits,
    ::testing::Values(
        RefusedUnit{"S_ac", "mg/LL", "'mg/LL' is unknown; write units such as mg/L"},
        RefusedUnit{"pass_1", "7", "'7' is a number, not a unit"},
        RefusedUnit{"Q_D", "lg(re 1 m3/d)", "'lg(re 1 m3/d)' is not a linear unit of Q_D (m3/d)"},
        RefusedUnit{"S_ac", "furlong", "'furlong' is not a unit of S_ac (kg COD/m3)"},
        RefusedUnit{"Q_D", "mg/L", "'mg/L' is not a unit of Q_D (m3/d)"},
        RefusedUnit{"S_ac", "m3/d", "'m3/d' is not a unit of S_ac (kg COD/m3)"},
        RefusedUnit{"X_ch", "mg N/L", "'mg N/L' counts nitrogen, and X_ch (kg COD/m3) counts COD"},
        RefusedUnit{"S_IN", "mg COD/L",
                    "'mg COD/L' counts COD, and S_IN (kmole nitrogen/m3) "
                    "counts nitrogen"},
        RefusedUnit{"X_ch", "mmol/L",
                    "'mmol/L' counts moles, and X_ch (kg COD/m3) is COD of a "
                    "mixture"},
        RefusedUnit{"S_cat", "mg/L",
                    "'mg/L' is a mass, and S_cat (kmole/m3) names nothing to "
                    "weigh"},
        RefusedUnit{"S_cat", "mg N/L",
                    "'mg N/L' counts nitrogen, and S_cat (kmole/m3) counts "
                    "charge or ions"},
        RefusedUnit{"Q_D", "mg N/d",
                    "'mg N/d' counts nitrogen, and Q_D (m3/d) counts no "
                    "substance"},
        RefusedUnit{"q_gas_norm", "Nm3/d",
                    "'Nm3/d' is a volume at normal conditions, and "
                    "q_gas_norm (m3/d) is not"},
        RefusedUnit{"S_IN", "mg N/L as CaCO3",
                    "'mg N/L as CaCO3' names two substances, nitrogen "
                    "and CaCO3"},
        RefusedUnit{"S_IN", "mg/L as NO3", "'mg/L as NO3' names 'NO3' after `as`"},
        RefusedUnit{"T_D", "bar", "'bar' is not a unit of T_D (degrees Celsius)"},
        RefusedUnit{"time", "kg", "'kg' is not a unit of time (d)"}));

TEST(Units, QuantitiesOfTheModelsTables) {
  EXPECT_EQ(quantity("S_IN").model_unit, "kmole nitrogen/m3");
  EXPECT_EQ(quantity("q_biogas_dry_normal").model_unit, "m3/d");
  // Both gas flows are in m3/d, so the unit text cannot tell them apart. This flag does, and the
  // tables above show the effect: Nm3/d is accepted for q_biogas_dry_normal and refused for
  // q_gas_norm.
  EXPECT_TRUE(quantity("q_biogas_dry_normal").normal_volume);
  EXPECT_FALSE(quantity("q_gas_norm").normal_volume);
  // Five O2 a mole at 32 kg each. A quantity without this number, like X_pr below, has no fixed
  // COD per mole.
  EXPECT_EQ(quantity("S_bu").cod_per_kmole, 160.0);
  EXPECT_FALSE(quantity("X_pr").cod_per_kmole.has_value());
  EXPECT_EQ(quantity("state.S_ac").cod_per_kmole, 64.0);
  EXPECT_FALSE(model_quantity("S_xyz").has_value());
  // The prefix works for states such as S_ac but does not open every name: pH is a known quantity
  // by itself and unknown behind "state.".
  EXPECT_FALSE(model_quantity("state.pH").has_value());
}

// A caller's own quantity, e.g. a lab's total VFA counted as acetate.
TEST(Units, ACallersQuantityTakesItsOwnMolarMass) {
  const Quantity vfa{"VFA", "kg COD/m3", 64.0, false};
  // 10 mmol/L is 0.01 kmole/m3, and times the 64 kg COD per kmole given above that makes 0.64 kg
  // COD/m3.
  EXPECT_NEAR(units().conversion("mmol/L", vfa, "lab.csv")(10.0), 0.64, 1e-15);
}

// The library's parser is shared by every converter; converting on many
// threads at once must give every thread its numbers.
TEST(Units, ConvertersOnSeveralThreadsAgree) {
  // Sized before the threads start, so the vector never reallocates under them and each thread
  // writes its own element without a lock.
  std::vector<double> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it, while results outlives
    // the threads through the joins below.
    threads.emplace_back([&results, i] {
      // Each thread builds its own converter, so construction can overlap with construction and
      // conversion on other threads.
      const UnitConverter own;
      double sum = 0.0;
      for (int k = 0; k < 50; ++k) {
        sum += own.conversion("mg N/L", quantity("S_IN"), "t")(14.007) +
               own.conversion("l/s", quantity("Q_D"), "t")(1.0);
      }
      results[i] = sum;
    });
  }
  // All threads have to finish before the results are read.
  for (std::thread& t : threads) t.join();
  // One round adds 0.001 and 86.4, so fifty rounds come to 4320.05.
  for (const double r : results) EXPECT_NEAR(r, 50 * (0.001 + 86.4), 1e-9);
}

}  // namespace
}  // namespace adm1::formats
