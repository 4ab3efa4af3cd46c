// The three digester plug-ins driven through the host contract, as a host
// drives them: load by name, validate and size, initial conditions, then
// outputs and derivatives on the default scenario's figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "block_interface/invoke.hpp"
#include "digesters/digester_frame.hpp"
#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/acid_base.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "tests/model/fixture.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace st = model::state;
namespace in = model::influent;
namespace alg = model::algebraic;
namespace eff = model::effluent;
namespace par = model::param;

using ::testing::HasSubstr;

// The sizes a digester must declare, plus two flags that tell the tests which quantities it reads
// from its input. algebraic_ph makes Rig fill the pH and species slots; algebraic_h2 adds the
// hydrogen slot and excuses dissolved hydrogen from the checks against the state vector.
struct BlockCase {
  std::string name;
  int level;
  std::size_t input_width;
  std::size_t output_width;
  uint_T options;
  bool algebraic_ph;
  bool algebraic_h2;
};

const std::vector<BlockCase>& blocks() {
  // A function-local static is built on the first call, so it is ready whenever a test generator
  // asks for it, and the references that by_name() hands out stay valid.
  static const std::vector<BlockCase> cases{
      {"digester_ode", 1, model::kOdeInputWidth, model::kEffluentWidth, 0, false, false},
      {"digester_dae_ph", 2, model::kPhInputWidth, model::kEffluentWidth, kCommonBlockOptions, true,
       false},
      {"digester_dae_ph_h2", 2, model::kPhH2InputWidth, model::kEffluentWidthH2,
       kCommonBlockOptions, true, true},
  };
  return cases;
}

// Each call builds a new Plugin. A test that uses the table directly must keep the returned
// pointer for as long as it uses the table.
std::shared_ptr<const host::Plugin> load(const std::string& name) {
  return std::make_shared<const host::Plugin>(testing::plugin_dir(), name);
}

// Copies of the output and derivative vectors, so that they outlive the instance, which is
// destroyed when run() returns.
struct Result {
  std::vector<double> y;
  std::vector<double> dx;
};

// One block with the default figures; each run() makes a fresh instance from
// the current vectors, as a host starting a simulation would.
struct Rig {
  BlockCase block;
  // These are copies of the shared default data, so a test may resize or overwrite them without
  // affecting other tests.
  std::vector<double> initial_state = testing::default_data().start_state;
  std::vector<double> parameters = testing::default_data().parameters;
  std::vector<double> volumes = testing::default_data().volumes;
  std::vector<double> u;

  // The influent is padded with zeros up to the block's input width, and the algebraic slots are
  // then filled from the start state. This happens once: a later change to initial_state or
  // parameters does not refresh u. Several tests depend on that to vary a state or parameter while
  // the input stays fixed.
  explicit Rig(BlockCase b) : block(std::move(b)) {
    u = testing::default_data().influent;
    u.resize(block.input_width, 0.0);
    if (block.algebraic_ph) set_algebraic_from_states();
  }

  // The values a converged acid-base solver (and hydrogen solver) would offer
  // for the start state.
  void set_algebraic_from_states() {
    // Both model calls take bare pointers and cannot see a length, so the vectors must still be
    // full here. Tests that shorten or clear them do so after construction.
    const model::Parameters p = model::load_parameters(parameters.data());
    const std::vector<double>& x = initial_state;
    u[alg::S_H_ion] = model::hydrogen_ion_from_states(
        x.data(), model::water_constant(p, model::temperature_factor(p)));
    u[alg::S_hva] = x[st::S_hva];
    u[alg::S_hbu] = x[st::S_hbu];
    u[alg::S_hpro] = x[st::S_hpro];
    u[alg::S_hac] = x[st::S_hac];
    u[alg::S_hco3] = x[st::S_hco3];
    u[alg::S_nh3] = x[st::S_nh3];
    if (block.algebraic_h2) u[alg::S_h2] = x[st::S_h2];
  }

  std::unique_ptr<host::BlockInstance> instance() const {
    // The position is the block parameter number: 0 is the initial state, 1 the parameter vector,
    // 2 the volumes. Constructing the instance already runs the count and length checks, so bad
    // vectors throw here and not in a later callback.
    std::vector<mxArray> params{mxArray(initial_state), mxArray(parameters), mxArray(volumes)};
    return std::make_unique<host::BlockInstance>(load(block.name), std::move(params));
  }

  Result run() const {
    const auto b = instance();
    b->initialize_conditions();
    // The copy writes u.size() elements without a bounds check. It fits because the constructor
    // sized u to input_width, the width the block must declare; a test that lengthens u would
    // write past the port.
    std::copy(u.begin(), u.end(), b->input().begin());
    b->outputs(0.0);
    b->derivatives(0.0);
    const auto dx = b->derivatives_view();
    return Result{{b->output().begin(), b->output().end()}, {dx.begin(), dx.end()}};
  }
};

// GoogleTest finds this overload by argument-dependent lookup and prints the block's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class EveryDigester : public ::testing::TestWithParam<BlockCase> {};

INSTANTIATE_TEST_SUITE_P(Blocks, EveryDigester, ::testing::ValuesIn(blocks()),
                         [](const ::testing::TestParamInfo<BlockCase>& param_info) {
                           // The name becomes the suffix of the test's name, so it must be unique
                           // and hold only letters, digits and underscores.
                           return param_info.param.name;
                         });

TEST_P(EveryDigester, DeclaresItsSizesPortsAndSampleTime) {
  const BlockCase& c = GetParam();
  const auto b = Rig(c).instance();
  const SimSizes& s = b->sizes();
  EXPECT_EQ(b->table().level, c.level);
  EXPECT_EQ(b->table().name, c.name);
  EXPECT_EQ(s.num_params, 3);
  EXPECT_EQ(s.num_cont_states, static_cast<int_T>(st::kCount));
  EXPECT_EQ(s.num_disc_states, 0);
  EXPECT_EQ(s.num_input_ports, 1);
  EXPECT_EQ(s.num_output_ports, 1);
  EXPECT_EQ(s.input_width, static_cast<int_T>(c.input_width));
  EXPECT_EQ(s.output_width, static_cast<int_T>(c.output_width));
  // The effluent at time t depends on the input at time t, for instance through Q_D and the
  // pass-through elements, so a host has to settle the input before it calls for outputs.
  EXPECT_TRUE(b->direct_feedthrough());
  EXPECT_EQ(s.num_sample_times, 1);
  EXPECT_EQ(b->sample_period(), CONTINUOUS_SAMPLE_TIME);
  EXPECT_EQ(b->sample_offset(), 0.0);
  // With no work vectors, modes or discrete states, the continuous states are the only simulation
  // memory the block asks of the host.
  EXPECT_EQ(s.num_rwork, 0);
  EXPECT_EQ(s.num_iwork, 0);
  EXPECT_EQ(s.num_pwork, 0);
  EXPECT_EQ(s.num_modes, 0);
  EXPECT_EQ(s.num_nonsampled_zcs, 0);
  EXPECT_EQ(s.options, c.options);
  EXPECT_TRUE(b->has_derivatives());
}

TEST_P(EveryDigester, InitialConditionsAreTheFirst42Elements) {
  Rig rig(GetParam());
  rig.initial_state.clear();
  // Three elements too many, each holding its index plus 0.5: x[0] must be 0.5 and x[41] must be
  // 41.5. An offset of one would show at once, and the surplus 42.5 to 44.5 must be dropped.
  for (std::size_t i = 0; i < st::kCount + 3; ++i) rig.initial_state.push_back(0.5 + double(i));
  const auto b = rig.instance();
  b->initialize_conditions();
  const auto x = b->cont_states();
  for (std::size_t i = 0; i < st::kCount; ++i) EXPECT_EQ(x[i], 0.5 + double(i));
}

TEST_P(EveryDigester, WrongParameterCountIsRefusedWithAClearMessage) {
  const BlockCase& c = GetParam();
  const Rig rig(c);
  // The volume vector is left out. The constructor must throw, and the message must carry the
  // block's name, the expected count and the count given.
  std::vector<mxArray> two{mxArray(rig.initial_state), mxArray(rig.parameters)};
  try {
    host::BlockInstance b(load(c.name), std::move(two));
    FAIL() << "accepted two block parameters";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("block " + c.name));
    EXPECT_THAT(e.what(), HasSubstr("expects 3 block parameters"));
    EXPECT_THAT(e.what(), HasSubstr("got 2"));
  }
}

// Behind the instance's own check: a level-2 sizes callback handed the wrong
// count declares nothing but the expected count. Level 1 has no such check.
TEST_P(EveryDigester, SizesCallbackWithWrongCountStopsEarlyOnLevel2) {
  const BlockCase& c = GetParam();
  const auto plugin = load(c.name);
  const Rig rig(c);
  const mxArray p0(rig.initial_state);
  const mxArray p1(rig.parameters);
  const mxArray* params[] = {&p0, &p1};
  // The sizes start at zero, so a zero after the callback means that the block declared nothing
  // there.
  SimStruct S{};
  S.params = params;
  S.params_count = 2;
  block_interface::invoke_initialize_sizes(plugin->table(), &S);
  EXPECT_EQ(S.sizes.num_params, 3);
  if (c.level == 2) {
    EXPECT_EQ(S.sizes.num_cont_states, 0);
    EXPECT_EQ(S.sizes.num_input_ports, 0);
    EXPECT_EQ(S.sizes.num_output_ports, 0);
    EXPECT_EQ(S.sizes.num_sample_times, 0);
    EXPECT_EQ(S.sizes.options, 0U);
  } else {
    // A level-1 block goes on to declare its full state count although only two parameters were
    // handed over.
    EXPECT_EQ(S.sizes.num_cont_states, static_cast<int_T>(st::kCount));
  }
}

// One case of the length check: the block parameter number, the words the message must use for it,
// and the smallest length accepted.
struct ShortParam {
  std::size_t index;
  const char* what;
  std::size_t needed;
};

TEST_P(EveryDigester, ShortBlockParametersAreRefusedNamingBlockParameterAndProblem) {
  const BlockCase& c = GetParam();
  for (const ShortParam s :
       {ShortParam{digesters::kInitialState, "initial state", st::kCount},
        ShortParam{digesters::kParameterVector, "parameter vector", par::kCount},
        ShortParam{digesters::kVolumeVector, "volume vector", model::volume::kCount}}) {
    Rig rig(c);
    // The index serves both as the block parameter number and as the position in this array, so
    // the order here must match kInitialState, kParameterVector and kVolumeVector.
    std::vector<double>* vectors[] = {&rig.initial_state, &rig.parameters, &rig.volumes};
    // One element short is the tightest failing length: an initial state of 41 must be reported as
    // "has 41 elements, needs at least 42".
    vectors[s.index]->resize(s.needed - 1);
    try {
      static_cast<void>(rig.instance());
      // ADD_FAILURE records the failure and carries on, so the remaining parameters are still
      // tried; FAIL would leave the test at the first one.
      ADD_FAILURE() << s.what << " of " << s.needed - 1 << " elements accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("block " + c.name));
      EXPECT_THAT(e.what(),
                  HasSubstr("block parameter " + std::to_string(s.index) + " (" + s.what + ")"));
      EXPECT_THAT(e.what(), HasSubstr("has " + std::to_string(s.needed - 1) +
                                      " elements, needs at least " + std::to_string(s.needed)));
    }
  }
}

TEST_P(EveryDigester, EffluentOnTheDefaultFigures) {
  const BlockCase& c = GetParam();
  const Rig rig(c);
  const std::vector<double> y = rig.run().y;
  const std::vector<double>& x = rig.initial_state;
  const std::vector<double>& u = rig.u;
  const model::Parameters p = model::load_parameters(rig.parameters.data());
  ASSERT_EQ(y.size(), c.output_width);

  // The loop relies on the effluent and state layouts giving the same index to each signal from
  // S_su to S_an.
  for (std::size_t i = eff::S_su; i <= eff::S_an; ++i) {
    // This block reports the hydrogen found in its input, which has its own test further down.
    if (c.algebraic_h2 && i == eff::S_h2) continue;
    EXPECT_EQ(y[i], x[i]) << eff::kSignals[i].name;
  }
  EXPECT_EQ(y[eff::Q_D], u[in::Q_D]);
  EXPECT_EQ(y[eff::T_D], p.T_op - 273.15);
  // The line above pins the expression exactly; this one pins its value and allows for rounding,
  // since neither 273.15 nor an operating temperature built on it is exact in binary.
  EXPECT_DOUBLE_EQ(y[eff::T_D], 35.0);
  EXPECT_DOUBLE_EQ(y[eff::pH], -std::log10(y[eff::S_H_ion]));
  // Carbon dioxide and ammonium are not states. Each is what remains of the inorganic carbon or
  // nitrogen total once the ion or free ammonia is taken off, so both follow whichever source
  // supplied S_hco3 and S_nh3.
  EXPECT_EQ(y[eff::S_co2], x[st::S_IC] - y[eff::S_hco3]);
  EXPECT_EQ(y[eff::S_nh4], x[st::S_IN] - y[eff::S_nh3]);
  EXPECT_EQ(y[eff::S_gas_h2], x[st::S_gas_h2]);
  EXPECT_EQ(y[eff::S_gas_ch4], x[st::S_gas_ch4]);
  EXPECT_EQ(y[eff::S_gas_co2], x[st::S_gas_co2]);
  // Exact equality holds only while the block multiplies and divides in this same order.
  // Regrouping the factors there can change the last bit and fail these three checks.
  EXPECT_EQ(y[eff::p_gas_h2], x[st::S_gas_h2] * p.R * p.T_op / 16.0);
  EXPECT_EQ(y[eff::p_gas_ch4], x[st::S_gas_ch4] * p.R * p.T_op / 64.0);
  EXPECT_EQ(y[eff::p_gas_co2], x[st::S_gas_co2] * p.R * p.T_op);
  // Water vapour adds to the total pressure but is not read from an effluent element, so it is
  // worked out again here. The exponential is 1 when T_op equals T_base and grows as T_op rises
  // above it.
  const double p_gas_h2o = p.p_gas_h2o_base * std::exp(5290.0 * (1.0 / p.T_base - 1.0 / p.T_op));
  const double P_gas = y[eff::p_gas_h2] + y[eff::p_gas_ch4] + y[eff::p_gas_co2] + p_gas_h2o;
  EXPECT_EQ(y[eff::P_gas], P_gas);
  ASSERT_GT(P_gas, p.P_atm);  // the default head space vents
  // The overpressure sets the flow, and the factor P_gas / P_atm restates it at atmospheric
  // pressure. With P_gas = 1.1 * P_atm the result is k_P * 0.1 * P_atm * 1.1, or 0.11 * k_P *
  // P_atm. The formula holds only above P_atm, hence the assertion before it.
  EXPECT_DOUBLE_EQ(y[eff::q_gas_norm], p.k_P * (P_gas - p.P_atm) * P_gas / p.P_atm);
}

TEST_P(EveryDigester, PassThroughValuesReappear) {
  Rig rig(GetParam());
  // Each element gets a different negative value, so a swapped pair, a copy of the wrong element
  // or a clamp at zero would all be caught.
  for (std::size_t i = in::pass_1; i <= in::pass_5; ++i) rig.u[i] = -3.25 * double(i);
  const std::vector<double> y = rig.run().y;
  for (std::size_t i = in::pass_1; i <= in::pass_5; ++i) EXPECT_EQ(y[i], rig.u[i]);
}

TEST_P(EveryDigester, InfluentTemperatureChangesNothing) {
  Rig rig(GetParam());
  const Result before = rig.run();
  // The reactor temperature comes from the parameter T_op; the influent's own temperature must
  // reach neither the outputs nor the derivatives.
  rig.u[in::T_D] = -40.0;
  const Result after = rig.run();
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.dx, before.dx);
}

TEST_P(EveryDigester, NegativeStateIsReportedRawAndUsedAsZero) {
  Rig rig(GetParam());
  rig.initial_state[st::X_su] = 0.0;
  const Result zero = rig.run();
  rig.initial_state[st::X_su] = -0.1;
  const Result negative = rig.run();
  EXPECT_EQ(negative.y[eff::X_su], -0.1);
  // Only its own flow term sees the negative value, and pulls it back up.
  for (std::size_t i = 0; i < st::kCount; ++i) {
    if (i == st::X_su) continue;
    EXPECT_EQ(negative.dx[i], zero.dx[i]) << st::kSignals[i].name;
  }
  const double Q_D = rig.u[in::Q_D], V_liq = rig.volumes[model::volume::V_liq];
  // The flow term is (u - x) * Q_D / V_liq with the raw x. Moving x from 0 to -0.1 therefore adds
  // 0.1 * Q_D / V_liq, and any further difference would mean that a reaction rate had seen the
  // negative value.
  EXPECT_DOUBLE_EQ(negative.dx[st::X_su] - zero.dx[st::X_su], 0.1 * Q_D / V_liq);
}

// Without the shut-off, P_gas - P_atm would turn negative and the outflow formula would draw gas
// into the head space.
TEST_P(EveryDigester, BelowAtmosphericPressureTheOutletIsShut) {
  Rig rig(GetParam());
  rig.initial_state[st::S_gas_ch4] = 0.2;  // P_gas well below P_atm
  const Result shut = rig.run();
  EXPECT_EQ(shut.y[eff::q_gas_norm], 0.0);
  EXPECT_LT(shut.y[eff::P_gas], rig.parameters[par::P_atm]);
  rig.parameters[par::k_P] *= 10.0;  // with no flow, the outlet's size cannot matter
  const Result wider = rig.run();
  EXPECT_EQ(wider.y, shut.y);
  EXPECT_EQ(wider.dx, shut.dx);
}

TEST_P(EveryDigester, AtAtmosphericPressureNothingFlows) {
  Rig rig(GetParam());
  const Result open = rig.run();
  // P_gas does not depend on P_atm, so feeding the reported pressure back makes the difference
  // exactly zero, and the flow can be compared with 0.0 without a tolerance.
  rig.parameters[par::P_atm] = open.y[eff::P_gas];
  const Result level = rig.run();
  EXPECT_EQ(level.y[eff::q_gas_norm], 0.0);
  EXPECT_GT(open.y[eff::q_gas_norm], 0.0);
}

TEST_P(EveryDigester, LongerParameterVectorReadsAsItsFirst100) {
  Rig rig(GetParam());
  const Result exact = rig.run();
  // The surplus values are chosen to do damage: one read beyond the required length would upset
  // the exact comparison below.
  rig.parameters.resize(par::kCount + 20, 1e300);
  rig.volumes.push_back(-7.0);
  rig.initial_state.push_back(42.0);
  const Result longer = rig.run();
  EXPECT_EQ(longer.y, exact.y);
  EXPECT_EQ(longer.dx, exact.dx);
}

TEST_P(EveryDigester, RowAndColumnVectorsReadAlike) {
  const Rig rig(GetParam());
  const Result column = rig.run();
  // instance() passes plain vectors, so the 1-by-n arrays are built here and the steps of run()
  // are repeated by hand with the same input.
  std::vector<mxArray> params{mxArray(rig.initial_state, 1, rig.initial_state.size()),
                              mxArray(rig.parameters, 1, rig.parameters.size()),
                              mxArray(rig.volumes, 1, rig.volumes.size())};
  host::BlockInstance b(load(rig.block.name), std::move(params));
  b.initialize_conditions();
  std::copy(rig.u.begin(), rig.u.end(), b.input().begin());
  b.outputs(0.0);
  b.derivatives(0.0);
  EXPECT_EQ(std::vector<double>(b.output().begin(), b.output().end()), column.y);
  const auto dx = b.derivatives_view();
  EXPECT_EQ(std::vector<double>(dx.begin(), dx.end()), column.dx);
}

TEST_P(EveryDigester, ParameterChangeTakesEffectAtTheNextCallback) {
  const Rig rig(GetParam());
  const auto b = rig.instance();
  b->initialize_conditions();
  std::copy(rig.u.begin(), rig.u.end(), b->input().begin());
  b->outputs(0.0);
  EXPECT_DOUBLE_EQ(b->output()[eff::T_D], 35.0);
  // Parameter 1 is the parameter vector, changed in place between two callbacks. The block must
  // read T_op afresh each time; a value cached at start-up would still give 35 here instead of 55.
  b->param(1).values()[par::T_op] = 273.15 + 55.0;
  b->outputs(0.0);
  EXPECT_DOUBLE_EQ(b->output()[eff::T_D], 55.0);
}

TEST_P(EveryDigester, InstancesAreIndependent) {
  Rig hot(GetParam());
  hot.parameters[par::T_op] = 273.15 + 55.0;
  const Rig normal(GetParam());
  const Result alone = normal.run();
  const auto a = normal.instance();
  const auto b = hot.instance();
  a->initialize_conditions();
  b->initialize_conditions();
  std::copy(normal.u.begin(), normal.u.end(), a->input().begin());
  std::copy(hot.u.begin(), hot.u.end(), b->input().begin());
  a->outputs(0.0);
  b->outputs(0.0);
  // The hot instance's derivatives run between the normal one's outputs and derivatives. If
  // anything were shared and carried from one callback to the next, the hot values would end up in
  // the normal instance's results, which must equal those of its solo run.
  b->derivatives(0.0);
  a->derivatives(0.0);
  EXPECT_EQ(std::vector<double>(a->output().begin(), a->output().end()), alone.y);
  const auto dx = a->derivatives_view();
  EXPECT_EQ(std::vector<double>(dx.begin(), dx.end()), alone.dx);
}

TEST_P(EveryDigester, SpareStatesKeepTheirValues) {
  Rig rig(GetParam());
  // The values are nonzero because a wash-out term such as -x * Q_D / V_liq would vanish at zero
  // and go unnoticed.
  for (std::size_t i = st::spare_1; i <= st::spare_7; ++i) rig.initial_state[i] = 1.0 + double(i);
  const Result r = rig.run();
  for (std::size_t i = st::spare_1; i <= st::spare_7; ++i) EXPECT_EQ(r.dx[i], 0.0);
}

// ---- The fully kinetic digester -------------------------------------------

const BlockCase& by_name(const std::string& name) {
  for (const BlockCase& c : blocks()) {
    if (c.name == name) return c;
  }
  // A mistyped name stops with an exception, since there is no case a reference could be returned
  // to.
  throw std::logic_error("no block case " + name);
}
const BlockCase& ode() { return by_name("digester_ode"); }
const BlockCase& dae_ph() { return by_name("digester_dae_ph"); }
const BlockCase& dae_ph_h2() { return by_name("digester_dae_ph_h2"); }

TEST(DigesterOde, PureWaterAtBaseTemperatureHasPh7) {
  Rig rig(ode());
  // With all states at zero the charge balance reduces to H * H = K_w. Setting T_op to T_base
  // makes the temperature correction exp(0) = 1, so K_w is 1e-14, H is 1e-7 and the pH is 7.
  std::fill(rig.initial_state.begin(), rig.initial_state.end(), 0.0);
  rig.parameters[par::T_op] = rig.parameters[par::T_base];
  rig.parameters[par::pK_w_base] = 14.0;
  const Result r = rig.run();
  EXPECT_DOUBLE_EQ(r.y[eff::S_H_ion], 1e-7);
  EXPECT_DOUBLE_EQ(r.y[eff::pH], 7.0);
}

TEST(DigesterOde, EffluentSpeciesAreItsStates) {
  const Rig rig(ode());
  const Result r = rig.run();
  const std::vector<double>& x = rig.initial_state;
  EXPECT_EQ(r.y[eff::S_hva], x[st::S_hva]);
  EXPECT_EQ(r.y[eff::S_hbu], x[st::S_hbu]);
  EXPECT_EQ(r.y[eff::S_hpro], x[st::S_hpro]);
  EXPECT_EQ(r.y[eff::S_hac], x[st::S_hac]);
  EXPECT_EQ(r.y[eff::S_hco3], x[st::S_hco3]);
  EXPECT_EQ(r.y[eff::S_nh3], x[st::S_nh3]);
  // S_H_ion solves the charge balance with hydroxide K_w / S_H_ion.
  const model::Parameters p = model::load_parameters(rig.parameters.data());
  const double K_w = std::pow(10.0, -p.pK_w_base) *
                     std::exp(55900.0 * (1.0 / p.T_base - 1.0 / p.T_op) / (100.0 * p.R));
  const double H = r.y[eff::S_H_ion];
  // The net charge of everything except the hydrogen and hydroxide ions. Electroneutrality reads H
  // + theta - K_w / H = 0, and multiplying by H gives the quadratic checked below. The tolerance
  // scales with K_w because the terms themselves are tiny.
  const double theta = x[st::S_cat] + (x[st::S_IN] - x[st::S_nh3]) - x[st::S_hco3] -
                       x[st::S_hac] / 64.0 - x[st::S_hpro] / 112.0 - x[st::S_hbu] / 160.0 -
                       x[st::S_hva] / 208.0 - x[st::S_an];
  EXPECT_NEAR(H * H + theta * H - K_w, 0.0, 1e-6 * K_w);
}

TEST(DigesterOde, NegativeBicarbonateIsZeroForTheRatesButNotForTheEffluent) {
  Rig rig(ode());
  rig.initial_state[st::S_hco3] = 0.0;
  const Result zero = rig.run();
  // The whole derivative vector must match, S_hco3 included, so unlike X_su this state has no flow
  // term that sees the sign. The effluent's S_H_ion is computed from the raw states and does move.
  rig.initial_state[st::S_hco3] = -0.01;
  const Result negative = rig.run();
  EXPECT_EQ(negative.dx, zero.dx);
  EXPECT_NE(negative.y[eff::S_H_ion], zero.y[eff::S_H_ion]);
}

TEST(DigesterOde, NegativeGasStateIsZeroForTheDerivativesButNotForTheEffluent) {
  Rig rig(ode());
  rig.initial_state[st::S_gas_co2] = 0.0;
  const Result zero = rig.run();
  rig.initial_state[st::S_gas_co2] = -0.01;
  const Result negative = rig.run();
  // The algebraic digesters differ here: their derivatives do see the sign of a gas state through
  // the pressures, as a later test shows.
  EXPECT_EQ(negative.dx, zero.dx);
  EXPECT_LT(negative.y[eff::p_gas_co2], 0.0);
}

TEST(DigesterOde, IonAtEquilibriumRestsAboveFallsBelowRises) {
  Rig rig(ode());
  const model::Parameters p = model::load_parameters(rig.parameters.data());
  const double K_a = std::pow(10.0, -p.pK_a_va_base);
  // The ion moves S_H_ion through the charge balance: settle the pair by a
  // few fixed-point rounds, then probe around it.
  std::vector<double>& x = rig.initial_state;
  for (int round = 0; round < 50; ++round) {
    const double H = rig.run().y[eff::S_H_ion];
    // This is the ion concentration at which the acid-base rate vanishes for the current H. It
    // changes the charge balance and so the next H, which is why the step is repeated. x refers to
    // the rig's own state, so each run() picks up the update.
    x[st::S_hva] = K_a * x[st::S_va] / (K_a + H);
  }
  const double rest = rig.run().dx[st::S_hva];
  // The rate is the difference of two nearly equal terms of about k_A_Bva * K_a * S_va, so the
  // tolerance is a small fraction of that size.
  EXPECT_NEAR(rest, 0.0, 1e-9 * p.k_A_Bva * K_a * x[st::S_va]);
  const double equilibrium = x[st::S_hva];
  x[st::S_hva] = equilibrium * 1.01;
  // One percent too much ion must recombine with hydrogen. The extra negative charge also raises
  // S_H_ion, which pushes the same way, so the sign is not in doubt.
  EXPECT_LT(rig.run().dx[st::S_hva], 0.0);
  x[st::S_hva] = equilibrium * 0.99;
  EXPECT_GT(rig.run().dx[st::S_hva], 0.0);
}

// ---- The algebraic digesters -------------------------------------------

class AlgebraicDigester : public ::testing::TestWithParam<BlockCase> {};

INSTANTIATE_TEST_SUITE_P(Blocks, AlgebraicDigester, ::testing::Values(dae_ph(), dae_ph_h2()),
                         [](const ::testing::TestParamInfo<BlockCase>& param_info) {
                           return param_info.param.name;
                         });

// A level-2 host may refuse the port registration; the block stops there.
TEST_P(AlgebraicDigester, RefusedPortStopsTheSizes) {
  const BlockCase& c = GetParam();
  const auto plugin = load(c.name);
  const Rig rig(c);
  const mxArray p0(rig.initial_state), p1(rig.parameters), p2(rig.volumes);
  const mxArray* params[] = {&p0, &p1, &p2};
  SimStruct S{};
  S.params = params;
  S.params_count = 3;
  // All three parameters are supplied, so the callback passes its count check and declares its
  // states. The port limit of zero then makes registration fail, and neither widths nor sample
  // times may follow.
  S.max_ports = 0;
  block_interface::invoke_initialize_sizes(plugin->table(), &S);
  EXPECT_EQ(S.sizes.num_cont_states, static_cast<int_T>(st::kCount));
  EXPECT_EQ(S.sizes.input_width, 0);
  EXPECT_EQ(S.sizes.output_width, 0);
  EXPECT_EQ(S.sizes.num_sample_times, 0);
}

TEST_P(AlgebraicDigester, EffluentSpeciesComeFromTheInput) {
  Rig rig(GetParam());
  // Scaling moves the inputs away from the states they were copied from; otherwise an effluent
  // taken from the states would pass as well.
  for (std::size_t i = alg::S_H_ion; i <= alg::S_nh3; ++i) rig.u[i] *= 1.5;
  const Result r = rig.run();
  EXPECT_EQ(r.y[eff::S_H_ion], rig.u[alg::S_H_ion]);
  EXPECT_EQ(r.y[eff::S_hva], rig.u[alg::S_hva]);
  EXPECT_EQ(r.y[eff::S_hbu], rig.u[alg::S_hbu]);
  EXPECT_EQ(r.y[eff::S_hpro], rig.u[alg::S_hpro]);
  EXPECT_EQ(r.y[eff::S_hac], rig.u[alg::S_hac]);
  EXPECT_EQ(r.y[eff::S_hco3], rig.u[alg::S_hco3]);
  EXPECT_EQ(r.y[eff::S_nh3], rig.u[alg::S_nh3]);
  EXPECT_EQ(r.y[eff::pH], -std::log10(rig.u[alg::S_H_ion]));
  EXPECT_EQ(r.y[eff::S_co2], rig.initial_state[st::S_IC] - rig.u[alg::S_hco3]);
  EXPECT_EQ(r.y[eff::S_nh4], rig.initial_state[st::S_IN] - rig.u[alg::S_nh3]);
}

TEST_P(AlgebraicDigester, HeldStatesHaveExactlyZeroDerivative) {
  Rig rig(GetParam());
  for (std::size_t i = st::S_hva; i <= st::S_nh3; ++i) rig.initial_state[i] = -1.0 * double(i);
  // Running to the end of u also covers the hydrogen slot of the wider block. Neither odd states
  // nor odd inputs may disturb a held state, whose derivative must be exactly zero for it to stay
  // put.
  for (std::size_t i = alg::S_H_ion; i < rig.u.size(); ++i) rig.u[i] *= 3.0;
  const Result r = rig.run();
  for (std::size_t i = st::S_hva; i <= st::S_nh3; ++i) EXPECT_EQ(r.dx[i], 0.0);
  for (std::size_t i = st::spare_1; i <= st::spare_7; ++i) EXPECT_EQ(r.dx[i], 0.0);
  if (GetParam().algebraic_h2) {
    EXPECT_EQ(r.dx[st::S_h2], 0.0);
  }
}

TEST_P(AlgebraicDigester, AcidBaseParametersChangeNothing) {
  Rig rig(GetParam());
  const Result before = rig.run();
  // The input is deliberately not recomputed. These constants belong to whatever supplies the pH
  // and species, and refreshing u would change the results through S_H_ion.
  for (std::size_t i = par::pK_w_base; i <= par::k_A_BIN; ++i) rig.parameters[i] *= 1.7;
  const Result after = rig.run();
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.dx, before.dx);
}

TEST_P(AlgebraicDigester, CopiedSpeciesEnterNoDerivative) {
  Rig rig(GetParam());
  const Result before = rig.run();
  // The range stops at S_hac, so S_H_ion, S_hco3 and S_nh3 are not part of the claim. The last
  // check proves that the changed input did reach the block.
  for (std::size_t i = alg::S_hva; i <= alg::S_hac; ++i) rig.u[i] *= 2.0;
  const Result after = rig.run();
  EXPECT_EQ(after.dx, before.dx);
  EXPECT_NE(after.y[eff::S_hac], before.y[eff::S_hac]);
}

TEST_P(AlgebraicDigester, NegativeGasStateEntersThePressuresWithItsSign) {
  Rig rig(GetParam());
  rig.initial_state[st::S_gas_co2] = 0.0;
  const Result zero = rig.run();
  rig.initial_state[st::S_gas_co2] = -0.01;
  const Result negative = rig.run();
  // Its own outflow term counts it as 0, but the lower CO2 pressure pulls
  // more carbon dioxide out of the liquid.
  EXPECT_GT(negative.dx[st::S_gas_co2], zero.dx[st::S_gas_co2]);
  EXPECT_LT(negative.y[eff::P_gas], zero.y[eff::P_gas]);
}

// The formulations agree where they describe the same liquor: the algebraic
// digester, handed the very pH and species the kinetic digester computes,
// gives the kinetic digester's derivatives (the flow terms are written in
// another order, so to rounding).
TEST(Formulations, AlgebraicPhAgreesWithTheKineticDigester) {
  const Rig rig(ode());
  const Result kinetic = rig.run();
  const Result algebraic = Rig(dae_ph()).run();
  const double Q_D = rig.u[in::Q_D], V_liq = rig.volumes[model::volume::V_liq];
  for (std::size_t i = st::S_su; i <= st::S_an; ++i) {
    // Flow and reaction may nearly cancel: compare on the flow term's scale.
    const double flow = std::abs((rig.u[i] - rig.initial_state[i]) * Q_D / V_liq);
    EXPECT_NEAR(algebraic.dx[i], kinetic.dx[i], 1e-12 * (std::abs(kinetic.dx[i]) + flow))
        << st::kSignals[i].name;
  }
  for (std::size_t i = st::S_gas_h2; i <= st::S_gas_co2; ++i) {
    // The gas states have no influent flow term, the one part written in a different order, so
    // they must agree to the last bit.
    EXPECT_EQ(algebraic.dx[i], kinetic.dx[i]) << st::kSignals[i].name;
  }
  for (std::size_t i = eff::S_su; i < model::kEffluentWidth; ++i) {
    EXPECT_EQ(algebraic.y[i], kinetic.y[i]) << eff::kSignals[i].name;
  }
}

TEST(Formulations, AlgebraicHydrogenAgreesWithAlgebraicPhOnItsOwnState) {
  const Result ph = Rig(dae_ph()).run();
  const Result ph_h2 = Rig(dae_ph_h2()).run();  // u[40] = state 7
  for (std::size_t i = 0; i < st::kCount; ++i) {
    // One block integrates dissolved hydrogen and the other holds it, so this derivative is the
    // one that may differ.
    if (i == st::S_h2) continue;
    EXPECT_EQ(ph_h2.dx[i], ph.dx[i]) << st::kSignals[i].name;
  }
  for (std::size_t i = eff::S_su; i < model::kEffluentWidth; ++i) {
    EXPECT_EQ(ph_h2.y[i], ph.y[i]) << eff::kSignals[i].name;
  }
}

// ---- The algebraic-hydrogen digester ------------------------------------

TEST(DigesterDaePhH2, HydrogenComesFromTheSolverAndTheInfluentIsAppended) {
  Rig rig(dae_ph_h2());
  // Solver, influent and state each get a different hydrogen value, so every output shows which
  // source it was read from.
  rig.u[alg::S_h2] = 3.5e-7;
  rig.u[in::S_h2] = 1.25e-8;
  rig.initial_state[st::S_h2] = 99.0;  // held and never read
  const Result r = rig.run();
  EXPECT_EQ(r.y[eff::S_h2], 3.5e-7);
  EXPECT_EQ(r.y[eff::S_h2_in], 1.25e-8);
  EXPECT_EQ(r.dx[st::S_h2], 0.0);
}

TEST(DigesterDaePhH2, InfluentHydrogenChangesOnlyTheLastElement) {
  Rig rig(dae_ph_h2());
  const Result before = rig.run();
  rig.u[in::S_h2] *= 5.0;
  const Result after = rig.run();
  EXPECT_EQ(after.dx, before.dx);
  for (std::size_t i = eff::S_su; i < eff::S_h2_in; ++i) EXPECT_EQ(after.y[i], before.y[i]);
  EXPECT_NE(after.y[eff::S_h2_in], before.y[eff::S_h2_in]);
}

TEST(DigesterDaePhH2, HydrogenYieldsOfSugarAndAminoAcidUptakeChangeNothing) {
  Rig rig(dae_ph_h2());
  const Result before = rig.run();
  // These yields belong to the dissolved hydrogen balance, which this block does not integrate
  // because its S_h2 derivative is held at zero.
  rig.parameters[par::f_h2_su] = 0.5;
  rig.parameters[par::f_h2_aa] = 0.5;
  const Result after = rig.run();
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.dx, before.dx);
}

TEST(DigesterDaePhH2, NoHydrogenMeansNoUptakeAndOnlyBackTransfer) {
  Rig rig(dae_ph_h2());
  rig.u[alg::S_h2] = 0.0;
  rig.parameters[par::k_P] = 0.0;  // isolate the transfer term of the gas balance
  const Result r = rig.run();
  const model::Parameters p = model::load_parameters(rig.parameters.data());
  const double K_H_h2 =
      p.K_H_h2_base * std::exp(-4180.0 * (1.0 / p.T_base - 1.0 / p.T_op) / (100.0 * p.R));
  // The transfer rate is kLa * (S_h2 - 16 * K_H_h2 * p_gas_h2). With S_h2 at zero only the second
  // part is left, and its negative sign means that hydrogen passes from the gas back into the
  // liquid.
  const double procT8 = -p.kLa * K_H_h2 * 16.0 * r.y[eff::p_gas_h2];
  const double V_liq = rig.volumes[model::volume::V_liq], V_gas = rig.volumes[model::volume::V_gas];
  // The transfer rate is per volume of liquid, so V_liq / V_gas converts it to a change per volume
  // of gas.
  EXPECT_DOUBLE_EQ(r.dx[st::S_gas_h2], procT8 * V_liq / V_gas);
  // proc12 is 0, so the hydrogen degraders only decay.
  const double decay = -p.k_dec_Xh2 * rig.initial_state[st::X_h2];
  const double flow = (rig.u[in::X_h2] - rig.initial_state[st::X_h2]) * rig.u[in::Q_D] / V_liq;
  EXPECT_DOUBLE_EQ(r.dx[st::X_h2], flow + decay);
}

}  // namespace
}  // namespace adm1
