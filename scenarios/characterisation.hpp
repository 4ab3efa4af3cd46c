// From a feed's lab analyses to the influent's concentrations: every step a
// named assumption (characterisation_settings.hpp), every balance checked.
// COD is split by what passes a filter, what is acid, what is inert and what
// is biodegradable; nitrogen places the proteins; alkalinity and pH place the
// inorganic carbon and the strong ions, at the model's own acid-base constants
// at the feed's temperature. Pure functions of the analyses, the settings and
// the parameter vector.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/layout.hpp"
#include "scenarios/characterisation_settings.hpp"

namespace adm1::scenarios {

using ParameterVector = std::array<double, model::param::kCount>;
using InfluentVector = std::array<double, model::influent::kCount>;

// One lab sample in the model's units (the file reader converts): COD in kg
// COD/m3, nitrogen in kmole N/m3, alkalinity in kmole/m3 of equivalents,
// solids in kg/m3, BMP in m3 of methane at normal conditions (0 °C, 1.013
// bar) per kg of its basis, temperature in °C.
struct LabSample {
  double time = 0.0;  // d
  double Q_D = 0.0;   // m3/d
  double COD = 0.0;
  double COD_filtered = 0.0;
  std::optional<double> VFA;  // kg COD/m3, split by the vfa_ settings
  // Single acids, kg COD/m3; where any is given they replace VFA and those
  // not given count as zero.
  std::optional<double> S_va, S_bu, S_pro, S_ac;
  std::optional<double> TKN;  // kmole N/m3
  double NH4_N = 0.0;         // kmole N/m3, ammonium and ammonia
  double alkalinity = 0.0;    // kmole/m3
  double pH = 7.0;
  std::optional<double> TS, VS;    // kg/m3
  std::optional<double> lipids;    // kg COD/m3, all fats of the feed
  std::optional<double> proteins;  // kg COD/m3, all proteins of the feed
  std::optional<double> BMP;       // m3 CH4/kg of the BMP basis
  std::optional<double> T_D;       // degrees Celsius
};

// A characterisation that cannot be done: a measured figure out of range, or
// a step that would need a negative concentration. The message names the
// figures that cause it; the caller adds where they came from.
class CharacterisationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the states hold against what was measured. Each residual is the
// states' figure less the measured one and is rounding only when the mapping
// closes; carbon has no measured counterpart and is reported.
struct Balances {
  double cod = 0.0, cod_measured = 0.0;            // kg COD/m3
  double filtered = 0.0, filtered_measured = 0.0;  // kg COD/m3
  double nitrogen = 0.0;                           // kmole N/m3
  std::optional<double> nitrogen_measured;         // TKN, kmole N/m3
  double charge = 0.0;  // kmole/m3: the charge balance left at the measured pH
  double carbon = 0.0, inorganic_carbon = 0.0;  // kmole C/m3
};

// Rounding only: a residual within this share of its figure (or, for the
// charge, of the ions' total). The mapping closes every balance exactly in
// exact arithmetic; this only absorbs the doubles'.
inline constexpr double kRoundingTolerance = 1e-9;

[[nodiscard]] bool rounding_only(const Balances& b);

struct Characterised {
  InfluentVector influent{};  // Q_D, T_D and the concentrations; pass_ zero
  Balances balances;
  // What the analyses said beyond the mapping, e.g. a measured protein
  // content against the one the nitrogen gives.
  std::vector<std::string> notes;
};

// Throws CharacterisationError for a figure out of range (negative, a pH
// outside 0 to 14, no flow), for settings out of range (a share outside 0 to
// 1, shares that do not sum to 1), and for a step that needs a negative
// concentration: filtered COD above total COD, acids above filtered COD, a
// BMP the particulate COD cannot give, ammonium above TKN, more organic
// nitrogen than the biodegradable COD can carry as protein or less than the
// inerts carry, fats and proteins above the biodegradable COD, an
// alkalinity below what the acids and ammonia carry.
[[nodiscard]] Characterised characterise(const LabSample& lab, const CharacterisationSettings& s,
                                         const ParameterVector& parameters);

// The figures a lab would measure on an influent: COD, filtered COD, the
// single acids, TKN, ammonium, the pH of its charge balance and the
// alkalinity at that pH (both at the influent's T_D, the alkalinity to the
// endpoint setting), lipids and proteins in COD. The inverse of characterise for the settings
// that describe the influent's split.
[[nodiscard]] LabSample lab_analyses(const InfluentVector& influent,
                                     const CharacterisationSettings& settings,
                                     const ParameterVector& parameters);

// m3 of methane at normal conditions that one kg of COD gives: 1/64 kmole.
[[nodiscard]] double methane_per_cod(const ParameterVector& parameters);

// Several substrates fed together: flows add, concentrations and the feed
// temperature mix by flow. Throws CharacterisationError for no flow at all.
[[nodiscard]] InfluentVector mix(std::span<const InfluentVector> substrates);

}  // namespace adm1::scenarios
