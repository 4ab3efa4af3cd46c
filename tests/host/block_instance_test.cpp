// A block instance checks its block parameters and the block's declarations
// before the block sees anything but its sizes, with a message that names the
// block, the parameter and what is wrong.
#include "host/block_instance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::fixture;
using ::testing::HasSubstr;
using testing::params;

// Gives the refusal as text, or "accepted" when construction succeeds, so a missing refusal shows
// up as a failed message match. Only runtime_error is turned into text; an exception outside that
// family passes through to the test.
std::string instance_error(const std::string& block, std::vector<mxArray> p) {
  try {
    // The checks under test run in the constructor, so nothing is called on the instance.
    const BlockInstance instance(fixture(block), std::move(p));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

// shape: declared params, sample times, period, offset, cont, disc, in, out, feedthrough
std::vector<double> shape(double declared_params, double sample_times, double cont = 0) {
  // The whole vector is a single block parameter. A declared count of 1 therefore agrees with what
  // the tests pass, and shape(3, 1) declares two more than there are.
  return {declared_params, sample_times, 0, 0, cont, 0, 1, 1, 0};
}

TEST(BlockInstance, RefusesWhatTheBlockCannotRun) {
  struct Case {
    std::string what;
    std::string block;
    std::vector<mxArray> params;
    // Matched as a substring, so a case may stop before the end of the message, as the one with
    // two sample times does.
    std::string message;
  };
  // Filled by push_back, which moves each case in, where an initializer list would copy the
  // parameter arrays.
  std::vector<Case> cases;
  cases.push_back({"too few parameters", "decay", params({{1.0}}),
                   "block decay: expects 2 block parameters (initial state, rate), got 1"});
  cases.push_back({"too many parameters", "hold", params({{0, 0}, {1}}),
                   "block hold: expects 1 block parameters (initial state), got 2"});
  cases.push_back({"too few elements", "hold", params({{0.0}}),
                   "block hold: block parameter 0 (initial state) has 1 elements, needs at "
                   "least 2"});
  // The empty array still counts as a parameter, so the count check passes and the element check
  // has to catch it.
  cases.push_back({"empty parameter", "decay", params({{1.0}, {}}),
                   "block decay: block parameter 1 (rate) has 0 elements, needs at least 1"});
  cases.push_back({"declared count differs", "shape", params({shape(3, 1)}),
                   "block shape: declares 3 block parameters, got 1"});
  cases.push_back({"no sample time", "shape", params({shape(1, 0)}),
                   "block shape: declares 0 sample times; this host runs blocks with exactly "
                   "one"});
  cases.push_back(
      {"two sample times", "shape", params({shape(1, 2)}), "block shape: declares 2 sample times"});
  cases.push_back({"negative size", "shape", params({shape(1, 1, -1)}),
                   "block shape: declares a negative size"});
  // Refused before the host allocates for it: 2^30 states would be gigabytes.
  cases.push_back({"states past any allocation", "shape", params({shape(1, 1, 1 << 30)}),
                   "block shape: declares 1073741824 continuous states, more than the 1048576 "
                   "this host allocates for a block"});
  cases.push_back({"no outputs callback",
                   "incomplete",
                   {},
                   "block incomplete: lacks one of mdlInitializeSizes, mdlInitializeSampleTimes "
                   "and mdlOutputs"});
  // Not const, because each case gives its parameters away to the instance.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(instance_error(c.block, std::move(c.params)), HasSubstr(c.message));
  }
}

TEST(BlockInstance, TakesItsSizesFromTheBlock) {
  // The initial state has three elements, and the widths of states, input and output all follow
  // from it.
  BlockInstance decay(fixture("decay"), params({{1, 2, 3}, {0.5}}));
  EXPECT_EQ(decay.sizes().num_cont_states, 3);
  EXPECT_EQ(decay.input().size(), 3U);
  EXPECT_EQ(decay.output().size(), 3U);
  EXPECT_FALSE(decay.direct_feedthrough());
  EXPECT_EQ(decay.sample_period(), CONTINUOUS_SAMPLE_TIME);

  // The counterpart to decay: it takes its sample time from its surroundings and has an update but
  // no derivatives.
  const BlockInstance hold(fixture("hold"), params({{0, 0}}));
  EXPECT_EQ(hold.sample_period(), INHERITED_SAMPLE_TIME);
  EXPECT_TRUE(hold.has_update());
  EXPECT_FALSE(hold.has_derivatives());
}

// Bound to a host's vectors and released again, the instance keeps the
// states it was left with.
TEST(BlockInstance, KeepsItsStatesWhenReleasedFromTheHostsVectors) {
  BlockInstance decay(fixture("decay"), params({{1, 2}, {0.5}}));
  std::vector<double> states(2, 0.0);
  std::vector<double> derivatives(2, 0.0);
  // Binding comes before the initial conditions, so that these are written into the host's
  // vectors, as the next check shows.
  decay.bind_continuous(states.data(), derivatives.data());
  decay.initialize_conditions();
  EXPECT_EQ(states, (std::vector<double>{1, 2}));
  states[0] = 7;
  states[1] = 8;
  // The values 7 and 8 have to be taken over at this call. Zeroing the host's vector afterwards
  // shows that the instance no longer reads from it.
  decay.release_continuous();
  states[0] = 0;
  states[1] = 0;
  EXPECT_EQ(decay.cont_states()[0], 7);
  EXPECT_EQ(decay.cont_states()[1], 8);
}

}  // namespace
}  // namespace adm1::host
