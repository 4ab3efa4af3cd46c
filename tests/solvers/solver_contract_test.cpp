// What both solver blocks declare to a host and what a host refuses before
// the first callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_interface/invoke.hpp"
#include "model/layout.hpp"
#include "tests/solvers/solver_fixture.hpp"

namespace adm1::solvers::testing {
namespace {

using ::testing::HasSubstr;

// Holds both solver blocks to one set of host-facing promises by running the same test bodies over
// two descriptions of a block. A BlockCase carries what differs between them, and params_of turns
// it into the block parameters in the order start values, parameter vector, volume vector. Most
// SolverBlock tests build a host::BlockInstance and read its sizes or outputs; two fill a
// SimStruct by hand and call the sizing callback directly, to see how far it gets.
// RefusedParameters spoils one parameter list per case and expects the BlockInstance constructor
// to throw.
struct BlockCase {
  std::string name;
  std::size_t states;         // discrete states = output width
  // make_block copies as many elements as the port has out of default_effluent, which holds
  // kEffluentWidthH2, so a wider block would read past the array.
  std::size_t input_width;    // the effluent it reads
  // Needs one value per state: the first-output test indexes it up to `states`.
  std::vector<double> start;  // block parameter 0
  // Also sets the declared parameter count the tests expect: 3 with volumes, 2 without.
  bool has_volumes;           // block parameter 2
};

// The position in the returned vector is the block parameter number, which RefusedCase::param
// relies on. The vector is taken by value so that a test can pass a changed copy of the defaults.
std::vector<mxArray> params_of(const BlockCase& c, std::vector<double> parameters) {
  std::vector<mxArray> params{mxArray(c.start), mxArray(std::move(parameters))};
  if (c.has_volumes) params.emplace_back(std::vector<double>{default_V_liq()});
  return params;
}

// Seven start values, the least the block accepts; the refused case acid_base_short_start gives it
// six.
const BlockCase kAcidBase{"acid_base_solver",
                          model::acid_base::kCount,
                          model::kEffluentWidth,
                          {3e-8, 0.012, 0.013, 0.016, 0.2, 0.14, 0.0041},
                          false};
const BlockCase kHydrogen{
    "hydrogen_solver", model::hydrogen::kCount, model::kEffluentWidthH2, {2.4e-7}, true};

// Holds no state of its own; a test body gets its block through GetParam and runs once for
// kAcidBase and once for kHydrogen.
class SolverBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SolverBlock, DeclaresDiscreteStatesInheritedSampleTimeAndNoFeedthrough) {
  const BlockCase& c = GetParam();
  const host::BlockInstance block(load(c.name), params_of(c, default_parameters()));
  const SimSizes& s = block.sizes();
  // The sizes were filled in while the BlockInstance was constructed, so no callback has to be run
  // before reading them.
  EXPECT_EQ(s.num_params, c.has_volumes ? 3 : 2);
  EXPECT_EQ(s.num_cont_states, 0);
  EXPECT_EQ(s.num_disc_states, static_cast<int_T>(c.states));
  EXPECT_EQ(s.num_input_ports, 1);
  EXPECT_EQ(s.input_width, static_cast<int_T>(c.input_width));
  EXPECT_EQ(s.num_output_ports, 1);
  EXPECT_EQ(s.output_width, static_cast<int_T>(c.states));
  // Without direct feedthrough a host may ask for outputs before the current input is known, which
  // holds because outputs come from the stored states.
  EXPECT_FALSE(block.direct_feedthrough());
  EXPECT_EQ(s.num_sample_times, 1);
  // A period of -1 with offset 0 is the Simulink convention for a sample time inherited from the
  // driving block.
  EXPECT_EQ(block.sample_period(), -1.0);
  EXPECT_EQ(block.sample_offset(), 0.0);
  EXPECT_EQ(s.options, kCommonBlockOptions);
  // The solution is made in the update callback and kept as discrete states; with no continuous
  // states there is nothing to differentiate.
  EXPECT_TRUE(block.has_update());
  EXPECT_FALSE(block.has_derivatives());
  // The solvers use no host storage beyond their discrete states.
  EXPECT_EQ(s.num_rwork + s.num_iwork + s.num_pwork + s.num_modes + s.num_nonsampled_zcs, 0);
}

TEST_P(SolverBlock, FirstOutputIsTheStartValuesWhateverTheyAre) {
  // A copy, since GetParam returns a const reference and the start values are changed below.
  BlockCase c = GetParam();
  // Zero, negative and NaN start values are passed on untouched.
  c.start[0] = -1.0;
  // The hydrogen block has a single start value, so it is tried with -1 alone; the acid-base block
  // gets -1, 0 and NaN in its first three states.
  if (c.start.size() > 2) {
    c.start[1] = 0.0;
    c.start[2] = std::numeric_limits<double>::quiet_NaN();
  }
  // No update follows, so the outputs can show nothing but the initial conditions.
  const auto block = make_block(c.name, params_of(c, default_parameters()), default_effluent());
  const std::vector<double> y = outputs_of(*block, 0.0);
  ASSERT_EQ(y.size(), c.states);
  for (std::size_t i = 0; i < c.states; ++i) {
    // NaN compares unequal to itself, so EXPECT_EQ would fail on a value that was passed on
    // correctly.
    if (std::isnan(c.start[i])) {
      EXPECT_TRUE(std::isnan(y[i])) << "output " << i;
    } else {
      EXPECT_EQ(y[i], c.start[i]) << "output " << i;
    }
  }
}

TEST_P(SolverBlock, OutputShowsTheLastUpdateNotTheCurrentInput) {
  const BlockCase& c = GetParam();
  const auto block = make_block(c.name, params_of(c, default_parameters()), default_effluent());
  block->update(0.0);
  const std::vector<double> solved = outputs_of(*block, 1.0);
  // Shows that the update moved the state; otherwise the comparison below would also hold for a
  // block that does nothing.
  EXPECT_NE(solved[0], c.start[0]);
  // A new input changes nothing until the next update.
  for (double& v : block->input()) v *= 2.0;
  // Compared exactly: asking for outputs twice at the same time must neither solve again nor read
  // the port. Elements that are NaN in the default effluent stay NaN when doubled.
  EXPECT_EQ(outputs_of(*block, 1.0), solved);
}

TEST_P(SolverBlock, IgnoresTheAcidBaseRateCoefficients) {
  // k_A_Bva .. k_A_BIN belong to the ODE digester only; NaN there would show.
  const BlockCase& c = GetParam();
  std::vector<double> changed = default_parameters();
  // Runs over an index range and includes its end, so it depends on the k_A_ entries lying next to
  // each other in the parameter layout.
  for (std::size_t k = model::param::k_A_Bva; k <= model::param::k_A_BIN; ++k) {
    changed[k] = std::numeric_limits<double>::quiet_NaN();
  }
  const auto reference = make_block(c.name, params_of(c, default_parameters()), default_effluent());
  const auto other = make_block(c.name, params_of(c, changed), default_effluent());
  // Several updates in a row, so that a NaN which reached the stored states has the chance to
  // spread to the outputs compared below.
  for (int step = 0; step < 3; ++step) {
    reference->update(step);
    other->update(step);
  }
  const std::vector<double> y = outputs_of(*reference, 3.0);
  // Checked first because a NaN in the reference would make the equality below fail for a reason
  // that has nothing to do with the coefficients.
  for (const double v : y) EXPECT_TRUE(std::isfinite(v));
  // Exact equality: unread coefficients leave the arithmetic identical to the last bit.
  EXPECT_EQ(outputs_of(*other, 3.0), y);
}

TEST_P(SolverBlock, OwnCountCheckDeclaresNothingMoreOnAWrongCount) {
  // A host that does not validate first still gets no sizes from the block.
  const BlockCase& c = GetParam();
  const auto plugin = load(c.name);
  const mxArray one(std::vector<double>{1.0});
  // One parameter where the blocks expect 2 or 3, handed over without BlockInstance, whose
  // constructor would refuse the count itself.
  const mxArray* params[] = {&one};
  // Value initialisation zeroes the sizes, so a zero below means that the block did not get as far
  // as declaring that size.
  SimStruct S{};
  S.params = params;
  S.params_count = 1;
  block_interface::invoke_initialize_sizes(plugin->table(), &S);
  // The expected count is declared even on a mismatch, so a host can tell what the block wanted;
  // states, ports and sample times stay at zero.
  EXPECT_EQ(S.sizes.num_params, c.has_volumes ? 3 : 2);
  EXPECT_EQ(S.sizes.num_disc_states, 0);
  EXPECT_EQ(S.sizes.num_input_ports, 0);
  EXPECT_EQ(S.sizes.num_sample_times, 0);
}

TEST_P(SolverBlock, StopsSizingWhenTheHostRefusesAPort) {
  const BlockCase& c = GetParam();
  const auto plugin = load(c.name);
  // Owns the values that the pointer array below refers to, so it has to outlive the sizing call
  // and must not grow after the pointers are taken.
  const std::vector<mxArray> owned = params_of(c, default_parameters());
  std::vector<const mxArray*> params;
  for (const mxArray& p : owned) params.push_back(&p);
  SimStruct S{};
  S.params = params.data();
  S.params_count = static_cast<int_T>(params.size());
  // With room for no ports, the request for an input port is refused although the parameter count
  // is right.
  S.max_ports = 0;
  block_interface::invoke_initialize_sizes(plugin->table(), &S);
  // States are declared before the ports, so their count is already set when the refusal stops the
  // sizing; input width, output ports and sample times come later and stay zero.
  EXPECT_EQ(S.sizes.num_disc_states, static_cast<int_T>(c.states));
  EXPECT_EQ(S.sizes.input_width, 0);
  EXPECT_EQ(S.sizes.num_output_ports, 0);
  EXPECT_EQ(S.sizes.num_sample_times, 0);
}

// The name becomes part of the test name, where GoogleTest accepts letters, digits and underscores
// and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Blocks, SolverBlock, ::testing::Values(kAcidBase, kHydrogen),
                         [](const auto& test_info) { return test_info.param.name; });

// Block parameters a host must refuse, with the message it gives.
struct RefusedCase {
  std::string label;
  BlockCase block;
  // Not read when resize is -2, since the extra parameter goes to the end; those cases put 0 here.
  std::size_t param;      // which block parameter to spoil
  // Values from 0 up are real element counts, so 0 means an empty vector and not a dropped
  // parameter.
  std::ptrdiff_t resize;  // new element count; -1 drops it, -2 adds one more parameter
  std::string message;
};

class RefusedParameters : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedParameters, BeforeTheFirstCallbackWithAClearMessage) {
  const RefusedCase& r = GetParam();
  std::vector<mxArray> params = params_of(r.block, default_parameters());
  // Erasing moves later parameters down one place. Both cases that use it drop the last one, so
  // the count alone is wrong.
  if (r.resize == -1) {
    params.erase(params.begin() + static_cast<std::ptrdiff_t>(r.param));
  } else if (r.resize == -2) {
    params.emplace_back(std::vector<double>{1.0});
  } else {
    // Works on a copy of the values and puts a new array in the same place, leaving the parameter
    // count right so that the element count is what gets refused.
    std::vector<double> values = params[r.param].values();
    values.resize(static_cast<std::size_t>(r.resize));
    params[r.param] = mxArray(std::move(values));
  }
  // Caught by hand so that the message can be compared; an exception of another type escapes and
  // fails the test.
  try {
    const host::BlockInstance block(load(r.block.name), std::move(params));
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(r.message));
  }
}

// Limits are tried one element short: 6 of 7 start values, 99 of 100 parameters, 0 of 1 volume.
// Parameter counts are tried one too few and one too many.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RefusedParameters,
    ::testing::Values(
        RefusedCase{"acid_base_one_parameter", kAcidBase, 1, -1,
                    "block acid_base_solver: expects 2 block parameters (initial state, "
                    "parameter vector), got 1"},
        RefusedCase{"acid_base_three_parameters", kAcidBase, 0, -2,
                    "block acid_base_solver: expects 2 block parameters (initial state, "
                    "parameter vector), got 3"},
        RefusedCase{"acid_base_short_start", kAcidBase, 0, 6,
                    "block acid_base_solver: block parameter 0 (initial state) has 6 elements, "
                    "needs at least 7"},
        RefusedCase{"acid_base_short_parameters", kAcidBase, 1, 87,
                    "block acid_base_solver: block parameter 1 (parameter vector) has 87 "
                    "elements, needs at least 100"},
        RefusedCase{"hydrogen_two_parameters", kHydrogen, 2, -1,
                    "block hydrogen_solver: expects 3 block parameters (initial state, "
                    "parameter vector, volume vector), got 2"},
        RefusedCase{"hydrogen_four_parameters", kHydrogen, 0, -2,
                    "block hydrogen_solver: expects 3 block parameters (initial state, "
                    "parameter vector, volume vector), got 4"},
        RefusedCase{"hydrogen_empty_start", kHydrogen, 0, 0,
                    "block hydrogen_solver: block parameter 0 (initial state) has 0 elements, "
                    "needs at least 1"},
        RefusedCase{"hydrogen_short_parameters", kHydrogen, 1, 99,
                    "block hydrogen_solver: block parameter 1 (parameter vector) has 99 "
                    "elements, needs at least 100"},
        RefusedCase{"hydrogen_empty_volumes", kHydrogen, 2, 0,
                    "block hydrogen_solver: block parameter 2 (volume vector) has 0 elements, "
                    "needs at least 1"}),
    [](const auto& test_info) { return test_info.param.label; });

}  // namespace
}  // namespace adm1::solvers::testing
