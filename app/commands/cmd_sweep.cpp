// `adm1 sweep SWEEP.toml`: every run of a sweep file, one row each, on all
// cores and, under mpirun, on every rank.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_support.hpp"
#include "app/commands/study_commands.hpp"
#include "app/formats/progress.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "app/studies/cluster.hpp"
#include "app/studies/output.hpp"
#include "app/studies/plan.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "scenarios/physical_checks.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::commands {

using studies::Cluster;
using studies::make_context;
using studies::OrderedRows;
using studies::parse_sweep;
using studies::Plan;
using studies::RunContext;
using studies::table_header;
using studies::table_row;
using studies::TableOutput;

namespace {

constexpr std::string_view kCommand = "adm1 sweep";

struct SweepOptions {
  std::string file;
  std::string output;
  std::size_t jobs = 0;
  std::string plugin_dir;
  bool strict = false;
};

struct Prepared {
  Plan plan;
  RunContext context;
};

// What `body` throws, as a status and a message (status 0: nothing).
struct Outcome {
  int status = 0;
  std::string message;
};

template <typename Body>
Outcome outcome_of(Body&& body) {
  try {
    body();
    return {};
  } catch (const CommandFailure& f) {
    return {f.status, f.message};
  } catch (const text::InputError& e) {
    return {kUsageError, e.what()};
  } catch (const std::exception& e) {
    return {kRunError, e.what()};
  }
}

// Every rank passes here together: all go on, or all stop and rank 0 says
// which rank failed and why; the others wait until it has, since the first
// rank to end makes mpirun end the rest.
std::optional<int> stop_together(const Cluster& cluster, const Outcome& outcome) {
  const auto failure = cluster.first_failure(outcome.status, outcome.message);
  if (!failure) return std::nullopt;
  if (cluster.writes()) {
    std::cerr << kCommand << ": "
              << (failure->rank == 0 ? "" : fmt::format("rank {}: ", failure->rank))
              << failure->message << std::endl;
  }
  (void)cluster.all(true);
  return failure->status;
}

// What every run would fail on, and outputs onto inputs, before the first
// run: such a study is a set-up error, not a table of failed runs.
void check_before_runs(const SweepOptions& o, const Prepared& p) {
  CommandFiles files;
  files.reads("the sweep file", o.file);
  if (p.plan.study().base_file) {
    files.reads_scenario(*p.plan.study().base_file, p.plan.study().base);
  } else {
    files.reads_scenario({}, p.plan.study().base);
  }
  files.writes("--output", o.output);
  files.check();
  studies::check_setup(p.plan.study().base, p.context);
  for (const studies::Factor& f : p.plan.study().factors) {
    studies::check_not_overridden(p.context, f.table, f.name, "the sweep");
  }
  const scenarios::InfluentTable* influent = p.context.influent ? &*p.context.influent : nullptr;
  for (const scenarios::Finding& f :
       scenarios::check_scenario(p.plan.study().base, nullptr, influent)) {
    if (f.severity != scenarios::Severity::error) {
      std::cerr << kCommand << ": " << scenarios::finding_text(f) << '\n';
    }
  }
}

int sweep(const SweepOptions& o, const Cluster& cluster, Interruption& interruption) {
  // Rank 0 reads the sweep file and sends it to every rank, so that all make
  // the same plan; the files it names are read by each, and a rank that
  // reads them otherwise than rank 0 is a failure, not a table of mixed runs.
  std::string sweep_text;
  if (cluster.writes()) {
    const Outcome read = outcome_of([&] {
      sweep_text = formats::read_text_file(o.file, "sweep file", formats::kMaxScenarioBytes);
    });
    if (const auto stop = stop_together(cluster, read)) return *stop;
  } else if (const auto stop = stop_together(cluster, {})) {
    return *stop;
  }
  sweep_text = cluster.from_rank_0(sweep_text);

  std::optional<Prepared> prepared;
  std::string digest;
  const Outcome made = outcome_of([&] {
    Plan plan(parse_sweep(sweep_text, o.file, formats::directory_of(o.file)));
    RunContext context = make_context(plan.study().base, plugin_dir_or_default(o.plugin_dir));
    digest = std::to_string(studies::inputs_digest(plan.study().base, plan.study().stages, context));
    context.stop = step_poll(interruption);
    prepared.emplace(Prepared{std::move(plan), std::move(context)});
  });
  if (const auto stop = stop_together(cluster, made)) return *stop;
  const bool same = cluster.from_rank_0(digest) == digest;
  const Outcome agreed =
      same ? Outcome{}
           : Outcome{kUsageError,
                     fmt::format("the base scenario or influent file named by {} reads otherwise "
                                 "here than on rank 0; every rank must see the same files",
                                 text::quoted(o.file))};
  if (const auto stop = stop_together(cluster, agreed)) return *stop;

  std::optional<TableOutput> output;
  const Outcome checked = outcome_of([&] {
    if (!cluster.writes()) return;
    check_before_runs(o, *prepared);
    output.emplace(o.output);
  });
  if (const auto stop = stop_together(cluster, checked)) return *stop;

  const Plan& plan = prepared->plan;
  const std::size_t runs = plan.runs();
  std::atomic<std::size_t> failed = 0;
  std::atomic<std::size_t> not_run = 0;
  std::optional<formats::Progress> progress;
  std::optional<OrderedRows> rows;
  if (cluster.writes()) {
    output->write(table_header(plan.study()));
    progress.emplace(std::string(kCommand), 0.0);
    progress->set_count("runs", static_cast<double>(runs));
    rows.emplace(
        runs, [&](const std::string& text) { output->write(text); },
        [&](std::size_t done) { progress->update(static_cast<double>(done)); });
  }
  const std::size_t jobs = o.jobs == 0 ? cluster.default_jobs() : o.jobs;
  // After a signal the runs still to come are not started; their rows say
  // so, and the table keeps every run done.
  const auto make_row = [&](std::size_t i) {
    if (interruption.signal() != 0 && interruption.requested()) {
      std::string row = std::to_string(i);
      for (std::size_t f = 0; f < plan.study().factors.size(); ++f) {
        fmt::format_to(std::back_inserter(row), ",{}", text::number_text(plan.value(i, f)));
      }
      for (std::size_t r = 0; r < plan.study().record.size(); ++r) row += ',';
      return fmt::format("{},not run: {}\n", row, interruption.interrupted_text());
    }
    return table_row(plan, i, prepared->context);
  };
  try {
    cluster.share(runs, jobs, make_row, [&](std::size_t i, std::string row) {
      if (row.find(",not run: interrupted by ") != std::string::npos) {
        ++not_run;
      } else if (!row.ends_with(",ok\n")) {
        ++failed;
      }
      rows->put(i, std::move(row));
    });
  } catch (const std::exception& e) {
    // The other ranks wait for this one: the whole job ends.
    cluster.abort(kCommand, kRunError, e.what());
  }
  if (!cluster.writes()) return interruption.requested() ? interruption.exit_status() : 0;
  progress->finish();
  output->commit();
  if (interruption.requested()) {
    throw CommandFailure{interruption.exit_status(),
                         fmt::format("{}; the table keeps the {} of {} runs that were started, "
                                     "the others say `not run`",
                                     interruption.interrupted_text(), runs - not_run, runs)};
  }
  if (failed == runs) {
    throw CommandFailure{kRunError,
                         fmt::format("every one of the {} runs failed; their rows say why", runs)};
  }
  if (failed > 0) {
    std::cerr << kCommand << ": " << failed << " of " << runs
              << " runs failed or were not run; their rows say why"
              << (o.strict ? " (--strict: the sweep fails)" : "") << '\n';
    return o.strict ? kRunError : 0;
  }
  return 0;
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
  cmd->add_flag("--strict", o->strict, "Fail (exit 1) when any run fails, not only all of them");
  add_plugin_dir_option(*cmd, o->plugin_dir);
  cmd->callback([o] {
    const int status = guarded_command("sweep", [&o](Interruption& interruption) {
      std::optional<Cluster> cluster;
      try {
        cluster.emplace();
      } catch (const std::exception& e) {
        throw CommandFailure{kUsageError, e.what()};
      }
      return sweep(*o, *cluster, interruption);
    });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
