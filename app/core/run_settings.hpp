// The run settings a user can get wrong, checked once after the scenario file
// and the command line have been merged, with a message naming the setting
// and where it came from.
#pragma once

#include <optional>
#include <string>

#include "scenarios/scenario.hpp"

namespace adm1::core {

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
// number >= 1.
[[nodiscard]] std::optional<std::string> check_run_settings(const scenarios::RunSettings& run,
                                                            const SettingOrigins& origins);

// The rows a results file of `run` will have: one at 0, one per output
// interval and one at the end (as a double: a tiny interval gives more rows
// than any integer type holds).
[[nodiscard]] double estimated_rows(const scenarios::RunSettings& run);

// The rows a results file may have unless the user allows more: a decade of
// minute samples.
inline constexpr double kDefaultMaxRows = 1e7;

}  // namespace adm1::core
