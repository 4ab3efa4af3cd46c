// hydrogen_solver: the dissolved hydrogen concentration of the pH-and-hydrogen
// digester as the root of its steady S_h2 balance, solved from the digester's
// effluent in every update. Its discrete state is its output; the diagram
// feeds it back to the digester.
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>

#include "host/block_table.hpp"
#include "host/entry.hpp"
#include "host/simstruc.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/rates.hpp"
#include "solvers/block_parameters.hpp"
#include "solvers/hydrogen_balance.hpp"
#include "solvers/newton.hpp"

namespace {

namespace h2 = adm1::model::hydrogen;
namespace eff = adm1::model::effluent;
namespace bp = adm1::solvers::block_param;
using adm1::solvers::kPort;
using adm1::solvers::kSampleTime;

constexpr int_T kParamCount = 3;  // initial state, parameter vector, volume vector

constexpr adm1::host::ParamRequirement kParams[] = {
    {"initial state", h2::kCount},
    {"parameter vector", adm1::model::param::kCount},
    {"volume vector", adm1::model::volume::V_liq + 1},  // only V_liq is read
};
static_assert(std::size(kParams) == kParamCount);

std::span<double> states(const SimStruct* S) { return {ssGetRealDiscStates(S), h2::kCount}; }

// The effluent elements the balance reads, as they come. The hydrogen
// kinetics read none of the other concentrations; they are NaN so that a
// stray use would show in the result.
adm1::solvers::hydrogen_solver::Inputs read_inputs(const adm1::model::Parameters& p,
                                                   InputRealPtrsType u, double V_liq) {
  constexpr double kUnused = std::numeric_limits<double>::quiet_NaN();
  return {.c = {.S_su = *u[eff::S_su],
                .S_aa = *u[eff::S_aa],
                .S_fa = *u[eff::S_fa],
                .S_va = *u[eff::S_va],
                .S_bu = *u[eff::S_bu],
                .S_pro = *u[eff::S_pro],
                .S_ac = kUnused,
                .S_h2 = kUnused,  // the iterate, set in every evaluation
                .S_ch4 = kUnused,
                .S_IC = kUnused,
                .S_IN = *u[eff::S_IN],
                .X_xc = kUnused,
                .X_ch = kUnused,
                .X_pr = kUnused,
                .X_li = kUnused,
                .X_su = *u[eff::X_su],
                .X_aa = *u[eff::X_aa],
                .X_fa = *u[eff::X_fa],
                .X_c4 = *u[eff::X_c4],
                .X_pro = *u[eff::X_pro],
                .X_ac = kUnused,
                .X_h2 = *u[eff::X_h2],
                .S_H_ion = *u[eff::S_H_ion],
                .S_hco3 = kUnused,
                .S_nh3 = kUnused,
                .p_gas_h2 = adm1::model::partial_pressure_h2(p, *u[eff::S_gas_h2]),
                .p_gas_ch4 = kUnused,
                .p_gas_co2 = kUnused},
          .Q_D = *u[eff::Q_D],
          .S_h2_in = *u[eff::S_h2_in],
          .V_liq = V_liq};
}

}  // namespace

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, kParamCount);
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, static_cast<int_T>(h2::kCount));

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, kPort, static_cast<int_T>(adm1::model::kEffluentWidthH2));
  // The output is the state of the last update, so it never depends on the
  // input of the same step: no algebraic loop with the digester.
  ssSetInputPortDirectFeedThrough(S, kPort, 0);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, kPort, static_cast<int_T>(h2::kCount));

  ssSetNumSampleTimes(S, 1);
  ssSetOptions(S, kCommonBlockOptions);
}

// Updates at the rate of the digester that drives it.
static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, kSampleTime, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, kSampleTime, 0.0);
}

static void mdlInitializeConditions(SimStruct* S) {
  const double* x0 = mxGetPr(ssGetSFcnParam(S, bp::initial_state));
  states(S)[h2::S_h2] = x0[h2::S_h2];
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  ssGetOutputPortRealSignal(S, kPort)[h2::S_h2] = states(S)[h2::S_h2];
}

// Parameters, volume and effluent cannot change within one update, so they
// are read once and the residual and slope close over them.
static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  namespace solver = adm1::solvers::hydrogen_solver;
  const adm1::model::Parameters p =
      adm1::model::load_parameters(mxGetPr(ssGetSFcnParam(S, bp::parameter_vector)));
  const double V_liq = mxGetPr(ssGetSFcnParam(S, bp::volume_vector))[adm1::model::volume::V_liq];
  const solver::Inputs in = read_inputs(p, ssGetInputPortRealSignalPtrs(S, kPort), V_liq);
  adm1::solvers::newton_raphson(
      states(S), [&](std::span<double> x) { return solver::Equ(p, in, x); },
      [&](std::span<const double> x) { return solver::gradEqu(p, in, x); });
}

static void mdlTerminate(SimStruct* /*S*/) {}

static constexpr adm1::host::BlockTable kBlock = adm1::host::level2_block(
    "hydrogen_solver",
    {.initialize_sizes = mdlInitializeSizes,
     .initialize_sample_times = mdlInitializeSampleTimes,
     .initialize_conditions = mdlInitializeConditions,
     .outputs = mdlOutputs,
     .update = mdlUpdate,
     .derivatives = nullptr,
     .terminate = mdlTerminate},
    kParams);

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::host::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
