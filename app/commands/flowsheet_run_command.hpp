// `adm1 run` of several digesters: a scenario with [[digesters]], or any
// diagram file. Each stage's effluent and figures go to the results file
// under the stage's name, with the plant's totals beside them.
#pragma once

#include <string>

#include "app/commands/interruption.hpp"
#include "app/formats/diagram_file.hpp"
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

}  // namespace adm1::commands
