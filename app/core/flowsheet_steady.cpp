/*
 * Finds a flowsheet's steady state by alternating direct solves with stretches of simulation.
 * solve_from builds a fresh diagram, solves it and copies out each stage's values.
 * steady_flowsheet accepts the first stable solution; otherwise it simulates for the next span,
 * makes the end states the stages' start states and solves again. The simulated time accumulates
 * from span to span, since each run starts where the one before ended.
 */
#include "app/core/flowsheet_steady.hpp"

#include <chrono>

#include "app/core/continuation.hpp"
#include "app/core/flowsheet_diagram.hpp"
#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "app/core/steady_search.hpp"

namespace adm1::core {
namespace {

namespace m = model;

FlowsheetSteadyResult solve_from(const scenarios::Flowsheet& f,
                                 const std::filesystem::path& plugin_dir,
                                 const host::SteadyOptions& options) {
  host::Diagram diagram;
  const formats::DiagramDescription description = flowsheet_diagram(f);
  std::vector<StageBlock> blocks = build_diagram(
      diagram, description, "", f, scenario_influent_source(f.plant, std::nullopt), plugin_dir);
  FlowsheetSteadyResult result;
  result.outcome = host::solve_steady_state(diagram, options);
  result.stages.influent_leaving = scenarios::share_leaving(f, scenarios::kInfluentFeed);
  result.stages.last_plant_influent.assign(f.plant.influent.begin(), f.plant.influent.end());
  result.stages.last_sample_time = options.t;
  for (StageBlock& b : blocks) {
    // Read whether or not the solve succeeded, and copied below because the diagram ends with this
    // function.
    host::BlockInstance& block = diagram.block(b.label);
    StageResult s;
    s.names = effluent_names(b.model);
    s.leaving = scenarios::share_leaving(f, b.label);
    const auto y = block.output();
    const auto x = block.cont_states();
    const auto u = block.input().first(m::influent::kCount);
    s.last_effluent.assign(y.begin(), y.end());
    s.last_states.assign(x.begin(), x.end());
    s.last_influent.assign(u.begin(), u.end());
    s.block = std::move(b);
    result.stages.stages.push_back(std::move(s));
  }
  return result;
}

}  // namespace

FlowsheetSteadyResult steady_flowsheet(const scenarios::Flowsheet& f,
                                       const std::filesystem::path& plugin_dir,
                                       const host::SteadyOptions& options) {
  // Checked first, since the sources built here and in solve_from are given no influent table.
  require_constant_influent(f.plant);
  const auto started = std::chrono::steady_clock::now();
  FlowsheetSteadyResult result = solve_from(f, plugin_dir, options);
  // A working copy: its run length and start states change from span to span, while f stays as the
  // caller gave it.
  scenarios::Flowsheet from = f;
  double integrated = 0.0;
  // Several digesters in a row have more steady states than one, some of
  // them unstable (a stage soured by what the one before hands on): one the
  // plant would leave is not where it settles, so the run goes on from there.
  const auto settled = [](const host::SteadyOutcome& o) { return o.found && o.stable; };
  for (const double span : kIntegrationSpans) {
    if (settled(result.outcome)) break;
    from.plant.run.days = span;
    // An output interval as long as the run itself: only the end state is of use here.
    from.plant.run.every = span;
    const FlowsheetResult run =
        simulate_flowsheet(from, flowsheet_diagram(from), "",
                           scenario_influent_source(from.plant, std::nullopt), plugin_dir);
    // A failed run adds nothing to integrated, which counts completed spans only, and its end
    // states are not used for another solve.
    if (!run.outcome.completed) {
      add_integration_failure(result.outcome.failure, integrated, run.outcome.failure);
      break;
    }
    integrated += span;
    for (const StageResult& s : run.stages) {
      const auto i = scenarios::stage_index(from, s.block.label);
      if (!i) continue;
      scenarios::Scenario& stage = from.stages[*i].scenario;
      stage = with_start_from(stage, s.last_effluent, s.last_states);
    }
    FlowsheetSteadyResult next = solve_from(from, plugin_dir, options);
    next.integrated_days = integrated;
    // An unstable steady state found first is still an answer, if no later
    // attempt finds a steady state at all.
    if (next.outcome.found || !result.outcome.found) result = std::move(next);
    if (!result.outcome.found) add_last_attempt(result.outcome.failure, integrated);
  }
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace adm1::core
