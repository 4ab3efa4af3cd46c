// The run settings a user can get wrong, checked once after the scenario file
// and the command line have been merged, with a message naming the setting
// and where it came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scenarios/scenario.hpp"

namespace adm1::core {

// The engine's stop times are told apart to this fraction of the largest
// time of the run (host/stop_times), and a run needs room for its steps.
inline constexpr double kTimeResolution = 1e-12;
inline constexpr double kStepsAcrossTheRun = 1e3;

// Where each setting came from, as messages name it: "--days" for an option,
// "[run] days in 'x.toml'" for a scenario file.
struct SettingOrigins {
  std::string start = "start";
  std::string days = "days";
  std::string every = "every";
  std::string rtol = "rtol";
  std::string atol = "atol";
  std::string max_step = "max_step";
  std::string max_steps = "max_steps";
};

// The first fault, or nothing when the settings can run: start and days must be a
// finite number >= 0; every and atol finite and > 0; rtol and max_step
// finite and >= 0 (0 picks the formulation's default); max_steps a whole
// number >= 1; and a run of days > 0 must start where the engine still tells
// its times apart (kTimeResolution), its interval at least
// kStepsAcrossTheRun resolutions and its output interval one.
[[nodiscard]] std::optional<std::string> check_run_settings(const scenarios::RunSettings& run,
                                                            const SettingOrigins& origins);

// The rows a results file of `run` will have: one at 0, one per output
// interval and one at the end (as a double: a tiny interval gives more rows
// than any integer type holds).
[[nodiscard]] double estimated_rows(const scenarios::RunSettings& run);

// The rows a results file may have unless the user allows more: a decade of
// minute samples.
inline constexpr double kDefaultMaxRows = 1e7;

// Why `run` would record too many rows to be meant (more than `max_rows`), or
// nothing: a tiny output interval would otherwise fill the disk or the memory
// at the speed of the integrator. `allow` names the front end's own setting
// in the message ("--max-rows").
[[nodiscard]] std::optional<std::string> row_limit_fault(const scenarios::RunSettings& run,
                                                         double max_rows, std::string_view allow);

}  // namespace adm1::core
