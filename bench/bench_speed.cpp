// The run times a modeller's studies multiply, each measured in-process the
// way the command and the studies run them, set-up (plug-ins, diagram,
// integrator) included:
//   - the default 200-day run of each formulation;
//   - the example year (scenarios/examples/year.toml) at its tolerance;
//   - a Monte Carlo sweep of 1,000 such 200-day runs on one core and on all.
//
//   build/bin/bench_speed [--repeats N] [--save FILE]
//   build/bin/bench_speed --markdown --before FILE... --after FILE...
//   build/bin/bench_speed --only ode|dae-ph|dae-ph-h2|year [--repeats N]
//
// --save writes one round's figures. On a shared machine two builds are
// compared by rounds taken in turns, each build saving its own; --markdown
// prints the table for docs/results.md from those files, the best round of
// each figure, measuring nothing itself. --only runs one of them, for a
// profiler (valgrind --tool=callgrind).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ready_run.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/studies/plan.hpp"
#include "app/studies/runner.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "bench/support/monte_carlo_study.hpp"
#include "scenarios/scenario.hpp"

namespace {

using adm1::scenarios::Formulation;
using adm1::scenarios::Scenario;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;
const std::filesystem::path kYear =
    std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios" / "examples" / "year.toml";

// Taken from the steady clock, so a change of the system time during a run cannot distort or turn
// negative a measured interval.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `repeats` timings of `body`, which is what a loaded machine
// lets through most reliably.
template <class Body>
double median_seconds(int repeats, Body body) {
  // `repeats` has to be at least 1: with no timings the index at the end would read from an empty
  // vector. main() clamps what it passes for this reason.
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    // The whole call is on the clock, so the callers below build outside the body whatever they
    // don't want timed.
    body();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  // For an odd count this is the true middle: 21 timings give index 10, the 11th smallest. For an
  // even count it is the upper of the two middle ones: 210 give index 105, the 106th.
  return times[times.size() / 2];
}

// One row of the results. `key` is what best_of and print_table match on across files, `value` is
// already in `unit`, and `steps` of 0 means that no step count applies and is printed as nothing.
struct Figure {
  std::string key;
  std::string what;
  std::string unit;
  double value = 0.0;
  long steps = 0;
};

Figure default_run(Formulation model, int repeats) {
  Scenario s = adm1::scenarios::default_scenario();
  s.run.model = model;
  // Lives outside the timed body so that the outcome of the last repeat is still there for the
  // check and the step count.
  adm1::core::SimulationResult result;
  const double t = median_seconds(repeats, [&] {
    result = adm1::core::simulate_scenario(s, adm1::core::constant_influent(s), kPlugins);
  });
  if (!result.outcome.completed) {
    std::fprintf(stderr, "bench_speed: default run failed: %s\n", result.outcome.failure.c_str());
    std::exit(1);
  }
  const std::string name(adm1::scenarios::model_name(model));
  return Figure{.key = fmt::format("run200_{}", name),
                .what = fmt::format("default 200-day run, {}", name),
                .unit = "ms",
                .value = t * 1e3,
                .steps = result.outcome.stats.steps};
}

Figure example_year(int repeats) {
  // The file is read and parsed once, before the timing starts; only building the run and running
  // it are measured.
  const Scenario s = adm1::formats::read_scenario_file(kYear, adm1::scenarios::default_scenario());
  long steps = 0;
  const double t = median_seconds(repeats, [&] {
    // Made anew in each repeat because ready_run takes it by move.
    adm1::core::RunSetup setup;
    setup.plugin_dir = kPlugins;
    adm1::core::ReadyRun run = adm1::core::ready_run(s, std::move(setup));
    const adm1::core::SimulationResult result = run.run();
    // Checked in each repeat, inside the timed body, since the result is local to it; only the
    // step count is carried out.
    if (!result.outcome.completed) {
      std::fprintf(stderr, "bench_speed: year failed: %s\n", result.outcome.failure.c_str());
      std::exit(1);
    }
    steps = result.outcome.stats.steps;
  });
  return Figure{.key = "year",
                .what = fmt::format("example year ({}, its own tolerance)",
                                    adm1::scenarios::model_name(s.run.model)),
                .unit = "ms",
                .value = t * 1e3,
                .steps = steps};
}

Figure sweep(std::size_t jobs, int repeats) {
  // The plan and the context are made once and shared by all repeats, so neither parsing the study
  // nor preparing the context counts towards the time.
  const adm1::studies::Plan plan(
      adm1::studies::parse_sweep(adm1::bench::kMonteCarloStudy, "bench", "."));
  const auto context = adm1::studies::make_context(plan.study().base, kPlugins);
  const double t = median_seconds(repeats, [&] {
    // Each repeat starts from a fresh header and a fresh OrderedRows, so each one formats a
    // complete table. `rows` appends to `table` through a reference, which is why `table` is
    // declared first and outlives it.
    std::string table = adm1::studies::table_header(plan.study());
    adm1::studies::OrderedRows rows(plan.runs(),
                                    [&table](const std::string& row) { table += row; });
    // With more than one job this body runs on several threads at once. The plan and context are
    // only read here, and a finished row reaches the table only through rows.put under its own
    // index i.
    adm1::studies::for_each_index(plan.runs(), jobs, [&](std::size_t i) {
      rows.put(i, adm1::studies::table_row(plan, i, context));
    });
  });
  // The thread count is part of the key, so sweeps saved on machines with different core counts do
  // not match, and print_table leaves out such a row.
  return Figure{.key = fmt::format("sweep_{}", jobs),
                .what = fmt::format("sweep of 1,000 200-day runs on {} {}", jobs,
                                    jobs == 1 ? "core" : "cores"),
                .unit = "s",
                .value = t,
                .steps = 0};
}

// One round's figures, one a line: key, value, steps, unit and what, by tabs.
void save_figures(const std::vector<Figure>& figures, const std::filesystem::path& file) {
  std::ofstream out(file);
  for (const Figure& f : figures) {
    // The field order is the one best_of reads back. `what` comes last, as the only field read to
    // the end of the line instead of to a tab.
    out << f.key << '\t' << f.value << '\t' << f.steps << '\t' << f.unit << '\t' << f.what << '\n';
  }
  // A failed open also leaves the stream in a failed state, so this one test covers it along with
  // failed writes.
  if (!out) {
    std::fprintf(stderr, "bench_speed: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

// The best (least) value of each figure over the rounds saved in `files`, in
// the order of the first.
std::vector<Figure> best_of(const std::vector<std::filesystem::path>& files) {
  std::vector<Figure> best;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "bench_speed: cannot read %s\n", file.c_str());
      std::exit(2);
    }
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Figure f;
      std::string value;
      std::string steps;
      // The reads run left to right and stop at the first missing field, so a short line, an empty
      // one included, ends the program with status 2.
      if (!std::getline(fields, f.key, '\t') || !std::getline(fields, value, '\t') ||
          !std::getline(fields, steps, '\t') || !std::getline(fields, f.unit, '\t') ||
          !std::getline(fields, f.what)) {
        std::fprintf(stderr, "bench_speed: %s: not a line of --save: %s\n", file.c_str(),
                     line.c_str());
        std::exit(2);
      }
      f.value = std::stod(value);
      f.steps = std::stol(steps);
      // A new key is appended, which keeps the order of first appearance. For a known key the
      // whole record is replaced when the value is lower, so the steps stay with the time they
      // belong to: 12.5, 11.9, 12.1 leaves the record of 11.9.
      const auto same =
          std::find_if(best.begin(), best.end(), [&](const Figure& b) { return b.key == f.key; });
      if (same == best.end()) {
        best.push_back(f);
      } else if (f.value < same->value) {
        *same = f;
      }
    }
  }
  return best;
}

void print_table(const std::vector<Figure>& before, const std::vector<Figure>& after,
                 std::size_t rounds) {
  std::printf(
      "## Speed: runs before and after\n\n"
      "`build/bin/bench_speed --save FILE` once per round with each build, the builds taking "
      "turns; then `bench_speed --markdown --before FILE... --after FILE...`. Each figure is "
      "the median of its repeats in a round and the best of %zu rounds; in-process, set-up "
      "included. The sweep is the Monte Carlo of bench_sweep, rows formatted and in order. "
      "The machine is shared: read the figures against each other, not on their own.\n\n"
      "| run | unit | before | after | after/before | steps before | steps after |\n"
      "|---|---|---|---|---|---|---|\n",
      rounds);
  // Rows follow the order of `after`; a figure found on one side only gets no row.
  for (const Figure& a : after) {
    const auto b =
        std::find_if(before.begin(), before.end(), [&](const Figure& f) { return f.key == a.key; });
    if (b == before.end()) continue;
    const auto steps = [](long n) { return n > 0 ? std::to_string(n) : std::string(); };
    // The ratio is after over before, so below 1 is faster: 50 ms before and 40 ms after print
    // 0.80.
    std::printf("| %s | %s | %.4g | %.4g | %.2f | %s | %s |\n", a.what.c_str(), a.unit.c_str(),
                b->value, a.value, a.value / b->value, steps(b->steps).c_str(),
                steps(a.steps).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 21;
  bool markdown = false;
  std::filesystem::path save;
  std::vector<std::filesystem::path> before;
  std::vector<std::filesystem::path> after;
  // Stays on the list named last, even across other options: in `--before a --repeats 3 b`, both a
  // and b go to `before`. A name given ahead of either option falls through to the usage message.
  std::vector<std::filesystem::path>* files = nullptr;  // where the names go
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--repeats" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the clamp turns that and negative counts into
      // 1, which median_seconds needs.
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--before") {
      files = &before;
    } else if (arg == "--after") {
      files = &after;
    } else if (files != nullptr && !arg.starts_with("--")) {
      files->emplace_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: bench_speed [--repeats N] [--save FILE] [--only RUN]\n"
                   "       bench_speed --markdown --before FILE... --after FILE...\n");
      return 2;
    }
  }
  // Takes precedence over --only and --save, and returns before anything is measured.
  if (markdown) {
    if (before.empty() || after.empty()) {
      std::fprintf(stderr, "bench_speed: --markdown needs --before FILE... --after FILE...\n");
      return 2;
    }
    // With unequal lists the smaller count is reported: five files before and four after print as
    // 4 rounds.
    print_table(best_of(before), best_of(after), std::min(before.size(), after.size()));
    return 0;
  }
  if (!only.empty()) {
    const auto model = adm1::scenarios::model_from_name(only);
    if (only != "year" && !model) {
      std::fprintf(stderr, "bench_speed: --only ode, dae-ph, dae-ph-h2 or year, not %s\n",
                   only.c_str());
      return 2;
    }
    // The check above lets an empty `model` through only for "year", so the second branch can mean
    // nothing else. This path returns without saving, even if --save was given.
    const Figure f = model ? default_run(*model, repeats) : example_year(repeats);
    std::printf("%s: %.4g %s\n", f.what.c_str(), f.value, f.unit.c_str());
    return 0;
  }
  std::vector<Figure> figures;
  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    // Ten times the repeats of the year: 210 runs of each formulation by default.
    figures.push_back(default_run(m, repeats * 10));
  }
  figures.push_back(example_year(repeats));
  // A seventh of the repeats, 3 by default. Below 7 the integer division gives 0, which the clamp
  // raises to 1.
  const int sweep_repeats = std::max(1, repeats / 7);
  figures.push_back(sweep(1, sweep_repeats));
  figures.push_back(sweep(adm1::studies::all_cores(), sweep_repeats));
  if (!save.empty()) save_figures(figures, save);
  for (const Figure& f : figures) {
    // The string made by fmt::format lives until the end of the full expression, so its c_str()
    // stays valid throughout the printf call.
    std::printf("%-52s %10.4g %s%s\n", f.what.c_str(), f.value, f.unit.c_str(),
                f.steps > 0 ? fmt::format("  ({} steps)", f.steps).c_str() : "");
  }
  return 0;
}
