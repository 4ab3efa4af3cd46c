// The shipped example, run as a modeller runs it: a year under the daily
// influent with its four shocks. The digester must live through all of them,
// and each must show where a modeller looks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/core/influent_source.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/scenario_file.hpp"
#include "model/layout.hpp"
#include "tests/support/plugins.hpp"

namespace adm1::formats {
namespace {

namespace e = model::effluent;

const std::filesystem::path kExample =
    std::filesystem::path(ADM1_SOURCE_DIR) / "scenarios/examples/year.toml";

// The effluent samples of the run, and what a modeller reads off them.
class Year {
 public:
  Year() {
    const scenarios::Scenario s = read_scenario_file(kExample, scenarios::default_scenario());
    EXPECT_EQ(s.run.days, 365.0);
    host::Source influent = core::influent_source(s);
    EXPECT_EQ(influent.breakpoints.size(), 366U);  // one row a day, days 0 to 365
    const core::SimulationResult result = core::simulate_scenario(
        s, std::move(influent), adm1::testing::plugin_dir(), [this](const core::Sample& sample) {
          times_.push_back(sample.time);
          effluent_.emplace_back(sample.effluent.begin(), sample.effluent.end());
        });
    completed_ = result.outcome.completed;
    failure_ = result.outcome.failure;
  }

  [[nodiscard]] bool completed() const { return completed_; }
  [[nodiscard]] const std::string& failure() const { return failure_; }

  // Values of one effluent element over [from, to] days.
  [[nodiscard]] std::vector<double> values(e::Index index, double from, double to) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < times_.size(); ++i) {
      if (times_[i] >= from && times_[i] <= to) out.push_back(effluent_[i][index]);
    }
    return out;
  }
  [[nodiscard]] double median(e::Index index, double from, double to) const {
    std::vector<double> v = values(index, from, to);
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
  [[nodiscard]] double highest(e::Index index, double from, double to) const {
    const std::vector<double> v = values(index, from, to);
    return *std::max_element(v.begin(), v.end());
  }
  [[nodiscard]] double lowest(e::Index index, double from, double to) const {
    const std::vector<double> v = values(index, from, to);
    return *std::min_element(v.begin(), v.end());
  }

 private:
  std::vector<double> times_;
  std::vector<std::vector<double>> effluent_;
  bool completed_ = false;
  std::string failure_;
};

// One test, so the year is simulated once.
TEST(ExampleYear, DigesterLivesThroughEveryShockAndEachShows) {
  const Year year;
  ASSERT_TRUE(year.completed()) << year.failure();

  // After the first day's settling, a healthy mesophilic pH and gas all year,
  // and the gas flow back to its level at the end.
  EXPECT_GT(year.lowest(e::pH, 1.0, 365.0), 7.2);
  EXPECT_LT(year.highest(e::pH, 1.0, 365.0), 7.8);
  EXPECT_GT(year.lowest(e::q_gas_norm, 1.0, 365.0), 0.0);
  const double gas_early = year.median(e::q_gas_norm, 30.0, 60.0);  // m3/d
  EXPECT_NEAR(year.median(e::q_gas_norm, 330.0, 365.0), gas_early, 0.1 * gas_early);

  // Day 90: organic overload raises gas and acetate and lowers the pH.
  const double gas = year.median(e::q_gas_norm, 60.0, 85.0);  // m3/d
  const double acetate = year.median(e::S_ac, 60.0, 85.0);    // kg COD/m3
  EXPECT_GT(year.highest(e::q_gas_norm, 90.0, 96.0), 1.5 * gas) << "overload";
  EXPECT_GT(year.highest(e::S_ac, 90.0, 96.0), 3.0 * acetate) << "overload";
  EXPECT_LT(year.lowest(e::pH, 90.0, 96.0), year.median(e::pH, 60.0, 85.0) - 0.05) << "overload";

  // Day 180: twice the flow of a thin feed washes inorganic nitrogen out
  // (kmole N/m3).
  EXPECT_LT(year.lowest(e::S_IN, 180.0, 186.0), year.values(e::S_IN, 179.0, 179.0).front() - 0.004)
      << "hydraulic shock";

  // Day 240: the feed stops for a day and the gas flow starves.
  EXPECT_LT(year.lowest(e::q_gas_norm, 239.0, 242.0),
            0.4 * year.median(e::q_gas_norm, 220.0, 238.0))
      << "feed stop";

  // Day 300: grease raises the gas flow.
  EXPECT_GT(year.highest(e::q_gas_norm, 300.0, 304.0),
            1.2 * year.median(e::q_gas_norm, 280.0, 298.0))
      << "grease";
}

}  // namespace
}  // namespace adm1::formats
