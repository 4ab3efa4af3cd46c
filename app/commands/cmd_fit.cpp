// `adm1 fit FIT.toml`: the scenario numbers that bring a run closest to
// measurements, with their intervals, correlations and what the data cannot
// tell; the fitted scenario and a picture of the fit on request.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/commands/study_commands.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/studies/fit.hpp"
#include "app/studies/fit_file.hpp"
#include "app/studies/fit_plot.hpp"
#include "app/studies/fit_profile.hpp"
#include "app/studies/fit_report.hpp"
#include "app/studies/measured_input.hpp"
#include "app/studies/runner.hpp"
#include "scenarios/physical_checks.hpp"
#include "text/input_error.hpp"

namespace adm1::commands {
namespace {

struct FitOptions {
  std::string file;
  // Zero in starts or jobs means the option was not given. The checks on both options refuse a
  // typed 0, so the two cases cannot be confused.
  std::size_t starts = 0;
  std::size_t jobs = 0;
  bool json = false;
  bool profile = false;
  std::string output;
  std::string plot;
  std::string plugin_dir;
};

// No output may be one of the fit's inputs (the scenario's influent and lab
// files among them) or another output.
void check_files(const FitOptions& o, const studies::FitStudy& study) {
  CommandFiles files;
  files.reads("the fit file", o.file);
  files.reads("the data file", study.data_file);
  // A fit file that names no scenario gives an empty path here; the base scenario is passed along
  // in either case.
  files.reads_scenario(study.scenario_file.value_or(std::filesystem::path()), study.base);
  files.writes("--output", o.output);
  files.writes("--plot", o.plot);
  files.check();
}

// Runs the whole fit in a fixed order: read and check the inputs, claim the output files, solve,
// report, then write the files. An exception on the way leaves the output files uncommitted.
int fit(const FitOptions& o, Interruption& interruption) {
  studies::FitStudy study = studies::read_fit_file(o.file);
  // The override has to come before the study is moved into the problem below.
  if (o.starts > 0) study.starts = o.starts;
  check_files(o, study);
  studies::MeasuredData data = studies::read_measured_input(study);
  const studies::RunContext context =
      studies::make_context(study.base, plugin_dir_or_default(o.plugin_dir));
  // Points into the context's own optional, so it is valid only while context lives; null means
  // there is no influent table.
  const scenarios::InfluentTable* influent = context.influent ? &*context.influent : nullptr;
  // The last argument is where `adm1 run` passes --strict; false means that warnings alone do not
  // stop a fit.
  report_findings("fit", "fit", scenarios::check_scenario(study.base, nullptr, influent), false);
  // The targets are taken before the work, so a refused one costs no fit.
  std::optional<formats::PlotFormat> plot_format;
  if (!o.plot.empty()) plot_format = formats::plot_format_for(o.plot);
  std::optional<formats::ReplacementFile> fitted_file;
  if (!o.output.empty()) fitted_file.emplace(o.output, "fitted scenario");
  std::optional<formats::ReplacementFile> plot_file;
  if (!o.plot.empty()) plot_file.emplace(o.plot, "plot");

  // Read now because the next statement moves study away; the fitted scenario needs the value at
  // the end.
  const double every = study.base.run.every;
  // The problem takes over the study and the data, and gets the same kind of interruption poll
  // that `adm1 run` stops on.
  const studies::FitProblem problem(std::move(study), std::move(data),
                                    plugin_dir_or_default(o.plugin_dir), step_poll(interruption));
  const studies::FitResult result =
      studies::fit(problem, o.jobs == 0 ? studies::all_cores() : o.jobs);
  studies::FitReport report = studies::fit_report(problem, result);
  // Profiling works on the finished report and result, and comes before printing because the
  // report is passed to it for the intervals.
  if (o.profile) {
    studies::profile_intervals(problem, result, report,
                               o.jobs == 0 ? studies::all_cores() : o.jobs);
  }
  // The report is printed before any file is written, so a failed write does not cost the user the
  // estimates.
  if (o.json) {
    std::cout << studies::report_json(report).dump(2) << '\n';
  } else {
    std::cout << studies::report_text(report);
  }
  if (fitted_file) {
    // The fitted scenario runs over the data's span from the start the fit
    // used, sampled as the base scenario was.
    scenarios::Scenario fitted = result.at_best.scenario;
    // Keeps the output interval within the run: with a base interval of 1 day and data spanning
    // 0.5 days, every becomes 0.5.
    fitted.run.every = std::min(every, fitted.run.days);
    fitted_file->write(formats::format_scenario(fitted));
    fitted_file->commit();
  }
  // Dereferencing plot_format is valid because it and plot_file are both set exactly when --plot
  // was given.
  if (plot_file) studies::draw_fit(problem, result, *plot_file, *plot_format);
  return 0;
}

}  // namespace

void add_fit_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "fit",
      "Estimate scenario numbers from measurements (bounded least squares on the "
      "integrator's sensitivities), with intervals, correlations and identifiability");
  // Shared with the callback, since CLI11 writes into these fields after this function has
  // returned.
  auto o = std::make_shared<FitOptions>();
  cmd->add_option("file", o->file, "Fit file (TOML)")->required();
  cmd->add_option("--starts", o->starts,
                  "Local searches: the fit file's start, then points spread over the bounds "
                  "(default: the file's starts, else 1)")
      ->check(CLI::Range(1, 10000));
  cmd->add_option("--jobs,-j", o->jobs, "Threads for the starts (default: all cores)")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--json", o->json, "Print the report as JSON");
  cmd->add_flag("--profile", o->profile,
                "Also profile-likelihood 95% intervals, the other parameters fitted again along "
                "each (where the linear ones are doubtful)");
  cmd->add_option("--output,-o", o->output,
                  "Write the scenario with the estimates (and the fit's start state) as TOML");
  cmd->add_option("--plot", o->plot,
                  "Draw measured points over the fitted run, with residuals, into FILE.png or "
                  "FILE.svg");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    // guarded_command supplies the Interruption, which fit passes on to the solver's poll.
    // Capturing o by reference is enough here, as the outer callback holds its own copy of the
    // pointer.
    const int status =
        guarded_command("fit", [&o](Interruption& interruption) { return fit(*o, interruption); });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
