// `adm1 steady`: where the scenario's digester settles under its constant
// influent, solved directly, with the residual reached and whether the
// steady state is stable.
#include <CLI/CLI.hpp>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_support.hpp"
#include "app/commands/commands.hpp"
#include "app/core/continuation.hpp"
#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/report_units.hpp"
#include "app/core/steady.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "scenarios/physical_checks.hpp"

namespace adm1::commands {

using core::effluent_json;
using core::effluent_text;
using core::FormulationTraits;
using core::formulation;
using core::model_choices;
using core::report_units;
using core::steady_options;
using core::steady_scenario;
using core::SteadyResult;
using core::with_start_from;

namespace {

struct SteadyCommandOptions {
  std::string scenario_file;
  std::string model;
  std::string save_state;
  std::string plugin_dir;
  double tolerance = host::SteadyOptions{}.tolerance;
  bool json = false;
  bool strict = false;
};

std::string number(double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3g", value);
  return text.data();
}

scenarios::Scenario merged_scenario(const SteadyCommandOptions& o,
                                    scenarios::ScenarioOrigins& lines) {
  scenarios::Scenario s = scenarios::default_scenario();
  if (!o.scenario_file.empty()) s = formats::read_scenario_file(o.scenario_file, s, &lines);
  if (!o.model.empty()) s.run.model = model_option(o.model);
  if (!(std::isfinite(o.tolerance) && o.tolerance > 0.0)) {
    throw CommandFailure{kUsageError, "--tolerance must be a scaled residual > 0, got " +
                                          std::to_string(o.tolerance)};
  }
  return s;
}

std::string stability_text(const host::SteadyOutcome& o) {
  if (std::isnan(o.max_real_eigenvalue)) return "stability unknown (no eigenvalues)";
  return std::string(o.stable ? "stable" : "unstable") +
         " (largest real part of the Jacobian's eigenvalues " + number(o.max_real_eigenvalue) +
         " 1/d)";
}

std::string summary(const scenarios::Scenario& s, const SteadyResult& r, double tolerance) {
  const FormulationTraits& f = formulation(s.run.model);
  const host::SteadyOutcome& o = r.outcome;
  std::string text = std::string(f.digester) + " (" + std::string(f.name) +
                     "), steady state under the constant influent:\n\n";
  text += effluent_text(s, r.effluent, r.influent);
  text += "\nsteady state: scaled residual " + number(o.residual) + " (tolerance " +
          number(tolerance) + "); " + stability_text(o) + "\n";
  std::array<char, 240> stats{};
  std::snprintf(stats.data(), stats.size(),
                "solver: %ld Newton iterations, %ld pseudo-time steps over %.3g d, %ld residual "
                "evaluations",
                o.newton_iterations, o.pseudo_steps, o.pseudo_time, o.residual_evals);
  text += stats.data();
  if (r.integrated_days > 0.0) {
    text += ", after integrating " + number(r.integrated_days) + " d from the start state";
  }
  std::snprintf(stats.data(), stats.size(), "; %.4f s\n", r.wall_seconds);
  text += stats.data();
  return text;
}

nlohmann::ordered_json json(const scenarios::Scenario& s, const SteadyResult& r, double tolerance) {
  const host::SteadyOutcome& o = r.outcome;
  nlohmann::ordered_json report;
  report["model"] = std::string(formulation(s.run.model).name);
  report["t"] = s.run.start;
  nlohmann::ordered_json steady;
  steady["found"] = o.found;
  steady["residual"] = o.residual;
  steady["tolerance"] = tolerance;
  steady["stable"] = o.stable;
  if (std::isnan(o.max_real_eigenvalue)) {
    steady["max_real_eigenvalue"] = nullptr;
  } else {
    steady["max_real_eigenvalue"] = o.max_real_eigenvalue;
  }
  steady["unknowns"] = o.unknowns;
  steady["held"] = o.held;
  report["steady"] = std::move(steady);
  nlohmann::ordered_json body = effluent_json(s, r.effluent, r.influent);
  for (auto& [key, value] : body.items()) report[key] = std::move(value);
  report["stats"] = {{"newton_iterations", o.newton_iterations},
                     {"pseudo_steps", o.pseudo_steps},
                     {"pseudo_days", o.pseudo_time},
                     {"integrated_days", r.integrated_days},
                     {"residual_evals", o.residual_evals},
                     {"wall_seconds", r.wall_seconds}};
  nlohmann::ordered_json units = report_units(report);
  units["steady"] = {{"residual", "-"},
                     {"tolerance", "-"},
                     {"max_real_eigenvalue", "1/d"},
                     {"unknowns", "-"},
                     {"held", "-"}};
  units["stats"]["pseudo_days"] = "d";
  units["stats"]["integrated_days"] = "d";
  report["units"] = std::move(units);
  return report;
}

int steady(const SteadyCommandOptions& o) {
  scenarios::ScenarioOrigins lines;
  const scenarios::Scenario s = merged_scenario(o, lines);
  // The same physical checks as a run's; a dynamic influent is refused
  // below, so its table is not read.
  report_findings("steady", "solved", scenarios::check_scenario(s, &lines), o.strict);
  std::optional<formats::ReplacementFile> state_file;
  if (!o.save_state.empty()) state_file.emplace(o.save_state, "saved state");

  host::SteadyOptions options = steady_options(s);
  options.tolerance = o.tolerance;
  const SteadyResult result = steady_scenario(s, plugin_dir_or_default(o.plugin_dir), options);
  if (!result.outcome.found) {
    std::string message = result.outcome.failure;
    if (state_file)
      message += "\nadm1 steady: no state saved; '" + o.save_state + "' was left as it was";
    throw CommandFailure{kRunError, message};
  }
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

void add_steady_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "steady", "Solve for the steady state of a scenario's digester under its constant influent");
  auto o = std::make_shared<SteadyCommandOptions>();
  cmd->add_option("--scenario", o->scenario_file,
                  "Scenario file (TOML) over the default; its start state is where the search "
                  "starts");
  cmd->add_option("--model", o->model, "Formulation: " + model_choices() + " (default ode)");
  cmd->add_option("--tolerance", o->tolerance,
                  "Largest scaled residual accepted (default " + number(o->tolerance) + ")");
  cmd->add_option("--save-state", o->save_state,
                  "Write the scenario with the steady state as its start state (TOML)");
  cmd->add_flag("--json", o->json, "Print the steady effluent and the solver's figures as JSON");
  cmd->add_flag("--strict", o->strict,
                "Refuse to solve on warnings of the physical checks as well as on errors");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    const int status = guarded_command("steady", [&o] { return steady(*o); });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
