// hydrogen_solver: the dissolved hydrogen concentration of the pH-and-hydrogen
// digester as the root of its steady S_h2 balance, solved from the digester's
// effluent in every update. Its discrete state is its output; the diagram
// feeds it back to the digester.
#include <cstddef>
#include <iterator>
#include <span>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "solvers/block_parameters.hpp"
#include "solvers/hydrogen_balance.hpp"
#include "solvers/newton.hpp"

namespace {

namespace h2 = adm1::model::hydrogen;
namespace bp = adm1::solvers::block_param;
using adm1::solvers::kPort;

constexpr int_T kParamCount = 3;  // initial state, parameter vector, volume vector

constexpr adm1::host::ParamRequirement kParams[] = {
    {"initial state", h2::kCount},
    {"parameter vector", adm1::model::param::kCount},
    {"volume vector", adm1::model::volume::V_liq + 1},  // only V_liq is read
};
static_assert(std::size(kParams) == kParamCount);

std::span<double> states(const SimStruct* S) { return {ssGetRealDiscStates(S), h2::kCount}; }

}  // namespace

static void mdlInitializeSizes(SimStruct* S) {
  adm1::solvers::initialize_solver_sizes(S, kParamCount, adm1::model::kEffluentWidthH2, h2::kCount);
}

static void mdlInitializeSampleTimes(SimStruct* S) { adm1::solvers::set_inherited_sample_time(S); }

static void mdlInitializeConditions(SimStruct* S) {
  adm1::solvers::copy_start_values(S, h2::kCount);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  adm1::solvers::copy_states_to_output(S, h2::kCount);
}

// Parameters, volume and effluent cannot change within one update, so they
// are read once and the residual and slope close over them.
static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  namespace solver = adm1::solvers::hydrogen_solver;
  const adm1::model::Parameters p =
      adm1::model::load_parameters(mxGetPr(ssGetSFcnParam(S, bp::parameter_vector)));
  const double V_liq = mxGetPr(ssGetSFcnParam(S, bp::volume_vector))[adm1::model::volume::V_liq];
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, kPort);
  const solver::Inputs in = solver::inputs_from_effluent(
      p, [u](adm1::model::effluent::Index i) { return *u[i]; }, V_liq);
  adm1::solvers::newton_raphson(
      states(S), [&](std::span<double> x) { return solver::Equ(p, in, x); },
      [&](std::span<const double> x) { return solver::gradEqu(p, in, x); });
}

static void mdlTerminate(SimStruct* /*S*/) {}

static constexpr adm1::host::BlockTable kBlock =
    adm1::host::level2_block("hydrogen_solver",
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
