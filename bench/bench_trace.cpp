// The default digester's operating window along X_ch, 1 to 300 kg COD/m3
// both ways: the trace (`adm1 steady --trace X_ch=1:300 --both-ways`, every
// branch, stability and turning point) against stepping adm1.steady up from
// 1 and down from 300 in steps of 1 kg COD/m3, each solve started from the
// last steady state, which finds the same two stable branches without the
// unstable one between them and places the fold only to the step.
//
//   build/bin/bench_trace [--repeats N] [--markdown]
//
// Prints the points, solves and best wall time of each route for each
// formulation; --markdown prints the table for docs/results.md.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/continuation.hpp"
#include "app/core/steady.hpp"
#include "app/studies/trace.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace {

using adm1::scenarios::Formulation;
using adm1::scenarios::Scenario;
namespace studies = adm1::studies;

const std::filesystem::path kPlugins = ADM1_PLUGIN_DIR;

struct Figures {
  std::size_t points = 0;
  double seconds = std::numeric_limits<double>::infinity();  // best of the repeats
  double fold = 0.0;  // kg COD/m3: the trace's turning point, the last healthy step's load
  std::string margin;
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

studies::TraceStudy study(Formulation model) {
  studies::TraceStudy s;
  s.base = adm1::scenarios::default_scenario();
  s.base.run.model = model;
  s.number = studies::traced_number("X_ch");
  s.from = 1.0;
  s.to = 300.0;
  s.record = {*studies::quantity_by_name("pH", model)};
  s.both_ways = true;
  return s;
}

Figures trace(Formulation model, int repeats) {
  Figures f;
  const studies::TraceStudy s = study(model);
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const studies::TraceResult result = studies::run_trace(s, kPlugins);
    f.seconds = std::min(f.seconds, since(start));
    f.points = 0;
    for (const studies::TraceBranch& b : result.branches) f.points += b.points.size();
    f.fold = result.branches.at(0).specials.at(0).value;
    f.margin = result.margin;
  }
  return f;
}

// One way of the stepping route: the steady state at every load from
// `first` to `last`, each from the one before.
std::size_t step(Scenario s, double first, double last, double* last_healthy) {
  const double direction = last > first ? 1.0 : -1.0;
  std::size_t solves = 0;
  for (double x = first; direction * (last - x) >= -1e-9; x += direction) {
    s.influent[adm1::model::influent::X_ch] = x;
    const adm1::core::SteadyResult r = adm1::core::steady_scenario(s, kPlugins);
    if (!r.outcome.found) {
      std::fprintf(stderr, "bench_trace: no steady state at X_ch = %g: %s\n", x,
                   r.outcome.failure.c_str());
      std::exit(1);
    }
    ++solves;
    if (r.effluent[adm1::model::effluent::pH] > 6.0) *last_healthy = x;
    s = adm1::core::with_start_from(s, r.effluent, r.states);
  }
  return solves;
}

Figures stepping(Formulation model, int repeats) {
  Figures f;
  for (int r = 0; r < repeats; ++r) {
    Scenario s = adm1::scenarios::default_scenario();
    s.run.model = model;
    const auto start = std::chrono::steady_clock::now();
    double healthy_up = 0.0;
    double ignored = 0.0;
    f.points = step(s, 1.0, 300.0, &healthy_up) + step(s, 300.0, 1.0, &ignored);
    f.seconds = std::min(f.seconds, since(start));
    f.fold = healthy_up;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 5;
  bool markdown = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--markdown") {
      markdown = true;
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_trace [--repeats N] [--markdown]\n");
      return 2;
    }
  }
  if (markdown) {
    std::printf(
        "## Operating window: X_ch traced from 1 to 300 kg COD/m3 both ways\n\n"
        "`build/bin/bench_trace --markdown` (best of %d). The trace is `adm1 steady --trace "
        "X_ch=1:300 --both-ways`: both stable branches, the unstable one between them and the "
        "turning point, starting solves included. Stepping is `adm1 steady` at every "
        "1 kg COD/m3 up from 1 and down from 300, each solve from the last state.\n\n",
        repeats);
    std::printf(
        "| model | trace: points | trace: time (s) | turning point (kg COD/m3) | stepping: solves "
        "| stepping: time (s) | last healthy step (kg COD/m3) |\n|---|---|---|---|---|---|---|\n");
  }
  std::string margin;
  for (const Formulation m : {Formulation::ode, Formulation::dae_ph, Formulation::dae_ph_h2}) {
    const Figures t = trace(m, repeats);
    const Figures s = stepping(m, std::max(1, repeats / 5));
    const std::string name(adm1::scenarios::model_name(m));
    if (markdown) {
      std::printf("| %s | %zu | %.3f | %.6f | %zu | %.2f | %.0f |\n", name.c_str(), t.points,
                  t.seconds, t.fold, s.points, s.seconds, s.fold);
    } else {
      std::printf(
          "%-10s trace: %zu points in %.3f s, turning point at X_ch = %.6f; stepping: "
          "%zu solves in %.2f s, last healthy step at X_ch = %.0f\n",
          name.c_str(), t.points, t.seconds, t.fold, s.points, s.seconds, s.fold);
    }
    if (m == Formulation::ode) margin = t.margin;
  }
  std::printf("%smargin (ode): %s\n", markdown ? "\n" : "", margin.c_str());
  return 0;
}
