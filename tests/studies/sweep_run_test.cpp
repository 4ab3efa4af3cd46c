// Runs of a sweep through the engine: what a row records, failed runs as
// rows, and the same table however many threads share the runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/influent_source.hpp"
#include "app/core/report.hpp"
#include "app/core/simulation.hpp"
#include "app/studies/plan.hpp"
#include "app/studies/runner.hpp"
#include "app/studies/sweep_file.hpp"
#include "app/studies/table.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::studies {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The threads compute rows in any order and hand them to OrderedRows, which passes them on by
// index. The append to text takes no lock of its own, so it depends on OrderedRows never calling
// it from two threads at once.
std::string whole_table(const Plan& plan, const RunContext& context, std::size_t jobs) {
  std::string text = table_header(plan.study());
  OrderedRows rows(plan.runs(), [&text](const std::string& row) { text += row; });
  for_each_index(plan.runs(), jobs,
                 [&](std::size_t i) { rows.put(i, table_row(plan, i, context)); });
  // A row that was never put would leave later ones waiting; this catches it even when the caller
  // compares only part of the text.
  EXPECT_TRUE(rows.complete());
  return text;
}

// std::getline drops the newline and yields no empty line after the last one, so the size is the
// two header lines plus one line per run.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the same scenario twice, once through run_watched and once through the plain simulation,
// and then rebuilds min, max and mean from the kept samples to check the figures gathered on the
// way.
TEST(SweepRun, WatchedFiguresAreThoseOfTheRunItself) {
  scenarios::Scenario s = scenarios::default_scenario();
  s.run.days = 10.0;
  s.run.every = 0.5;
  s.influent[model::influent::Q_D] *= 1.5;  // a run that moves, so min, mean and max differ
  s.influent[model::influent::X_ch] *= 2.0;
  const RunContext context = make_context(s, adm1::testing::plugin_dir());
  const auto quantity = [](bool figure, std::size_t index) {
    Quantity q;
    q.figure = figure;
    q.index = index;
    return q;
  };
  // Two effluent signals and one plant figure, so both meanings of the index are exercised.
  const std::vector<Quantity> watched{quantity(false, model::effluent::pH),
                                      quantity(false, model::effluent::q_gas_norm),
                                      quantity(true, model::figure::methane_fraction)};
  const Watched w = run_watched(s, watched, true, context);
  ASSERT_TRUE(w.completed) << w.failure;
  const core::SimulationResult direct = core::simulate_scenario(
      s, core::constant_influent_source(s.influent, s.influent_scale), adm1::testing::plugin_dir());
  // Ten days at a sample each half day make 20 intervals, and so 21 samples with both ends
  // included.
  ASSERT_EQ(w.times.size(), 21U);
  EXPECT_EQ(w.times.back(), 10.0);
  const model::PlantFigures figures =
      core::scenario_figures(s, direct.last_effluent, direct.last_influent);
  for (std::size_t i = 0; i < watched.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<double>& y = w.series[i];
    const Quantity& q = watched[i];
    // Compared exactly: watching a run must not alter the steps the solver takes, or the last
    // values would differ in their final digits.
    EXPECT_EQ(w.end[i], q.figure ? figures[q.index] : direct.last_effluent[q.index]);
    EXPECT_EQ(w.end[i], y.back());
    EXPECT_EQ(w.min[i], *std::min_element(y.begin(), y.end()));
    EXPECT_EQ(w.max[i], *std::max_element(y.begin(), y.end()));
    // Strict on purpose. For a constant series min, max and mean would all agree and a mix-up
    // between them would pass unseen.
    EXPECT_LT(w.min[i], w.max[i]);
    double area = 0.0;  // trapezoids over the samples, an equal interval each
    // The factor 0.25 is half of the 0.5 d interval, as each trapezoid is the interval times the
    // average of its two ends. Dividing by the 10 days then gives the mean, with a tolerance for
    // rounding in the sums.
    for (std::size_t k = 1; k < y.size(); ++k) area += 0.25 * (y[k] + y[k - 1]);
    EXPECT_NEAR(w.mean[i], area / 10.0, 1e-12 * std::abs(w.mean[i]));
  }
}

// The two values of k_dis are crossed with 6 samples, which gives 12 runs. Both distributions are
// drawn together within a sample, so the second one does not multiply the count.
const char* const kStudy =
    "[run]\ndays = 8\n"
    "[parameters]\nk_dis = [0.3, 0.6]\n"
    "k_m_ac = { distribution = \"normal\", mean = 8, sd = 2, min = 4, max = 12 }\n"
    "K_S_ac = { distribution = \"log-uniform\", min = 0.05, max = 0.3 }\n"
    "[sampling]\nmethod = \"latin-hypercube\"\nsamples = 6\nseed = 2\n"
    "[record]\nend = [\"pH\", \"q_gas_norm\"]\nmax = [\"S_ac\"]\nmean = [\"q_gas_norm\"]\n";

// The single-threaded table is the reference, and the others must match it character for
// character. That holds only if the drawn values depend on the run's index and the seed, not on
// which thread takes the run or when.
TEST(SweepRun, TheTableIsTheSameForAnyNumberOfThreads) {
  const Plan plan(parse_sweep(kStudy, "s.toml", "."));
  const RunContext context = make_context(plan.study().base, adm1::testing::plugin_dir());
  const std::string one = whole_table(plan, context, 1);
  EXPECT_EQ(whole_table(plan, context, 2), one);
  EXPECT_EQ(whole_table(plan, context, all_cores()), one);
  // All those runs, on all those threads, opened the digester's plug-in once.
  EXPECT_EQ(context.plugins->size(), 1U);
  const std::vector<std::string> lines = lines_of(one);
  // Two header lines, the names and the units, then 2 x 6 runs.
  ASSERT_EQ(lines.size(), 2U + 12U);
  EXPECT_EQ(lines[0],
            "run,parameters.k_dis,parameters.k_m_ac,parameters.K_S_ac,end.pH,end.q_gas_norm,"
            "max.S_ac,mean.q_gas_norm,status");
  // The unit line has as many cells as the header: the run column holds the "# unit" mark, and the
  // status cell after the last comma stays empty.
  EXPECT_EQ(lines[1], "# unit,1/d,1/d,kg COD/m3,-,m3/d,kg COD/m3,m3/d,");
  for (std::size_t r = 0; r < 12; ++r) {
    EXPECT_THAT(lines[2 + r], StartsWith(std::to_string(r) + ","));
    EXPECT_THAT(lines[2 + r], ::testing::EndsWith(",ok"));
  }
}

// Covers three ways for a run to fail: while it runs, at the checks before it, and when its
// diagram is built. Each has to end as a row with a status and not as an exception out of the
// sweep.
TEST(SweepRun, AFailedRunIsARowAndTheSweepGoesOn) {
  // A digester of a cubic metre with a disintegration far too fast for it:
  // its effluent turns impossible at the start; the runs beside it are fine.
  const Plan plan(
      parse_sweep("[volumes]\nV_liq = 1\n[parameters]\nk_dis = [0.5, 1e300, 0.6]\n[run]\ndays = 2\n"
                  "[record]\nend = [\"pH\"]\nmin = [\"pH\"]\n",
                  "s.toml", "."));
  const RunContext context = make_context(plan.study().base, adm1::testing::plugin_dir());
  const std::vector<std::string> lines = lines_of(whole_table(plan, context, 2));
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_THAT(lines[2], ::testing::EndsWith(",ok"));
  // The row keeps its index and its factor value, then has an empty cell each for end.pH and
  // min.pH, so the status still stands in its own column.
  EXPECT_THAT(lines[3], StartsWith("1,1e+300,,,failed at t = "));
  EXPECT_THAT(lines[3], HasSubstr("effluent S_co2 is -"));
  EXPECT_THAT(lines[4], ::testing::EndsWith(",ok"));

  // A scenario the physical checks refuse is not run at all.
  const Plan refused(
      parse_sweep("[parameters]\nY_su = [0.1, -0.1]\n[run]\ndays = 1\n[record]\nend = [\"pH\"]\n",
                  "s.toml", "."));
  const std::vector<std::string> checked = lines_of(whole_table(refused, context, 2));
  ASSERT_EQ(checked.size(), 4U);
  EXPECT_THAT(checked[2], ::testing::EndsWith(",ok"));
  // Only one quantity is recorded here, hence a single empty cell before the status, which is
  // written as a quoted cell.
  EXPECT_THAT(checked[3], StartsWith("1,-0.1,,\"not run: [parameters] Y_su = -0.1"));

  // A diagram that cannot be built at all fails its rows the same way.
  const RunContext nowhere = make_context(plan.study().base, "/nonexistent/adm1-plugins");
  // Making a context for a missing plug-in directory does not throw; the fault appears only when a
  // run needs the digester, and so once per row.
  const std::vector<std::string> none = lines_of(whole_table(plan, nowhere, 2));
  for (std::size_t r = 2; r < none.size(); ++r) {
    EXPECT_THAT(none[r], HasSubstr(",,,failed at t = 0 d: ")) << none[r];
    EXPECT_THAT(none[r], HasSubstr("digester_ode"));
  }
}

// Rows arrive as 2, 0, 1. Row 2 has to wait, row 0 goes out at once, and row 1 releases itself
// together with the waiting row 2.
TEST(OrderedRowsTest, WritesInIndexOrderWhateverTheOrderOfArrival) {
  std::string text;
  std::vector<std::size_t> progress;
  OrderedRows rows(
      3, [&text](const std::string& row) { text += row; },
      [&progress](std::size_t done) { progress.push_back(done); });
  rows.put(2, "c");
  EXPECT_EQ(text, "");
  rows.put(0, "a");
  EXPECT_EQ(text, "a");
  EXPECT_FALSE(rows.complete());
  rows.put(1, "b");
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(rows.complete());
  // The count climbs by one per call and ends at the number of rows, so a progress display never
  // jumps or goes back.
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));
  // An index put twice and an index at or past the row count are both errors of the caller,
  // reported even though the table is already complete.
  EXPECT_THROW(rows.put(1, "again"), std::logic_error);
  EXPECT_THROW(rows.put(3, "beyond"), std::logic_error);
}

// The first function hands out work until it returns nullopt, the second does it. A throw from the
// second must end the handing out and reach the calling thread.
TEST(RunOnThreads, AFaultStopsTheHandingOutAndComesBack) {
  for (const std::size_t jobs : {1U, 4U}) {
    SCOPED_TRACE(jobs);
    std::size_t handed = 0;
    EXPECT_THROW(run_on_threads(
                     jobs,
                     [&]() -> std::optional<std::size_t> {
                       // The upper limit lets the test finish even if the fault did not stop the
                       // work. The counter is a plain integer, so run_on_threads must call this
                       // function from one thread at a time.
                       if (handed == 100000) return std::nullopt;
                       return handed++;
                     },
                     [](std::size_t i) {
                       if (i == 5) throw std::runtime_error("five");
                     }),
                 std::runtime_error);
    // A single thread takes 0 to 5 and fails on 5, so six were handed out. With four threads the
    // others may have taken more before they notice, so no exact number is checked there.
    if (jobs == 1) {
      EXPECT_EQ(handed, 6U);
    }
  }
}

}  // namespace
}  // namespace adm1::studies
