// `adm1 sweep SWEEP.toml`: every run of a sweep file, one row each, on all
// cores and, under mpirun, on every rank.
#include <CLI/CLI.hpp>
#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_support.hpp"
#include "app/commands/study_commands.hpp"
#include "app/formats/progress.hpp"
#include "app/studies/cluster.hpp"
#include "app/studies/output.hpp"
#include "app/studies/plan.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "scenarios/physical_checks.hpp"
#include "text/input_error.hpp"

namespace adm1::commands {

using studies::Cluster;
using studies::make_context;
using studies::OrderedRows;
using studies::Plan;
using studies::read_sweep_file;
using studies::RunContext;
using studies::table_header;
using studies::table_row;
using studies::TableOutput;

namespace {

struct SweepOptions {
  std::string file;
  std::string output;
  std::size_t jobs = 0;
  std::string plugin_dir;
};

struct Prepared {
  Plan plan;
  RunContext context;
};

int sweep(const SweepOptions& o, const Cluster& cluster) {
  // Every rank reads the file and makes the same plan; they stop together
  // if any cannot.
  std::optional<Prepared> prepared;
  std::optional<TableOutput> output;
  int status = 0;
  try {
    Plan plan(read_sweep_file(o.file));
    RunContext context = make_context(plan.study().base, plugin_dir_or_default(o.plugin_dir));
    for (const studies::Factor& f : plan.study().factors) {
      studies::check_not_overridden(context, f.table, f.name, "the sweep");
    }
    if (cluster.writes()) {
      const scenarios::InfluentTable* influent = context.influent ? &*context.influent : nullptr;
      for (const scenarios::Finding& f :
           scenarios::check_scenario(plan.study().base, nullptr, influent)) {
        if (f.severity != scenarios::Severity::error) {
          std::cerr << "adm1 sweep: " << scenarios::finding_text(f) << '\n';
        }
      }
      output.emplace(o.output);
    }
    prepared.emplace(Prepared{std::move(plan), std::move(context)});
  } catch (const text::InputError& e) {
    if (cluster.writes()) std::cerr << "adm1 sweep: " << e.what() << '\n';
    status = kUsageError;
  } catch (const std::exception& e) {
    if (cluster.writes()) std::cerr << "adm1 sweep: " << e.what() << '\n';
    status = kRunError;
  }
  if (!cluster.all(status == 0)) return status == 0 ? kRunError : status;

  const Plan& plan = prepared->plan;
  const std::size_t runs = plan.runs();
  std::atomic<std::size_t> failed = 0;
  std::optional<formats::Progress> progress;
  std::optional<OrderedRows> rows;
  if (cluster.writes()) {
    output->write(table_header(plan.study()));
    progress.emplace("adm1 sweep", 0.0);
    progress->set_count("runs", static_cast<double>(runs));
    rows.emplace(
        runs, [&](const std::string& text) { output->write(text); },
        [&](std::size_t done) { progress->update(static_cast<double>(done)); });
  }
  const std::size_t jobs = o.jobs == 0 ? cluster.default_jobs() : o.jobs;
  cluster.share(
      runs, jobs, [&](std::size_t i) { return table_row(plan, i, prepared->context); },
      [&](std::size_t i, std::string row) {
        if (!row.ends_with(",ok\n")) ++failed;
        rows->put(i, std::move(row));
      });
  if (!cluster.writes()) return 0;
  progress->finish();
  output->commit();
  if (failed > 0) {
    std::cerr << "adm1 sweep: " << failed << " of " << runs
              << " runs failed or were not run; their rows say why\n";
  }
  return 0;
}

int sweep_command(const SweepOptions& o) {
  try {
    const Cluster cluster;
    try {
      return sweep(o, cluster);
    } catch (const std::exception& e) {
      std::cerr << "adm1 sweep: " << e.what() << '\n';
      return kRunError;
    }
  } catch (const std::exception& e) {
    std::cerr << "adm1 sweep: " << e.what() << '\n';
    return kUsageError;
  }
}

}  // namespace

void add_sweep_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "sweep", "Run every case of a sweep file (grid or Monte Carlo), one table row per run");
  auto o = std::make_shared<SweepOptions>();
  cmd->add_option("file", o->file, "Sweep file (TOML)")->required();
  cmd->add_option("--output,-o", o->output, "Table (CSV; default: standard output)");
  cmd->add_option(
         "--jobs,-j", o->jobs,
         "Threads per process (default: all cores, shared among the MPI ranks on a machine)")
      ->check(CLI::PositiveNumber);
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    const int status = sweep_command(*o);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
