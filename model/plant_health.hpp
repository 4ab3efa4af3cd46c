// What an operator would be warned of, from the plant figures of one sample:
// souring, alkalinity loss, overload, ammonia and hydrogen inhibition,
// washout, low methane content. Each flag keeps the figure and the threshold
// that raised it. Pure functions; docs/health.md gives the reasons.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/parameters.hpp"
#include "model/plant_figures.hpp"

namespace adm1::model {

namespace health {
// The methanogens' pH factor (limits 6 and 7 in the standard set) is already
// below 0.9 at 6.8.
inline constexpr double kLowPh = 6.8;  // below
// A healthy digester holds its acids at a few tenths of a kg COD/m3: with the
// pH low and the acids above this, the acids pulled it down (souring); with
// them below, the buffer itself was lost (alkalinity loss).
inline constexpr double kAcidsAccumulate = 0.5;  // kg COD/m3, VFA_total at or above
// Acids above this while the pH still holds: more is fed than the
// methanogens take up, and the buffer is being used up.
inline constexpr double kOverloadVfa = 2.0;  // kg COD/m3, VFA_total above
// Acetate uptake at under a fifth of its rate from free ammonia alone; the
// standard digester at 35 °C runs at about 0.3.
inline constexpr double kAmmoniaFactor = 0.2;  // I_nh3, below
// Propionate uptake halved by dissolved hydrogen: the acetogens stall first,
// and propionate is the acid that stays.
inline constexpr double kHydrogenFactor = 0.5;  // I_h2_pro, below
// The retention time, as a multiple of the shortest one at which the slowest
// group of organisms can still grow, below which the digester is at risk.
inline constexpr double kWashoutMargin = 2.0;
// Biogas below half methane is hard to burn in an engine.
inline constexpr double kLowMethane = 0.5;  // methane fraction, below
}  // namespace health

// The conditions, in the order flags and episodes list them.
enum class Condition {
  souring,
  alkalinity_loss,
  overload,
  ammonia_inhibition,
  hydrogen_inhibition,
  washout,
  low_methane_content,
};
inline constexpr std::size_t kConditionCount = 7;

struct ConditionName {
  Condition condition;
  std::string_view name;     // as the summary and JSON write it
  std::string_view key;      // as a column or a sweep's [record] names it
  std::string_view meaning;  // why the condition is flagged
};

inline constexpr std::array<ConditionName, kConditionCount> kConditions{{
    {Condition::souring, "souring", "souring", "the pH falls as the acids accumulate"},
    {Condition::alkalinity_loss, "alkalinity loss", "alkalinity_loss",
     "the pH falls with the acids low: the buffer is gone"},
    {Condition::overload, "overload", "overload", "the acids accumulate while the pH still holds"},
    {Condition::ammonia_inhibition, "ammonia inhibition", "ammonia_inhibition",
     "free ammonia slows acetate uptake"},
    {Condition::hydrogen_inhibition, "hydrogen inhibition", "hydrogen_inhibition",
     "dissolved hydrogen slows propionate uptake"},
    {Condition::washout, "washout", "washout",
     "the retention time nears the one at which the slowest organisms wash out"},
    {Condition::low_methane_content, "low methane content", "low_methane_content",
     "biogas below half methane"},
}};

constexpr const ConditionName& condition_name(Condition c) {
  return kConditions[static_cast<std::size_t>(c)];
}

constexpr std::optional<Condition> condition_by_key(std::string_view key) {
  for (const ConditionName& c : kConditions) {
    if (c.key == key) return c.condition;
  }
  return std::nullopt;
}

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
  Condition kind;
  std::string_view condition;  // its name, condition_name(kind).name
  std::string_view figure;     // the figure's name, "pH" or one of figure::kSignals
  std::string_view unit;
  double value;
  double threshold;
  bool below;  // raised by falling below the threshold, else by rising above it
};

// Empty for a healthy digester; at most one flag per condition, in the order
// of kConditions. `pH` is the effluent's.
inline std::vector<HealthFlag> health_flags(const PlantFigures& f, double pH, const Parameters& p) {
  namespace d = figure;
  std::vector<HealthFlag> flags;
  const auto& names = d::kSignals;
  const auto flag = [&](Condition c, std::string_view name, std::string_view unit, double value,
                        double threshold, bool below) {
    if (below ? value < threshold : value > threshold) {
      flags.push_back({c, condition_name(c).name, name, unit, value, threshold, below});
    }
  };
  const auto figure_flag = [&](Condition c, d::Index i, double threshold, bool below) {
    flag(c, names[i].name, names[i].unit, f[i], threshold, below);
  };
  const bool acids_high = f[d::VFA_total] >= health::kAcidsAccumulate;
  flag(acids_high ? Condition::souring : Condition::alkalinity_loss, "pH", "-", pH, health::kLowPh,
       true);
  if (!(pH < health::kLowPh))
    figure_flag(Condition::overload, d::VFA_total, health::kOverloadVfa, false);
  figure_flag(Condition::ammonia_inhibition, d::I_nh3, health::kAmmoniaFactor, true);
  figure_flag(Condition::hydrogen_inhibition, d::I_h2_pro, health::kHydrogenFactor, true);
  figure_flag(Condition::washout, d::HRT, health::kWashoutMargin * washout_retention_time(p), true);
  figure_flag(Condition::low_methane_content, d::methane_fraction, health::kLowMethane, true);
  return flags;
}

// The flags of a plant of several digesters at one sample, each digester's
// from health_flags: a condition is raised when any digester raises it, with
// the flag of the first that does (their thresholds may differ, so their
// values are not compared). A history of these counts the days on which any
// digester held a condition.
inline std::vector<HealthFlag> any_digester_flags(
    std::span<const std::vector<HealthFlag>> digesters) {
  std::vector<HealthFlag> flags;
  for (const ConditionName& c : kConditions) {
    for (const std::vector<HealthFlag>& own : digesters) {
      const auto flag = std::find_if(own.begin(), own.end(),
                                     [&](const HealthFlag& f) { return f.kind == c.condition; });
      if (flag == own.end()) continue;
      flags.push_back(*flag);
      break;
    }
  }
  return flags;
}

// One stretch of samples over which a condition held: its first and last
// sample, the worst value of its figure and when, and the days it held
// (each sample standing for the time from halfway to the sample before it to
// halfway to the one after, within the run).
struct HealthEpisode {
  Condition kind;
  std::string_view condition;
  std::string_view figure;
  std::string_view unit;
  double threshold;
  bool below;
  double first;  // d
  double last;   // d
  double worst;
  double worst_time;  // d
  double days;
};

// The episodes of a run, built sample by sample.
class HealthHistory {
 public:
  // The flags of the sample at `t` (d); samples come in time order.
  void add(double t, const std::vector<HealthFlag>& flags) {
    // A healthy sample after healthy ones changes no episode.
    if (flags.empty() && std::none_of(open_.begin(), open_.end(), [](const auto& o) {
          return o.has_value();
        })) {
      t_last_ = t;
      ++samples_;
      return;
    }
    const double mid = samples_ == 0 ? t : 0.5 * (t_last_ + t);
    for (std::size_t c = 0; c < kConditionCount; ++c) {
      const auto kind = static_cast<Condition>(c);
      const auto flag = std::find_if(flags.begin(), flags.end(),
                                     [&](const HealthFlag& f) { return f.kind == kind; });
      std::optional<std::size_t>& open = open_[c];
      if (open && flag == flags.end()) {
        episodes_[*open].days += mid - t_last_;
        open.reset();
      }
      if (flag == flags.end()) continue;
      if (!open) {
        open = episodes_.size();
        episodes_.push_back({kind, flag->condition, flag->figure, flag->unit, flag->threshold,
                             flag->below, t, t, flag->value, t, 0.0});
      } else {
        episodes_[*open].days += mid - t_last_;  // the right half of the sample before
      }
      HealthEpisode& e = episodes_[*open];
      e.last = t;
      e.days += t - mid;
      const bool worse = flag->below ? flag->value < e.worst : flag->value > e.worst;
      if (worse) {
        e.worst = flag->value;
        e.worst_time = t;
      }
    }
    t_last_ = t;
    ++samples_;
  }

  // In the order they began (conditions in the order of kConditions at one
  // time); an episode still open at the last sample ends there.
  [[nodiscard]] const std::vector<HealthEpisode>& episodes() const { return episodes_; }

  // The days `c` held over the samples so far.
  [[nodiscard]] double days(Condition c) const {
    double sum = 0.0;
    for (const HealthEpisode& e : episodes_) {
      if (e.kind == c) sum += e.days;
    }
    return sum;
  }

 private:
  std::vector<HealthEpisode> episodes_;
  std::array<std::optional<std::size_t>, kConditionCount> open_{};
  double t_last_ = 0.0;
  std::size_t samples_ = 0;
};

}  // namespace adm1::model
