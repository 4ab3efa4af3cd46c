// The `adm1 scenario` and `adm1 plot` commands, ready to hang under the main
// CLI11 app:
//
//   CLI::App app{"..."};
//   adm1::commands::add_scenario_command(app);
//   adm1::commands::add_plot_command(app);
//
// or, without CLI11, call the *_command functions; both return the process
// exit code and print their own messages.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/formats/plot.hpp"
#include "app/formats/plot_page.hpp"

namespace CLI {
class App;
}

namespace adm1::commands {

// `adm1 scenario [--scenario FILE] [--octave]`: prints the full default
// scenario (or the default with FILE applied) as a commented TOML file on
// `out`, or with `octave` as a GNU Octave script (app/formats/octave_export.hpp).
int scenario_command(const std::optional<std::filesystem::path>& scenario_file, std::ostream& out,
                     std::ostream& err, bool octave = false);

// `adm1 plot RESULTS.csv... -o FILE.png|svg [--label L]... [--panel P,...]
// [--vars NAME[+NAME],...] [--from T] [--to T] [--data FILE
// [--data-column 'HEADER=NAME']... [--start-date DATE]]`.
struct PlotRequest {
  std::vector<std::filesystem::path> results;
  std::vector<std::string> labels;
  formats::PlotChoice choice;
  std::filesystem::path output;
  std::optional<formats::MeasuredFile> data;
};
int plot_command(const PlotRequest& request, std::ostream& err);
int plot_command(const std::filesystem::path& results_csv, const std::filesystem::path& output,
                 std::ostream& err);

// Register the subcommands; their callbacks end the program with the exit
// code through CLI::RuntimeError when it is not 0.
void add_scenario_command(CLI::App& app);
void add_plot_command(CLI::App& app);

}  // namespace adm1::commands
