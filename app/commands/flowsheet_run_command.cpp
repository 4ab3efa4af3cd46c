/*
 * Simulates a plant of several digesters and writes one results table, an optional plot with a
 * line per stage, and a text or JSON report. run_flowsheet refuses bad options and clashing files
 * first, then opens its writers, runs, and lets end_run settle the results file before anything is
 * printed; the plot comes last, drawn from per-stage scratch files. A failed write during the run
 * is not thrown but stored in write_failure, which stops the stepping and surfaces in end_run. The
 * last three functions work from their arguments alone and know nothing of stages.
 */
#include "app/commands/flowsheet_run_command.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "app/commands/command_support.hpp"
#include "app/commands/interruption.hpp"
#include "app/commands/scratch_results.hpp"
#include "app/core/continuation.hpp"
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
  // The order here must match the row that write_sample builds: for each stage effluent, states if
  // asked for, and figures, then the plant totals. A change to one without the other puts values
  // under the wrong headings.
  std::vector<std::string> columns;
  for (const core::StageResult& s : stages) {
    for (const std::string& c : formats::results_columns(s.names.size(), states)) {
      columns.push_back(fmt::format("{}.{}", s.block.label, c));
    }
    for (const auto& f : m::figure::kSignals) {
      columns.push_back(fmt::format("{}.{}", s.block.label, f.name));
    }
  }
  // write_sample appends exactly four totals, so this list must name the same four in the same
  // order.
  for (const auto& [name, unit] : core::kPlantTotalNames) {
    columns.push_back(fmt::format("plant.{}", name));
  }
  return columns;
}

void check_files(const FlowsheetRun& r) {
  CommandFiles files;
  files.writes("--output", r.output);
  files.writes("--plot", r.plot);
  files.reads_scenario(r.scenario_file, r.flowsheet.plant);
  files.reads("the diagram file", r.diagram_file);
  // reads_scenario is given only the plant's scenario, so influent files named by single stages
  // are registered here; otherwise an output could overwrite one.
  for (const scenarios::Stage& stage : r.flowsheet.stages) {
    if (stage.scenario.influent_file) {
      files.reads(fmt::format("the influent file of digester '{}'", stage.name),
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
                                   // Throws when the findings refuse the run, at a point where no
                                   // writer has been opened yet.
                                   report_findings("run", "run", findings, r.strict);
                                 },
                             .origins = &r.lines});
  // Must stay ahead of the writers below, which are given the very paths that it compares.
  check_files(r);
  if (!r.output.empty() || !r.plot.empty()) {
    // The limit concerns recorded rows, so a run that writes neither table nor plot is not held to
    // it.
    if (const auto fault = core::row_limit_fault(f.plant.run, r.max_rows, "--max-rows")) {
      throw CommandFailure{kUsageError, *fault};
    }
  }
  // Declared before the stage writers and therefore destroyed after them, so the writers let go of
  // their files before the scratch directory object ends.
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
    header.notes = {{"model", std::string(core::kFlowsheetModel)}, {"scenario", scenario_note}};
    if (!r.diagram_file.empty()) header.notes.emplace_back("diagram", r.diagram_file);
    if (r.units_row) header.units = formats::column_units(columns);
    writer.emplace(r.output, columns, header);
  }
  // One results file per stage, for the plot's one line per stage.
  std::vector<std::unique_ptr<formats::ResultsWriter>> stage_writers;
  // Files, labels and writers are parallel lists: index i is the same stage in all three, and in
  // the samples passed to write_sample.
  std::vector<fs::path> stage_files;
  std::vector<std::string> stage_labels;
  if (scratch) {
    for (const core::StageResult& s : ready.stages()) {
      // Named by position: a label from a diagram file never makes a path.
      stage_files.push_back(scratch->dir() / fmt::format("stage_{}.csv", stage_files.size() + 1));
      stage_labels.push_back(s.block.label);
      formats::ResultsHeader header;
      header.notes = {{"model", std::string(core::formulation(s.block.model).name)},
                      {"scenario", fmt::format("{}, digester {}", scenario_note, s.block.label)}};
      // States are left out whatever --states says, because write_sample gives these files the
      // effluent alone.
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
    // Samples that still arrive after a failed write are dropped, so the first failure is the one
    // reported.
    if (!write_failure.empty()) return;
    try {
      if (writer) {
        // The buffer is reused from sample to sample, so it has to be emptied before each row.
        row.clear();
        for (const core::Sample& x : samples) {
          row.insert(row.end(), x.effluent.begin(), x.effluent.end());
          if (r.states) row.insert(row.end(), x.states.begin(), x.states.end());
          row.insert(row.end(), x.figures.begin(), x.figures.end());
        }
        const std::array<double, 4> totals = core::total_values(
            core::plant_totals(stages, samples, plant_influent, influent_leaving));
        row.insert(row.end(), totals.begin(), totals.end());
        // One row holds all stages under the first one's time, which needs at least one sample and
        // all of them taken at the same moment.
        writer->write_row(samples.front().time, row);
      }
      for (std::size_t i = 0; i < stage_writers.size(); ++i) {
        stage_writers[i]->write_row(samples[i].time, samples[i].effluent);
      }
    } catch (const std::exception& e) {
      write_failure = e.what();
    }
  };
  // Progress is updated with the simulated time itself, not the time elapsed, so its end is start
  // plus length: a start at day 100 and 20 days give 120.
  formats::Progress progress("adm1 run flowsheet", f.plant.run.start + f.plant.run.days);
  const host::StepObserver show_progress = [&](double t, host::Diagram&) { progress.update(t); };
  // A write that failed ends the run at once: its signal, if any, is then
  // seen below.
  const std::function<bool()> poll = step_poll(interruption);
  // The stored failure is tested first, so a broken output stops the run at the next check without
  // waiting for the signal poll.
  const auto stop_requested = [&poll, &write_failure] { return !write_failure.empty() || poll(); };
  const core::FlowsheetResult result = ready.run(write_sample, show_progress, stop_requested);
  progress.finish();
  // Throws if a write failed; otherwise the results file has been committed or given up by the
  // time the report is printed.
  const RunReport report = end_run({.outcome = result.outcome,
                                    .last_sample_time = result.last_sample_time,
                                    .write_failure = write_failure,
                                    .size_limit = false},
                                   writer ? &*writer : nullptr, r.output, interruption);
  // With --json the partial result goes to standard output, and the thrown message still reaches
  // standard error through guarded_command.
  if (!result.outcome.completed) {
    if (r.json) {
      print_failed_json(core::flowsheet_json(f, result), report.failure, report, interruption);
    }
    throw CommandFailure{report.status, report.failure};
  }
  if (r.json) {
    std::cout << core::flowsheet_json(f, result).dump(2) << '\n';
  } else {
    std::cout << core::flowsheet_summary_text(f, result);
  }
  if (!r.plot.empty()) {
    // The plot reads these files back, so they are finished first. A run that did not complete has
    // already left the function.
    for (auto& w : stage_writers) w->commit();
    const auto stop = [&interruption] {
      // This text is not shown: it only breaks out of the drawing, and plot_failed replaces it
      // with the interruption's own message.
      if (interruption.requested()) throw std::runtime_error("interrupted");
    };
    try {
      formats::plot_results_files(stage_files, stage_labels, {}, r.plot, std::nullopt, stop);
    } catch (const std::exception&) {
      plot_failed(interruption, r.plot);
    }
  }
  return 0;
}

// Settles what becomes of the results file and how the run is reported. A completed run returns
// with no failure text; a stopped one returns its status and message for the caller to throw.
// `writer` may be null when no table was asked for.
RunReport end_run(const RunEnd& end, formats::ResultsWriter* writer, const std::string& output,
                  Interruption& interruption) {
  // Reaching the size limit is not treated as a broken file: it goes on below, where the rows can
  // be kept and the limit's text is added to the message.
  if (!end.write_failure.empty() && !end.size_limit) {
    // It names the file and what became of it.
    const bool interrupted = interruption.requested();
    throw CommandFailure{
        interrupted ? interruption.exit_status() : kRunError,
        interrupted ? fmt::format("{}: {}", interruption.interrupted_text(), end.write_failure)
                    : end.write_failure};
  }
  RunReport report;
  // A stopped run needs more than one row to be worth keeping: with 1 row the file is not
  // committed, with 2 it is.
  report.rows_kept = writer != nullptr && (end.outcome.completed || writer->rows() > 1);
  if (report.rows_kept) {
    writer->commit();
    report.rows = writer->rows();
  }
  // A signal that came after completion is not reported here; guarded_command sees it when the
  // command ends with status 0.
  if (end.outcome.completed) return report;

  const bool interrupted = interruption.requested();
  report.status = interrupted ? interruption.exit_status() : kRunError;
  std::string& message = report.failure;
  message = interrupted ? fmt::format("{} at t = {} d", interruption.interrupted_text(),
                                      days_text(end.outcome.t_reached))
                        : core::stop_message(
                              end.outcome, "--max-steps N (or max_steps in the scenario's [run])");
  if (end.size_limit) fmt::format_to(std::back_inserter(message), ": {}", end.write_failure);
  // guarded_command puts the command's name before the first line only, so these added lines carry
  // their own prefix.
  if (!output.empty() && report.rows_kept) {
    fmt::format_to(std::back_inserter(message),
                   "\nadm1 run: '{}' keeps the {} rows recorded up to t = {} d", output,
                   writer->rows(), days_text(end.last_sample_time));
  } else if (!output.empty()) {
    fmt::format_to(std::back_inserter(message),
                   "\nadm1 run: '{}' was left as it was: the run did not complete its first "
                   "output interval",
                   output);
  }
  return report;
}

void print_failed_json(nlohmann::ordered_json report, const std::string& message,
                       const RunReport& end, Interruption& interruption) {
  // Overrides the reason that the run itself gave, since a stop asked for by a signal is no fault
  // of the simulation.
  if (interruption.requested()) report["failure"]["reason"] = "interrupted";
  report["failure"]["message"] = message;
  report["failure"]["rows_kept"] = end.rows;
  std::cout << report.dump(2) << '\n';
}

// Call this only from inside a catch block: without a signal the bare throw passes on the
// exception being handled, and with none in flight it would terminate the program.
void plot_failed(Interruption& interruption, const std::string& plot) {
  if (!interruption.requested()) throw;
  throw CommandFailure{interruption.exit_status(),
                       fmt::format("{} while drawing the plot; '{}' was left as it was",
                                   interruption.interrupted_text(), plot)};
}

}  // namespace adm1::commands
