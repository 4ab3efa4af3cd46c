// The run times a modeller's studies multiply, each measured in-process the
// way the command and the studies run them, set-up (plug-ins, diagram,
// integrator) included:
//   - the default 200-day run of each formulation;
//   - the example year (scenarios/examples/year.toml) at its tolerance;
//   - a Monte Carlo sweep of 1,000 such 200-day runs on one core and on all.
//
//   build/bin/bench_speed [--repeats N] [--save FILE]
//   build/bin/bench_speed --markdown --before FILE [--repeats N]
//   build/bin/bench_speed --only ode|dae-ph|dae-ph-h2|year [--repeats N]
//
// --save writes this build's figures; --markdown prints the table for
// docs/results.md with the figures of an earlier build (its --save) beside
// this build's, so that both are measured in one session on one machine.
// --only runs one of them, for a profiler (valgrind --tool=callgrind).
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
#include "scenarios/scenario.hpp"

namespace {

using adm1::scenarios::Model;
using adm1::scenarios::Scenario;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;
const std::filesystem::path kYear = std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios" /
                                    "examples" / "year.toml";

constexpr const char* kStudy =
    "[parameters]\n"
    "k_dis = { distribution = \"uniform\", min = 0.4, max = 0.6 }\n"
    "k_m_ac = { distribution = \"uniform\", min = 6.4, max = 9.6 }\n"
    "[sampling]\nmethod = \"latin-hypercube\"\nsamples = 1000\nseed = 1\n"
    "[record]\nend = [\"pH\", \"q_gas_norm\", \"S_ac\"]\nmean = [\"q_gas_norm\"]\n";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `repeats` timings of `body`, which is what a loaded machine
// lets through most reliably.
template <class Body>
double median_seconds(int repeats, Body body) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Figure {
  std::string key;
  std::string what;
  std::string unit;
  double value = 0.0;
  long steps = 0;
};

Figure default_run(Model model, int repeats) {
  Scenario s = adm1::scenarios::default_scenario();
  s.run.model = model;
  adm1::core::SimulationResult result;
  const double t = median_seconds(repeats, [&] {
    result = adm1::core::simulate_scenario(s, adm1::core::constant_influent(s), kPlugins);
  });
  if (!result.outcome.completed) {
    std::fprintf(stderr, "bench_speed: default run failed: %s\n", result.outcome.failure.c_str());
    std::exit(1);
  }
  const std::string name(adm1::scenarios::model_name(model));
  return Figure{.key = "run200_" + name,
                .what = "default 200-day run, " + name,
                .unit = "ms",
                .value = t * 1e3,
                .steps = result.outcome.stats.steps};
}

Figure example_year(int repeats) {
  const Scenario s = adm1::formats::read_scenario_file(kYear, adm1::scenarios::default_scenario());
  long steps = 0;
  const double t = median_seconds(repeats, [&] {
    adm1::core::RunSetup setup;
    setup.plugin_dir = kPlugins;
    adm1::core::ReadyRun run = adm1::core::ready_run(s, std::move(setup));
    const adm1::core::SimulationResult result = run.run();
    if (!result.outcome.completed) {
      std::fprintf(stderr, "bench_speed: year failed: %s\n", result.outcome.failure.c_str());
      std::exit(1);
    }
    steps = result.outcome.stats.steps;
  });
  return Figure{.key = "year",
                .what = "example year (" + std::string(adm1::scenarios::model_name(s.run.model)) +
                        ", its own tolerance)",
                .unit = "ms",
                .value = t * 1e3,
                .steps = steps};
}

Figure sweep(std::size_t jobs, int repeats) {
  const adm1::studies::Plan plan(adm1::studies::parse_sweep(kStudy, "bench", "."));
  const auto context = adm1::studies::make_context(plan.study().base, kPlugins);
  const double t = median_seconds(repeats, [&] {
    std::string table = adm1::studies::table_header(plan.study());
    adm1::studies::OrderedRows rows(plan.runs(),
                                    [&table](const std::string& row) { table += row; });
    adm1::studies::for_each_index(plan.runs(), jobs, [&](std::size_t i) {
      rows.put(i, adm1::studies::table_row(plan, i, context));
    });
  });
  return Figure{.key = "sweep_" + std::to_string(jobs),
                .what = "sweep of 1,000 200-day runs on " + std::to_string(jobs) +
                        (jobs == 1 ? " core" : " cores"),
                .unit = "s",
                .value = t,
                .steps = 0};
}

std::map<std::string, double> read_figures(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "bench_speed: cannot read %s\n", file.c_str());
    std::exit(2);
  }
  std::map<std::string, double> figures;
  std::string key;
  double value = 0.0;
  while (in >> key >> value) figures[key] = value;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 21;
  bool markdown = false;
  std::filesystem::path save;
  std::filesystem::path before;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_speed [--repeats N] [--save FILE] [--markdown --before FILE] "
                   "[--only RUN]\n");
      return 2;
    }
  }
  if (markdown && before.empty()) {
    std::fprintf(stderr, "bench_speed: --markdown needs --before FILE\n");
    return 2;
  }
  const std::map<std::string, double> earlier = before.empty() ? std::map<std::string, double>{}
                                                                : read_figures(before);
  if (!only.empty()) {
    const auto model = adm1::scenarios::model_from_name(only);
    if (only != "year" && !model) {
      std::fprintf(stderr, "bench_speed: --only ode, dae-ph, dae-ph-h2 or year, not %s\n",
                   only.c_str());
      return 2;
    }
    const Figure f = model ? default_run(*model, repeats) : example_year(repeats);
    std::printf("%s: %.4g %s\n", f.what.c_str(), f.value, f.unit.c_str());
    return 0;
  }
  std::vector<Figure> figures;
  for (const Model m : {Model::ode, Model::dae_ph, Model::dae_ph_h2}) {
    figures.push_back(default_run(m, repeats * 10));
  }
  figures.push_back(example_year(repeats));
  const int sweep_repeats = std::max(1, repeats / 7);
  figures.push_back(sweep(1, sweep_repeats));
  figures.push_back(sweep(adm1::studies::all_cores(), sweep_repeats));

  if (!save.empty()) {
    std::ofstream out(save);
    for (const Figure& f : figures) out << f.key << ' ' << f.value << '\n';
    if (!out) {
      std::fprintf(stderr, "bench_speed: cannot write %s\n", save.c_str());
      return 1;
    }
  }
  if (markdown) {
    std::printf(
        "## Speed: runs before and after\n\n"
        "`build/bin/bench_speed --markdown --before FILE` (median of the repeats; FILE is "
        "an earlier build's `--save`, measured in the same session). In-process, set-up "
        "included; the sweep is the Monte Carlo of bench_sweep, rows formatted and in "
        "order.\n\n"
        "| run | unit | before | after | after/before | steps |\n|---|---|---|---|---|---|\n");
  }
  for (const Figure& f : figures) {
    const auto b = earlier.find(f.key);
    if (markdown) {
      std::ostringstream was;
      std::ostringstream ratio;
      if (b != earlier.end()) {
        was << b->second;
        ratio << f.value / b->second;
      }
      std::printf("| %s | %s | %s | %.4g | %s | %s |\n", f.what.c_str(), f.unit.c_str(),
                  was.str().c_str(), f.value, ratio.str().c_str(),
                  f.steps > 0 ? std::to_string(f.steps).c_str() : "");
    } else {
      std::printf("%-52s %10.4g %s%s\n", f.what.c_str(), f.value, f.unit.c_str(),
                  f.steps > 0 ? ("  (" + std::to_string(f.steps) + " steps)").c_str() : "");
    }
  }
  return 0;
}
