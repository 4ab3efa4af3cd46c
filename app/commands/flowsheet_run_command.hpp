// `adm1 run` of several digesters: a scenario with [[digesters]], or any
// diagram file. Each stage's effluent and figures go to the results file
// under the stage's name, with the plant's totals beside them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands/interruption.hpp"
#include "app/formats/diagram_file.hpp"
#include "app/formats/results_csv.hpp"
#include "host/simulator.hpp"
#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario_origins.hpp"

namespace adm1::commands {

struct FlowsheetRun {
  scenarios::Flowsheet flowsheet;  // runnable, the command's settings over its run
  formats::DiagramDescription diagram;
  std::string diagram_file;   // empty: the diagram the scenario makes
  std::string scenario_file;  // as given, empty for the default
  scenarios::ScenarioOrigins lines;
  std::string output;
  std::string plot;
  std::string plugin_dir;
  double max_rows = 0.0;
  bool json = false;
  bool states = false;
  bool units_row = false;
  bool strict = false;
};

[[nodiscard]] int run_flowsheet(const FlowsheetRun& r, Interruption& interruption);

// How a run of `adm1 run`, of one digester or of several, ended.
struct RunEnd {
  const host::Outcome& outcome;
  double last_sample_time = 0.0;     // d
  const std::string& write_failure;  // empty when every write went through
  // The failed write was the results file reaching its size limit: the rows
  // before it are kept, as at any stop.
  bool size_limit = false;
};

// What the command makes of a run's end.
struct RunReport {
  bool rows_kept = false;  // the results file was committed
  std::size_t rows = 0;    // the rows it keeps, when committed
  int status = 0;          // for a run that did not complete
  std::string failure;     // why it did not complete and what became of --output; empty if it did
};

// Ends a run's results: a write that failed (but at the size limit) ends the
// command here, naming the file; the rows are committed once the run is past
// its first output interval, so that one that fails sooner leaves an older
// file as it was. For a run that did not complete, says why and what
// `output` (as given, empty without --output) keeps.
[[nodiscard]] RunReport end_run(const RunEnd& end, formats::ResultsWriter* writer,
                                const std::string& output, Interruption& interruption);

// With --json, a run that did not complete prints the object a completed run
// prints, `report`, with its "failure" as the command sees it: "interrupted"
// as the reason after a signal, the command's `message` and the rows the
// results file keeps. A script reads what was recorded and why the run
// stopped; the exit status still says it failed.
void print_failed_json(nlohmann::ordered_json report, const std::string& message,
                       const RunReport& end, Interruption& interruption);

// From a catch block of drawing the plot after the run: a failure that a
// signal caused (gnuplot sees a Ctrl-C too and fails in its own words) says
// so and that `plot` was left as it was; any other is thrown on unchanged.
[[noreturn]] void plot_failed(Interruption& interruption, const std::string& plot);

}  // namespace adm1::commands
