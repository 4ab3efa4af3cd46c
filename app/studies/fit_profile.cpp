#include "app/studies/fit_profile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <optional>
#include <vector>

namespace adm1::studies {
namespace {

// The level is found to this share of itself: far finer than the interval
// means, a few runs more.
constexpr double kLevelShare = 0.01;
constexpr int kMostSteps = 12;

struct Side {
  std::size_t parameter = 0;
  double direction = 1.0;  // +1: the upper end, -1: the lower
};

struct SideResult {
  std::optional<double> end;  // in the parameter's unit; nothing at the bound
  std::size_t runs = 0;
};

double to_solver(const FitParameter& p, double v) { return p.log ? std::log(v) : v; }
double from_solver(const FitParameter& p, double t) { return p.log ? std::exp(t) : t; }

SideResult trace_side(const FitProblem& problem, const FitResult& result, const FitReport& report,
                      const Side& side) {
  const FitParameter& fp = problem.study().parameters[side.parameter];
  const FitSearch& best = result.searches[result.best];
  const double t95 =
      report.degrees_of_freedom > 0
          ? boost::math::quantile(boost::math::complement(
                boost::math::students_t(static_cast<double>(report.degrees_of_freedom)), 0.025))
          : 1.96;
  const double variance = std::isfinite(report.chi2_per_dof) ? report.chi2_per_dof : 1.0;
  const double level = 0.5 * t95 * t95 * variance;
  SideResult out;
  std::vector<double> start = best.estimate;
  // The objective above the optimum, less the level, with the parameter at
  // theta and the others fitted from where the last point left them.
  const auto excess = [&](double theta) -> std::optional<double> {
    start[side.parameter] = from_solver(fp, theta);
    const FitSearch s = search(problem, start, side.parameter);
    out.runs += s.runs;
    if (!s.usable) return std::nullopt;
    start = s.estimate;
    return s.objective - best.objective - level;
  };
  const double bound = to_solver(fp, side.direction > 0 ? fp.max : fp.min);
  const double centre = to_solver(fp, best.estimate[side.parameter]);
  const double se = report.parameters[side.parameter].std_error;
  double step = std::isfinite(se) && se > 0.0
                    ? t95 * (fp.log ? se / best.estimate[side.parameter] : se)
                    : std::abs(bound - centre) / 4.0;
  // Out from the optimum until the objective passes the level.
  double inside = centre;
  double g_inside = -level;
  double outside = centre;
  std::optional<double> g_outside;
  for (int i = 0; i < kMostSteps && !g_outside; ++i) {
    const double theta =
        side.direction > 0 ? std::min(inside + step, bound) : std::max(inside - step, bound);
    const std::optional<double> g = excess(theta);
    if (!g) return out;  // the model cannot run there: the side stays open
    if (*g >= 0.0) {
      outside = theta;
      g_outside = *g;
    } else {
      if (theta == bound) return out;
      inside = theta;
      g_inside = *g;
      step *= 2.0;
    }
  }
  if (!g_outside) return out;
  // Then the level between the two, by regula falsi with the Illinois step.
  double g_out = *g_outside;
  int kept_side = 0;
  for (int i = 0; i < kMostSteps; ++i) {
    const double theta = outside - g_out * (outside - inside) / (g_out - g_inside);
    const std::optional<double> g = excess(theta);
    if (!g) break;
    if (std::abs(*g) <= kLevelShare * level) {
      out.end = from_solver(fp, theta);
      return out;
    }
    if (*g > 0.0) {
      outside = theta;
      g_out = *g;
      if (kept_side == -1) g_inside *= 0.5;
      kept_side = -1;
    } else {
      inside = theta;
      g_inside = *g;
      if (kept_side == 1) g_out *= 0.5;
      kept_side = 1;
    }
  }
  out.end = from_solver(fp, 0.5 * (inside + outside));
  return out;
}

}  // namespace

void profile_intervals(const FitProblem& problem, const FitResult& result, FitReport& report,
                       std::size_t jobs) {
  const std::size_t np = report.parameters.size();
  std::vector<Side> sides;
  for (std::size_t k = 0; k < np; ++k) {
    sides.push_back({k, -1.0});
    sides.push_back({k, 1.0});
  }
  std::vector<SideResult> ends(sides.size());
  for_each_index(sides.size(), jobs,
                 [&](std::size_t i) { ends[i] = trace_side(problem, result, report, sides[i]); });
  for (std::size_t k = 0; k < np; ++k) {
    ParameterEstimate& e = report.parameters[k];
    e.profiled = true;
    e.profile_low = ends[2 * k].end;
    e.profile_high = ends[2 * k + 1].end;
    report.runs += ends[2 * k].runs + ends[2 * k + 1].runs;
    if (!e.profile_low || !e.profile_high) {
      report.findings.push_back(
          fmt::format("{}: its profile interval reaches the {} bound "
                      "before the objective rises enough; the data do not "
                      "bound it there",
                      e.name, !e.profile_low ? "lower" : "upper"));
    }
  }
}

}  // namespace adm1::studies
