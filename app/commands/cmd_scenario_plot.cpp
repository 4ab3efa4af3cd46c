/*
 * Registers the scenario and plot subcommands and carries them out. Each add function binds its
 * options to heap values that the subcommand's callback shares, so they still exist when the
 * command line is parsed later. The callback turns the parsed text into typed arguments, calls the
 * matching command function with the streams to use, and throws CLI::RuntimeError for a non-zero
 * status, since a callback returns nothing. The command functions themselves take no CLI types, so
 * they can be called without a command line.
 */
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/commands/scenario_plot_commands.hpp"
#include "app/formats/octave_export.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/scenario_file.hpp"
#include "scenarios/scenario.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::commands {

using formats::format_scenario;
using formats::MeasuredFile;
using formats::plot_panel_names;
using formats::plot_results_files;
using formats::read_scenario_file;
using formats::write_octave_scenario;

// Without a file the built-in default scenario is printed; with one, the default is passed as the
// base that the file is applied to. Failures are reported on `err` and returned as a status, not
// thrown.
int scenario_command(const std::optional<std::filesystem::path>& scenario_file, std::ostream& out,
                     std::ostream& err, bool octave) {
  try {
    scenarios::Scenario scenario = scenarios::default_scenario();
    if (scenario_file) scenario = read_scenario_file(*scenario_file, scenario);
    if (octave) {
      write_octave_scenario(out, scenario);
    } else {
      out << format_scenario(scenario);
    }
    // A stream may buffer, so a full disk or closed pipe can show only once the buffer is flushed;
    // testing `out` before this could report success for lost output.
    out.flush();
    if (!out) {
      err << "adm1 scenario: cannot write the scenario\n";
      return commands::kRunError;
    }
    return 0;
  } catch (const text::InputError& e) {
    // This handler has to stay ahead of the one for std::exception, which would otherwise catch
    // derived input errors and return the run status for them.
    err << "adm1 scenario: " << e.what() << '\n';
    return commands::kUsageError;
  } catch (const std::exception& e) {
    err << "adm1 scenario: " << e.what() << '\n';
    return commands::kRunError;
  }
}

int plot_command(const std::filesystem::path& results_csv, const std::filesystem::path& output,
                 std::ostream& err) {
  // The braces fill PlotRequest by position: results first, output fourth, with labels, choice and
  // data left empty. Reordering its fields means reordering these.
  return plot_command({{results_csv}, {}, {}, output, {}}, err);
}

// A file or value refused is bad input (status 2), a gnuplot that fails a
// failed run (1), as for every command.
int plot_command(const PlotRequest& request, std::ostream& err) {
  return commands::guarded_command("plot", [&] {
    // Warnings come back as a list and are printed once the picture is done; they leave the status
    // at 0. If the call throws, guarded_command decides the status.
    const std::vector<std::string> warnings = plot_results_files(
        request.results, request.labels, request.choice, request.output, request.data);
    for (const std::string& warning : warnings) err << "adm1 plot: warning: " << warning << '\n';
    return 0;
  });
}

void add_scenario_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "scenario", "Print the full scenario as a commented TOML file to start from");
  const auto file = std::make_shared<std::string>();
  command->add_option("--scenario", *file,
                      "Apply this scenario file to the default before printing");
  const auto octave = std::make_shared<bool>(false);
  command->add_flag("--octave", *octave,
                    "Print a GNU Octave script that defines the struct `scenario` instead");
  command->callback([file, octave] {
    std::optional<std::filesystem::path> path;
    // An option left out leaves the string empty, which is passed on as no path at all, so the
    // plain default is printed.
    if (!file->empty()) path = *file;
    const int code = commands::guarded_command(
        "scenario", [&] { return scenario_command(path, std::cout, std::cerr, *octave); });
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

void add_plot_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw results against time: pH, biogas, methane, VFAs, nitrogen and hydrogen, or what "
      "--panel and --vars choose; several results files are overlaid");
  const auto request = std::make_shared<PlotRequest>();
  const auto results = std::make_shared<std::vector<std::string>>();
  const auto output = std::make_shared<std::string>();
  command->add_option("results", *results, "Results files written by `adm1 run --output`")
      ->required();
  command->add_option("-o,--output", *output, "Picture to write: FILE.png or FILE.svg")->required();
  command->add_option("--label", request->labels,
                      "Name of each run in the legend, one per results file (default: the file "
                      "names)");
  // The names are joined here, at registration, so the help text lists what plot_panel_names
  // returns; the separator is skipped while the string is still empty.
  std::string panels;
  for (const std::string& name : plot_panel_names()) {
    fmt::format_to(std::back_inserter(panels), "{}{}", panels.empty() ? "" : ", ", name);
  }
  command
      ->add_option("--panel", request->choice.panels,
                   fmt::format("Panels of the page to draw: {}", panels))
      ->delimiter(',');
  command
      ->add_option("--vars", request->choice.vars,
                   "Columns to draw, a panel each; NAME+NAME puts several in one panel")
      ->delimiter(',');
  // These zeros are only storage. Whether a bound applies is decided by the option's count in the
  // callback, so an explicit `--from 0` differs from no --from.
  const auto from = std::make_shared<double>(0.0);
  const auto to = std::make_shared<double>(0.0);
  CLI::Option* from_option = command->add_option("--from", *from, "Start of the time window (d)");
  CLI::Option* to_option = command->add_option("--to", *to, "End of the time window (d)");
  const auto data = std::make_shared<std::string>();
  const auto data_columns = std::make_shared<std::vector<std::string>>();
  const auto start_date = std::make_shared<std::string>();
  CLI::Option* data_option = command->add_option(
      "--data", *data,
      "Measured-data file to draw as points over the lines: a time or date column and effluent "
      "names or plant figures, units in brackets or a units row");
  command
      ->add_option("--data-column", *data_columns,
                   "HEADER=NAME: read the data file's column HEADER as NAME (an effluent name, a "
                   "plant figure, or time); HEADER= leaves it out")
      ->needs(data_option);
  CLI::Option* start_option =
      command->add_option("--start-date", *start_date, "Day 0 of the data file's dates")
          ->needs(data_option);
  command->callback([=] {
    // Paths are appended to the shared request, so the callback counts on running once per parse.
    for (const std::string& file : *results) request->results.emplace_back(file);
    request->output = *output;
    if (from_option->count() > 0) request->choice.from = *from;
    if (to_option->count() > 0) request->choice.to = *to;
    if (data_option->count() > 0) {
      MeasuredFile measured{*data, {}};
      for (const std::string& entry : *data_columns) {
        // The last '=' splits the entry, so a header may contain one itself: `a=b=pH` gives header
        // `a=b` and name `pH`. For `HEADER=` the second part is an empty string, which is how a
        // column is left out.
        const std::size_t equals = entry.rfind('=');
        if (equals == std::string::npos) {
          // This runs outside guarded_command, so the message is written here and the usage status
          // thrown directly.
          std::cerr << "adm1 plot: --data-column " << text::shown(entry)
                    << ": give HEADER=NAME, e.g. 'Biogas [Nm3/d]=q_biogas_dry_normal'\n";
          throw CLI::RuntimeError(commands::kUsageError);
        }
        // The third field keeps the option as the user typed it, so that a later message can point
        // back to it.
        measured.options.columns.push_back({entry.substr(0, equals), entry.substr(equals + 1),
                                            fmt::format("--data-column {}", text::shown(entry))});
      }
      if (start_option->count() > 0) {
        measured.options.start_date = *start_date;
        measured.options.start_date_origin = "--start-date";
      }
      request->data = std::move(measured);
    }
    const int code = plot_command(*request, std::cerr);
    if (code != 0) throw CLI::RuntimeError(code);
  });
}

}  // namespace adm1::commands
