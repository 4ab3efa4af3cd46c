/*
 * Checks how an influent becomes the source a simulation reads from: a table, a scenario's
 * constant vector or a scenario's file. Row times turn into breakpoints, values between rows are
 * interpolated linearly, and signals the table lacks come from the base vector. A file is read
 * while the source is made, so later calls for values need only a time.
 */
#include "app/core/influent_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::core {
namespace {

using formats::parse_influent_csv;
using scenarios::InfluentTable;
using ::testing::ElementsAre;
using text::InputError;

namespace in = model::influent;

// A different value in each slot, so a signal taken from the wrong place shows.
InfluentVector numbered() {
  InfluentVector v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1000.0 + static_cast<double>(i);
  return v;
}

TEST(InfluentSource, RowTimesAreBreakpointsAndValuesInterpolate) {
  InfluentTable table = parse_influent_csv("time,Q_D\n0,100\n0.5,300\n2,300\n", "in.csv");
  const host::Source source =
      table_influent_source(std::move(table), numbered(), scenarios::unit_scale());
  EXPECT_EQ(source.label, kInfluentSource);
  EXPECT_EQ(source.width, in::kCount);
  EXPECT_THAT(source.breakpoints, ElementsAre(0.0, 0.5, 2.0));
  InfluentVector out{};
  // Halfway between the rows at 0 and 0.5, so 100 and 300 give 200.
  source.values(0.25, out);
  EXPECT_DOUBLE_EQ(out[in::Q_D], 200.0);
  EXPECT_EQ(out[in::X_ch], numbered()[in::X_ch]);
}

TEST(InfluentSource, ConstantScenarioHasNoBreakpoints) {
  scenarios::Scenario s;
  s.influent = numbered();
  const host::Source source = influent_source(s);
  EXPECT_TRUE(source.breakpoints.empty());
  InfluentVector out{};
  source.values(123.0, out);
  EXPECT_EQ(out, numbered());
}

TEST(InfluentSource, ScenarioFileIsReadBeforeTheRun) {
  const formats::testing::TempDir dir;
  formats::testing::write_file(dir / "in.csv", "time,Q_D\n0,100\n10,200\n");
  scenarios::Scenario s;
  s.influent = numbered();
  s.influent_file = dir / "in.csv";
  const host::Source source = influent_source(s);
  EXPECT_THAT(source.breakpoints, ElementsAre(0.0, 10.0));
  InfluentVector out{};
  source.values(5.0, out);
  EXPECT_DOUBLE_EQ(out[in::Q_D], 150.0);

  // The error comes from making the source, before any value is asked for.
  s.influent_file = dir / "missing.csv";
  EXPECT_THROW(influent_source(s), InputError);
}

}  // namespace
}  // namespace adm1::core
