// Numbers written in a spreadsheet's units, brought to the model's: `g/m3`
// of X_ch to kg COD/m3, `mg N/L` of S_IN to kmole nitrogen/m3, `l/s` to
// m3/d, `°C` or `K` to degrees Celsius, `%` to a fraction, `h` to days.
//
// A unit text has a dimensional part, converted by UDUNITS-2 (any SI prefix,
// L or l, m3 or m³, s, min, h, d, bar, Pa, %, K, °C), and at most one
// substance, converted by the model's own molar masses and COD equivalents
// (model/substances.hpp):
//
//   COD (also O2)           kg COD; a compound's COD per kmole turns mmol/L
//                           of S_ac, S_pro, S_bu, S_va, S_h2, S_ch4 into COD
//   N, nitrogen, NH4-N      kmole of nitrogen by 14.007 kg/kmole
//   C, carbon               kmole of carbon by 12.011 kg/kmole
//   CaCO3                   two equivalents per kmole (alkalinity)
//   HAc, acetic acid        64 kg COD per 60.052 kg (VFA as acetic acid)
//
// written inside the unit ("mg N/L", "gCOD/m3", "kmole nitrogen/m3") or after
// it ("mg/L as CaCO3"). A unit that names no substance counts the model's:
// `mg/L` of S_ac is mg COD/L, `mmol/L` of S_IN is mmol N/L. `meq/L` counts
// charge as `mmol/L`; `Nm3` is a cubic metre at normal conditions, which only
// the plant figures at normal conditions take. Text in brackets around the
// whole unit ("[mg/L]", "(d)") is no part of it.
//
//   formats::UnitConverter units;  // loads UDUNITS-2's database, once
//   const auto quantity = formats::model_quantity("S_IN");
//   const formats::Conversion c = units.conversion("mg N/L", *quantity, "data.csv:2: column 4");
//   double model_value = c(28.014);  // 0.002 kmole nitrogen/m3
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace adm1::formats {

// In the model's unit: (the number as written) * factor / divisor + offset;
// the offset only for temperatures. A factor below one is kept as a divisor
// where that is a round number (mg/L to kg/m3: / 1000, h to d: / 24), so
// that 250 mg/L is 0.25 kg/m3 to the last digit.
struct Conversion {
  double factor = 1.0;
  double divisor = 1.0;
  double offset = 0.0;
  [[nodiscard]] double operator()(double value) const { return value * factor / divisor + offset; }
  [[nodiscard]] bool identity() const { return factor == 1.0 && divisor == 1.0 && offset == 0.0; }
};

// What a column holds, as far as units go: its name for messages, its unit
// in the model, and what the unit cannot say itself.
struct Quantity {
  std::string name;        // e.g. "S_IN", as messages name it
  std::string model_unit;  // the model's unit text, e.g. "kmole nitrogen/m3"
  // kg COD per kmole of the one compound a COD quantity is (S_ac: 64), so
  // that mmol/L can be read; empty for a mixture (X_ch, COD_in).
  std::optional<double> cod_per_kmole;
  // A gas volume at normal conditions (0 °C, 1.01325 bar), which takes Nm3.
  bool normal_volume = false;
};

// The quantity of a name in the model's tables: `time` (d), an effluent or
// influent element, a plant figure, or a state prefixed `state.`. Empty for
// a name they do not know.
std::optional<Quantity> model_quantity(std::string_view name);

// Owns a UDUNITS-2 unit system; messages of the library are silenced, since
// every failure here becomes a message of ours. Threads may share one or
// hold their own: the library's parser is not reentrant, so every call into
// it takes one lock, and conversions should be made once per column, not
// per value.
class UnitConverter {
 public:
  // Reads UDUNITS-2's XML database (its own default, or UDUNITS2_XML_PATH).
  // Throws std::runtime_error if it cannot.
  UnitConverter();
  ~UnitConverter();
  UnitConverter(const UnitConverter&) = delete;
  UnitConverter& operator=(const UnitConverter&) = delete;
  UnitConverter(UnitConverter&&) noexcept;
  UnitConverter& operator=(UnitConverter&&) noexcept;

  // The conversion of numbers of `quantity` written in `unit`. An empty unit
  // is the model's. Throws text::InputError "WHERE: the unit 'TEXT' ..."
  // for a unit UDUNITS-2 does not know, one that is not of the quantity's
  // kind (a flow given for a concentration), a substance that cannot be the
  // quantity's (mg N/L of X_ch), a molar unit of a mixture.
  [[nodiscard]] Conversion conversion(std::string_view unit, const Quantity& quantity,
                                      std::string_view where) const;

 private:
  struct System;
  std::unique_ptr<System> system_;
};

}  // namespace adm1::formats
