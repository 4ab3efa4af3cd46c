// The branch tracer on diagrams of fixture blocks: a source value and a block
// parameter each moved through the diagram, the blocks read at every point,
// and the refusals.
#include "host/diagram_branch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::fixture;
using ::testing::HasSubstr;
using testing::params;
using testing::wire;

// A source whose one value is *level.
Source level_source(std::shared_ptr<double> level) {
  return Source{.label = "u",
                .width = 1,
                .values = [level](double, std::span<double> out) { out[0] = *level; },
                .breakpoints = {}};
}

DiagramTraceOptions options(double from, double to) {
  DiagramTraceOptions o;
  o.from = from;
  o.to = to;
  o.arclength.max_step = 0.2;
  return o;
}

// x' = -2 (x - u): the steady state follows the source, x = u, with the
// eigenvalue -2 everywhere.
TEST(DiagramBranch, FollowsASourceValueAndReadsTheBlocksAtEveryPoint) {
  auto level = std::make_shared<double>(0.0);
  Diagram d;
  d.add_source(level_source(level));
  d.add_block("a", fixture("decay"), params({{0}, {2}}));
  d.connect(wire("u", 0, "a", 0, 1));
  std::vector<double> outputs;
  const DiagramBranch r =
      trace_steady_states(d, {"u", [&](double v) { *level = v; }}, options(1.0, 3.0),
                          [&](std::size_t i, const BranchPoint& p) {
                            EXPECT_EQ(i, outputs.size());
                            EXPECT_EQ(*level, p.lambda);
                            outputs.push_back(d.block("a").output()[0]);
                          });
  ASSERT_TRUE(r.branch.complete) << r.branch.end;
  EXPECT_EQ(r.unknowns, 1U);
  ASSERT_EQ(outputs.size(), r.branch.points.size());
  EXPECT_GT(outputs.size(), 5U);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const BranchPoint& p = r.branch.points[i];
    EXPECT_NEAR(p.u[0], p.lambda, 1e-9);
    EXPECT_EQ(outputs[i], p.u[0]);
    EXPECT_NEAR(p.max_real_eigenvalue, -2.0, 1e-9);
    EXPECT_TRUE(p.stable);
  }
  EXPECT_EQ(r.branch.points.front().lambda, 1.0);
  EXPECT_EQ(r.branch.points.back().lambda, 3.0);
  EXPECT_TRUE(r.branch.specials.empty());
}

// The rate, a block parameter, read afresh at every callback: the state
// stays at its input, the eigenvalue is the rate's.
TEST(DiagramBranch, MovesABlockParameter) {
  Diagram d;
  d.add_source(testing::constant("u", {4}));
  BlockInstance& a = d.add_block("a", fixture("decay"), params({{4}, {2}}));
  d.connect(wire("u", 0, "a", 0, 1));
  const DiagramBranch r = trace_steady_states(
      d, {"rate", [&](double v) { a.param(1).data()[0] = v; }}, options(2.0, 0.5));
  ASSERT_TRUE(r.branch.complete) << r.branch.end;
  for (const BranchPoint& p : r.branch.points) {
    EXPECT_NEAR(p.u[0], 4.0, 1e-9);
    EXPECT_NEAR(p.max_real_eigenvalue, -p.lambda, 1e-6);
  }
  EXPECT_EQ(r.branch.points.back().lambda, 0.5);
}

TEST(DiagramBranch, RefusesAWatchedStateThatIsNotThereAndEqualEnds) {
  Diagram d;
  d.add_source(testing::constant("u", {4}));
  d.add_block("a", fixture("decay"), params({{4}, {2}}));
  d.connect(wire("u", 0, "a", 0, 1));
  const DiagramParameter nothing{"p", [](double) {}};
  DiagramTraceOptions o = options(0.0, 1.0);
  o.watched.push_back({"a", 3, "x3"});
  try {
    (void)trace_steady_states(d, nothing, o);
    ADD_FAILURE() << "a fourth state of a one-state block was watched";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("block a has no continuous state 3 (x3)"));
  }
  EXPECT_THROW((void)trace_steady_states(d, nothing, options(1.0, 1.0)), std::runtime_error);
}

}  // namespace
}  // namespace adm1::host
