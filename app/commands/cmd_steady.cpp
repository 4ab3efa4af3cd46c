// `adm1 steady`: where the scenario's digester settles under its constant
// influent, solved directly, with the residual reached and whether the
// steady state is stable.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_support.hpp"
#include "app/commands/commands.hpp"
#include "app/commands/steady_trace.hpp"
#include "app/core/continuation.hpp"
#include "app/core/flowsheet_report.hpp"
#include "app/core/flowsheet_steady.hpp"
#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/report_units.hpp"
#include "app/core/steady.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "scenarios/physical_checks.hpp"
#include "text/number_text.hpp"

namespace adm1::commands {

using core::effluent_json;
using core::effluent_text;
using core::formulation;
using core::FormulationTraits;
using core::model_choices;
using core::report_units;
using core::steady_options;
using core::steady_scenario;
using core::SteadyResult;
using core::with_start_from;

namespace {

// Filled by the option parser through references, then read by the callback. The trace options are
// only partly filled by parsing: their tolerance is set in the callback, and their json flag and
// scenario file are copied in just before a trace starts.
struct SteadyCommandOptions {
  std::string scenario_file;
  std::string model;
  std::string save_state;
  std::string plugin_dir;
  // Taken from the solver's own default, so the two cannot drift apart; the help text prints the
  // same value.
  double tolerance = host::SteadyOptions{}.tolerance;
  bool json = false;
  bool strict = false;
  TraceCommandOptions trace;
};

std::string number(double value) { return text::significant_text(value, 3); }

// A scenario with [[digesters]] leaves them in `stages`.
scenarios::Scenario merged_scenario(const SteadyCommandOptions& o,
                                    scenarios::ScenarioOrigins& lines,
                                    std::vector<scenarios::Stage>& stages) {
  // Values are layered: the built-in default, then the scenario file over it, then --model over
  // both. `lines` receives where the file set its values, for the findings reported later.
  scenarios::Scenario s = scenarios::default_scenario();
  if (!o.scenario_file.empty()) {
    scenarios::Flowsheet read = formats::read_flowsheet_file(o.scenario_file, s, &lines);
    s = std::move(read.plant);
    stages = std::move(read.stages);
  }
  if (!o.model.empty()) {
    // This can be decided only after the file is read, since `stages` is empty until then.
    if (!stages.empty()) {
      throw CommandFailure{kUsageError,
                           "--model would override every digester: a flowsheet names each "
                           "one's model"};
    }
    s.run.model = model_option(o.model);
  }
  // Refuses zero, negative, infinite and NaN tolerances; NaN fails isfinite, so it cannot slip
  // past the comparison. Standing here, before the single and flowsheet paths part, the test
  // covers both.
  if (!(std::isfinite(o.tolerance) && o.tolerance > 0.0)) {
    throw CommandFailure{kUsageError,
                         fmt::format("--tolerance must be a scaled residual > 0, got {}",
                                     text::number_text(o.tolerance))};
  }
  return s;
}

// A NaN eigenvalue means that none was obtained, so it is tested first and `stable` is not
// consulted; otherwise a missing analysis would read as a verdict.
std::string stability_text(const host::SteadyOutcome& o) {
  if (std::isnan(o.max_real_eigenvalue)) return "stability unknown (no eigenvalues)";
  return fmt::format("{} (largest real part of the Jacobian's eigenvalues {} 1/d)",
                     o.stable ? "stable" : "unstable", number(o.max_real_eigenvalue));
}

// The solver's line of the summary, and its JSON members.
std::string solver_text(const host::SteadyOutcome& o, double tolerance, double integrated_days,
                        double wall_seconds) {
  // The leading newline sets these lines apart from the effluent or plant text printed before
  // them. Both the single solve and the flowsheet print through this function.
  std::string text = fmt::format(
      "\nsteady state: scaled residual {} (tolerance {}); {}\n"
      "solver: {} Newton iterations, {} pseudo-time steps over {:.3g} d, {} residual evaluations",
      number(o.residual), number(tolerance), stability_text(o), o.newton_iterations, o.pseudo_steps,
      o.pseudo_time, o.residual_evals);
  const auto out = std::back_inserter(text);
  // Zero days means that no integration from the start state took place, and the clause is
  // dropped.
  if (integrated_days > 0.0) {
    fmt::format_to(out, ", after integrating {} d from the start state", number(integrated_days));
  }
  fmt::format_to(out, "; {:.4f} s\n", wall_seconds);
  return text;
}

// Joins a heading from the formulation's traits, the effluent text and the solver's lines into the
// plain-text report of a single digester.
std::string summary(const scenarios::Scenario& s, const SteadyResult& r, double tolerance) {
  const FormulationTraits& f = formulation(s.run.model);
  const host::SteadyOutcome& o = r.outcome;
  std::string text =
      fmt::format("{} ({}), steady state under the constant influent:\n\n", f.digester, f.name);
  text += effluent_text(s, r.effluent, r.influent);
  return text + solver_text(o, tolerance, r.integrated_days, r.wall_seconds);
}

// The solver's members of a report, "steady" and "stats", the same for one
// digester and for a flowsheet.
nlohmann::ordered_json steady_json(const host::SteadyOutcome& o, double tolerance) {
  // The ordered JSON type keeps members in the order they are assigned, so the order of these
  // statements is the order in the printed report.
  nlohmann::ordered_json steady;
  steady["found"] = o.found;
  steady["residual"] = o.residual;
  steady["tolerance"] = tolerance;
  steady["stable"] = o.stable;
  // JSON has no NaN, so missing eigenvalues are written as null. `stable` is written either way; a
  // reader must look at this member before relying on it.
  if (std::isnan(o.max_real_eigenvalue)) {
    steady["max_real_eigenvalue"] = nullptr;
  } else {
    steady["max_real_eigenvalue"] = o.max_real_eigenvalue;
  }
  steady["unknowns"] = o.unknowns;
  steady["held"] = o.held;
  return steady;
}

nlohmann::ordered_json solver_stats_json(const host::SteadyOutcome& o, double integrated_days,
                                         double wall_seconds) {
  // A list of pairs that each start with a string becomes a JSON object, not an array, so each
  // entry must keep that shape.
  return {{"newton_iterations", o.newton_iterations},
          {"pseudo_steps", o.pseudo_steps},
          {"pseudo_days", o.pseudo_time},
          {"integrated_days", integrated_days},
          {"residual_evals", o.residual_evals},
          {"wall_seconds", wall_seconds}};
}

// The units of a steady report, the solver's members included.
nlohmann::ordered_json steady_units(const nlohmann::ordered_json& report) {
  // The general units are derived from the report's contents, so the report must hold its other
  // members before this is called. The solver's own entries are then put on top: "steady" is
  // replaced whole, while "stats" keeps what it has and gains two day counts.
  nlohmann::ordered_json units = report_units(report);
  units["steady"] = {{"residual", "-"},
                     {"tolerance", "-"},
                     {"max_real_eigenvalue", "1/d"},
                     {"unknowns", "-"},
                     {"held", "-"}};
  units["stats"]["pseudo_days"] = "d";
  units["stats"]["integrated_days"] = "d";
  return units;
}

// Builds the single digester's report. The effluent members are lifted to the top level, between
// "steady" and "stats", instead of being nested; one named like an earlier member would overwrite
// it.
nlohmann::ordered_json json(const scenarios::Scenario& s, const SteadyResult& r, double tolerance) {
  nlohmann::ordered_json report;
  report["model"] = std::string(formulation(s.run.model).name);
  report["t"] = s.run.start;
  report["steady"] = steady_json(r.outcome, tolerance);
  nlohmann::ordered_json body = effluent_json(s, r.effluent, r.influent);
  for (auto& [key, value] : body.items()) report[key] = std::move(value);
  report["stats"] = solver_stats_json(r.outcome, r.integrated_days, r.wall_seconds);
  // Comes last because the units are worked out from the members already in the report.
  report["units"] = steady_units(report);
  return report;
}

// Every digester's steady state at once, on the diagram the flowsheet makes.
int steady_stages(const SteadyCommandOptions& o, scenarios::Flowsheet f,
                  const scenarios::ScenarioOrigins& lines) {
  // Options that make sense for one digester only are refused before any checking or solving
  // starts.
  if (!o.save_state.empty()) {
    throw CommandFailure{kUsageError, "--save-state saves a single digester, not a flowsheet"};
  }
  if (!o.trace.trace.empty()) {
    throw CommandFailure{kUsageError,
                         "--trace follows the steady states of a single digester; a flowsheet's "
                         "are solved one at a time (adm1 sweep over a flowsheet, or adm1 steady)"};
  }
  // The plant's scenario is checked with `lines`, so findings can be tied to the file; the
  // digesters' checks below are made without it, and carry the digester's name instead.
  report_findings("steady", "solved", scenarios::check_scenario(f.plant, &lines), o.strict);
  for (scenarios::Stage& stage : f.stages) {
    // The digester's model is saved because the next assignment overwrites the whole run table.
    // Each digester thus gets the plant's run settings but keeps its own formulation. This happens
    // before its check and before the solve, so both see the merged settings; `f` is a by-value
    // copy, so the caller's is untouched.
    const scenarios::Formulation model = stage.scenario.run.model;
    stage.scenario.run = f.plant.run;
    stage.scenario.run.model = model;
    std::vector<scenarios::Finding> findings = scenarios::check_scenario(stage.scenario);
    for (scenarios::Finding& finding : findings) {
      finding.message = fmt::format("digester '{}': {}", stage.name, finding.message);
    }
    report_findings("steady", "solved", findings, o.strict);
  }
  // The plant's scenario supplies the options, but the command's tolerance replaces theirs even
  // when --tolerance was not given, as it then holds the default.
  host::SteadyOptions options = steady_options(f.plant);
  options.tolerance = o.tolerance;
  const core::FlowsheetSteadyResult r =
      core::steady_flowsheet(f, plugin_dir_or_default(o.plugin_dir), options);
  // A failed search comes back as a flag with its reason, not as an exception. It is turned into a
  // run failure before anything is printed, so standard output holds no partial report.
  if (!r.outcome.found) throw CommandFailure{kRunError, r.outcome.failure};
  if (!o.json) {
    std::cout << core::flowsheet_stages_text(r.stages, "steady state under the constant influent")
              << core::plant_totals_text(r.stages)
              << solver_text(r.outcome, o.tolerance, r.integrated_days, r.wall_seconds);
    return 0;
  }
  nlohmann::ordered_json report;
  report["t"] = f.plant.run.start;
  report["steady"] = steady_json(r.outcome, o.tolerance);
  report["stages"] = core::flowsheet_stages_json(r.stages);
  report["plant"] = core::plant_totals_json(r.stages);
  report["stats"] = solver_stats_json(r.outcome, r.integrated_days, r.wall_seconds);
  report["units"] = steady_units(report);
  std::cout << report.dump(2) << '\n';
  return 0;
}

// Chooses between three paths: a flowsheet, a trace, or one solve. The flowsheet leaves first, the
// physical checks and file checks then serve the other two, and options that belong only to a
// trace are refused once it is known that none was asked for. `interruption` is passed on to the
// trace alone.
int steady(const SteadyCommandOptions& o, Interruption& interruption) {
  scenarios::ScenarioOrigins lines;
  std::vector<scenarios::Stage> stages;
  // `stages` is filled by this call, and whether it is still empty afterwards decides if the input
  // is a flowsheet.
  scenarios::Scenario merged = merged_scenario(o, lines, stages);
  if (!stages.empty()) {
    return steady_stages(
        o, scenarios::Flowsheet{.plant = std::move(merged), .stages = std::move(stages)}, lines);
  }
  const scenarios::Scenario s = std::move(merged);
  // The same physical checks as a run's; a dynamic influent is refused
  // below, so its table is not read.
  report_findings("steady", "solved", scenarios::check_scenario(s, &lines), o.strict);
  // Files to be read and written are declared together and checked before any output is opened.
  // Options left empty are declared too, so the list is the same for a trace and a single solve.
  CommandFiles files;
  files.reads_scenario(o.scenario_file, s);
  files.reads("--from-state", o.trace.from_state);
  files.writes("--save-state", o.save_state);
  files.writes("--output", o.trace.output);
  files.writes("--plot", o.trace.plot);
  files.check();
  if (!o.trace.trace.empty()) {
    if (!o.save_state.empty()) {
      throw CommandFailure{kUsageError,
                           "--save-state saves one steady state; a trace has many (write them "
                           "with --output)"};
    }
    // Works on a copy, as `o` is const. The json flag and the scenario file are parsed into the
    // outer options and have to be carried over; the tolerance was already set by the callback.
    TraceCommandOptions t = o.trace;
    t.json = o.json;
    t.scenario_file = o.scenario_file;
    return trace_steady_states(t, s, o.plugin_dir, interruption);
  }
  // Reached only without --trace. These options would have no effect on a single solve, so giving
  // one is an error instead of being silently ignored.
  for (const auto& [option, value] :
       {std::pair{"--output", &o.trace.output}, std::pair{"--plot", &o.trace.plot},
        std::pair{"--record", &o.trace.record}, std::pair{"--from-state", &o.trace.from_state}}) {
    if (!value->empty()) {
      throw CommandFailure{kUsageError,
                           fmt::format("{} belongs to a trace: give --trace NAME=FROM:TO", option)};
    }
  }
  // A flag has no text to test for emptiness, so it cannot join the loop above.
  if (o.trace.both_ways) {
    throw CommandFailure{kUsageError, "--both-ways belongs to a trace: give --trace NAME=FROM:TO"};
  }
  // Set up before the solve, so an error raised here costs no solving time. The content is written
  // and committed only after a steady state is found, and the file already at that path is kept
  // until then.
  std::optional<formats::ReplacementFile> state_file;
  if (!o.save_state.empty()) state_file.emplace(o.save_state, "saved state");

  host::SteadyOptions options = steady_options(s);
  options.tolerance = o.tolerance;
  const SteadyResult result = steady_scenario(s, plugin_dir_or_default(o.plugin_dir), options);
  // When a state was to be saved, the message also says that the existing file was not changed,
  // because the early throw skips write and commit.
  if (!result.outcome.found) {
    std::string message = result.outcome.failure;
    if (state_file) {
      fmt::format_to(std::back_inserter(message),
                     "\nadm1 steady: no state saved; '{}' was left as it was", o.save_state);
    }
    throw CommandFailure{kRunError, message};
  }
  // Saving comes before printing, so a failure to save is reported without a result on standard
  // output that suggests success. The text written is the whole scenario with its start state
  // replaced by the solution, which can be read back with --scenario or --from-state.
  if (state_file) {
    state_file->write(formats::format_scenario(with_start_from(s, result.effluent, result.states)));
    state_file->commit();
  }
  if (o.json) {
    std::cout << json(s, result, o.tolerance).dump(2) << '\n';
  } else {
    std::cout << summary(s, result, o.tolerance);
  }
  return 0;
}

}  // namespace

// The options object is shared with the callback because parsing happens after this function has
// returned; the references given to add_option point into it.
void add_steady_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "steady", "Solve for the steady state of a scenario's digester under its constant influent");
  auto o = std::make_shared<SteadyCommandOptions>();
  cmd->add_option("--scenario", o->scenario_file,
                  "Scenario file (TOML) over the default; its start state is where the search "
                  "starts");
  cmd->add_option("--model", o->model,
                  fmt::format("Formulation: {} (default ode)", model_choices()));
  // The default shown is formatted here, before parsing, while the field still holds its initial
  // value.
  cmd->add_option(
      "--tolerance", o->tolerance,
      fmt::format("Largest scaled residual accepted (default {})", number(o->tolerance)));
  cmd->add_option("--save-state", o->save_state,
                  "Write the scenario with the steady state as its start state (TOML)");
  cmd->add_flag("--json", o->json, "Print the steady effluent and the solver's figures as JSON");
  cmd->add_flag("--strict", o->strict,
                "Refuse to solve on warnings of the physical checks as well as on errors");
  cmd->add_option("--trace", o->trace.trace,
                  "Trace the steady states along NAME=FROM:TO (an influent, parameter or volume "
                  "name, or influent.load), with their stability and special points");
  cmd->add_option("--record", o->trace.record,
                  "With --trace: effluent elements and plant figures to record, comma-separated "
                  "(default pH,q_ch4_normal,S_ac)");
  cmd->add_option("--output,-o", o->trace.output, "With --trace: the table (CSV)");
  cmd->add_option("--plot", o->trace.plot, "With --trace: draw the map into FILE.png or FILE.svg");
  cmd->add_flag("--both-ways", o->trace.both_ways,
                "With --trace: trace back from the steady state at TO as well");
  cmd->add_option("--from-state", o->trace.from_state,
                  "With --trace: trace a branch from this saved state too (TOML, as "
                  "--save-state writes it)");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  // The trace tolerance has to be derived here, since only after parsing is the user's value
  // known: `--tolerance 1e-6` gives 1e-5 for the trace. It is derived before the value is
  // validated, but merged_scenario refuses a bad one before any trace begins.
  cmd->callback([o] {
    // Along a branch the corrector's residual carries the parameter's
    // difference quotient too: a little above the single solve's.
    o->trace.tolerance = 10.0 * o->tolerance;
    const int status = guarded_command(
        "steady", [&o](Interruption& interruption) { return steady(*o, interruption); });
    // The callback returns nothing, so a non-zero status leaves the parser as an exception that
    // carries it as the exit code.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
