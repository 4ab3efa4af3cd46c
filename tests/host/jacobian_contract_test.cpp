// A block's Jacobian reaches the host through the compressed-column arrays of
// its context. The host takes it only when the block declared it, and refuses
// a matrix whose structure breaks the contract, naming the block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/block_instance.hpp"
#include "host/sparse_structure.hpp"
#include "tests/host/fixtures.hpp"
#include "tests/host/fixtures/robertson.hpp"

namespace adm1::host {
namespace {

using testing::fixture;
using ::testing::HasSubstr;
using testing::params;

// Hand-written column-start and row arrays first go straight to the structure functions; then
// fixture blocks are run through BlockInstance, whose errors carry the same texts behind the
// block's name. A declaration is judged when the instance is constructed. A matrix is judged at
// each jacobian(t) call, which follows initialize_conditions, and is read through jacobian_view.
// The second parameter of the robertson fixture picks its behaviour: 0 writes a good matrix, 1
// declares none, 2 to 7 break one in different ways and 9 declares too many entries.
const std::vector<double> kRobertsonStart = {1.0, 2e-5, 0.1};

// The problem text is matched as a substring, so a case may give just the part that identifies the
// rule. Three columns need four starts, and the length of ir is the declared capacity, not the
// number of entries in use.
TEST(SparseStructure, NamesTheFirstBrokenRule) {
  struct Case {
    std::string what;
    std::vector<int_T> jc;
    std::vector<int_T> ir;
    std::string problem;  // empty: valid
  };
  // Column j owns Ir[Jc[j]] up to but not including Ir[Jc[j + 1]]. With starts 0, 0, 1, 1 columns
  // 0 and 2 are empty and column 1 holds row 2. With starts 0, 1, 1, 1 only Ir[0] is in use, so
  // the 9s behind it are out of range yet accepted.
  const std::vector<Case> cases = {
      {"valid", {0, 2, 3, 4}, {0, 2, 1, 2}, ""},
      {"an empty column is valid", {0, 0, 1, 1}, {2, 0, 0, 0}, ""},
      {"spare capacity is valid", {0, 1, 1, 1}, {0, 9, 9}, ""},
      {"first start", {1, 2, 3, 4}, {0, 1, 2, 0}, "the first column start Jc[0] = 1 is not 0"},
      {"decreasing", {0, 2, 1, 3}, {0, 1, 2}, "column starts decrease: Jc[2] = 1 after Jc[1] = 2"},
      {"beyond capacity",
       {0, 2, 3, 4},
       {0, 1, 2},
       "Jc[3] = 4 entries, more than the 3 declared with ssSetJacobianNzMax"},
      {"row too large", {0, 1, 2, 3}, {0, 3, 2}, "row Ir[1] = 3 of column 1 is outside 0..2"},
      {"negative row", {0, 1, 2, 3}, {-1, 1, 2}, "row Ir[0] = -1 of column 0 is outside 0..2"},
      {"unsorted",
       {0, 2, 2, 2},
       {1, 0},
       "rows of column 0 not strictly increasing: Ir[1] = 0 after Ir[0] = 1"},
      {"repeated", {0, 0, 2, 2}, {1, 1}, "rows of column 1 not strictly increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto problem = structure_problem(c.jc, c.ir, 3);
    if (c.problem.empty()) {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      // Fatal, because the next line dereferences the optional.
      ASSERT_TRUE(problem.has_value());
      EXPECT_THAT(*problem, HasSubstr(c.problem));
    }
  }
}

TEST(SparseStructure, FindsTheFirstChangedColumn) {
  const std::vector<int_T> jc = {0, 2, 3, 4};
  const std::vector<int_T> ir = {0, 2, 1, 2};
  EXPECT_FALSE(first_changed_column(jc, ir, jc, ir).has_value());
  // The starts agree and only Ir[2] differs, 0 instead of 1. Entry 2 belongs to column 1, which
  // runs from Jc[1] = 2 to Jc[2] = 3.
  EXPECT_EQ(
      first_changed_column(jc, ir, std::vector<int_T>{0, 2, 3, 4}, std::vector<int_T>{0, 2, 0, 2}),
      1U);
  // Here the rows agree as far as they go, but Jc[3] falls from 4 to 3: column 2 has lost its
  // entry, and columns 0 and 1 are as before.
  EXPECT_EQ(
      first_changed_column(jc, ir, std::vector<int_T>{0, 2, 3, 3}, std::vector<int_T>{0, 2, 1}),
      2U);
}

TEST(SparseStructure, FindsWhetherEveryColumnStoresItsDiagonal) {
  struct Case {
    std::string what;
    std::vector<int_T> jc;
    std::vector<int_T> ir;
    bool stores_diagonal;
  };
  // Column j must hold row j. In the third case column 2 owns Ir[5] and Ir[6], rows 0 and 1, so
  // its diagonal is missing although the other two are there. An empty column cannot hold its
  // diagonal either.
  const std::vector<Case> cases = {
      {"the diagonal alone", {0, 1, 2, 3}, {0, 1, 2}, true},
      {"the diagonal among others", {0, 2, 5, 6}, {0, 2, 0, 1, 2, 2}, true},
      {"the last diagonal missing", {0, 2, 5, 7}, {0, 1, 0, 1, 2, 0, 1}, false},
      {"an empty column", {0, 1, 1, 2}, {0, 2}, false},
      {"the diagonal one column off", {0, 1, 2, 3}, {1, 2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arrays must be valid first, so that a false answer comes from a missing diagonal and not
    // from a broken structure.
    ASSERT_FALSE(structure_problem(c.jc, c.ir, 3).has_value());
    EXPECT_EQ(stores_diagonal(c.jc, c.ir, 3), c.stores_diagonal);
  }
}

// Gives the constructor's error text, or "accepted" when nothing is thrown, which then fails the
// caller's substring match and shows up in its output. An exception of another type passes through
// and fails the test.
std::string instance_error(const std::string& block, std::vector<mxArray> p) {
  try {
    const BlockInstance instance(fixture(block), std::move(p));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

// The limit is the full matrix, the square of the number of continuous states: 4 for two states, 9
// for three. The first declaration, 3 of at most 4, is within it, so the absent callback is what
// gets it refused; the robertson one is a single entry over.
TEST(JacobianContract, RefusesADeclarationItCannotHonour) {
  // shape: declared params, sample times, period, offset, cont, disc, in, out,
  // feedthrough, Jacobian non-zeros
  const std::vector<double> without_callback = {1, 1, 0, 0, 2, 0, 1, 1, 0, 3};
  const std::vector<double> negative = {1, 1, 0, 0, 2, 0, 1, 1, 0, -1};
  EXPECT_THAT(instance_error("shape", params({without_callback})),
              HasSubstr("block shape: declares 3 Jacobian non-zeros but has no Jacobian callback"));
  EXPECT_THAT(instance_error("shape", params({negative})),
              HasSubstr("block shape: declares -1 Jacobian non-zeros with ssSetJacobianNzMax; its "
                        "2 continuous states allow 0 to 4"));
  EXPECT_THAT(instance_error("robertson", params({kRobertsonStart, {9}})),
              HasSubstr("block robertson: declares 10 Jacobian non-zeros with "
                        "ssSetJacobianNzMax; its 3 continuous states allow 0 to 9"));
}

// Entry (i, j) of a view as a dense matrix, zero where nothing is stored.
double entry(const BlockInstance::SparseView& J, std::size_t i, std::size_t j) {
  // The bounds are the starts of this column and the next; when they are equal the column is empty
  // and the loop does not run.
  for (auto k = static_cast<std::size_t>(J.jc[j]); k < static_cast<std::size_t>(J.jc[j + 1]); ++k) {
    if (static_cast<std::size_t>(J.ir[k]) == i) return J.pr[k];
  }
  return 0.0;
}

// The host hands the block its states and reads back the matrix the block
// wrote, in either level; both agree with central differences of the
// derivatives the same block computes.
TEST(JacobianContract, ReadsTheMatrixTheBlockWritesInEitherLevel) {
  BlockInstance level2(fixture("robertson"), params({kRobertsonStart, {0}}));
  BlockInstance level1(fixture("robertson_level1"), params({kRobertsonStart}));
  for (BlockInstance* block : {&level2, &level1}) {
    SCOPED_TRACE(block->name());
    ASSERT_TRUE(block->offers_jacobian());
    // Puts the block at kRobertsonStart, the point about which the differences below are taken.
    block->initialize_conditions();
    block->jacobian(0.0);
    const BlockInstance::SparseView J = block->jacobian_view();
    // One start per column and the closing one.
    EXPECT_EQ(J.jc.size(), 4U);
    EXPECT_EQ(J.pr.size(), static_cast<std::size_t>(robertson::kNonZeros));
    for (std::size_t j = 0; j < 3; ++j) {
      std::vector<double> up = kRobertsonStart;
      std::vector<double> down = kRobertsonStart;
      // The step follows the size of the state but has a floor: 1e-6 for the state at 1, 1e-7 for
      // 0.1, and 1e-9 for 2e-5. Without the floor the last would be 2e-11, and rounding would
      // weigh far more in the difference.
      const double h = 1e-6 * std::max(1e-3, std::abs(kRobertsonStart[j]));
      up[j] += h;
      down[j] -= h;
      std::vector<double> f_up(3);
      std::vector<double> f_down(3);
      robertson::derivatives(up.data(), f_up.data());
      robertson::derivatives(down.data(), f_down.data());
      for (std::size_t i = 0; i < 3; ++i) {
        const double difference = (f_up[i] - f_down[i]) / (2 * h);
        // The tolerance is absolute for small entries and relative for large ones. As entry()
        // gives 0 where nothing is stored, an element left out of the structure fails here unless
        // its derivative is near 0 too.
        EXPECT_NEAR(entry(J, i, j), difference, 1e-6 * (1 + std::abs(difference)))
            << "entry (" << i << ", " << j << ")";
      }
    }
  }
}

// Offering no Jacobian is not an error: both blocks construct without an exception.
TEST(JacobianContract, ABlockThatDeclaresNoNonZerosOffersNone) {
  const BlockInstance block(fixture("robertson"), params({kRobertsonStart, {1}}));
  EXPECT_FALSE(block.offers_jacobian());
  const BlockInstance decay(fixture("decay"), params({{1.0}, {0.5}}));
  EXPECT_FALSE(decay.offers_jacobian());
}

TEST(JacobianContract, RefusesABrokenMatrixNamingTheBlock) {
  struct Case {
    double fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {2, "block robertson: bad Jacobian: the first column start Jc[0] = 1 is not 0"},
      {3, "block robertson: bad Jacobian: column starts decrease: Jc[2] = 1 after Jc[1] = 2"},
      {4, "block robertson: bad Jacobian: Jc[3] = 7 entries, more than the 6 declared"},
      {5, "block robertson: bad Jacobian: row Ir[4] = 3 of column 1 is outside 0..2"},
      {6, "block robertson: bad Jacobian: rows of column 1 not strictly increasing"},
      {7,
       "block robertson: bad Jacobian: the structure of column 2 differs from the run's "
       "first evaluation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Outside the try block, because these faults lie in the matrix and not in the declaration; an
    // exception here would be a failure of the test itself.
    BlockInstance block(fixture("robertson"), params({kRobertsonStart, {c.fault}}));
    block.initialize_conditions();
    std::string message = "accepted";
    try {
      block.jacobian(0.0);
      block.jacobian(2.0);  // the faults that appear in the course of a run
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_THAT(message, HasSubstr(c.message));
  }
}

// A run starts afresh: the structure of the previous run is not held against
// the next.
TEST(JacobianContract, EachRunMaySettleOnItsOwnStructure) {
  // The reference is whichever structure a run evaluates first. In the test above, fault 7 starts
  // at t = 0 and is refused at t = 2; here it starts at t = 2 and is refused at t = 0.
  BlockInstance block(fixture("robertson"), params({kRobertsonStart, {7}}));
  block.initialize_conditions();
  block.jacobian(2.0);  // the changed structure, first in this run
  block.initialize_conditions();
  block.jacobian(2.0);
  EXPECT_THROW(block.jacobian(0.0), std::runtime_error);
}

}  // namespace
}  // namespace adm1::host
