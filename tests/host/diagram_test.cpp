// A diagram that cannot run is refused before any block sees its initial
// conditions, with a message that names the nodes, wires and elements. A
// diagram that can run gets a calling order that satisfies direct
// feedthrough.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/schedule.hpp"
#include "host/simulator.hpp"
#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::constant;
using ::testing::ElementsAre;
using testing::fixture;
using ::testing::HasSubstr;
using testing::params;
using testing::wire;

// Small diagrams are assembled from fixture blocks, then either run through simulate to collect
// the refusal message or handed to Schedule to inspect the result. The refusal tests are tables:
// each row breaks one thing and gives a piece of the message it must produce. The schedule tests
// read the order, sample times, flags and state offsets from the scheduled blocks. Wiring is given
// as ranges of elements, and a block's label ties together its wires, the probe and the messages.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One initial state of 1.0 per element makes width the number of continuous states and also of
// inputs, and the second parameter is the rate. The block has no direct feedthrough, so it may
// stand on a loop.
void add_decay(Diagram& d, const std::string& label, std::size_t width = 1) {
  d.add_block(label, fixture("decay"), params({std::vector<double>(width, 1.0), {1.0}}));
}
// The output depends on the input at the same instant, so this is the block that forms algebraic
// loops and has to wait for its drivers in the calling order.
void add_gain(Diagram& d, const std::string& label) {
  d.add_block(label, fixture("gain"), params({{2.0}}));
}
// This block has no direct feedthrough and no continuous states, but it does have an update step,
// which sets it apart from both decay and gain in the schedule tests.
void add_hold(Diagram& d, const std::string& label) {
  d.add_block(label, fixture("hold"), params({{0, 0}}));
}
// shape: declared params, sample times, period, offset, cont, disc, in, out, feedthrough
void add_shape(Diagram& d, const std::string& label, std::vector<double> shape) {
  // The whole shape travels as one parameter. For example {1, 1, 0.5, 0, 0, 0, 0, 1, 0} declares
  // one parameter, one sample time of period 0.5 and offset 0, no states, no input, one output and
  // no feedthrough.
  d.add_block(label, fixture("shape"), params({std::move(shape)}));
}

// Building happens inside the try as well, so a refusal thrown while nodes are added and one
// thrown by simulate come back the same way. A run that gets through returns "ran" or "failed: "
// with its reason, so a diagram wrongly accepted shows up as a mismatch in the message.
std::string run_error(const std::function<void(Diagram&)>& build, const std::string& probe = "a") {
  try {
    Diagram d;
    build(d);
    Settings settings;
    settings.t_end = 1.0;
    const Outcome outcome = simulate(d, settings, Probe{probe}, {});
    return outcome.completed ? "ran" : "failed: " + outcome.failure;
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(Diagram, RefusesWhatCannotRun) {
  struct Case {
    std::string what;
    std::function<void(Diagram&)> build;
    // Only a part of the message has to match, so a row can give just the piece that identifies
    // its case.
    std::string message;
  };
  const Case cases[] = {
      {"duplicate block label",
       [](Diagram& d) {
         add_decay(d, "a");
         add_decay(d, "a");
       },
       "diagram: duplicate label a"},
      {"block label taken by a source",
       [](Diagram& d) {
         d.add_source(constant("a", {0}));
         add_decay(d, "a");
       },
       "diagram: duplicate label a"},
      {"empty label", [](Diagram& d) { add_decay(d, ""); },
       "diagram: a node needs a non-empty label"},
      {"block without plug-in", [](Diagram& d) { d.add_block("a", nullptr, {}); },
       "diagram: block a has no plug-in"},
      {"source without values",
       [](Diagram& d) {
         d.add_source(Source{.label = "s", .width = 1, .values = {}, .breakpoints = {}});
       },
       "diagram: source s has no value function"},
      {"source with a breakpoint at NaN",
       [](Diagram& d) {
         Source s = constant("s", {0});
         s.breakpoints = {1.0, kNaN};
         d.add_source(std::move(s));
       },
       "diagram: source s has a breakpoint at t = nan"},
      {"wire from nowhere",
       [](Diagram& d) {
         add_decay(d, "a");
         // The arguments are source label, first source element, destination label, first
         // destination element and number of elements. Messages print them as half-open ranges, so
         // this wire reads nowhere[0..1) -> a[0..1).
         d.connect(wire("nowhere", 0, "a", 0, 1));
       },
       "wire nowhere[0..1) -> a[0..1): there is no node nowhere"},
      {"wire to nowhere",
       [](Diagram& d) {
         add_decay(d, "a");
         d.connect(wire("a", 0, "nowhere", 0, 1));
       },
       "wire a[0..1) -> nowhere[0..1): there is no node nowhere"},
      {"wire into a source",
       [](Diagram& d) {
         add_decay(d, "a");
         d.add_source(constant("s", {0}));
         d.connect(wire("a", 0, "s", 0, 1));
       },
       "wire a[0..1) -> s[0..1): s is a source and has no input"},
      {"wire without elements",
       [](Diagram& d) {
         add_decay(d, "a");
         d.add_source(constant("s", {0}));
         d.connect(wire("s", 0, "a", 0, 0));
       },
       "wire s[0..0) -> a[0..0): carries no elements"},
      {"wire beyond the source's output",
       [](Diagram& d) {
         add_decay(d, "a", 3);
         d.add_source(constant("s", {0}));
         d.connect(wire("s", 0, "a", 0, 3));
       },
       "wire s[0..3) -> a[0..3): s's output port has 1 elements"},
      {"wire beyond the destination's input",
       [](Diagram& d) {
         add_shape(d, "a", {1, 1, 0, 0, 0, 0, 41, 1, 0});
         d.add_source(constant("X", std::vector<double>(40, 0.0)));
         // The source has its 40 elements, so only the destination is overrun: 33 + 40 = 73 goes
         // past an input port of 41.
         d.connect(wire("X", 0, "a", 33, 40));
       },
       "wire X[0..40) -> a[33..73): a's input port has 41 elements"},
      {"inputs left unconnected",
       [](Diagram& d) {
         add_decay(d, "a", 3);
         d.add_source(constant("s", {0}));
         // Three inputs and one wire of one element leave elements 1 and 2 open, reported together
         // as the range [1..3).
         d.connect(wire("s", 0, "a", 0, 1));
       },
       "block a: input elements [1..3) are not connected"},
      {"one input left unconnected",
       [](Diagram& d) {
         add_decay(d, "a", 3);
         d.add_source(constant("s", {0, 0}));
         // Here only element 2 is open, which gets the singular wording instead of a range.
         d.connect(wire("s", 0, "a", 0, 2));
       },
       "block a: input element 2 is not connected"},
      {"input driven twice",
       [](Diagram& d) {
         add_decay(d, "a", 2);
         d.add_source(constant("s", {0, 0}));
         d.add_source(constant("t", {0}));
         d.connect(wire("s", 0, "a", 0, 2));
         // The first wire covers elements 0 and 1, and this one covers element 1 again. The
         // message names both wires, so the overlap can be found from either side.
         d.connect(wire("t", 0, "a", 1, 1));
       },
       "block a: input element 1 is driven twice, by wire s[0..2) -> a[0..2) and by wire "
       "t[0..1) -> a[1..2)"},
      {"algebraic loop of two",
       [](Diagram& d) {
         add_gain(d, "a");
         add_gain(d, "b");
         d.connect(wire("a", 0, "b", 0, 1));
         d.connect(wire("b", 0, "a", 0, 1));
       },
       "algebraic loop: a -> b -> a (every block on it has direct feedthrough)"},
      {"algebraic loop of three",
       [](Diagram& d) {
         // The decay block hangs off the loop without being on it. The expected path c -> e -> b
         // -> c leaves it out, so the report has to follow the cycle itself and not list every
         // block connected to it.
         add_decay(d, "a");
         add_gain(d, "c");
         add_gain(d, "b");
         add_gain(d, "e");
         d.connect(wire("c", 0, "a", 0, 1));
         d.connect(wire("b", 0, "c", 0, 1));
         d.connect(wire("c", 0, "e", 0, 1));
         d.connect(wire("e", 0, "b", 0, 1));
       },
       "algebraic loop: c -> e -> b -> c"},
      {"gain fed by itself",
       [](Diagram& d) {
         add_gain(d, "a");
         // A single block wired to itself is the shortest loop, and the path then repeats its one
         // label.
         d.connect(wire("a", 0, "a", 0, 1));
       },
       "algebraic loop: a -> a"},
      {"discrete sample time",
       [](Diagram& d) {
         add_shape(d, "a", {1, 1, 0.5, 0, 0, 0, 0, 1, 0});
       },
       "block a (shape): sample time 0.5 with offset 0 is not supported; this host runs "
       "continuous (0) and inherited (-1) sample times with offset 0"},
      {"offset sample time",
       [](Diagram& d) {
         add_shape(d, "a", {1, 1, 0, 0.25, 0, 0, 0, 1, 0});
       },
       "block a (shape): sample time 0 with offset 0.25 is not supported"},
      {"continuous states without derivatives",
       [](Diagram& d) {
         // The fifth entry asks for two continuous states, while the shape fixture provides no
         // callback to compute their derivatives.
         add_shape(d, "a", {1, 1, 0, 0, 2, 0, 0, 1, 0});
       },
       "block a (shape): declares 2 continuous states but has no derivatives callback"},
      {"level-1 block with discrete states",
       [](Diagram& d) { d.add_block("a", fixture("level1_discrete"), {}); },
       "block a (level1_discrete): level-1 blocks with discrete states are not supported"},
      {"probe of a missing block",
       [](Diagram& d) {
         // The diagram is complete and could run, but its block is called b, so the default probe
         // on a finds nothing to record.
         add_decay(d, "b");
         d.add_source(constant("s", {0}));
         d.connect(wire("s", 0, "b", 0, 1));
       },
       "probe: there is no block a to record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(run_error(c.build), HasSubstr(c.message));
  }
}

TEST(Diagram, RefusesSettingsOutOfRange) {
  struct Case {
    std::string what;
    std::function<void(Settings&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"negative end", [](Settings& s) { s.t_end = -1; },
       "settings: the end time t_end must be finite and >= 0, got -1"},
      {"endless", [](Settings& s) { s.t_end = std::numeric_limits<double>::infinity(); },
       "t_end must be finite and >= 0, got inf"},
      {"end before the start",
       [](Settings& s) {
         // Each time is acceptable by itself; it is the order of the two that is refused.
         s.t_start = 3;
         s.t_end = 2;
       },
       "the end time t_end must not come before t_start = 3, got 2"},
      {"NaN start", [](Settings& s) { s.t_start = kNaN; }, "t_start must be finite, got nan"},
      {"no interval", [](Settings& s) { s.output_every = 0; },
       "the output interval output_every must be finite and > 0, got 0"},
      {"NaN interval", [](Settings& s) { s.output_every = kNaN; }, "output_every"},
      {"negative rtol", [](Settings& s) { s.rtol = -1e-6; }, "rtol must be finite and >= 0"},
      {"NaN atol", [](Settings& s) { s.atol = kNaN; }, "atol must be finite and >= 0, got nan"},
      {"no tolerance",
       [](Settings& s) {
         // One tolerance may be zero, but with both at zero there would be no error weight left to
         // control the step size.
         s.rtol = 0;
         s.atol = 0;
       },
       "rtol and atol cannot both be 0"},
      {"negative max_step", [](Settings& s) { s.max_step = -1; }, "max_step must be finite"},
      {"NaN initial step", [](Settings& s) { s.initial_step = kNaN; }, "initial_step"},
      {"no steps", [](Settings& s) { s.max_steps = 0; },
       "the step limit max_steps must be > 0, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh, valid diagram and default settings for each row leave the changed setting as the
    // reason for the refusal.
    Diagram d;
    d.add_source(constant("s", {0}));
    add_decay(d, "a");
    d.connect(wire("s", 0, "a", 0, 1));
    Settings settings;
    c.change(settings);
    try {
      simulate(d, settings, Probe{"a"}, {});
      // This line is reached only when simulate returns normally, so accepting a bad setting fails
      // the test instead of passing unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// The labels come out in calling order, which is what the ordering tests compare.
std::vector<std::string> labels(const Schedule& schedule) {
  std::vector<std::string> out;
  for (const ScheduledBlock& b : schedule.order()) out.push_back(b.label);
  return out;
}

// Blocks without feedthrough come first, the others after everything that
// drives them, whatever order they were added in.
TEST(Diagram, OrdersBlocksByDirectFeedthrough) {
  Diagram d;
  add_gain(d, "g2");
  add_gain(d, "g1");
  add_hold(d, "h");
  add_decay(d, "lag");
  d.add_source(constant("s", {1}));
  // The wires close a ring h -> lag -> g1 -> g2 -> h. The hold and the decay need no current
  // input, so they can be called first; g1 then has lag's output, and g2 has g1's, although g2 was
  // added before g1.
  d.connect(wire("g1", 0, "g2", 0, 1));
  d.connect(wire("lag", 0, "g1", 0, 1));
  d.connect(wire("g2", 0, "h", 0, 1));
  d.connect(wire("h", 0, "lag", 0, 1));
  const Schedule schedule(d);
  EXPECT_THAT(labels(schedule), ElementsAre("h", "lag", "g1", "g2"));
}

// A loop through a block without feedthrough is no algebraic loop: the
// solver loops of the DAE digesters are of this kind.
TEST(Diagram, AcceptsALoopBrokenByABlockWithoutFeedthrough) {
  Diagram d;
  add_gain(d, "g");
  add_hold(d, "h");
  d.connect(wire("g", 0, "h", 0, 1));
  d.connect(wire("h", 0, "g", 0, 1));
  const Schedule schedule(d);
  // The gain was added first, yet it comes last because it reads the hold's output at the same
  // instant.
  EXPECT_THAT(labels(schedule), ElementsAre("h", "g"));
}

TEST(Diagram, ResolvesInheritedSampleTimesToContinuous) {
  Diagram d;
  d.add_source(constant("s", {1}));
  add_hold(d, "h1");
  add_hold(d, "h2");
  add_gain(d, "g");
  add_decay(d, "lag");
  d.connect(wire("s", 0, "h1", 0, 1));
  d.connect(wire("h1", 0, "h2", 0, 1));
  d.connect(wire("h2", 0, "g", 0, 1));
  d.connect(wire("g", 0, "lag", 0, 1));
  const Schedule schedule(d);
  for (const ScheduledBlock& b : schedule.order()) {
    SCOPED_TRACE(b.label);
    EXPECT_EQ(b.period, CONTINUOUS_SAMPLE_TIME);
    // Only the decay block declares its own continuous sample time. The holds and the gain inherit
    // theirs, and both kinds end up with the same period.
    EXPECT_EQ(b.inherited, b.label != "lag");
    EXPECT_EQ(b.updates, b.label == "h1" || b.label == "h2");
  }
}

// Between major steps only what some derivatives read is computed: a block
// feeding a continuous block, directly or through a chain of feedthrough
// blocks, but not one whose outputs end in a block without feedthrough or
// in nothing.
TEST(Diagram, MarksTheBlocksWhoseOutputsTheDerivativesRead) {
  Diagram d;
  d.add_source(constant("s", {1}));
  add_gain(d, "in");
  add_decay(d, "lag");
  add_gain(d, "after_lag");
  add_hold(d, "h");
  add_gain(d, "chain1");
  add_gain(d, "chain2");
  add_decay(d, "lag2");
  add_gain(d, "loose");
  // Of these eight blocks, in feeds lag directly, and h reaches lag2 through chain1 and chain2.
  // The output of lag goes only to after_lag, which ends in h, a block without feedthrough, and
  // lag2 goes only to loose, which drives nothing. That leaves four blocks to be marked.
  d.connect(wire("s", 0, "in", 0, 1));
  d.connect(wire("in", 0, "lag", 0, 1));
  d.connect(wire("lag", 0, "after_lag", 0, 1));
  d.connect(wire("after_lag", 0, "h", 0, 1));
  d.connect(wire("h", 0, "chain1", 0, 1));
  d.connect(wire("chain1", 0, "chain2", 0, 1));
  d.connect(wire("chain2", 0, "lag2", 0, 1));
  d.connect(wire("lag2", 0, "loose", 0, 1));
  const Schedule schedule(d);
  std::vector<std::string> feeding;
  for (const ScheduledBlock& b : schedule.order()) {
    if (b.feeds_derivatives) feeding.push_back(b.label);
  }
  EXPECT_THAT(feeding, ::testing::UnorderedElementsAre("in", "h", "chain1", "chain2"));
}

TEST(Diagram, PlacesEachBlocksStatesInOneVector) {
  Diagram d;
  add_decay(d, "a", 2);
  // Placed between the two decay blocks, the hold shows that a block without continuous states
  // takes no room: a has elements 0 and 1, b starts at 2 and the total is 2 + 3 = 5.
  add_hold(d, "h");
  add_decay(d, "b", 3);
  d.add_source(constant("s", {0, 0, 0, 0, 0}));
  d.connect(wire("s", 0, "a", 0, 2));
  // The second block takes source elements 2 to 4, so the five source values are shared out
  // without overlap.
  d.connect(wire("s", 2, "b", 0, 3));
  d.connect(wire("a", 0, "h", 0, 1));
  const Schedule schedule(d);
  EXPECT_EQ(schedule.continuous_size(), 5U);
  for (const ScheduledBlock& b : schedule.order()) {
    if (b.label == "b") {
      EXPECT_EQ(b.state_offset, 2U);
    }
    if (b.label == "a") {
      EXPECT_EQ(b.state_offset, 0U);
    }
  }
}

}  // namespace
}  // namespace adm1::host
