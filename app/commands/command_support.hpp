// What the commands that run digesters share: their exit statuses, the way a
// failure reaches the user, the physical checks' findings, --model and
// --plugin-dir.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario.hpp"

namespace CLI {
class App;
}

namespace adm1::commands {

// The work could not be done: a run that stopped, no steady state found, a
// file that cannot be written.
inline constexpr int kRunError = 1;
// The input was refused: a bad option, file or value.
inline constexpr int kUsageError = 2;

// A message for the user and the exit status that goes with it.
struct CommandFailure {
  int status;
  std::string message;
};

// Runs a command's `body` and returns its exit status. What the body throws
// is printed as "adm1 NAME: MESSAGE" on standard error: a CommandFailure with
// its status, an text::InputError with kUsageError, anything else with
// kRunError.
[[nodiscard]] int guarded_command(std::string_view name, const std::function<int()>& body);

// Prints every finding of the physical checks as "adm1 NAME: ..." and throws
// a CommandFailure (kUsageError) when they refuse the work, saying "nothing
// was DONE" and why, e.g. done = "run".
void report_findings(std::string_view name, std::string_view done,
                     const std::vector<scenarios::Finding>& findings, bool strict);

// The formulation --model names; a CommandFailure (kUsageError) for a name
// that is none.
[[nodiscard]] scenarios::Formulation model_option(const std::string& name);

// --plugin-dir as given, or the directory beside the executable.
[[nodiscard]] std::filesystem::path plugin_dir_or_default(const std::string& dir);
void add_plugin_dir_option(CLI::App& cmd, std::string& dir);

}  // namespace adm1::commands
