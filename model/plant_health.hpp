// What an operator would be warned of, from the plant figures of one sample:
// souring, ammonia inhibition, washout, low methane content. Each flag keeps
// the figure and the threshold that raised it. Pure functions.
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "model/parameters.hpp"
#include "model/plant_figures.hpp"

namespace adm1::model {

namespace health {
// Souring: the pH falls as the acids accumulate, and the methanogens' pH
// factor (limits 6 and 7 in the standard set) is already below 0.9 at 6.8.
inline constexpr double kSouringPh = 6.8;   // below
inline constexpr double kSouringVfa = 2.0;  // kg COD/m3, above
// Acetate uptake at under a fifth of its rate from free ammonia alone; the
// standard digester at 35 °C runs at about 0.3.
inline constexpr double kAmmoniaFactor = 0.2;  // I_nh3, below
// The retention time, as a multiple of the shortest one at which the slowest
// group of organisms can still grow, below which the digester is at risk.
inline constexpr double kWashoutMargin = 2.0;
// Biogas below half methane is hard to burn in an engine.
inline constexpr double kLowMethane = 0.5;  // methane fraction, below
}  // namespace health

// The shortest retention time (d) at which every uptake group, at its highest
// growth rate Y k_m - k_dec, outgrows its dilution; infinite if some group
// cannot grow at all.
inline double washout_retention_time(const Parameters& p) {
  const std::array<double, 7> growth{
      p.Y_su * p.k_m_su - p.k_dec_Xsu,    p.Y_aa * p.k_m_aa - p.k_dec_Xaa,
      p.Y_fa * p.k_m_fa - p.k_dec_Xfa,    p.Y_c4 * p.k_m_c4 - p.k_dec_Xc4,
      p.Y_pro * p.k_m_pro - p.k_dec_Xpro, p.Y_ac * p.k_m_ac - p.k_dec_Xac,
      p.Y_h2 * p.k_m_h2 - p.k_dec_Xh2};
  const double slowest = *std::min_element(growth.begin(), growth.end());
  return slowest > 0.0 ? 1.0 / slowest : std::numeric_limits<double>::infinity();
}

struct HealthFlag {
  std::string_view condition;  // "souring", "ammonia inhibition", "washout", "low methane content"
  std::string_view figure;     // the figure's name, "pH" or one of figure::kSignals
  std::string_view unit;
  double value;
  double threshold;
  bool below;  // raised by falling below the threshold, else by rising above it
};

// Empty for a healthy digester. `pH` is the effluent's.
inline std::vector<HealthFlag> health_flags(const PlantFigures& f, double pH, const Parameters& p) {
  namespace d = figure;
  std::vector<HealthFlag> flags;
  const auto flag = [&](std::string_view condition, std::string_view name, std::string_view unit,
                        double value, double threshold, bool below) {
    if (below ? value < threshold : value > threshold) {
      flags.push_back({condition, name, unit, value, threshold, below});
    }
  };
  const auto& names = d::kSignals;
  flag("souring", "pH", "-", pH, health::kSouringPh, true);
  flag("souring", names[d::VFA_total].name, names[d::VFA_total].unit, f[d::VFA_total],
       health::kSouringVfa, false);
  flag("ammonia inhibition", names[d::I_nh3].name, names[d::I_nh3].unit, f[d::I_nh3],
       health::kAmmoniaFactor, true);
  flag("washout", names[d::HRT].name, names[d::HRT].unit, f[d::HRT],
       health::kWashoutMargin * washout_retention_time(p), true);
  flag("low methane content", names[d::methane_fraction].name, names[d::methane_fraction].unit,
       f[d::methane_fraction], health::kLowMethane, true);
  return flags;
}

}  // namespace adm1::model
