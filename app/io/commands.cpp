/*
 * Implements the `scenario` and `plot` subcommands in two layers: plain functions that do the work
 * and return an exit code, and functions that register options with CLI11 and call the first kind
 * from a callback. A std::exception ends in the plain functions as one message on the error stream
 * and code 1. The callbacks turn a nonzero code into CLI::RuntimeError, which carries it out
 * through CLI11's parsing.
 */
#include "app/io/commands.hpp"

#include <CLI/CLI.hpp>
#include <exception>
#include <memory>
#include <ostream>

#include "app/io/plot.hpp"
#include "app/io/scenario_file.hpp"
#include "app/io/octave_export.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::io {

int scenario_command(const std::optional<std::filesystem::path>& scenario_file, std::ostream& out,
                     std::ostream& err, bool octave) {
  try {
    scenario::Scenario scenario = scenario::default_scenario();
    // The default scenario is passed in as the base to which the file is applied.
    if (scenario_file) scenario = read_scenario_file(*scenario_file, scenario);
    if (octave) {
      app::write_octave_scenario(out, scenario);
    } else {
      out << format_scenario(scenario);
    }
    // Flushing first brings a write error, such as a full disk, into the stream state tested next;
    // text still in the buffer would look like success.
    out.flush();
    if (!out) {
      err << "adm1 scenario: cannot write the scenario\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    err << "adm1 scenario: " << e.what() << '\n';
    return 1;
  }
}

int plot_command(const std::filesystem::path& results_csv, const std::filesystem::path& output,
                 std::ostream& err) {
  try {
    plot_results_file(results_csv, output);
    return 0;
  } catch (const std::exception& e) {
    err << "adm1 plot: " << e.what() << '\n';
    return 1;
  }
}

void add_scenario_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "scenario", "Print the full scenario as a commented TOML file to start from");
  // Shared ownership, because CLI11 fills the string and runs the callback after this function has
  // returned; a local variable would dangle by then.
  const auto file = std::make_shared<std::string>();
  command->add_option("--scenario", *file,
                      "Apply this scenario file to the default before printing");
  const auto octave = std::make_shared<bool>(false);
  command->add_flag("--octave", *octave,
                    "Print a GNU Octave script that defines the struct `scenario` instead");
  command->callback([file, octave] {
    std::optional<std::filesystem::path> path;
    // An option left out leaves the string empty, which becomes "no file" and prints the default.
    if (!file->empty()) path = *file;
    const int code = scenario_command(path, std::cout, std::cerr, *octave);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

void add_plot_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "plot", "Draw pH, biogas, VFAs and nitrogen against time from a results CSV file");
  const auto results = std::make_shared<std::string>();
  const auto output = std::make_shared<std::string>();
  command->add_option("results", *results, "Results file written by `adm1 run --output`")
      ->required();
  command->add_option("-o,--output", *output, "Picture to write: FILE.png or FILE.svg")->required();
  command->callback([results, output] {
    const int code = plot_command(*results, *output, std::cerr);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace adm1::io
