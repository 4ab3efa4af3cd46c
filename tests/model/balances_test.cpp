// Mass balances, gas phase and acid-base chemistry of the three formulations,
// evaluated through the model's derivative routine as each block calls it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "digesters/digester_dae_ph/digester_dae_ph.hpp"
#include "digesters/digester_dae_ph_h2/digester_dae_ph_h2.hpp"
#include "digesters/digester_ode/digester_ode.hpp"
#include "model/acid_base.hpp"
#include "model/derivatives.hpp"
#include "model/gas_phase.hpp"
#include "model/stoichiometry.hpp"
#include "tests/model/fixture.hpp"

namespace adm1::model {
namespace {

using digesters::kDigesterDaePh;
using digesters::kDigesterDaePhH2;
using digesters::kDigesterOde;
using testing::default_data;
using testing::default_parameters;

using StateVector = std::array<double, state::kCount>;
using Rhs = void (*)(const Parameters&, const Volumes&, const double*, const double* const&,
                     double*);

// Checks the derivative routine of three digester formulations against laws that need no stored
// reference output: conserved carbon, nitrogen and COD, flow-only limits, the handling of negative
// states, and acid-base equilibrium. A Case pairs one formulation's routine with two flags, and
// the tests branch on those flags where the formulations differ. A typical test builds an
// Evaluation, changes its states, inputs or parameters, and reads the derivatives that run
// returns. Later tests call the gas-phase, carbon-coefficient and acid-base functions directly.
struct Case {
  std::string name;
  Rhs rhs;
  bool kinetic_ph;
  bool algebraic_h2;
};

// Gives each instantiation of the derivatives template the one plain signature Rhs, so that its
// address can be stored in a Case.
template <FormulationTerms F>
void rhs_of(const Parameters& p, const Volumes& v, const double* x, const double* const& u,
            double* dx) {
  derivatives<F>(p, v, x, u, dx);
}

// The list is a function-local static, so it is built on first use, also when the suite is
// instantiated during static initialisation, and references into it stay valid for the whole run.
const std::vector<Case>& formulations() {
  static const std::vector<Case> cases{
      {"digester_ode", &rhs_of<kDigesterOde>, true, false},
      {"digester_dae_ph", &rhs_of<kDigesterDaePh>, false, false},
      {"digester_dae_ph_h2", &rhs_of<kDigesterDaePhH2>, false, true},
  };
  return cases;
}

const Case& by_name(const std::string& name) {
  for (const Case& c : formulations()) {
    if (c.name == name) return c;
  }
  // A misspelt name throws rather than falling back to another formulation, which would test the
  // wrong equations.
  throw std::logic_error("no formulation " + name);
}
const Case& kinetic() { return by_name("digester_ode"); }
const Case& algebraic_ph() { return by_name("digester_dae_ph"); }

// One evaluation: the default start state, the default influent, and behind it
// the pH and species the start state gives, as a converged solver would.
struct Evaluation {
  Parameters p = default_parameters();
  Volumes v = load_volumes(default_data().volumes.data());
  StateVector x{};
  // Influent first, then the algebraic values. The same buffer goes to all three formulations,
  // whether or not they read its tail.
  std::array<double, kPhH2InputWidth> u{};

  Evaluation() {
    const auto& d = default_data();
    for (std::size_t i = 0; i < state::kCount; ++i) x[i] = d.start_state[i];
    for (std::size_t i = 0; i < influent::kCount; ++i) u[i] = d.influent[i];
    set_algebraic_from_states();
  }

  // Copies the pH and species out of x, so it must run again after a change to x that the
  // algebraic inputs should follow. A test that skips it keeps the values of the start state.
  void set_algebraic_from_states() {
    u[algebraic::S_H_ion] =
        hydrogen_ion_from_states(x.data(), water_constant(p, temperature_factor(p)));
    u[algebraic::S_hva] = x[state::S_hva];
    u[algebraic::S_hbu] = x[state::S_hbu];
    u[algebraic::S_hpro] = x[state::S_hpro];
    u[algebraic::S_hac] = x[state::S_hac];
    u[algebraic::S_hco3] = x[state::S_hco3];
    u[algebraic::S_nh3] = x[state::S_nh3];
    u[algebraic::S_h2] = x[state::S_h2];
  }

  StateVector run(const Case& c) const {
    StateVector dx{};
    dx.fill(std::numeric_limits<double>::quiet_NaN());  // every element must be written
    const double* input = u.data();
    c.rhs(p, v, x.data(), input, dx.data());
    return dx;
  }

  // A closed digester: nothing flows in or out, so every element is conserved.
  void close() {
    // The outflow is proportional to k_P, so zero shuts the outlet at any pressure. Transfer
    // between liquid and gas goes on, which is why the balances must sum both phases.
    u[influent::Q_D] = 0.0;
    p.k_P = 0.0;
  }
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EveryFormulation : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Digesters, EveryFormulation, ::testing::ValuesIn(formulations()),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           // The name becomes the test's suffix, so it must be unique in the list
                           // and hold only characters allowed in a test name.
                           return param_info.param.name;
                         });

// Content of one conserved quantity per unit of each state (liquid) and of
// each head-space state, weighted by the phase volumes.
double total_rate(const Evaluation& e, const StateVector& dx, const StateVector& per_state) {
  double total = 0.0;
  for (std::size_t i = 0; i < state::kCount; ++i) {
    // Derivatives are per volume of their own phase, so only amounts can be added. A transfer rate
    // r takes r * V_liq from the liquid and changes the gas state by r * V_liq / V_gas, which
    // times V_gas is the same amount. The test relies on the head-space states coming after the
    // liquid ones.
    const double volume = i >= state::S_gas_h2 ? e.v.V_gas : e.v.V_liq;
    total += per_state[i] * dx[i] * volume;
  }
  return total;
}

// Sum of the magnitudes that cancel in total_rate. A conserved total is a small remainder of large
// terms, so its tolerance must be relative to those terms and not to the total itself. An element
// left at NaN by run spoils both sums, even with weight 0, and fails the comparison.
double rate_scale(const Evaluation& e, const StateVector& dx, const StateVector& per_state) {
  double scale = 0.0;
  for (std::size_t i = 0; i < state::kCount; ++i) {
    const double volume = i >= state::S_gas_h2 ? e.v.V_gas : e.v.V_liq;
    scale += std::abs(per_state[i] * dx[i] * volume);
  }
  return scale;
}

// S_h2 and S_gas_h2 keep 0 because hydrogen holds no carbon. The ion states keep 0 too: S_hco3 is
// already part of S_IC and S_hva part of S_va, so a weight there would count the same carbon
// twice.
StateVector carbon_content(const Parameters& p) {
  StateVector c{};
  c[state::S_su] = p.C_su;
  c[state::S_aa] = p.C_aa;
  c[state::S_fa] = p.C_fa;
  c[state::S_va] = p.C_va;
  c[state::S_bu] = p.C_bu;
  c[state::S_pro] = p.C_pro;
  c[state::S_ac] = p.C_ac;
  c[state::S_ch4] = p.C_ch4;
  c[state::S_IC] = 1.0;
  c[state::S_I] = p.C_sI;
  c[state::X_xc] = p.C_xc;
  c[state::X_ch] = p.C_ch;
  c[state::X_pr] = p.C_pr;
  c[state::X_li] = p.C_li;
  // All organism groups share one carbon content. The loop needs X_su to X_h2 to be contiguous in
  // the layout.
  for (std::size_t i = state::X_su; i <= state::X_h2; ++i) c[i] = p.C_bac;
  c[state::X_I] = p.C_xI;
  c[state::S_gas_ch4] = p.C_ch4;
  c[state::S_gas_co2] = 1.0;
  return c;
}

// Proteins take the amino acids' content, and soluble and particulate inerts share N_I. S_nh3
// stays 0 because it is a part of S_IN.
StateVector nitrogen_content(const Parameters& p) {
  StateVector n{};
  n[state::S_aa] = p.N_aa;
  n[state::S_IN] = 1.0;
  n[state::S_I] = p.N_I;
  n[state::X_xc] = p.N_xc;
  n[state::X_pr] = p.N_aa;
  for (std::size_t i = state::X_su; i <= state::X_h2; ++i) n[i] = p.N_bac;
  n[state::X_I] = p.N_I;
  return n;
}

// These states are already measured as COD, so their weight is 1. The states between S_ch4 and
// S_I, and S_gas_co2, keep 0.
StateVector cod_content() {
  StateVector cod{};
  for (std::size_t i = state::S_su; i <= state::S_ch4; ++i) cod[i] = 1.0;
  for (std::size_t i = state::S_I; i <= state::X_I; ++i) cod[i] = 1.0;
  cod[state::S_gas_h2] = 1.0;
  cod[state::S_gas_ch4] = 1.0;
  return cod;
}

// Holds for the hydrogen-algebraic formulation as well: its S_h2 derivative is held at 0, but
// hydrogen has no weight in this balance.
TEST_P(EveryFormulation, ClosedDigesterConservesCarbon) {
  Evaluation e;
  e.close();
  const StateVector dx = e.run(GetParam());
  const StateVector carbon = carbon_content(e.p);
  EXPECT_NEAR(total_rate(e, dx, carbon), 0.0, 1e-12 * rate_scale(e, dx, carbon));
}

TEST_P(EveryFormulation, ClosedDigesterConservesNitrogen) {
  Evaluation e;
  e.close();
  const StateVector dx = e.run(GetParam());
  const StateVector nitrogen = nitrogen_content(e.p);
  EXPECT_NEAR(total_rate(e, dx, nitrogen), 0.0, 1e-12 * rate_scale(e, dx, nitrogen));
}

// With hydrogen algebraic, the hydrogen solver closes the S_h2 balance, so
// only the two formulations that integrate S_h2 conserve COD by themselves.
TEST(IntegratedHydrogen, ClosedDigesterConservesCod) {
  for (const Case& c : formulations()) {
    if (c.algebraic_h2) continue;
    Evaluation e;
    e.close();
    const StateVector dx = e.run(c);
    const StateVector cod = cod_content();
    EXPECT_NEAR(total_rate(e, dx, cod), 0.0, 1e-12 * rate_scale(e, dx, cod)) << c.name;
  }
}

// Since run fills the result with NaN first, this fails both for an element that was never
// assigned and for one computed as NaN or infinity.
TEST_P(EveryFormulation, EveryDerivativeIsWritten) {
  const StateVector dx = Evaluation{}.run(GetParam());
  for (std::size_t i = 0; i < state::kCount; ++i) {
    EXPECT_TRUE(std::isfinite(dx[i])) << state::kSignals[i].name;
  }
}

TEST_P(EveryFormulation, NegativeStateCountsAsZeroExceptInItsOwnFlowTerm) {
  Evaluation e;
  e.x[state::X_su] = -0.1;
  const StateVector dx = e.run(GetParam());
  const double u = e.u[influent::X_su];
  const double Q_D = e.u[influent::Q_D];
  // No growth, no decay of the absent organisms: only the influent pulls back.
  const double expected =
      GetParam().kinetic_ph ? (1.0 / e.v.V_liq) * (Q_D * (u + 0.1)) : (u + 0.1) * Q_D / e.v.V_liq;
  EXPECT_EQ(dx[state::X_su], expected);
  EXPECT_GT(dx[state::X_su], 0.0);
}

TEST_P(EveryFormulation, WithoutReactionsOnlyFlowAndOutletRemain) {
  Evaluation e;
  // With every substrate and organism at 0 no reaction can run, and kLa = 0 stops the transfer.
  // Ion states, cations, anions and gases keep their start values.
  for (std::size_t i = state::S_su; i <= state::X_I; ++i) e.x[i] = 0.0;
  e.p.kLa = 0.0;
  // Zeroing S_IN and S_h2 changes the net charge and the dissolved hydrogen, so the inputs have to
  // be derived again.
  e.set_algebraic_from_states();
  const StateVector dx = e.run(GetParam());
  const double Q_D = e.u[influent::Q_D];
  for (std::size_t i = state::S_su; i <= state::S_an; ++i) {
    // This formulation holds S_h2, so its derivative is 0 and not the flow term.
    if (GetParam().algebraic_h2 && i == state::S_h2) continue;
    EXPECT_DOUBLE_EQ(dx[i], (e.u[i] - e.x[i]) * Q_D / e.v.V_liq) << state::kSignals[i].name;
  }
  const PartialPressures pp = partial_pressures(e.p, e.x.data());
  const double q_gas = gas_outflow(e.p, head_space_pressure(pp, water_vapour_pressure(e.p)));
  // With a closed outlet the expected values below would all be 0 and would show nothing about the
  // outflow term.
  ASSERT_GT(q_gas, 0.0);
  for (std::size_t i = state::S_gas_h2; i <= state::S_gas_co2; ++i) {
    EXPECT_DOUBLE_EQ(dx[i], -e.x[i] * q_gas / e.v.V_gas) << state::kSignals[i].name;
  }
}

// A negative head-space content leaves nothing through the outlet, whatever
// the outlet's size (the outflow itself stays positive from the others).
TEST_P(EveryFormulation, NegativeGasStateHasNoOutflowOfItsOwn) {
  for (const std::size_t gas : {state::S_gas_h2, state::S_gas_ch4, state::S_gas_co2}) {
    Evaluation e;
    // Another gas keeps the head space above atmospheric pressure.
    const std::size_t other = gas == state::S_gas_ch4 ? state::S_gas_co2 : state::S_gas_ch4;
    // Methane is divided by 64 to get moles and carbon dioxide is not: 3.0 / 64 is about 0.047,
    // close to the 0.05 used for carbon dioxide.
    e.x[other] = other == state::S_gas_ch4 ? 3.0 : 0.05;  // about 1.2 bar alone
    e.x[gas] = -0.001;
    const StateVector narrow = e.run(GetParam());
    // Tripling k_P changes only what leaves through the outlet. Equal derivatives for the negative
    // gas therefore mean that its own outflow term is 0.
    e.p.k_P *= 3.0;
    const StateVector wide = e.run(GetParam());
    EXPECT_EQ(wide[gas], narrow[gas]) << state::kSignals[gas].name;
    // Guards the check above, which would also pass if no gas flowed at all.
    EXPECT_NE(wide[other], narrow[other]) << "the outlet is open";
  }
}

// Cations and anions take part in no reaction, so without flow their derivatives are exactly 0,
// not merely small.
TEST_P(EveryFormulation, WithoutFlowCationsAndAnionsStay) {
  Evaluation e;
  e.u[influent::Q_D] = 0.0;
  const StateVector dx = e.run(GetParam());
  EXPECT_EQ(dx[state::S_cat], 0.0);
  EXPECT_EQ(dx[state::S_an], 0.0);
}

TEST_P(EveryFormulation, BelowAtmosphericPressureGasLeavesOnlyByTransfer) {
  Evaluation e;
  e.x[state::S_gas_ch4] = 0.1;  // P_gas well below P_atm
  // Transfer is switched off as well, so with the outlet shut neither route is left and exact
  // zeros are expected.
  e.p.kLa = 0.0;
  const StateVector dx = e.run(GetParam());
  for (std::size_t i = state::S_gas_h2; i <= state::S_gas_co2; ++i) {
    EXPECT_EQ(dx[i], 0.0) << state::kSignals[i].name;
  }
}

TEST_P(EveryFormulation, SpareStatesNeverMove) {
  Evaluation e;
  e.x[state::spare_1] = 1e3;
  e.x[state::spare_4] = -5.0;
  e.x[state::spare_7] = std::numeric_limits<double>::quiet_NaN();  // read by nothing
  const StateVector dx = e.run(GetParam());
  for (std::size_t i = state::spare_1; i <= state::spare_7; ++i) EXPECT_EQ(dx[i], 0.0);
  // Shows that the NaN in spare_7 has not leaked into a state that is in use.
  EXPECT_TRUE(std::isfinite(dx[state::S_IC]));
}

// A clamp must let NaN through. Written as std::max(0.0, x) it would return 0 for NaN, since the
// comparison is false, and a failed solve would look like an absent organism.
TEST_P(EveryFormulation, NaNStateIsPassedOnNotClampedAway) {
  Evaluation e;
  e.x[state::X_ac] = std::numeric_limits<double>::quiet_NaN();
  const StateVector dx = e.run(GetParam());
  EXPECT_TRUE(std::isnan(dx[state::X_ac]));
  EXPECT_TRUE(std::isnan(dx[state::S_ch4]));  // acetate uptake feeds methane
}

// Values supplied from outside are not integrated, so their derivatives must be exactly 0.
TEST(AlgebraicFormulations, HeldStatesHaveZeroDerivative) {
  for (const Case& c : formulations()) {
    if (c.kinetic_ph) continue;
    const StateVector dx = Evaluation{}.run(c);
    for (std::size_t i = state::S_hva; i <= state::S_nh3; ++i) EXPECT_EQ(dx[i], 0.0) << c.name;
    if (c.algebraic_h2) {
      EXPECT_EQ(dx[state::S_h2], 0.0);
    }
  }
}

// A negative head-space state: the kinetic digester reads it as 0 everywhere,
// the algebraic ones keep its sign in the partial pressures.
TEST(HeadSpace, NegativeGasStateInTheKineticDigesterActsAsZero) {
  Evaluation negative;
  negative.x[state::S_gas_co2] = -0.01;
  Evaluation zero;
  zero.x[state::S_gas_co2] = 0.0;
  // Compares all elements exactly, so one use of the unclamped value anywhere in the routine would
  // show.
  EXPECT_EQ(negative.run(kinetic()), zero.run(kinetic()));
}

TEST(HeadSpace, NegativeGasStateInTheAlgebraicDigestersEntersThePressure) {
  Evaluation e;
  e.x[state::S_gas_co2] = -0.01;
  const Case& dae = algebraic_ph();
  const StateVector dx = e.run(dae);
  const PartialPressures pp = partial_pressures(e.p, e.x.data());
  ASSERT_LT(pp.p_gas_co2, 0.0);
  const double K_H_co2 = gas_constants(e.p, temperature_factor(e.p)).K_H_co2;
  // This formulation takes bicarbonate from the algebraic inputs and not from the state, so the
  // expected value does the same.
  const double S_co2 = e.x[state::S_IC] - e.u[algebraic::S_hco3];
  // The negative partial pressure raises the transfer above kLa * S_co2.
  const double procT10 = e.p.kLa * (S_co2 - K_H_co2 * pp.p_gas_co2);
  // Its own outflow term counts it as 0: transfer alone.
  EXPECT_DOUBLE_EQ(dx[state::S_gas_co2], procT10 * e.v.V_liq / e.v.V_gas);
}

TEST(GasOutlet, VentsOnlyAboveAtmosphericPressure) {
  const Parameters p = default_parameters();
  EXPECT_EQ(gas_outflow(p, p.P_atm), 0.0);
  EXPECT_EQ(gas_outflow(p, p.P_atm - 0.2), 0.0);  // no back-flow into the head space
  // The difference is written out because P_atm + 0.01 - P_atm need not round to exactly 0.01, and
  // the comparison is exact.
  EXPECT_EQ(gas_outflow(p, p.P_atm + 0.01), p.k_P * (p.P_atm + 0.01 - p.P_atm));
  EXPECT_EQ(normalised_gas_flow(p, 0.0, p.P_atm - 0.2), 0.0);
  const double P_gas = 1.05;
  const double q_gas = gas_outflow(p, P_gas);
  EXPECT_DOUBLE_EQ(normalised_gas_flow(p, q_gas, P_gas), q_gas * P_gas / p.P_atm);
  // A plain cut-off of the form "above P_atm, else 0" would turn NaN into a closed outlet.
  EXPECT_TRUE(std::isnan(gas_outflow(p, std::numeric_limits<double>::quiet_NaN())));
}

// 16 and 64 are powers of two, so 1/16 and 1/64 are exact doubles, and multiplying by them gives
// the same result as dividing.
TEST(GasOutlet, PartialPressuresUseExactReciprocals) {
  const Parameters p = default_parameters();
  EXPECT_EQ(partial_pressure_h2(p, 1.0), p.R * p.T_op / 16.0);
  EXPECT_EQ(partial_pressure_ch4(p, 1.0), p.R * p.T_op / 64.0);
  EXPECT_EQ(partial_pressure_co2(p, 1.0), p.R * p.T_op);
}

// With no yield and the same 0.03 in every substance, carbon only changes its carrier, so these
// uptakes and decay leave nothing for S_IC. Hydrogen has no carbon to give, so the methane made
// from it needs the full 0.03.
TEST(CarbonCoefficients, ZeroYieldsAndOneCarbonContent) {
  Parameters p = default_parameters();
  p.Y_su = p.Y_aa = p.Y_fa = p.Y_c4 = p.Y_pro = p.Y_ac = p.Y_h2 = 0.0;
  const double C = 0.03;
  p.C_xc = p.C_sI = p.C_ch = p.C_pr = p.C_li = p.C_xI = p.C_su = p.C_aa = p.C_fa = C;
  p.C_bu = p.C_pro = p.C_ac = p.C_bac = p.C_va = p.C_ch4 = C;
  const CarbonCoefficients k = carbon_coefficients(p);
  EXPECT_EQ(k.proc2, 0.0);
  EXPECT_EQ(k.proc3, 0.0);
  EXPECT_EQ(k.proc4, 0.0);
  EXPECT_EQ(k.decay, 0.0);
  EXPECT_EQ(k.proc12, p.C_ch4);  // the consumed hydrogen carries no carbon
}

// All states at 0 give a net charge of 0, and H * H = K_w leaves H = sqrt(1e-14) = 1e-7.
TEST(ChargeBalance, PureWaterAtBaseTemperatureIsNeutral) {
  const StateVector x{};
  const double S_H_ion = hydrogen_ion_from_states(x.data(), std::pow(10.0, -14.0));
  EXPECT_DOUBLE_EQ(S_H_ion, 1e-7);
  EXPECT_DOUBLE_EQ(pH_of(S_H_ion), 7.0);
}

TEST(ChargeBalance, RootSatisfiesTheBalance) {
  const std::vector<double>& x = default_data().start_state;
  const double K_w = 2.08e-14;
  const double theta = net_charge(x.data());
  const double H = hydrogen_ion_from_states(x.data(), K_w);
  // The roots of H * H + theta * H - K_w have the product -K_w, so exactly one is positive, and
  // that one must be returned.
  EXPECT_GT(H, 0.0);
  // The closed form loses digits to cancellation when theta >> sqrt(K_w) (here
  // pH 11): about eight remain, which the residual shows against K_w.
  EXPECT_NEAR(H * H + theta * H - K_w, 0.0, 1e-6 * K_w);
}

TEST(AcidBaseRates, DriveTheIonTowardsEquilibrium) {
  // K_a is about 1.38e-5, so at H = 1e-7 about 99.3 % of the total is dissociated: equilibrium is
  // near 0.01191. The scale is about 1656, which makes the tolerance about 1.7e-12.
  const double k_A = 1e10, K_a = std::pow(10.0, -4.86), H = 1e-7, total = 0.012;
  const double equilibrium = K_a * total / (K_a + H);
  const double scale = k_A * K_a * total;
  EXPECT_NEAR(acid_base_rate(k_A, equilibrium, K_a, H, total), 0.0, 1e-15 * scale);
  // Above equilibrium the rate is positive, so the ion's derivative is negative.
  EXPECT_GT(acid_base_rate(k_A, equilibrium * 1.01, K_a, H, total), 0.0);
  EXPECT_LT(acid_base_rate(k_A, equilibrium * 0.99, K_a, H, total), 0.0);
}

TEST(AcidBaseRates, KineticDigesterIonDerivativesAreMinusTheRates) {
  Evaluation e;
  const AcidConstants K = acid_constants(e.p, temperature_factor(e.p));
  const double H = e.u[algebraic::S_H_ion];
  const double equilibrium = K.K_a_va * e.x[state::S_va] / (K.K_a_va + H);
  e.x[state::S_hva] = equilibrium * 1.1;
  // S_hva carries charge, so raising it by 10 % also moves the pH. The kinetic digester works out
  // its own pH from the states, and the old H would give another rate.
  const double H_shifted = hydrogen_ion_from_states(e.x.data(), K.K_w);
  const StateVector dx = e.run(kinetic());
  EXPECT_DOUBLE_EQ(dx[state::S_hva], -acid_base_rate(e.p.k_A_Bva, e.x[state::S_hva], K.K_a_va,
                                                     H_shifted, e.x[state::S_va]));
  EXPECT_LT(dx[state::S_hva], 0.0);
}

}  // namespace
}  // namespace adm1::model
