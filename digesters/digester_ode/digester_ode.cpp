// digester_ode: every model variable is a continuous state. The six ion
// species follow kinetic acid-base rates and the hydrogen ions follow from the
// charge balance in every evaluation, so the block runs alone. Level 1: the
// callbacks receive their arrays directly, the input is the influent only.

#include "digesters/digester_ode/digester_ode.hpp"

#include "block_interface/entry.hpp"
#include "digesters/digester_frame.hpp"
#include "model/derivatives.hpp"
#include "model/effluent.hpp"

namespace {

namespace d = adm1::digesters;
namespace m = adm1::model;

void mdlInitializeSizes(SimStruct* S) {
  ssSetNumContStates(S, d::kStateCount);
  ssSetNumDiscStates(S, 0);
  ssSetNumInputs(S, d::width(m::kOdeInputWidth));
  ssSetNumOutputs(S, d::width(m::kEffluentWidth));
  ssSetDirectFeedThrough(S, 1);  // the effluent copies Q_D and the pass-through values
  ssSetNumSampleTimes(S, 1);
  ssSetNumSFcnParams(S, d::kBlockParamCount);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  d::declare_jacobian<d::kDigesterOde>(S);
}

void mdlInitializeSampleTimes(SimStruct* S) { d::set_continuous_sample_time(S); }

void mdlInitializeConditions(real_T* x0, SimStruct* S) { d::copy_initial_state(S, x0); }

void mdlOutputs(real_T* y, const real_T* x, const real_T* u, SimStruct* S, int_T /*tid*/) {
  const m::Parameters p = d::read_parameters(S);
  m::write_effluent<d::kDigesterOde>(p, x, u, y);
}

void mdlUpdate(real_T* /*x*/, const real_T* /*u*/, SimStruct* /*S*/, int_T /*tid*/) {}

void mdlDerivatives(real_T* dx, const real_T* x, const real_T* u, SimStruct* S, int_T /*tid*/) {
  const m::Parameters p = d::read_parameters(S);
  const m::Volumes v = d::read_volumes(S);
  m::derivatives<d::kDigesterOde>(p, v, x, u, dx);
}

void mdlJacobian(const real_T* x, const real_T* u, SimStruct* S, int_T /*tid*/) {
  d::write_jacobian<d::kDigesterOde>(S, x, u);
}

void mdlTerminate(SimStruct* /*S*/) {}

constexpr adm1::block_interface::BlockTable kBlock =
    adm1::block_interface::level1_block("digester_ode",
                                        {.initialize_sizes = mdlInitializeSizes,
                                         .initialize_sample_times = mdlInitializeSampleTimes,
                                         .initialize_conditions = mdlInitializeConditions,
                                         .outputs = mdlOutputs,
                                         .update = mdlUpdate,
                                         .derivatives = mdlDerivatives,
                                         .jacobian = mdlJacobian,
                                         .terminate = mdlTerminate},
                                        d::kParams);

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
