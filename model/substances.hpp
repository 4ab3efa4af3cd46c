// What the model's units count, in numbers: the molar masses that turn a
// lab's mg N/L or mg CaCO3/L into the model's kmole per m3, and the oxygen
// demand per kmole of each compound whose concentration the model keeps as
// COD. Standard atomic weights (kg/kmole), rounded as chemists use them.
#pragma once

namespace adm1::model {

inline constexpr double kMolarMassH = 1.008;
inline constexpr double kMolarMassC = 12.011;
inline constexpr double kMolarMassN = 14.007;
inline constexpr double kMolarMassO = 15.999;
inline constexpr double kMolarMassCa = 40.078;

inline constexpr double kMolarMassCaCO3 = kMolarMassCa + kMolarMassC + 3.0 * kMolarMassO;
inline constexpr double kMolarMassAceticAcid =
    2.0 * kMolarMassC + 4.0 * kMolarMassH + 2.0 * kMolarMassO;  // CH3COOH

// Alkalinity "as CaCO3" counts a carbonate, which takes two hydrogen ions.
inline constexpr double kEquivalentsPerCaCO3 = 2.0;

// kg COD per kmole: 32 kg of oxygen per kmole O2 that oxidises the compound
// to CO2 and water (H2 takes a half, CH4 two, acetate two, propionate three
// and a half, butyrate five, valerate six and a half).
inline constexpr double kCodPerKmoleH2 = 16.0;
inline constexpr double kCodPerKmoleCh4 = 64.0;
inline constexpr double kCodPerKmoleAcetate = 64.0;
inline constexpr double kCodPerKmolePropionate = 112.0;
inline constexpr double kCodPerKmoleButyrate = 160.0;
inline constexpr double kCodPerKmoleValerate = 208.0;

}  // namespace adm1::model
