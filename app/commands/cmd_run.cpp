// `adm1 run`: one scenario through one formulation, with a summary, JSON, a
// results file and a plot as the user asks.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/commands/commands.hpp"
#include "app/commands/flowsheet_run_command.hpp"
#include "app/commands/interruption.hpp"
#include "app/commands/scratch_results.hpp"
#include "app/core/continuation.hpp"
#include "app/core/flowsheet_diagram.hpp"
#include "app/core/formulation.hpp"
#include "app/core/ready_run.hpp"
#include "app/core/report.hpp"
#include "app/core/run_settings.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/column_units.hpp"
#include "app/formats/diagram_file.hpp"
#include "app/formats/file_identity.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/progress.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/results_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "model/plant_figures.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::commands {

using core::check_run_settings;
using core::continued_from;
using core::estimated_rows;
using core::formulation;
using core::json_report;
using core::kDefaultMaxRows;
using core::model_choices;
using core::SettingOrigins;
using core::SimulationResult;
using core::summary_text;

namespace {

namespace fs = std::filesystem;

struct RunOptions {
  std::string scenario_file;
  std::string diagram_file;
  std::string continue_from;
  std::string save_state;
  std::string model;
  // The formulation the --continue results were written by, as their header records it.
  std::optional<scenarios::Formulation> continued_model;
  double days = 0.0;
  double every = 0.0;
  double rtol = 0.0;
  double atol = 0.0;
  double max_step = 0.0;
  long max_steps = 0;
  std::string output;
  std::string plot;
  std::string plugin_dir;
  double max_rows = kDefaultMaxRows;
  bool json = false;
  bool states = false;
  bool figures = false;
  bool units_row = false;
  bool strict = false;
  // Which options were given, so that they override the scenario file.
  CLI::Option* days_option = nullptr;
  CLI::Option* every_option = nullptr;
  CLI::Option* rtol_option = nullptr;
  CLI::Option* atol_option = nullptr;
  CLI::Option* max_step_option = nullptr;
  CLI::Option* max_steps_option = nullptr;
};

bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// The scenario the run uses: the default, the file over it, the options over
// both; a CommandFailure for a bad option.
// A scenario with [[digesters]] leaves them in `stages`.
scenarios::Scenario merged_scenario(const RunOptions& o, scenarios::ScenarioOrigins& lines,
                                    std::vector<scenarios::Stage>& stages) {
  scenarios::Scenario s = scenarios::default_scenario();
  SettingOrigins origins;
  if (!o.scenario_file.empty()) {
    scenarios::Flowsheet read = formats::read_flowsheet_file(o.scenario_file, s, &lines);
    s = std::move(read.plant);
    stages = std::move(read.stages);
    const auto in_file = [&o](std::string_view key) {
      return fmt::format("[run] {} in '{}'", key, o.scenario_file);
    };
    origins = {in_file("start"), in_file("days"),     in_file("every"),    in_file("rtol"),
               in_file("atol"),  in_file("max_step"), in_file("max_steps")};
  }
  if (!o.continue_from.empty()) {
    s = continued_from(std::move(s), formats::read_results_end(o.continue_from), o.continue_from);
    origins.start = fmt::format("the last time in --continue '{}'", o.continue_from);
  }
  if (o.continued_model) {
    if (o.model.empty() && s.run.model != *o.continued_model) {
      std::cerr << fmt::format(
          "adm1 run: note: {} was written by a run of {}; it goes on as {}, not as the "
          "scenario's {}\n",
          text::quoted(o.continue_from), scenarios::model_name(*o.continued_model),
          scenarios::model_name(*o.continued_model), scenarios::model_name(s.run.model));
    }
    s.run.model = *o.continued_model;
  }
  if (!o.model.empty()) s.run.model = model_option(o.model);
  const auto override_with = [](const CLI::Option* option, double value, double& setting,
                                std::string& origin, const char* name) {
    if (!given(option)) return;
    setting = value;
    origin = name;
  };
  override_with(o.days_option, o.days, s.run.days, origins.days, "--days");
  override_with(o.every_option, o.every, s.run.every, origins.every, "--every");
  override_with(o.rtol_option, o.rtol, s.run.rtol, origins.rtol, "--rtol");
  override_with(o.atol_option, o.atol, s.run.atol, origins.atol, "--atol");
  override_with(o.max_step_option, o.max_step, s.run.max_step, origins.max_step, "--max-step");
  override_with(o.max_steps_option, static_cast<double>(o.max_steps), s.run.max_steps,
                origins.max_steps, "--max-steps");
  if (const auto fault = check_run_settings(s.run, origins))
    throw CommandFailure{kUsageError, *fault};
  return s;
}

std::string days_text(double t) { return text::significant_text(t); }

// What the results file says of itself: the run's model and scenario (for a
// plot's title), and with --units-row the unit of every column.
formats::ResultsHeader results_header(const RunOptions& o, const scenarios::Scenario& s,
                                      const std::vector<std::string>& columns) {
  formats::ResultsHeader header;
  header.notes = {{"model", std::string(formulation(s.run.model).name)},
                  {"scenario", o.scenario_file.empty() ? "default" : o.scenario_file}};
  if (o.units_row) header.units = formats::column_units(columns);
  return header;
}

// No output may be an input of the run or another of its outputs.
void check_files(const RunOptions& o, const scenarios::Scenario& s) {
  CommandFiles files;
  files.writes("--output", o.output);
  files.writes("--plot", o.plot);
  files.writes("--save-state", o.save_state);
  files.reads_scenario(o.scenario_file, s);
  files.reads("the --continue results", o.continue_from);
  files.check();
}

// A results file too long to be meant is refused before the run: a tiny
// --every would otherwise fill the disk at the speed of the integrator.
void check_rows(const RunOptions& o, const scenarios::Scenario& s) {
  if (const auto fault = core::row_limit_fault(s.run, o.max_rows, "--max-rows")) {
    throw CommandFailure{kUsageError, *fault};
  }
}

// The options with the scenario a continued run goes on with: the one given,
// else the one the results file's header names (a note says so); and with
// the model its header records, which a --model must not contradict: the
// states were that formulation's, and another would start from ion states a
// DAE digester held rather than integrated.
RunOptions with_continued_scenario(RunOptions o) {
  if (o.continue_from.empty()) return o;
  // The header is all this needs: the end alone, whatever the file's length.
  const formats::ResultsTable results = formats::read_results_end(o.continue_from);
  o.continued_model = core::results_model(results, o.continue_from);
  if (o.continued_model && !o.model.empty() && model_option(o.model) != *o.continued_model) {
    throw CommandFailure{
        kUsageError,
        fmt::format("--model {}: {} was written by a run of {}, and a run goes on only in the "
                    "model its states were made by; leave out --model to go on as {}, or start "
                    "a new run without --continue",
                    o.model, text::quoted(o.continue_from),
                    scenarios::model_name(*o.continued_model),
                    scenarios::model_name(*o.continued_model))};
  }
  if (!o.scenario_file.empty()) {
    const std::string named = results.note("scenario");
    std::error_code ignored;
    const bool same = named.empty() || named == o.scenario_file ||
                      fs::equivalent(named, o.scenario_file, ignored);
    if (!same) {
      std::cerr << fmt::format(
          "adm1 run: note: {} was written by a run of {}; it goes on with {}, as --scenario "
          "says\n",
          text::quoted(o.continue_from), text::quoted(named), text::quoted(o.scenario_file));
    }
    return o;
  }
  if (const auto named = core::results_scenario(results, o.continue_from)) {
    o.scenario_file = named->string();
    std::cerr << fmt::format(
        "adm1 run: continuing with the scenario {}, which the header of {} "
        "names\n",
        text::quoted(o.scenario_file), text::quoted(o.continue_from));
  }
  return o;
}

// Several digesters, or a diagram file: each stage keeps its formulation,
// and takes the plant's run settings.
int run_stages(const RunOptions& o, scenarios::Scenario plant, std::vector<scenarios::Stage> stages,
               scenarios::ScenarioOrigins lines, Interruption& interruption) {
  const auto refuse = [](const char* option, const char* why) {
    throw CommandFailure{kUsageError, fmt::format("{} {}", option, why)};
  };
  if (!o.continue_from.empty()) refuse("--continue", "runs a single digester, not a flowsheet");
  if (!o.save_state.empty()) refuse("--save-state", "saves a single digester, not a flowsheet");
  if (!o.model.empty() && !stages.empty()) {
    refuse("--model", "would override every digester: a flowsheet names each one's model");
  }
  FlowsheetRun r;
  r.flowsheet = scenarios::runnable(
      scenarios::Flowsheet{.plant = std::move(plant), .stages = std::move(stages)});
  for (scenarios::Stage& stage : r.flowsheet.stages) {
    const scenarios::Formulation model = stage.scenario.run.model;
    stage.scenario.run = r.flowsheet.plant.run;
    stage.scenario.run.model = model;
  }
  r.diagram = o.diagram_file.empty() ? core::flowsheet_diagram(r.flowsheet)
                                     : formats::read_diagram_file(o.diagram_file);
  r.diagram_file = o.diagram_file;
  r.scenario_file = o.scenario_file;
  r.lines = std::move(lines);
  r.output = o.output;
  r.plot = o.plot;
  r.plugin_dir = o.plugin_dir;
  r.max_rows = o.max_rows;
  r.json = o.json;
  r.states = o.states;
  r.units_row = o.units_row;
  r.strict = o.strict;
  return run_flowsheet(r, interruption);
}

int run(const RunOptions& given, Interruption& interruption) {
  const RunOptions o = with_continued_scenario(given);
  scenarios::ScenarioOrigins lines;
  std::vector<scenarios::Stage> stages;
  scenarios::Scenario merged = merged_scenario(o, lines, stages);
  if (!stages.empty() || !o.diagram_file.empty()) {
    return run_stages(o, std::move(merged), std::move(stages), std::move(lines), interruption);
  }
  if (o.states && o.output.empty()) {
    throw CommandFailure{kUsageError,
                         "--states adds the states to the results file: give --output FILE.csv"};
  }
  if (o.figures && o.output.empty()) {
    throw CommandFailure{
        kUsageError,
        "--figures adds the plant figures to the results file: give --output FILE.csv"};
  }
  if (o.units_row && o.output.empty()) {
    throw CommandFailure{
        kUsageError, "--units-row adds a row of units to the results file: give --output FILE.csv"};
  }
  core::ReadyRun ready =
      core::ready_run(merged, {.plugin_dir = plugin_dir_or_default(o.plugin_dir),
                               .influent = std::nullopt,
                               .findings =
                                   [&o](const std::vector<scenarios::Finding>& findings) {
                                     report_findings("run", "run", findings, o.strict);
                                   },
                               .origins = &lines});
  const scenarios::Scenario& s = ready.scenario();

  check_files(o, s);
  if (!o.plot.empty()) formats::plot_format_for(o.plot);  // refuse a bad extension before the run
  if (!o.output.empty() || !o.plot.empty()) check_rows(o, s);
  // Made before the run, so that a target that cannot be written is refused
  // before any time is spent, and an existing file stays whole until the
  // final state replaces it.
  std::optional<formats::ReplacementFile> state_file;
  if (!o.save_state.empty()) state_file.emplace(o.save_state, "saved state");
  std::vector<std::string> columns =
      formats::results_columns(formulation(s.run.model).effluent_width, o.states);
  if (o.figures) {
    for (const auto& d : model::figure::kSignals) columns.emplace_back(d.name);
  }
  const formats::ResultsHeader header = results_header(o, s, columns);
  std::optional<formats::ResultsWriter> writer;
  if (!o.output.empty()) writer.emplace(o.output, columns, header);
  // What a plot draws, kept as the results file would read back.
  std::optional<formats::ResultsTable> plotted;
  if (!o.plot.empty()) plotted = formats::results_table(columns, header);

  // A failed write must not end the run from inside the engine; it is kept
  // and reported when the run is over.
  std::string write_failure;
  std::vector<double> row_extra;
  const core::SampleCallback keep_sample = [&](const core::Sample& sample) {
    if ((!writer && !plotted) || !write_failure.empty()) return;
    try {
      row_extra.clear();
      if (o.states) row_extra.assign(sample.states.begin(), sample.states.end());
      if (o.figures)
        row_extra.insert(row_extra.end(), sample.figures.begin(), sample.figures.end());
      if (writer) writer->write_row(sample.time, sample.effluent, row_extra);
      if (plotted) plotted->add_row(sample.time, sample.effluent, row_extra);
    } catch (const std::exception& e) {
      write_failure = e.what();
    }
  };
  formats::Progress progress(fmt::format("adm1 run {}", formulation(s.run.model).name),
                             s.run.start + s.run.days);
  const host::StepObserver show_progress = [&](double t, host::Diagram&) { progress.update(t); };

  // A write that failed ends the run at once: its signal (a pipe without a
  // reader, a file past its size limit), if any, is then seen below.
  const std::function<bool()> poll = step_poll(interruption);
  const auto stop_requested = [&poll, &write_failure] { return !write_failure.empty() || poll(); };
  const SimulationResult result = ready.run(keep_sample, show_progress, stop_requested);
  progress.finish();

  const RunReport end = end_run({.outcome = result.outcome,
                                 .last_sample_time = result.last_sample_time,
                                 .write_failure = write_failure,
                                 .size_limit = writer && writer->at_size_limit()},
                                writer ? &*writer : nullptr, o.output, interruption);
  if (!result.outcome.completed) {
    std::string message = end.failure;
    if (state_file) {
      fmt::format_to(std::back_inserter(message),
                     "\nadm1 run: no state saved; '{}' was left as it was", o.save_state);
    }
    if (o.json) print_failed_json(json_report(s, result), message, end, interruption);
    throw CommandFailure{end.status, message};
  }
  if (state_file) {
    state_file->write(formats::format_scenario(core::ended_scenario(s, result)));
    state_file->commit();
  }

  if (o.json) {
    std::cout << json_report(s, result).dump(2) << '\n';
  } else {
    std::cout << summary_text(s, result);
  }
  if (plotted) {
    const auto stop = [&interruption] {
      if (interruption.requested()) throw std::runtime_error("interrupted");
    };
    // Named as the results file would be; the plot's title shows it.
    const fs::path source =
        o.output.empty() ? fs::path(o.plot).replace_extension(".csv") : fs::path(o.output);
    try {
      formats::draw_plot({{std::move(*plotted), source.string(), source.stem().string()}}, {},
                         o.plot, stop);
    } catch (const std::exception&) {
      plot_failed(interruption, o.plot);
    }
  }
  return 0;
}

}  // namespace

void add_run_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "run", "Run a digester scenario (default: the embedded one, ode, 200 days)");
  auto o = std::make_shared<RunOptions>();
  cmd->add_option("--scenario", o->scenario_file,
                  "Scenario file (TOML) over the default; with [[digesters]] a flowsheet");
  cmd->add_option("--diagram", o->diagram_file,
                  "Diagram file (TOML): blocks by plug-in name and wires, run with the "
                  "scenario's tables and influent");
  cmd->add_option("--continue", o->continue_from,
                  "Start from the last row of a results file written with --states: its "
                  "states, its time and solver start values from its effluent; without "
                  "--scenario, with the scenario its header names; always in the model its header "
                  "records");
  cmd->add_option("--save-state", o->save_state,
                  "Write the scenario with the final state as its start state and the final time "
                  "as [run] start (TOML)");
  cmd->add_option("--model", o->model,
                  fmt::format("Formulation: {} (default ode)", model_choices()));
  // Defaults in the help come from the settings themselves, so they cannot drift.
  const scenarios::RunSettings defaults;
  const auto with_default = [](const char* what, double value) {
    return fmt::format("{} (default {})", what, days_text(value));
  };
  o->days_option =
      cmd->add_option("--days", o->days, with_default("Simulated time in days", defaults.days));
  o->every_option =
      cmd->add_option("--every", o->every, with_default("Output interval in days", defaults.every));
  o->rtol_option =
      cmd->add_option("--rtol", o->rtol, "Relative tolerance (default: per formulation)");
  o->atol_option =
      cmd->add_option("--atol", o->atol, with_default("Absolute tolerance", defaults.atol));
  o->max_step_option = cmd->add_option(
      "--max-step", o->max_step, "Largest integrator step in days (default: per formulation)");
  o->max_steps_option = cmd->add_option(
      "--max-steps", o->max_steps,
      with_default("Integrator steps allowed from one output time or influent breakpoint to the "
                   "next",
                   defaults.max_steps));
  cmd->add_option("--output", o->output, "Results file (CSV): time and the effluent by name");
  cmd->add_flag("--states", o->states, "Add the digester's 42 states to the results file");
  cmd->add_flag("--figures", o->figures,
                "Add the plant figures (gas at normal conditions, OLR, HRT, FOS/TAC, alkalinity, "
                "NH4-N, methane yield and totals, ...) to the results file");
  cmd->add_flag("--units-row", o->units_row,
                "Write a row of units under the results file's header");
  cmd->add_option("--plot", o->plot, "Draw the results into FILE.png or FILE.svg");
  cmd->add_flag("--strict", o->strict,
                "Refuse to run on warnings of the physical checks as well as on errors");
  cmd->add_option("--max-rows", o->max_rows,
                  with_default("Most rows the results may have", kDefaultMaxRows))
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("--json", o->json,
                "Print the final effluent, figures, health episodes and statistics as JSON; for "
                "a run that failed, with its failure and the rows kept");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    const int status =
        guarded_command("run", [&o](Interruption& interruption) { return run(*o, interruption); });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
