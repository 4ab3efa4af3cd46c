// The embedded default scenario against the CSV files it was made from, and
// the solver start values it derives from the start state.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace st = model::state;
namespace ab = model::acid_base;

struct CsvRow {
  std::string name;
  double value;
};

// index,name,value[,unit] rows below a header, read here independently of
// the build's generator.
std::vector<CsvRow> read_table(const std::string& file) {
  std::ifstream in(std::string(ADM1_SOURCE_DIR) + "/scenarios/default/" + file);
  std::vector<CsvRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto first = line.find(',');
    const auto second = line.find(',', first + 1);
    const auto third = line.find(',', second + 1);
    const std::string value_text = line.substr(second + 1, third - second - 1);
    CsvRow row{line.substr(first + 1, second - first - 1), 0.0};
    std::from_chars(value_text.data(), value_text.data() + value_text.size(), row.value);
    rows.push_back(row);
  }
  return rows;
}

void expect_same_table(const std::string& file, std::span<const double> embedded,
                       std::span<const model::Signal> names) {
  const auto rows = read_table(file);
  ASSERT_EQ(rows.size(), embedded.size()) << file;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i].name) << file << " row " << i;
    // Bit for bit: the generator must not round what the file says.
    EXPECT_EQ(rows[i].value, embedded[i]) << file << ", " << rows[i].name;
  }
}

TEST(DefaultScenario, EmbedsTheShippedTablesExactly) {
  const scenarios::Scenario s = scenarios::default_scenario();
  expect_same_table("parameters.csv", s.parameters, model::param::kSignals);
  expect_same_table("start_state.csv", s.initial_state, model::state::kSignals);
  expect_same_table("volumes.csv", s.volumes, model::volume::kSignals);
  expect_same_table("influent.csv", s.influent, model::influent::kSignals);
  EXPECT_FALSE(s.influent_file.has_value());
}

TEST(DefaultScenario, SolversStartWhereTheDigesterStarts) {
  const scenarios::Scenario s = scenarios::default_scenario();
  const auto& x0 = s.initial_state;
  EXPECT_EQ(s.acid_base_start[ab::S_hva], x0[st::S_hva]);
  EXPECT_EQ(s.acid_base_start[ab::S_hbu], x0[st::S_hbu]);
  EXPECT_EQ(s.acid_base_start[ab::S_hpro], x0[st::S_hpro]);
  EXPECT_EQ(s.acid_base_start[ab::S_hac], x0[st::S_hac]);
  EXPECT_EQ(s.acid_base_start[ab::S_hco3], x0[st::S_hco3]);
  EXPECT_EQ(s.acid_base_start[ab::S_nh3], x0[st::S_nh3]);
  EXPECT_EQ(s.hydrogen_start[model::hydrogen::S_h2], x0[st::S_h2]);

  // S_H_ion is the one the fully kinetic digester reports for its start
  // state: ask the block itself, through the host contract.
  std::vector<mxArray> params;
  params.emplace_back(std::vector<double>(x0.begin(), x0.end()));
  params.emplace_back(std::vector<double>(s.parameters.begin(), s.parameters.end()));
  params.emplace_back(std::vector<double>(s.volumes.begin(), s.volumes.end()));
  host::BlockInstance digester(
      std::make_shared<const host::Plugin>(adm1::testing::plugin_dir(), "digester_ode"),
      std::move(params));
  digester.initialize_conditions();
  std::copy(s.influent.begin(), s.influent.end(), digester.input().begin());
  digester.outputs(0.0);
  const double S_H_ion = digester.output()[model::effluent::S_H_ion];
  EXPECT_GT(S_H_ion, 0.0);
  EXPECT_DOUBLE_EQ(s.acid_base_start[ab::S_H_ion], S_H_ion);
}

}  // namespace
}  // namespace adm1
