#include "app/commands/flowsheet_run_command.hpp"

#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "app/commands/command_support.hpp"
#include "app/commands/interruption.hpp"
#include "app/commands/scratch_results.hpp"
#include "app/core/flowsheet_report.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/run_settings.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/column_units.hpp"
#include "app/formats/file_identity.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/progress.hpp"
#include "app/formats/results_csv.hpp"
#include "scenarios/physical_checks.hpp"
#include "text/number_text.hpp"

namespace adm1::commands {
namespace {

namespace fs = std::filesystem;
namespace m = model;

std::string days_text(double t) { return text::significant_text(t); }

// Every stage's effluent (and states), then its figures, under its name;
// then the plant's totals.
std::vector<std::string> flowsheet_columns(std::span<const core::StageResult> stages, bool states) {
  std::vector<std::string> columns;
  for (const core::StageResult& s : stages) {
    const std::string prefix = s.block.label + ".";
    for (const std::string& c : formats::results_columns(s.names.size(), states)) {
      columns.push_back(prefix + c);
    }
    for (const auto& f : m::figure::kSignals) columns.push_back(prefix + std::string(f.name));
  }
  for (const auto& [name, unit] : core::kPlantTotalNames) {
    columns.push_back("plant." + std::string(name));
  }
  return columns;
}

void check_files(const FlowsheetRun& r) {
  CommandFiles files;
  files.writes("--output", r.output);
  files.writes("--plot", r.plot);
  files.reads_scenario(r.scenario_file, r.flowsheet.plant);
  files.reads("the diagram file", r.diagram_file);
  for (const scenarios::Stage& stage : r.flowsheet.stages) {
    if (stage.scenario.influent_file) {
      files.reads("the influent file of digester '" + stage.name + "'",
                  *stage.scenario.influent_file);
    }
  }
  files.check();
}

}  // namespace

int run_flowsheet(const FlowsheetRun& r, Interruption& interruption) {
  const scenarios::Flowsheet& f = r.flowsheet;
  if (r.units_row && r.output.empty()) {
    throw CommandFailure{
        kUsageError, "--units-row adds a row of units to the results file: give --output FILE.csv"};
  }
  if (r.states && r.output.empty()) {
    throw CommandFailure{kUsageError,
                         "--states adds the states to the results file: give --output FILE.csv"};
  }
  // Influent read, every stage checked and the diagram built before any
  // output is touched.
  core::ReadyFlowsheet ready =
      core::ready_flowsheet(f, r.diagram, r.diagram_file,
                            {.plugin_dir = plugin_dir_or_default(r.plugin_dir),
                             .influent = std::nullopt,
                             .findings =
                                 [&r](const std::vector<scenarios::Finding>& findings) {
                                   report_findings("run", "run", findings, r.strict);
                                 },
                             .origins = &r.lines});
  check_files(r);
  if (!r.output.empty() || !r.plot.empty()) {
    if (const auto fault = core::row_limit_fault(f.plant.run, r.max_rows, "--max-rows")) {
      throw CommandFailure{kUsageError, *fault};
    }
  }
  std::optional<ScratchResults> scratch;
  if (!r.plot.empty()) {
    formats::plot_format_for(r.plot);
    scratch.emplace(r.plot);
  }

  // Made before the run, so that a target that cannot be written is refused
  // before any time is spent.
  const std::string scenario_note = r.scenario_file.empty() ? "default" : r.scenario_file;
  std::optional<formats::ResultsWriter> writer;
  if (!r.output.empty()) {
    std::vector<std::string> columns = flowsheet_columns(ready.stages(), r.states);
    formats::ResultsHeader header;
    header.notes = {{"model", "flowsheet"}, {"scenario", scenario_note}};
    if (!r.diagram_file.empty()) header.notes.emplace_back("diagram", r.diagram_file);
    if (r.units_row) header.units = formats::column_units(columns);
    writer.emplace(r.output, columns, header);
  }
  // One results file per stage, for the plot's one line per stage.
  std::vector<std::unique_ptr<formats::ResultsWriter>> stage_writers;
  std::vector<fs::path> stage_files;
  std::vector<std::string> stage_labels;
  if (scratch) {
    for (const core::StageResult& s : ready.stages()) {
      // Named by position: a label from a diagram file never makes a path.
      stage_files.push_back(scratch->dir() /
                            ("stage_" + std::to_string(stage_files.size() + 1) + ".csv"));
      stage_labels.push_back(s.block.label);
      formats::ResultsHeader header;
      header.notes = {{"model", std::string(core::formulation(s.block.model).name)},
                      {"scenario", scenario_note + ", digester " + s.block.label}};
      stage_writers.push_back(std::make_unique<formats::ResultsWriter>(
          stage_files.back(), formats::results_columns(s.names.size(), false), header));
    }
  }
  std::vector<double> row;
  std::string write_failure;
  const double influent_leaving = scenarios::share_leaving(f, scenarios::kInfluentFeed);
  const core::StageSampleCallback write_sample = [&](std::span<const core::StageResult> stages,
                                                     std::span<const core::Sample> samples,
                                                     std::span<const double> plant_influent) {
    if (!write_failure.empty()) return;
    try {
      if (writer) {
        row.clear();
        for (const core::Sample& x : samples) {
          row.insert(row.end(), x.effluent.begin(), x.effluent.end());
          if (r.states) row.insert(row.end(), x.states.begin(), x.states.end());
          row.insert(row.end(), x.figures.begin(), x.figures.end());
        }
        const std::array<double, 4> totals = core::total_values(
            core::plant_totals(stages, samples, plant_influent, influent_leaving));
        row.insert(row.end(), totals.begin(), totals.end());
        writer->write_row(samples.front().time, row);
      }
      for (std::size_t i = 0; i < stage_writers.size(); ++i) {
        stage_writers[i]->write_row(samples[i].time, samples[i].effluent);
      }
    } catch (const std::exception& e) {
      write_failure = e.what();
    }
  };
  formats::Progress progress("adm1 run flowsheet", f.plant.run.start + f.plant.run.days);
  const host::StepObserver show_progress = [&](double t, host::Diagram&) { progress.update(t); };
  // A write that failed ends the run at once: its signal, if any, is then
  // seen below.
  const std::function<bool()> poll = step_poll(interruption);
  const auto stop_requested = [&poll, &write_failure] { return !write_failure.empty() || poll(); };
  const core::FlowsheetResult result = ready.run(write_sample, show_progress, stop_requested);
  progress.finish();
  if (!write_failure.empty()) {
    throw CommandFailure{interruption.requested() ? interruption.exit_status() : kRunError,
                         interruption.requested()
                             ? interruption.interrupted_text() + ": " + write_failure
                             : write_failure};
  }
  const bool keep_rows = writer && (result.outcome.completed || writer->rows() > 1);
  if (keep_rows) writer->commit();
  if (!result.outcome.completed) {
    const bool interrupted = interruption.requested();
    std::string message =
        interrupted ? interruption.interrupted_text() +
                          " at t = " + days_text(result.outcome.t_reached) + " d"
                    : core::stop_message(result.outcome,
                                         "--max-steps N (or max_steps in the scenario's [run])");
    if (!r.output.empty() && keep_rows) {
      message += "\nadm1 run: '" + r.output + "' keeps the " + std::to_string(writer->rows()) +
                 " rows recorded up to t = " + days_text(result.last_sample_time) + " d";
    } else if (!r.output.empty()) {
      message += "\nadm1 run: '" + r.output +
                 "' was left as it was: the run did not complete its first output interval";
    }
    if (r.json) {
      // As a single run's: what was recorded and why it stopped, in the
      // object a completed run prints; the exit status still says it failed.
      nlohmann::ordered_json report = core::flowsheet_json(f, result);
      if (interrupted) report["failure"]["reason"] = "interrupted";
      report["failure"]["message"] = message;
      report["failure"]["rows_kept"] = keep_rows ? writer->rows() : 0;
      std::cout << report.dump(2) << '\n';
    }
    throw CommandFailure{interrupted ? interruption.exit_status() : kRunError, message};
  }
  if (r.json) {
    std::cout << core::flowsheet_json(f, result).dump(2) << '\n';
  } else {
    std::cout << core::flowsheet_summary_text(f, result);
  }
  if (!r.plot.empty()) {
    for (auto& w : stage_writers) w->commit();
    const auto stop = [&interruption] {
      if (interruption.requested()) throw std::runtime_error("interrupted");
    };
    try {
      formats::plot_results_files(stage_files, stage_labels, {}, r.plot, std::nullopt, stop);
    } catch (const std::exception&) {
      if (!interruption.requested()) throw;
      throw CommandFailure{interruption.exit_status(), interruption.interrupted_text() +
                                                           " while drawing the plot; '" + r.plot +
                                                           "' was left as it was"};
    }
  }
  return 0;
}

}  // namespace adm1::commands
