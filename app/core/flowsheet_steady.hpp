// The steady state of a whole flowsheet under its constant influent, solved
// directly on the diagram the flowsheet makes: every stage's states and
// solver values at once.
#pragma once

#include <filesystem>

#include "app/core/flowsheet_run.hpp"
#include "host/steady_state.hpp"
#include "scenarios/flowsheet.hpp"

namespace adm1::core {

struct FlowsheetSteadyResult {
  host::SteadyOutcome outcome;
  // Each stage where the search ended (the steady state when found), its
  // last_* the values there.
  FlowsheetResult stages;
  double integrated_days = 0.0;  // d run before the last solve, as steady_scenario
  double wall_seconds = 0.0;
};

// As steady_scenario for one digester: a solve from the stages' start
// states, and when none is found, or only an unstable one, integration of
// the whole flowsheet for a while and a solve from where it got to. Throws text::InputError for a
// dynamic influent, and what build_diagram throws.
[[nodiscard]] FlowsheetSteadyResult steady_flowsheet(const scenarios::Flowsheet& f,
                                                     const std::filesystem::path& plugin_dir,
                                                     const host::SteadyOptions& options);

}  // namespace adm1::core
