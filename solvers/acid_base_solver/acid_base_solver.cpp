// acid_base_solver: the hydrogen-ion concentration of a digester's liquor as
// the root of its charge balance, and the six acid-base species that follow
// from it, solved from the digester's effluent in every update. Its discrete
// states are its output; the diagram feeds them back to the DAE digesters.
#include <cstddef>
#include <iterator>
#include <span>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "solvers/block_parameters.hpp"
#include "solvers/charge_balance.hpp"
#include "solvers/newton.hpp"

namespace {

namespace ab = adm1::model::acid_base;
namespace bp = adm1::solvers::block_param;
using adm1::solvers::kPort;

constexpr int_T kParamCount = 2;  // initial state, parameter vector

constexpr adm1::host::ParamRequirement kParams[] = {
    {"initial state", ab::kCount},
    {"parameter vector", adm1::model::param::kCount},
};
static_assert(std::size(kParams) == kParamCount);

std::span<double> states(const SimStruct* S) { return {ssGetRealDiscStates(S), ab::kCount}; }

}  // namespace

static void mdlInitializeSizes(SimStruct* S) {
  adm1::solvers::initialize_solver_sizes(S, kParamCount, adm1::model::kEffluentWidth, ab::kCount);
}

static void mdlInitializeSampleTimes(SimStruct* S) { adm1::solvers::set_inherited_sample_time(S); }

static void mdlInitializeConditions(SimStruct* S) {
  adm1::solvers::copy_start_values(S, ab::kCount);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  adm1::solvers::copy_states_to_output(S, ab::kCount);
}

// The constants and totals cannot change within one update, so they are read
// once and the residual and slope close over them.
static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  namespace solver = adm1::solvers::acid_base_solver;
  const adm1::model::Parameters p =
      adm1::model::load_parameters(mxGetPr(ssGetSFcnParam(S, bp::parameter_vector)));
  const adm1::model::AcidConstants K =
      adm1::model::acid_constants(p, adm1::model::temperature_factor(p));
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, kPort);
  const solver::Totals t =
      solver::totals_from_effluent([u](adm1::model::effluent::Index i) { return *u[i]; });
  adm1::solvers::newton_raphson(
      states(S), [&](std::span<double> x) { return solver::Equ(K, t, x); },
      [&](std::span<const double> x) { return solver::gradEqu(K, t, x); });
}

static void mdlTerminate(SimStruct* /*S*/) {}

static constexpr adm1::host::BlockTable kBlock =
    adm1::host::level2_block("acid_base_solver",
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
