/*
 * Decides whether a run's merged settings can be used and how many result rows they would give.
 * check_run_settings returns the first fault it meets as text; the plain range checks come first
 * because the resolution checks after them do arithmetic on start and days. row_limit_fault is a
 * separate question, which divides by the output interval through estimated_rows and so expects
 * settings that have already passed.
 */
#include "app/core/run_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "scenarios/scenario_values.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
namespace {

// Seventeen significant digits tell any two doubles apart, so a value just outside a bound is not
// printed as the bound.
std::string fault(const std::string& origin, double value, const char* requirement) {
  return fmt::format("{} must be {}, got {}", origin, requirement,
                     text::significant_text(value, 17));
}

std::string short_text(double value) { return text::significant_text(value, 3); }

}  // namespace

std::optional<std::string> check_run_settings(const scenarios::RunSettings& run,
                                              const SettingOrigins& origins) {
  // NaN makes `< 0.0` false, so only the isfinite test stops it, here and in the checks below.
  if (!std::isfinite(run.start) || run.start < 0.0) {
    return fault(origins.start, run.start, "a start time in days >= 0");
  }
  if (!std::isfinite(run.days) || run.days < 0.0) {
    return fault(origins.days, run.days, "a number of days >= 0");
  }
  if (!std::isfinite(run.every) || run.every <= 0.0) {
    return fault(origins.every, run.every, "an output interval in days > 0");
  }
  if (!std::isfinite(run.rtol) || run.rtol < 0.0) {
    return fault(origins.rtol, run.rtol, "a relative tolerance >= 0 (0: the default)");
  }
  if (!std::isfinite(run.atol) || run.atol <= 0.0) {
    return fault(origins.atol, run.atol, "an absolute tolerance > 0");
  }
  if (!std::isfinite(run.max_step) || run.max_step < 0.0) {
    return fault(origins.max_step, run.max_step, "a step in days >= 0 (0: the default)");
  }
  // engine_settings casts this double to long, which would silently drop a fraction.
  if (!scenarios::is_step_count(run.max_steps)) {
    return fault(origins.max_steps, run.max_steps, "a whole number of steps >= 1");
  }
  // The engine tells two times apart only to kTimeResolution of the larger.
  // Far from t = 0 a run's whole interval can fall below that: it would take
  // no step and report the start state as its end, or merge its samples.
  const double resolution =
      kTimeResolution * std::max({1.0, std::abs(run.start), std::abs(run.start + run.days)});
  const auto too_coarse = [&](const std::string& what, double interval) {
    return fmt::format(
        "{} = {} d: at that time the run tells times apart only to {} d, too coarse for {} of {} "
        "d; start nearer t = 0",
        origins.start, text::number_text(run.start), short_text(resolution), what,
        text::number_text(interval));
  };
  // Start 1e6 and days 1e-4 give a resolution of about 1e-6 d, so the run would need 1e-3 d and is
  // refused. A run of 0 days skips both checks.
  if (run.days > 0.0 && run.days < kStepsAcrossTheRun * resolution) {
    return too_coarse("a run", run.days);
  }
  if (run.days > 0.0 && run.every < resolution) {
    return too_coarse("an output interval", run.every);
  }
  return std::nullopt;
}

std::optional<std::string> row_limit_fault(const scenarios::RunSettings& run, double max_rows,
                                           std::string_view allow) {
  const double rows = estimated_rows(run);
  // A quotient that overflows to infinity is still above a finite limit and gets the message.
  if (rows <= max_rows) return std::nullopt;
  const auto g = [](double v) { return text::significant_text(v); };
  return fmt::format(
      "the results would have about {} rows ({} d, one every {} d), above the limit of {}; allow "
      "them with {}, or sample less often",
      g(rows), g(run.days), g(run.every), g(max_rows), allow);
}

double estimated_rows(const scenarios::RunSettings& run) {
  const double intervals = run.days / run.every;
  // As the engine's output times: an end within rounding of the last
  // interval is that interval.
  const double whole = std::floor(intervals + 1e-12 * std::max(1.0, intervals));
  // The 1.0 is the row at the start; a last, shorter interval adds one more. 1 d every 0.3 d gives
  // 3 + 1 + 1 = 5 rows, while 0.3 d every 0.1 d divides to just under 3, is lifted to 3 and gives
  // 4.
  return whole + 1.0 + (intervals - whole > 1e-9 ? 1.0 : 0.0);
}

}  // namespace adm1::core
