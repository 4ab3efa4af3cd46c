// digester_dae_ph_h2: the acid-base chemistry and dissolved hydrogen are
// algebraic. The hydrogen ions and the six species arrive on input elements
// 33 to 39 from acid_base_solver, S_h2 on element 40 from hydrogen_solver;
// states 7 and 26 to 31 are held. The effluent carries the influent S_h2 as
// a 52nd element for hydrogen_solver's balance. Level 2.

#include "digesters/digester_dae_ph_h2/digester_dae_ph_h2.hpp"

#include "digesters/digester_frame.hpp"
#include "block_interface/entry.hpp"
#include "model/derivatives.hpp"
#include "model/effluent.hpp"
#include "model/inputs.hpp"

namespace {

namespace d = adm1::digesters;
namespace m = adm1::model;

void mdlInitializeSizes(SimStruct* S) {
  d::initialize_level2_sizes(S, m::input_width(d::kDigesterDaePhH2),
                             m::effluent_width(d::kDigesterDaePhH2));
}

void mdlInitializeSampleTimes(SimStruct* S) { d::set_continuous_sample_time(S); }

void mdlInitializeConditions(SimStruct* S) { d::copy_initial_state(S, ssGetContStates(S)); }

void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const m::Parameters p = d::read_parameters(S);
  const m::ElementPointers u(ssGetInputPortRealSignalPtrs(S, d::kPort));
  m::write_effluent<d::kDigesterDaePhH2>(p, ssGetContStates(S), u,
                                         ssGetOutputPortRealSignal(S, d::kPort));
}

void mdlDerivatives(SimStruct* S) {
  const m::Parameters p = d::read_parameters(S);
  const m::Volumes v = d::read_volumes(S);
  const m::ElementPointers u(ssGetInputPortRealSignalPtrs(S, d::kPort));
  m::derivatives<d::kDigesterDaePhH2>(p, v, ssGetContStates(S), u, ssGetdX(S));
}

void mdlTerminate(SimStruct* /*S*/) {}

constexpr adm1::host::BlockTable kBlock =
    adm1::host::level2_block("digester_dae_ph_h2",
                             {.initialize_sizes = mdlInitializeSizes,
                              .initialize_sample_times = mdlInitializeSampleTimes,
                              .initialize_conditions = mdlInitializeConditions,
                              .outputs = mdlOutputs,
                              .update = nullptr,
                              .derivatives = mdlDerivatives,
                              .terminate = mdlTerminate},
                             d::kParams);

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::host::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
