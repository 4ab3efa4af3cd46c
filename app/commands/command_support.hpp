// What every command shares, so that a new one has it by being written with
// it: exit statuses, the way a failure reaches the user, the signals that
// stop it (guarded_command), its outputs checked against what it reads
// (CommandFiles), the physical checks' findings, --model and --plugin-dir.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/interruption.hpp"
#include "app/formats/file_identity.hpp"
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
// kRunError. The body runs under an Interruption: a body that polls it
// stops at a signal by itself (and returns or throws its status); any other
// ends at once on a signal with its temporary files removed. A failure, or
// standard output lost, after a signal exits 128 + the signal, saying so.
[[nodiscard]] int guarded_command(std::string_view name,
                                  const std::function<int(Interruption&)>& body);
[[nodiscard]] int guarded_command(std::string_view name, const std::function<int()>& body);

// A poll of `interruption` for stepping loops, called at each step from any
// thread: it reads the signals (a system call) every few calls only, and
// says true at every call once a stop was asked for.
[[nodiscard]] std::function<bool()> step_poll(Interruption& interruption);

// The files a command reads and writes, each with its role in messages
// ("--output", "the influent file"). Registered before the command writes
// anything and checked once: no output may be a file that the command reads
// (by path, links followed, or by device and inode), nor another output.
class CommandFiles {
 public:
  // Empty paths are ignored, so options not given need no test.
  void reads(std::string role, const std::filesystem::path& path);
  void writes(std::string role, const std::filesystem::path& path);
  // The scenario file (if any) and the influent and lab files it names.
  void reads_scenario(const std::filesystem::path& scenario_file, const scenarios::Scenario& s);
  // Throws CommandFailure (kUsageError) naming both roles and files.
  void check() const;

 private:
  std::vector<formats::RoleFile> inputs_;
  std::vector<formats::RoleFile> outputs_;
};

// Prints every finding of the physical checks as "adm1 NAME: ..." and throws
// a CommandFailure (kUsageError) when they refuse the work, saying "nothing
// was DONE" and why, e.g. done = "run".
void report_findings(std::string_view name, std::string_view done,
                     const std::vector<scenarios::Finding>& findings, bool strict);

// The formulation --model names; a CommandFailure (kUsageError) for a name
// that is none.
[[nodiscard]] scenarios::Model model_option(const std::string& name);

// --plugin-dir as given, or the directory beside the executable.
[[nodiscard]] std::filesystem::path plugin_dir_or_default(const std::string& dir);
void add_plugin_dir_option(CLI::App& cmd, std::string& dir);

}  // namespace adm1::commands
