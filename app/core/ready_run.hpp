// A scenario turned into a run that is ready to go: its dynamic influent read
// once, the physical checks made of both, the influent as the diagram's
// source and the standard diagram built around it. The command, the Python
// module and a study's runs go through here and keep only what differs:
// where the influent comes from and what becomes of the findings.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/simulation.hpp"
#include "scenarios/influent_table.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario.hpp"
#include "scenarios/scenario_origins.hpp"

namespace adm1::core {

// What a front end hands over besides the scenario.
struct RunSetup {
  using Findings = std::function<void(const std::vector<scenarios::Finding>&)>;

  std::filesystem::path plugin_dir;
  // Plug-ins already loaded, shared by many runs (a study's); without it the
  // run opens its own.
  host::PluginCache* plugins = nullptr;
  // The dynamic influent, when the front end has it already (a study reads
  // its file once for all its runs, Python takes a data frame). Without it
  // the scenario's influent file is read, if it names one.
  std::optional<scenarios::InfluentTable> influent;
  // Receives the findings of the physical checks of the scenario and its
  // influent, and throws to refuse the run. Without it nothing is checked
  // here (a study checks its base scenario once).
  Findings findings;
  // Where a scenario file set each value, for the findings; may be null.
  const scenarios::ScenarioOrigins* origins = nullptr;
};

// Reads, checks, makes the source and builds the diagram, in that order, so
// that every fault of the input shows before the run starts. Throws
// text::InputError for an influent file that cannot be read, what
// `setup.findings` throws, and std::runtime_error for a diagram that cannot
// be built.
[[nodiscard]] ReadyRun ready_run(scenarios::Scenario s, RunSetup setup);

}  // namespace adm1::core
