#include "app/core/run_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "scenarios/scenario_values.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
namespace {

std::string fault(const std::string& origin, double value, const char* requirement) {
  return origin + " must be " + requirement + ", got " + text::significant_text(value, 17);
}

}  // namespace

std::optional<std::string> check_run_settings(const scenarios::RunSettings& run,
                                              const SettingOrigins& origins) {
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
  if (!scenarios::is_step_count(run.max_steps)) {
    return fault(origins.max_steps, run.max_steps, "a whole number of steps >= 1");
  }
  return std::nullopt;
}

double estimated_rows(const scenarios::RunSettings& run) {
  const double intervals = run.days / run.every;
  // As the engine's output times: an end within rounding of the last
  // interval is that interval.
  const double whole = std::floor(intervals + 1e-12 * std::max(1.0, intervals));
  return whole + 1.0 + (intervals - whole > 1e-9 ? 1.0 : 0.0);
}

}  // namespace adm1::core
