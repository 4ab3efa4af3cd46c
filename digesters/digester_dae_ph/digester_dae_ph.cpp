// digester_dae_ph: the acid-base chemistry is algebraic. The hydrogen ions and
// the six species arrive on input elements 33 to 39 from acid_base_solver,
// which the diagram feeds with this block's effluent; states 26 to 31 are
// held. Level 2.

#include "digesters/digester_dae_ph/digester_dae_ph.hpp"

#include "digesters/digester_frame.hpp"
#include "block_interface/entry.hpp"
#include "model/derivatives.hpp"
#include "model/effluent.hpp"
#include "model/inputs.hpp"

namespace {

namespace d = adm1::digesters;
namespace m = adm1::model;

void mdlInitializeSizes(SimStruct* S) {
  d::initialize_level2_sizes(S, m::input_width(d::kDigesterDaePh),
                             m::effluent_width(d::kDigesterDaePh));
}

void mdlInitializeSampleTimes(SimStruct* S) { d::set_continuous_sample_time(S); }

void mdlInitializeConditions(SimStruct* S) { d::copy_initial_state(S, ssGetContStates(S)); }

void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const m::Parameters p = d::read_parameters(S);
  const m::ElementPointers u(ssGetInputPortRealSignalPtrs(S, d::kPort));
  m::write_effluent<d::kDigesterDaePh>(p, ssGetContStates(S), u,
                                       ssGetOutputPortRealSignal(S, d::kPort));
}

void mdlDerivatives(SimStruct* S) {
  const m::Parameters p = d::read_parameters(S);
  const m::Volumes v = d::read_volumes(S);
  const m::ElementPointers u(ssGetInputPortRealSignalPtrs(S, d::kPort));
  m::derivatives<d::kDigesterDaePh>(p, v, ssGetContStates(S), u, ssGetdX(S));
}

void mdlTerminate(SimStruct* /*S*/) {}

constexpr adm1::host::BlockTable kBlock =
    adm1::host::level2_block("digester_dae_ph",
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
