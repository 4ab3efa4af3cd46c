// `adm1 sensitivity`: normalised local sensitivities of chosen outputs to
// chosen parameters, at the end of the run or at every output sample.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/commands/study_commands.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/studies/output.hpp"
#include "app/studies/sensitivity.hpp"
#include "model/layout.hpp"
#include "model/parameter_sets.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1::commands {

using studies::all_cores;
using studies::make_context;
using studies::quantity_by_name;
using studies::RunContext;
using studies::ScenarioNumber;
using studies::Sensitivities;
using studies::sensitivity_table;
using studies::SensitivityMethod;
using studies::SensitivityStudy;
using studies::TableOutput;
using studies::unknown_quantity_message;

namespace {

constexpr double kSensitivityRtol = 1e-10;
// The forward sensitivities are error-controlled with the states, so a
// tolerance tighter than a plain run's buys their digits without the
// differences' cancellation.
constexpr double kForwardRtol = 1e-8;

struct SensitivityOptions {
  std::string scenario_file;
  std::vector<std::string> parameters;
  std::vector<std::string> outputs{"pH", "q_gas_norm"};
  double days = 0.0;
  CLI::Option* days_option = nullptr;
  bool along = false;
  bool with_constants = false;
  double step = 1e-3;
  CLI::Option* step_option = nullptr;
  std::string method;
  std::size_t jobs = 0;
  std::string output;
  std::string plugin_dir;
};

// "k_dis" names a parameter; "volumes.V_liq" a number of another table;
// with a flowsheet's digester's name in front ("primary.k_dis"), its own.
ScenarioNumber parameter_named(SensitivityStudy& study, const std::string& given) {
  std::string text = given;
  scenarios::Scenario* s = &study.base;
  std::string stage;
  if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
    for (scenarios::Stage& st : study.stages) {
      if (st.name != text.substr(0, dot)) continue;
      stage = st.name;
      s = &st.scenario;
      text = text.substr(dot + 1);
    }
  }
  const std::size_t dot = text.find('.');
  ScenarioNumber n{dot == std::string::npos ? "parameters" : text.substr(0, dot),
                   dot == std::string::npos ? text : text.substr(dot + 1), "", stage};
  if (!scenarios::is_scenario_table(n.table)) {
    throw text::InputError(
        fmt::format("--parameters: {}", scenarios::unknown_table_message(n.table)));
  }
  for (const scenarios::NamedValue& v : scenarios::named_values(*s, n.table)) {
    if (v.name == n.name) {
      n.unit = std::string(v.unit);
      return n;
    }
  }
  throw text::InputError(
      fmt::format("--parameters: {}", scenarios::unknown_name_message(n.table, n.name)));
}

// `lines` receives where the scenario file set each value, for the checks.
SensitivityStudy study_of(const SensitivityOptions& o, scenarios::ScenarioOrigins& lines) {
  SensitivityStudy study;
  study.base = scenarios::default_scenario();
  if (!o.scenario_file.empty()) {
    scenarios::Flowsheet f = formats::read_flowsheet_file(o.scenario_file, study.base, &lines);
    study.base = std::move(f.plant);
    study.stages = std::move(f.stages);
  }
  const bool flowsheet = !study.stages.empty();
  if (o.days_option != nullptr && o.days_option->count() > 0) {
    if (!(o.days > 0.0)) {
      throw text::InputError(
          fmt::format("--days must be positive, got {}", text::number_text(o.days)));
    }
    study.base.run.days = o.days;
  }
  if (o.parameters.empty()) {
    throw text::InputError("--parameters: name at least one, e.g. --parameters k_dis,k_m_ac");
  }
  std::vector<std::string> names = o.parameters;
  if (names == std::vector<std::string>{"all"}) {
    names.clear();
    std::string left_out;
    for (std::size_t i = 0; i < model::param::kCount; ++i) {
      if (study.base.parameters[i] == 0.0) continue;
      const std::string name(model::param::kSignals[i].name);
      if (!o.with_constants && model::is_physical_constant(static_cast<model::param::Index>(i))) {
        fmt::format_to(std::back_inserter(left_out), "{}{}", left_out.empty() ? "" : ", ", name);
        continue;
      }
      names.push_back(name);
    }
    if (!left_out.empty()) {
      std::cerr << "adm1 sensitivity: note: 'all' leaves out the physical constants (" << left_out
                << "); --with-constants puts them back\n";
    }
  }
  for (const std::string& name : names) study.parameters.push_back(parameter_named(study, name));
  // A flowsheet's outputs name their digester; unless asked for, every
  // digester's pH and the plant's methane.
  std::vector<std::string> outputs = o.outputs;
  if (flowsheet && outputs == SensitivityOptions{}.outputs) {
    outputs.clear();
    for (const scenarios::Stage& stage : study.stages) {
      outputs.push_back(fmt::format("{}.pH", stage.name));
    }
    outputs.emplace_back("plant.q_ch4_normal");
  }
  for (const std::string& name : outputs) {
    const auto q = flowsheet ? studies::stage_quantity_by_name(name, study.stages)
                             : quantity_by_name(name, study.base.run.model);
    if (!q) {
      const std::string shown_name = fmt::format("'{}'", name);
      throw text::InputError(fmt::format(
          "--outputs: {}",
          flowsheet ? studies::unknown_stage_quantity_message(shown_name, name, study.stages)
                    : unknown_quantity_message(shown_name, name, study.base.run.model)));
    }
    study.outputs.push_back(*q);
  }
  // The integrator's sensitivities follow one number of a single digester of
  // the ode formulation; the others' solver blocks hold states between
  // steps, so differences serve them, flowsheets and fractions that move with
  // their complement, and a step asks for differences too, unless the user
  // asks for forward ones.
  const bool step_given = o.step_option != nullptr && o.step_option->count() > 0;
  if (o.method.empty()) {
    const bool fractions = std::any_of(study.parameters.begin(), study.parameters.end(),
                                       studies::moves_with_complement);
    study.method =
        study.base.run.model == scenarios::Formulation::ode && !flowsheet && !step_given && !fractions
            ? SensitivityMethod::forward
            : SensitivityMethod::differences;
  } else {
    study.method =
        o.method == "forward" ? SensitivityMethod::forward : SensitivityMethod::differences;
  }
  if (study.method == SensitivityMethod::forward && step_given) {
    throw text::InputError(
        "--step is the relative step of --method differences; forward "
        "sensitivities take none");
  }
  // With h = 1e-3 the step's own error is of order h^2 = 1e-6; the
  // integrator's error eps in y adds about eps / (h |S|) to S, so the runs
  // are held to 1e-10 unless the scenario asks otherwise: S to about 1e-4
  // relative down to |S| = 1e-3.
  if (study.base.run.rtol == 0.0) {
    study.base.run.rtol =
        study.method == SensitivityMethod::forward ? kForwardRtol : kSensitivityRtol;
  }
  study.along = o.along;
  study.step = o.step;
  return study;
}

int sensitivity(const SensitivityOptions& o, Interruption& interruption) {
  scenarios::ScenarioOrigins lines;
  const SensitivityStudy study = study_of(o, lines);
  RunContext context = make_context(study.base, plugin_dir_or_default(o.plugin_dir));
  context.stop = step_poll(interruption);
  const scenarios::InfluentTable* influent = context.influent ? &*context.influent : nullptr;
  report_findings("sensitivity", "run", scenarios::check_scenario(study.base, &lines, influent),
                  false);
  for (const scenarios::Stage& stage : study.stages) {
    std::vector<scenarios::Finding> findings = scenarios::check_scenario(stage.scenario);
    for (scenarios::Finding& finding : findings) {
      finding.message = fmt::format("digester '{}': {}", stage.name, finding.message);
    }
    report_findings("sensitivity", "run", findings, false);
  }
  CommandFiles files;
  files.reads_scenario(o.scenario_file, study.base);
  files.writes("--output", o.output);
  files.check();
  for (const studies::ScenarioNumber& p : study.parameters) {
    studies::check_not_overridden(context, p.table, p.name, "the sensitivity study");
  }
  for (const std::string& note : studies::perturbation_notes(study)) {
    std::cerr << "adm1 sensitivity: note: " << note << '\n';
  }
  TableOutput output(o.output);
  const Sensitivities result = [&] {
    try {
      return local_sensitivities(study, context, o.jobs == 0 ? all_cores() : o.jobs);
    } catch (const std::invalid_argument& e) {
      // A zero parameter or a step out of range is bad input, not a failed run.
      throw CommandFailure{kUsageError, e.what()};
    }
  }();
  output.write(sensitivity_table(study, result));
  output.commit();
  if (result.stopped) {
    const auto done = std::count(result.complete.begin(), result.complete.end(), true);
    throw CommandFailure{
        interruption.exit_status(),
        fmt::format("{}; the table keeps the {} of {} parameters whose runs were done",
                    interruption.interrupted_text(), done, study.parameters.size())};
  }
  return 0;
}

}  // namespace

void add_sensitivity_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "sensitivity",
      "Normalised local sensitivities d ln y / d ln p of outputs to parameters (the "
      "integrator's forward sensitivities, or central differences)");
  auto o = std::make_shared<SensitivityOptions>();
  cmd->add_option("--parameters,-p", o->parameters,
                  "Parameters by name (k_dis; volumes.V_liq for another table), or 'all'")
      ->delimiter(',');
  cmd->add_option("--outputs", o->outputs,
                  "Effluent names or plant figures (default pH,q_gas_norm)")
      ->delimiter(',');
  cmd->add_option("--scenario", o->scenario_file, "Scenario file (TOML) over the default");
  o->days_option =
      cmd->add_option("--days", o->days, "Simulated time in days (default: the scenario's)");
  cmd->add_flag("--along", o->along, "At every output sample, not only at the end");
  cmd->add_flag("--with-constants", o->with_constants,
                "With --parameters all, the physical constants too (R, T_base, P_atm, the pKa "
                "and Henry constants at T_base, the acid-base rate coefficients)");
  cmd->add_option("--method", o->method,
                  "forward (the integrator's, ode formulation) or differences (default: forward "
                  "for ode without --step or fractions of a set, else differences)")
      ->check(CLI::IsMember({"forward", "differences"}));
  o->step_option = cmd->add_option(
      "--step", o->step, "Relative step h of differences: p e^h and p e^-h (default 1e-3)");
  cmd->add_option("--jobs,-j", o->jobs, "Threads (default: all cores)")->check(CLI::PositiveNumber);
  cmd->add_option("--output,-o", o->output, "Table (CSV; default: standard output)");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    const int status = guarded_command(
        "sensitivity", [&o](Interruption& interruption) { return sensitivity(*o, interruption); });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
