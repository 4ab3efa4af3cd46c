// `adm1 steady --trace NAME=FROM:TO`: the steady states traced along one
// number of the scenario, beside the single steady state of `adm1 steady`.
#pragma once

#include <string>

#include "app/commands/interruption.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::commands {

struct TraceCommandOptions {
  std::string trace;  // NAME=FROM:TO
  std::string record;
  std::string output;
  std::string plot;
  std::string from_state;
  std::string scenario_file;  // for messages and the outputs' check
  bool both_ways = false;
  bool json = false;
  double tolerance = 1e-10;
};

// Traces from the scenario `s` as the options ask, writes the table and the
// plot, prints the summary (or JSON); the exit status. A signal stops the
// trace at its next step: the table and the summary keep the points traced
// so far, no plot is drawn, and a CommandFailure with 128 + the signal says
// so.
int trace_steady_states(const TraceCommandOptions& o, const scenarios::Scenario& s,
                        const std::string& plugin_dir, Interruption& interruption);

}  // namespace adm1::commands
